// Byte order, pointer rendering, default C types and the decimal text of
// floating values, shared by the driver and the support library.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace qx::shared {

// Reverse 2 or 4 bytes in place (host big-endian integer to machine order and back).
void SwapBytes16(void* bytes);
void SwapBytes32(void* bytes);

// "0x" + four lower-case hex digits of the high 16 bits + ":" + four of the low
// 16 bits + NUL, into a buffer of at least 12 characters: 1 -> "0x0000:0001".
inline constexpr std::size_t kSegmentedPointerSize = 12;
void FormatSegmentedPointer(std::uint32_t value, char out[kSegmentedPointerSize]);

// The ODBC 2.x default C type of an SQL type (SQL_C_CHAR for 0 and every type
// without another rule).
SQLSMALLINT DefaultCTypeOfSqlType(SQLSMALLINT sql_type);

// Plain decimal text without exponent: rounded (halves away from zero) to
// `decimals` places, trailing zeros of the fraction dropped, no point when no
// fraction remains. 123.456/2 -> "123.46", 5.0/2 -> "5", 0.05/3 -> "0.05",
// 1234.56/0 -> "1235".
// A negative `decimals` asks for the shortest text that reads back as the same
// double (still without exponent).
// Returns false (and writes "0") for an infinite or not-a-number value, which
// has no decimal text: callers must not send such a value anywhere as a number.
bool DoubleToDecimalText(double value, std::int16_t decimals, std::string& out);

// The float as a double cut (not rounded) at the float's last significant
// decimal place, so that binary digits below its precision do not show:
// 0.1f -> 0.1, 123456.7f -> 123456.7. Infinite and not-a-number values come
// back unchanged.
double RoundFloatToDecimal(float value);

}  // namespace qx::shared
