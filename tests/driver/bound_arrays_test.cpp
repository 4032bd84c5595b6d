// Where row n of a rowset goes in a bound column's arrays: column-wise, a
// fixed-length C type's values are its ODBC size apart whatever buffer
// length was bound, the other types' the buffer length apart, and the
// length/indicator array's elements are SQLLENs; row-wise, both move by
// SQL_BIND_TYPE bytes. Row 0 is the bound addresses themselves.
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "driver/host/host_access.h"
#include "driver/host/scroll_cursor.h"

namespace qx::driver::testing {
namespace {

struct Case {
  const char* what;
  SQLSMALLINT c_type;
  SQLLEN buffer_length;
  SQLULEN bind_type;
  std::ptrdiff_t value_step;      // bytes from one row's value to the next
  std::ptrdiff_t indicator_step;  // bytes from one row's indicator to the next
};

constexpr std::ptrdiff_t kLen = sizeof(SQLLEN);
constexpr SQLLEN kAnyLength = 50;  // ignored for the fixed-length types

// The sizes of the fixed-length C types as ODBC 2.x defines them.
const Case kCases[] = {
    {"long", SQL_C_LONG, kAnyLength, SQL_BIND_BY_COLUMN, 4, kLen},
    {"signed long", SQL_C_SLONG, 0, SQL_BIND_BY_COLUMN, 4, kLen},
    {"unsigned long", SQL_C_ULONG, kAnyLength, SQL_BIND_BY_COLUMN, 4, kLen},
    {"short", SQL_C_SHORT, kAnyLength, SQL_BIND_BY_COLUMN, 2, kLen},
    {"signed short", SQL_C_SSHORT, 0, SQL_BIND_BY_COLUMN, 2, kLen},
    {"unsigned short", SQL_C_USHORT, kAnyLength, SQL_BIND_BY_COLUMN, 2, kLen},
    {"tinyint", SQL_C_TINYINT, kAnyLength, SQL_BIND_BY_COLUMN, 1, kLen},
    {"signed tinyint", SQL_C_STINYINT, 0, SQL_BIND_BY_COLUMN, 1, kLen},
    {"unsigned tinyint", SQL_C_UTINYINT, kAnyLength, SQL_BIND_BY_COLUMN, 1, kLen},
    {"bit", SQL_C_BIT, kAnyLength, SQL_BIND_BY_COLUMN, 1, kLen},
    {"float", SQL_C_FLOAT, kAnyLength, SQL_BIND_BY_COLUMN, 4, kLen},
    {"double", SQL_C_DOUBLE, 0, SQL_BIND_BY_COLUMN, 8, kLen},
    {"signed bigint", SQL_C_SBIGINT, kAnyLength, SQL_BIND_BY_COLUMN, 8, kLen},
    {"unsigned bigint", SQL_C_UBIGINT, kAnyLength, SQL_BIND_BY_COLUMN, 8, kLen},
    // year, month, day: three 16-bit fields.
    {"date", SQL_C_DATE, kAnyLength, SQL_BIND_BY_COLUMN, 6, kLen},
    {"type date", SQL_C_TYPE_DATE, 0, SQL_BIND_BY_COLUMN, 6, kLen},
    {"time", SQL_C_TIME, kAnyLength, SQL_BIND_BY_COLUMN, 6, kLen},
    {"type time", SQL_C_TYPE_TIME, kAnyLength, SQL_BIND_BY_COLUMN, 6, kLen},
    // Six 16-bit fields and a 32-bit fraction.
    {"timestamp", SQL_C_TIMESTAMP, kAnyLength, SQL_BIND_BY_COLUMN, 16, kLen},
    {"type timestamp", SQL_C_TYPE_TIMESTAMP, 0, SQL_BIND_BY_COLUMN, 16, kLen},
    // Types of variable length: the buffer length apart.
    {"char", SQL_C_CHAR, 11, SQL_BIND_BY_COLUMN, 11, kLen},
    {"binary", SQL_C_BINARY, 7, SQL_BIND_BY_COLUMN, 7, kLen},
    {"char of no length", SQL_C_CHAR, 0, SQL_BIND_BY_COLUMN, 0, kLen},
    {"char of a negative length", SQL_C_CHAR, -3, SQL_BIND_BY_COLUMN, 0, kLen},
    // Row-wise: one record per row, whatever the type.
    {"long, row-wise", SQL_C_LONG, kAnyLength, 24, 24, 24},
    {"char, row-wise", SQL_C_CHAR, 11, 40, 40, 40},
    {"timestamp, row-wise", SQL_C_TIMESTAMP, 0, 64, 64, 64},
};

TEST(BoundArraysTest, EachRowHasItsOwnElements) {
  alignas(16) static char values[4096];
  static SQLLEN indicators[64];
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const GetDataTarget bound{c.c_type, values, c.buffer_length, indicators};
    for (std::int32_t row : {0, 1, 2, 7}) {
      SCOPED_TRACE(row);
      const GetDataTarget element = RowElement(bound, row, c.bind_type);
      EXPECT_EQ(element.c_type, c.c_type);
      EXPECT_EQ(element.buffer_length, c.buffer_length);
      EXPECT_EQ(static_cast<char*>(element.buffer) - values, row * c.value_step);
      EXPECT_EQ(reinterpret_cast<char*>(element.indicator) - reinterpret_cast<char*>(indicators),
                row * c.indicator_step);
    }
  }
}

// Unbound parts stay unbound in every row.
TEST(BoundArraysTest, NullAddressesStayNull) {
  SQLLEN indicators[16] = {};
  char values[128];
  for (SQLULEN bind_type : {SQLULEN{SQL_BIND_BY_COLUMN}, SQLULEN{32}}) {
    SCOPED_TRACE(bind_type);
    const GetDataTarget no_indicator =
        RowElement(GetDataTarget{SQL_C_CHAR, values, 8, nullptr}, 3, bind_type);
    EXPECT_EQ(no_indicator.indicator, nullptr);
    EXPECT_NE(no_indicator.buffer, nullptr);
    const GetDataTarget no_value =
        RowElement(GetDataTarget{SQL_C_LONG, nullptr, 0, indicators}, 3, bind_type);
    EXPECT_EQ(no_value.buffer, nullptr);
    EXPECT_NE(no_value.indicator, nullptr);
  }
}

}  // namespace
}  // namespace qx::driver::testing
