// The strict reading of numeric text: a text is a number only when the whole
// of it is one, and its value reaches an integer, decimal or floating target
// with an outcome that says what was lost (the fraction, or everything: out of
// range). Nothing is read from the front of a text and the rest ignored, so
// "42abc", "1e3" read as an integer prefix, "" or "." never pass for numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::shared {

// A decimal number: (negative ? -1 : 1) * digits * 10^exponent. `digits`
// holds the significant digits without leading or trailing zeros (a zero
// value has none); `exponent` is the power of ten of its last digit.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  std::int32_t exponent = 0;

  bool IsZero() const { return digits.empty(); }
};

// What became of a number on its way to a target.
enum class NumberStatus {
  kExact,            // the target holds the value
  kFractionDropped,  // digits after the point were cut off, toward zero ("01004")
  kNotANumber,       // the text is not a number ("22005")
  kOutOfRange,       // the target cannot hold the value ("22003")
};

// The parts of a numeric literal as they stand in its text: blanks around
// it, then an optional sign, digits with at most one point (one digit at
// least), and optionally "E" or "e" with an optional sign and digits.
struct NumericLiteral {
  bool negative = false;
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after it
  long exponent = 0;          // saturated far beyond every double's
  std::string_view number;    // without the blanks and a leading "+"
};

// Splits a text that is one numeric literal as a whole; false for anything
// else (the views then are unspecified). The views point into `text`.
bool ReadNumericLiteral(std::string_view text, NumericLiteral& out);

// Reads the whole text as a number: blanks, an optional sign, digits with at
// most one decimal point (at least one digit), an optional exponent (E or e,
// an optional sign, digits), blanks. False for anything else: an empty text,
// a lone sign or point, hexadecimal, "inf", "nan", trailing characters.
bool ReadDecimalText(std::string_view text, DecimalNumber& out);

// The number as an integer in [min, max], cut toward zero.
NumberStatus DecimalToInteger(const DecimalNumber& number, std::int64_t min, std::int64_t max,
                              std::int64_t& out);

// The number as plain decimal text with exactly `scale` digits after the point
// (none and no point for scale 0): an optional "-", the integer digits (at
// least "0"), the fraction. Fraction digits beyond the scale are cut off; an
// integer part of more than precision - scale digits, or a scale above the
// precision, is out of range. A value cut to zero carries no sign.
NumberStatus DecimalToFixedText(const DecimalNumber& number, std::uint16_t precision,
                                std::uint16_t scale, std::string& out);

// The nearest double (correctly rounded). Out of range when its magnitude is
// beyond the double's, or when a value that is not zero would read as zero.
NumberStatus DecimalToDouble(const DecimalNumber& number, double& out);

// A finite double as a decimal number: the fewest digits that read back as
// the same double (0.1 for the double nearest 0.1), and a whole double's
// exact digits (2^60 is 1152921504606846976, not ...847000). False for an
// infinite or not-a-number value.
bool DoubleToDecimal(double value, DecimalNumber& out);

// Both steps for a text: kNotANumber when the text is not a number.
NumberStatus ReadIntegerText(std::string_view text, std::int64_t min, std::int64_t max,
                             std::int64_t& out);
NumberStatus ReadDoubleText(std::string_view text, double& out);

}  // namespace qx::shared
