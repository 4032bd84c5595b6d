// Default C types and the decimal text of floating values, shared by the
// driver and the support library. (Byte order: platform/big_endian.h.)
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::shared {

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

// The shortest text that reads back as the same value (std::from_chars of the
// same width gives it back exactly): plain decimal, or a mantissa with "E" and
// a signed exponent of at least two digits when that is shorter (1E+10,
// -1.1754944E-38, 0.125, 123456.7). `out` must hold kShortestTextSize
// characters; the count written is returned, with no terminator. Infinite and
// not-a-number values have no such text: 0 is returned and nothing written.
inline constexpr std::size_t kShortestTextSize = 32;
std::size_t ShortestText(double value, char* out);
std::size_t ShortestText(float value, char* out);
// The shortest exact digits of the value in plain decimal, never with an
// exponent (1E+10 -> "10000000000", 1E-5 -> "0.00001"); empty for infinite and
// not-a-number values. Up to 330 characters: for cutting a text to a place.
std::string ShortestPlainText(double value);
std::string ShortestPlainText(float value);

}  // namespace qx::shared
