// The form of each SQLGetInfo type's value, checked family by family against
// the ODBC 2.x definitions of the types.
#include "shared/info_types.h"

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

struct FormCase {
  const char* family;
  SQLUSMALLINT first;
  SQLUSMALLINT last;
  InfoForm form;
};

TEST(InfoFormOf, FamiliesHaveTheFormOdbcDefines) {
  const FormCase cases[] = {
      // Bitmasks are 32-bit.
      {"conversion bitmasks", SQL_CONVERT_BIGINT, SQL_CONVERT_LONGVARBINARY, InfoForm::kInt32},
      {"scalar function bitmasks", SQL_CONVERT_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS, InfoForm::kInt32},
      {"positioning bitmasks", SQL_LOCK_TYPES, SQL_STATIC_SENSITIVITY, InfoForm::kInt32},
      {"interval bitmasks", SQL_TIMEDATE_ADD_INTERVALS, SQL_TIMEDATE_DIFF_INTERVALS,
       InfoForm::kInt32},
      // Name lengths and column counts are 16-bit.
      {"name lengths", SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_TABLE_NAME_LEN, InfoForm::kInt16},
      {"column counts", SQL_MAX_COLUMNS_IN_GROUP_BY, SQL_MAX_COLUMNS_IN_TABLE, InfoForm::kInt16},
      // Names, terms and Y/N answers are text.
      {"database names and Y/N answers", SQL_DATABASE_NAME, SQL_PROCEDURES, InfoForm::kText},
      {"Y/N answers and terms", SQL_MULT_RESULT_SETS, SQL_QUALIFIER_TERM, InfoForm::kText},
      // The handles are the driver manager's to answer.
      {"environment to statement handles", SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, InfoForm::kNone},
      {"library handle", SQL_DRIVER_HLIB, SQL_DRIVER_HLIB, InfoForm::kNone},
      // Sizes that can pass 65535 are 32-bit, unlike the name lengths.
      {"row and statement sizes", SQL_MAX_ROW_SIZE, SQL_MAX_STATEMENT_LEN, InfoForm::kInt32},
      {"index size", SQL_MAX_INDEX_SIZE, SQL_MAX_INDEX_SIZE, InfoForm::kInt32},
      {"character literal length", SQL_MAX_CHAR_LITERAL_LEN, SQL_MAX_CHAR_LITERAL_LEN,
       InfoForm::kInt32},
      {"binary literal length", SQL_MAX_BINARY_LITERAL_LEN, SQL_MAX_BINARY_LITERAL_LEN,
       InfoForm::kInt32},
      {"user name length", SQL_MAX_USER_NAME_LEN, SQL_MAX_USER_NAME_LEN, InfoForm::kInt16},
      {"row size includes long", SQL_MAX_ROW_SIZE_INCLUDES_LONG, SQL_MAX_ROW_SIZE_INCLUDES_LONG,
       InfoForm::kText},
      // Connection facts the driver answers from the connection.
      {"data source name", SQL_DATA_SOURCE_NAME, SQL_DATA_SOURCE_NAME, InfoForm::kText},
      {"server name", SQL_SERVER_NAME, SQL_SERVER_NAME, InfoForm::kText},
      {"user name", SQL_USER_NAME, SQL_USER_NAME, InfoForm::kText},
      {"read-only answer", SQL_DATA_SOURCE_READ_ONLY, SQL_DATA_SOURCE_READ_ONLY, InfoForm::kText},
      // Numbers ODBC 2.x leaves undefined.
      {"beyond the ODBC 2.x types", SQL_QUALIFIER_LOCATION + 1, 999, InfoForm::kNone},
      {"between the driver's own types", 65002, 65002, InfoForm::kNone},
      {"after the driver's own types", 65004, 65535, InfoForm::kNone},
  };
  for (const FormCase& c : cases) {
    for (unsigned type = c.first; type <= c.last; ++type) {
      EXPECT_EQ(InfoFormOf(type), c.form) << c.family << ", type " << type;
    }
  }
}

TEST(InfoFormOf, EveryOdbcTypeButTheHandlesHasAForm) {
  for (unsigned type = 0; type <= SQL_QUALIFIER_LOCATION; ++type) {
    const bool handle = type == SQL_DRIVER_HENV || type == SQL_DRIVER_HDBC ||
                        type == SQL_DRIVER_HSTMT || type == SQL_DRIVER_HLIB;
    EXPECT_EQ(InfoFormOf(type) == InfoForm::kNone, handle) << type;
  }
}

TEST(InfoFormOf, TheDriversOwnTypesAnswerAsTheirNamesakes) {
  EXPECT_EQ(InfoFormOf(kInfoOwnCorrelationName), InfoFormOf(SQL_CORRELATION_NAME));
  EXPECT_EQ(InfoFormOf(kInfoOwnNonNullableColumns), InfoFormOf(SQL_NON_NULLABLE_COLUMNS));
  // The driver has always answered its outer-join capabilities in 16 bits.
  EXPECT_EQ(InfoFormOf(kInfoOuterJoinCapabilities), InfoForm::kInt16);
}

}  // namespace
}  // namespace qx::shared
