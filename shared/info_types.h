// The form of the value the driver answers for each SQLGetInfo type: text, a
// 16-bit or a 32-bit number. The driver's value store keeps each type's value
// in its form, and the trace reads an answer back by it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace qx::shared {

// The one-byte base keeps each form small. kNone is what InfoFormOf returns for every number it
// does not list.
enum class InfoForm : std::uint8_t { kNone, kText, kInt16, kInt32 };

// The driver's own information types. The first two answer what
// SQL_CORRELATION_NAME and SQL_NON_NULLABLE_COLUMNS answer.
inline constexpr SQLUSMALLINT kInfoOwnCorrelationName = 65000;
// These numbers share the switch below with the standard ones. A clash with a standard number
// would be a duplicate case label and fail to compile.
inline constexpr SQLUSMALLINT kInfoOwnNonNullableColumns = 65001;
// InfoFormOf gives it the 16-bit form, like the two types above.
inline constexpr SQLUSMALLINT kInfoOuterJoinCapabilities = 65003;

// kNone for a type the driver gives no value of its own: the handles (3 to 5,
// 76), which the driver manager answers, and numbers ODBC 2.x does not define.
constexpr InfoForm InfoFormOf(unsigned type) {
  // Being constexpr, the mapping can be taken at compile time, for a table or a static_assert. The
  // parameter is unsigned, so SQLUSMALLINT constants and the SQL_ macros compare by value.
  // Example: SQL_DBMS_NAME gives kText, kInfoOwnCorrelationName (65000) gives kInt16, and 65002
  // falls to kNone.
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
    case SQL_DRIVER_NAME:
    case SQL_DRIVER_VER:
    case SQL_ODBC_VER:
    case SQL_ROW_UPDATES:
    case SQL_SERVER_NAME:
    case SQL_SEARCH_PATTERN_ESCAPE:
    case SQL_DATABASE_NAME:
    case SQL_DBMS_NAME:
    case SQL_DBMS_VER:
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_IDENTIFIER_QUOTE_CHAR:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_OUTER_JOINS:
    case SQL_OWNER_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_QUALIFIER_NAME_SEPARATOR:
    case SQL_QUALIFIER_TERM:
    case SQL_TABLE_TERM:
    case SQL_USER_NAME:
    case SQL_ODBC_SQL_OPT_IEF:
    case SQL_DRIVER_ODBC_VER:
    case SQL_COLUMN_ALIAS:
    case SQL_KEYWORDS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_SPECIAL_CHARACTERS:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_LIKE_ESCAPE_CLAUSE:
      // Text answers include the yes/no types, such as SQL_PROCEDURES and
      // SQL_DATA_SOURCE_READ_ONLY, which ODBC answers as "Y" or "N" strings rather than as
      // numbers.
      return InfoForm::kText;
    case SQL_ACTIVE_CONNECTIONS:
    case SQL_ACTIVE_STATEMENTS:
    case SQL_ODBC_API_CONFORMANCE:
    case SQL_ODBC_SAG_CLI_CONFORMANCE:
    case SQL_ODBC_SQL_CONFORMANCE:
    case SQL_CONCAT_NULL_BEHAVIOR:
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
    case SQL_IDENTIFIER_CASE:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_OWNER_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_QUALIFIER_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_TXN_CAPABLE:
    case SQL_CORRELATION_NAME:
    case SQL_NON_NULLABLE_COLUMNS:
    case SQL_FILE_USAGE:
    case SQL_NULL_COLLATION:
    case SQL_GROUP_BY:
    case SQL_QUOTED_IDENTIFIER_CASE:
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_TABLES_IN_SELECT:
    case SQL_MAX_USER_NAME_LEN:
    case SQL_QUALIFIER_LOCATION:
    case kInfoOwnCorrelationName:
    case kInfoOwnNonNullableColumns:
    case kInfoOuterJoinCapabilities:
      // These are counts, maximum lengths and single-choice codes such as SQL_TXN_CAPABLE, plus
      // the driver's own three types. Each is read and written as a 16-bit value, so storing it in
      // 32 bits would misplace the answer.
      return InfoForm::kInt16;
    case SQL_FETCH_DIRECTION:
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_SCROLL_CONCURRENCY:
    case SQL_SCROLL_OPTIONS:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_NUMERIC_FUNCTIONS:
    case SQL_STRING_FUNCTIONS:
    case SQL_SYSTEM_FUNCTIONS:
    case SQL_TIMEDATE_FUNCTIONS:
    case SQL_CONVERT_BIGINT:
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_BIT:
    case SQL_CONVERT_CHAR:
    case SQL_CONVERT_DATE:
    case SQL_CONVERT_DECIMAL:
    case SQL_CONVERT_DOUBLE:
    case SQL_CONVERT_FLOAT:
    case SQL_CONVERT_INTEGER:
    case SQL_CONVERT_LONGVARCHAR:
    case SQL_CONVERT_NUMERIC:
    case SQL_CONVERT_REAL:
    case SQL_CONVERT_SMALLINT:
    case SQL_CONVERT_TIME:
    case SQL_CONVERT_TIMESTAMP:
    case SQL_CONVERT_TINYINT:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_VARCHAR:
    case SQL_CONVERT_LONGVARBINARY:
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_LOCK_TYPES:
    case SQL_POS_OPERATIONS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_GETDATA_EXTENSIONS:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_STATIC_SENSITIVITY:
    case SQL_ALTER_TABLE:
    case SQL_OWNER_USAGE:
    case SQL_QUALIFIER_USAGE:
    case SQL_SUBQUERIES:
    case SQL_UNION:
    case SQL_MAX_INDEX_SIZE:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_MAX_BINARY_LITERAL_LEN:
      // These are mostly bitmasks with one bit per supported feature; each SQL_CONVERT_ type's
      // mask lists its target types. The larger limits, such as SQL_MAX_ROW_SIZE and
      // SQL_MAX_STATEMENT_LEN, are here too.
      return InfoForm::kInt32;
    default:
      // A newly needed type gets no form until a case for it is added above. Each number can
      // appear in only one case, so it has exactly one form.
      return InfoForm::kNone;
  }
}

}  // namespace qx::shared
