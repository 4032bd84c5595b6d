// The strict reading of numeric text and the exact steps from a decimal
// number to integer, fixed-point and floating targets.
#include "shared/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qx::shared {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An exponent beyond this only says "too large" or "too small" for every
// target; keeping it bounded keeps the arithmetic below in range.
constexpr std::int64_t kExponentBound = 100000;

// Drops leading and trailing zeros of the digit string, moving the exponent
// with the trailing ones.
void Normalize(DecimalNumber& n) {
  const auto first = n.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    n.digits.clear();
    n.exponent = 0;
    return;
  }
  n.digits.erase(0, first);
  const auto last = n.digits.find_last_not_of('0');
  n.exponent += static_cast<std::int32_t>(n.digits.size() - 1 - last);
  n.digits.erase(last + 1);
}

// Digits of the integer part (those at a power of ten of 0 or more) and
// whether any digit stands below it.
struct Split {
  std::string integer;  // may be empty (zero)
  bool fraction = false;
};

// The integer digits of a number whose integer part has at most `limit`
// digits; false when it has more.
bool SplitNumber(const DecimalNumber& n, std::size_t limit, Split& out) {
  out = Split{};
  if (n.IsZero()) return true;
  const std::int64_t size = static_cast<std::int64_t>(n.digits.size());
  const std::int64_t integer_digits = size + n.exponent;  // digits left of the point
  if (integer_digits > static_cast<std::int64_t>(limit)) return false;
  if (integer_digits <= 0) {
    out.fraction = true;
    return true;
  }
  if (n.exponent >= 0) {
    out.integer = n.digits;
    out.integer.append(static_cast<std::size_t>(n.exponent), '0');
  } else {
    out.integer = n.digits.substr(0, static_cast<std::size_t>(integer_digits));
    out.fraction = true;  // the digits are normalised: the rest holds a non-zero digit
  }
  return true;
}

}  // namespace

bool ReadNumericLiteral(std::string_view text, NumericLiteral& out) {
  out = NumericLiteral{};
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (text[i] == '+' || text[i] == '-') {
    out.negative = text[i] == '-';
    ++i;
  }
  out.number = text.substr(text[0] == '+' ? 1 : 0);
  std::size_t start = i;
  while (i < n && IsDigit(text[i])) ++i;
  out.integer = text.substr(start, i - start);
  if (i < n && text[i] == '.') {
    start = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    out.fraction = text.substr(start, i - start);
  }
  if (out.integer.empty() && out.fraction.empty()) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    start = i;
    long exponent = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start) return false;
    out.exponent = negative ? -exponent : exponent;
  }
  return i == n;
}

bool ReadDecimalText(std::string_view text, DecimalNumber& out) {
  out = DecimalNumber{};
  NumericLiteral literal;
  if (!ReadNumericLiteral(text, literal)) return false;
  out.negative = literal.negative;
  // Leading zeros carry nothing; every digit after the point moves the
  // exponent down by one.
  for (const std::string_view part : {literal.integer, literal.fraction}) {
    for (const char c : part) {
      if (!(c == '0' && out.digits.empty())) out.digits += c;
    }
  }
  if (out.digits.empty()) {
    out.negative = false;
    return true;
  }
  // The literal's exponent is exact up to kExponentBound * 10 and at least
  // that beyond it: either way every target reads it alike.
  const std::int64_t written =
      std::clamp<std::int64_t>(literal.exponent, -kExponentBound * 10, kExponentBound * 10);
  std::int64_t exponent = written - static_cast<std::int64_t>(literal.fraction.size());
  exponent = std::clamp<std::int64_t>(exponent, -kExponentBound * 20, kExponentBound * 20);
  out.exponent = static_cast<std::int32_t>(exponent);
  Normalize(out);
  return true;
}

NumberStatus DecimalToInteger(const DecimalNumber& number, std::int64_t min, std::int64_t max,
                              std::int64_t& out) {
  Split split;
  // 19 digits hold every 64-bit value; more cannot be in range.
  if (!SplitNumber(number, 19, split)) return NumberStatus::kOutOfRange;
  unsigned __int128 magnitude = 0;
  for (char c : split.integer) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  const __int128 value =
      number.negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  if (value < min || value > max) return NumberStatus::kOutOfRange;
  out = static_cast<std::int64_t>(value);
  return split.fraction ? NumberStatus::kFractionDropped : NumberStatus::kExact;
}

NumberStatus DecimalToFixedText(const DecimalNumber& number, std::uint16_t precision,
                                std::uint16_t scale, std::string& out) {
  out.clear();
  if (scale > precision) return NumberStatus::kOutOfRange;
  // The number moved `scale` places left: its integer part is the kept value.
  DecimalNumber scaled = number;
  if (!scaled.IsZero()) scaled.exponent += scale;
  Split split;
  if (!SplitNumber(scaled, precision, split)) return NumberStatus::kOutOfRange;
  std::string kept = split.integer;
  if (kept.size() < static_cast<std::size_t>(scale) + 1)
    kept.insert(0, static_cast<std::size_t>(scale) + 1 - kept.size(), '0');
  const bool zero = split.integer.empty();
  if (number.negative && !zero) out += '-';
  out.append(kept, 0, kept.size() - scale);
  if (scale > 0) {
    out += '.';
    out.append(kept, kept.size() - scale, scale);
  }
  return split.fraction ? NumberStatus::kFractionDropped : NumberStatus::kExact;
}

NumberStatus DecimalToDouble(const DecimalNumber& number, double& out) {
  out = 0;
  if (number.IsZero()) return NumberStatus::kExact;
  // The digits' magnitude: 10^(size + exponent - 1) <= |value| < 10^(size + exponent).
  const std::int64_t magnitude = static_cast<std::int64_t>(number.digits.size()) + number.exponent;
  if (magnitude > std::numeric_limits<double>::max_exponent10 + 1) return NumberStatus::kOutOfRange;
  if (magnitude < std::numeric_limits<double>::min_exponent10 - 20)
    return NumberStatus::kOutOfRange;
  std::string text = number.digits;
  text += 'e';
  text += std::to_string(number.exponent);
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value) ||
      value == 0) {
    return NumberStatus::kOutOfRange;
  }
  out = number.negative ? -value : value;
  return NumberStatus::kExact;
}

bool DoubleToDecimal(double value, DecimalNumber& out) {
  out = DecimalNumber{};
  if (!std::isfinite(value)) return false;
  // The shortest plain text that reads back as the double; of texts as short,
  // the nearest: a whole double is written with its exact digits.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return false;
  return ReadDecimalText(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), out);
}

NumberStatus ReadIntegerText(std::string_view text, std::int64_t min, std::int64_t max,
                             std::int64_t& out) {
  DecimalNumber number;
  if (!ReadDecimalText(text, number)) return NumberStatus::kNotANumber;
  return DecimalToInteger(number, min, max, out);
}

NumberStatus ReadDoubleText(std::string_view text, double& out) {
  DecimalNumber number;
  if (!ReadDecimalText(text, number)) return NumberStatus::kNotANumber;
  return DecimalToDouble(number, out);
}

}  // namespace qx::shared
