// The C type table against ODBC's own definitions: each C type identifier
// names a C type (SQL_C_SLONG an SQLINTEGER, SQL_C_DATE a DATE_STRUCT), so a
// value's bytes are that type's size and an integer's range is its limits.
#include "shared/c_types.h"

#include <cstring>
#include <limits>
#include <set>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

// One row of what the table must say for a C type identifier: a size of 0 marks variable-length
// data, and min and max stay 0 unless the C type is integral.
struct Expected {
  SQLSMALLINT c_type;
  const char* name;
  CTypeFamily family;
  std::size_t size;
  bool odbc2;
  bool is_integer;
  long long min;
  unsigned long long max;
};

// A row for the C type T that ODBC defines for `c_type`.
template <typename T>
Expected Of(SQLSMALLINT c_type, const char* name, CTypeFamily family, bool odbc2) {
  // The size comes from sizeof(T) and is_integer from is_integral_v, so a wrong C type for an
  // identifier shows up as a wrong size or range. For SQLSMALLINT, for example, min is -32768 and
  // max is 32767.
  Expected e{c_type, name, family, sizeof(T), odbc2, std::is_integral_v<T>, 0, 0};
  if constexpr (std::is_integral_v<T>) {
    e.min = static_cast<long long>(std::numeric_limits<T>::min());
    // Casting to unsigned long long keeps SQLUBIGINT's maximum, which would not fit in long long.
    // An unsigned type's min is simply 0.
    e.max = static_cast<unsigned long long>(std::numeric_limits<T>::max());
  }
  return e;
}

// Character and binary data have no size of their own.
Expected Variable(SQLSMALLINT c_type, const char* name, CTypeFamily family) {
  // Both rows built here (SQL_C_CHAR and SQL_C_BINARY) are ODBC 2.x types, hence odbc2 is true.
  return {c_type, name, family, 0, true, false, 0, 0};
}

// ODBC 2.x's C types and those ODBC 3 added, with the C type each stands for.
std::vector<Expected> OdbcCTypes() {
  using F = CTypeFamily;
  // Several identifiers share one C type: TINYINT and STINYINT are both SQLSCHAR, and SHORT and
  // SSHORT are both SQLSMALLINT. Only the BIGINT and TYPE_* rows carry odbc2 false.
  std::vector<Expected> rows = {
      Variable(SQL_C_CHAR, "SQL_C_CHAR", F::kCharacter),
      Variable(SQL_C_BINARY, "SQL_C_BINARY", F::kBinary),
      Of<SQLSCHAR>(SQL_C_TINYINT, "SQL_C_TINYINT", F::kInteger, true),
      Of<SQLSCHAR>(SQL_C_STINYINT, "SQL_C_STINYINT", F::kInteger, true),
      Of<UCHAR>(SQL_C_UTINYINT, "SQL_C_UTINYINT", F::kInteger, true),
      Of<SQLSMALLINT>(SQL_C_SHORT, "SQL_C_SHORT", F::kInteger, true),
      Of<SQLSMALLINT>(SQL_C_SSHORT, "SQL_C_SSHORT", F::kInteger, true),
      Of<SQLUSMALLINT>(SQL_C_USHORT, "SQL_C_USHORT", F::kInteger, true),
      Of<SQLINTEGER>(SQL_C_LONG, "SQL_C_LONG", F::kInteger, true),
      Of<SQLINTEGER>(SQL_C_SLONG, "SQL_C_SLONG", F::kInteger, true),
      Of<SQLUINTEGER>(SQL_C_ULONG, "SQL_C_ULONG", F::kInteger, true),
      Of<SQLBIGINT>(SQL_C_SBIGINT, "SQL_C_SBIGINT", F::kInteger, false),
      Of<SQLUBIGINT>(SQL_C_UBIGINT, "SQL_C_UBIGINT", F::kInteger, false),
      Of<SQLREAL>(SQL_C_FLOAT, "SQL_C_FLOAT", F::kFloat, true),
      Of<SQLDOUBLE>(SQL_C_DOUBLE, "SQL_C_DOUBLE", F::kDouble, true),
      Of<DATE_STRUCT>(SQL_C_DATE, "SQL_C_DATE", F::kDate, true),
      Of<TIME_STRUCT>(SQL_C_TIME, "SQL_C_TIME", F::kTime, true),
      Of<TIMESTAMP_STRUCT>(SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP", F::kTimestamp, true),
      Of<SQL_DATE_STRUCT>(SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE", F::kDate, false),
      Of<SQL_TIME_STRUCT>(SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME", F::kTime, false),
      Of<SQL_TIMESTAMP_STRUCT>(SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP", F::kTimestamp, false),
  };
  // SQL_C_BIT is an unsigned char that holds 0 or 1 only.
  Expected bit = Of<UCHAR>(SQL_C_BIT, "SQL_C_BIT", F::kInteger, true);
  // Of<UCHAR> would give a max of 255, so the narrower range is set after it is built.
  bit.max = 1;
  rows.push_back(bit);
  return rows;
}

// Both lookups, CTypeFactsOf and FixedCTypeSize, must agree with each row. The family check ties
// kInteger to integral C types in both directions.
TEST(CTypeFacts, EachTypeHasTheSizeAndRangeOfItsCType) {
  for (const Expected& e : OdbcCTypes()) {
    SCOPED_TRACE(e.name);
    const CTypeFacts* facts = CTypeFactsOf(e.c_type);
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(facts->c_type, e.c_type);
    EXPECT_EQ(facts->family, e.family);
    EXPECT_EQ(facts->size, e.size);
    EXPECT_EQ(FixedCTypeSize(e.c_type), e.size);
    EXPECT_EQ(facts->odbc2, e.odbc2);
    EXPECT_EQ(facts->family == CTypeFamily::kInteger, e.is_integer);
    EXPECT_EQ(facts->min, e.min);
    EXPECT_EQ(facts->max, e.max);
  }
}

// Three checks cover the table against the rows. insert returning false catches a duplicate, count
// catches an identifier that is not in the rows, and the final equality catches a row the table
// lacks.
TEST(CTypeFacts, TheTableHoldsNoOtherTypeAndNoTypeTwice) {
  std::set<SQLSMALLINT> expected;
  for (const Expected& e : OdbcCTypes()) expected.insert(e.c_type);
  std::set<SQLSMALLINT> listed;
  for (const CTypeFacts& facts : kCTypes) {
    EXPECT_TRUE(listed.insert(facts.c_type).second) << "twice: " << facts.c_type;
    EXPECT_TRUE(expected.count(facts.c_type)) << "not an ODBC C type: " << facts.c_type;
  }
  EXPECT_EQ(listed, expected);
}

// Each identifier here must get no facts and a size of 0 from both lookups. The list includes
// SQL_C_DEFAULT and SQL_C_NUMERIC, which the table does not hold.
TEST(CTypeFacts, IdentifiersOutsideTheTableHaveNoFacts) {
  const SQLSMALLINT others[] = {SQL_C_DEFAULT, 0,    3,    6,     12,           90, 94, -1,
                                -29,           -100, 1000, -1000, SQL_C_NUMERIC};
  for (const SQLSMALLINT c_type : others) {
    SCOPED_TRACE(c_type);
    EXPECT_EQ(CTypeFactsOf(c_type), nullptr);
    EXPECT_EQ(FixedCTypeSize(c_type), 0u);
  }
}

// Offsets 1 and 3 into the buffers place the values off their natural alignment, so the test holds
// LoadCValue to reading at such addresses.
TEST(LoadCValue, ReadsAValueFromAnUnalignedBuffer) {
  alignas(8) unsigned char bytes[16] = {};
  const SQLINTEGER value = -123456789;
  std::memcpy(bytes + 1, &value, sizeof value);
  EXPECT_EQ(LoadCValue<SQLINTEGER>(bytes + 1), value);
  const TIMESTAMP_STRUCT stamp{2026, 12, 15, 13, 45, 7, 123456789};
  unsigned char area[sizeof stamp + 3] = {};
  std::memcpy(area + 3, &stamp, sizeof stamp);
  // The struct is copied in with memcpy and read back whole. Checking year, second and fraction
  // covers its first, a middle and its last field.
  const auto read = LoadCValue<TIMESTAMP_STRUCT>(area + 3);
  EXPECT_EQ(read.year, 2026);
  EXPECT_EQ(read.second, 7);
  EXPECT_EQ(read.fraction, 123456789u);
}

}  // namespace
}  // namespace qx::shared
