// Default C types and the decimal text of floating values.
#include "shared/numbers.h"

#include <charconv>
#include <cmath>

namespace qx::shared {

namespace {

struct DefaultCType {
  SQLSMALLINT sql_type;
  SQLSMALLINT c_type;
};

// The ODBC 2.x default C types; every type not listed defaults to SQL_C_CHAR.
constexpr DefaultCType kDefaultCTypes[] = {
    {SQL_CHAR, SQL_C_CHAR},
    {SQL_NUMERIC, SQL_C_CHAR},
    {SQL_DECIMAL, SQL_C_CHAR},
    {SQL_VARCHAR, SQL_C_CHAR},
    {SQL_LONGVARCHAR, SQL_C_CHAR},
    {SQL_BIGINT, SQL_C_CHAR},
    {SQL_INTEGER, SQL_C_LONG},
    {SQL_SMALLINT, SQL_C_SHORT},
    {SQL_REAL, SQL_C_FLOAT},
    {SQL_FLOAT, SQL_C_DOUBLE},
    {SQL_DOUBLE, SQL_C_DOUBLE},
    {SQL_DATE, SQL_C_DATE},
    {SQL_TIME, SQL_C_TIME},
    {SQL_TIMESTAMP, SQL_C_TIMESTAMP},
    {SQL_BIT, SQL_C_BIT},
    {SQL_TINYINT, SQL_C_TINYINT},
    {SQL_BINARY, SQL_C_BINARY},
    {SQL_VARBINARY, SQL_C_BINARY},
    {SQL_LONGVARBINARY, SQL_C_BINARY},
};

// Every double has at most 1074 binary fraction digits, so this many decimal
// places print its exact value; rounding is then ours to do.
constexpr int kExactDecimals = 1074;

// Adds one unit in the last place of a digit string; true when it carried out.
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

}  // namespace

SQLSMALLINT DefaultCTypeOfSqlType(SQLSMALLINT sql_type) {
  for (const auto& entry : kDefaultCTypes) {
    if (entry.sql_type == sql_type) return entry.c_type;
  }
  return SQL_C_CHAR;
}

bool DoubleToDecimalText(double value, std::int16_t decimals, std::string& out) {
  if (!std::isfinite(value)) {
    out.assign(1, '0');
    return false;
  }
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  // Integer digits (up to 309) + point + fraction digits.
  char buffer[320 + kExactDecimals];
  std::to_chars_result r;
  if (decimals < 0) {
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed);
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed,
                      kExactDecimals);
  }
  const std::string text(buffer, r.ptr);
  const auto point = text.find('.');
  std::string integer = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

  if (decimals >= 0) {
    const auto places = static_cast<std::size_t>(decimals);
    // The expansion is exact, so a first dropped digit of 5 or more means at
    // least half a unit: round away from zero.
    const bool round_up = places < fraction.size() && fraction[places] >= '5';
    if (places < fraction.size()) fraction.resize(places);
    if (round_up && IncrementDigits(fraction) && IncrementDigits(integer)) {
      integer = '1' + integer;
    }
  }
  const auto last = fraction.find_last_not_of('0');
  fraction.erase(last == std::string::npos ? 0 : last + 1);

  out.clear();
  if (negative) out += '-';
  out += integer;
  if (decimals != 0 && !fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return true;
}

double RoundFloatToDecimal(float value) {
  if (!std::isfinite(value)) return value;
  // The first decimal place e whose unit the float can still tell apart.
  constexpr int kFirstPlace = -37;
  constexpr int kLastPlace = 39;
  for (int e = kFirstPlace; e <= kLastPlace; ++e) {
    const double unit = std::pow(10.0, e);
    if (static_cast<float>(static_cast<double>(value) + unit) == value) continue;
    const double scale = std::pow(10.0, -e);
    const double kept = std::floor(static_cast<double>(static_cast<float>(value * scale)));
    // Dividing by an exact power of ten rounds once; multiplying by an
    // inexact 10^e would round twice.
    return e < 0 ? kept / scale : kept * unit;
  }
  return value;
}

namespace {

// Shortest round-trip text; to_chars chooses plain or exponent form, whichever
// is shorter, and writes the exponent as "e+10": we write "E+10".
template <typename Real>
std::size_t Shortest(Real value, char* out) {
  if (!std::isfinite(value)) return 0;
  const auto r = std::to_chars(out, out + kShortestTextSize, value);
  if (r.ec != std::errc()) return 0;
  const auto length = static_cast<std::size_t>(r.ptr - out);
  for (std::size_t i = 0; i < length; ++i) {
    if (out[i] == 'e') out[i] = 'E';
  }
  return length;
}

template <typename Real>
std::string ShortestPlain(Real value) {
  if (!std::isfinite(value)) return {};
  // 309 integer digits of the largest double, or "0." and up to 324 places
  // before the last digit of the smallest.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  return std::string(buffer, r.ptr);
}

}  // namespace

std::size_t ShortestText(double value, char* out) { return Shortest(value, out); }
std::size_t ShortestText(float value, char* out) { return Shortest(value, out); }
std::string ShortestPlainText(double value) { return ShortestPlain(value); }
std::string ShortestPlainText(float value) { return ShortestPlain(value); }

}  // namespace qx::shared
