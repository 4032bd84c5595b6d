// The strict reading of numeric text and its integer, fixed-point and
// floating targets.
#include "shared/number_text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

using S = NumberStatus;

// Tests the numeric text readers and converters. ReadNumericLiteral splits a literal into sign,
// integer digits, fraction digits and exponent, and ReadDecimalText accepts only a whole number.
// ReadIntegerText, DecimalToFixedText and ReadDoubleText convert to an integer, fixed-point text
// and a double, and return a NumberStatus: exact, fraction dropped, out of range or not a number.
// DoubleToDecimal and DecimalToDouble are checked as a round trip. Spaces around a literal are
// allowed, while tabs, commas, hex and words such as inf are refused.
TEST(ReadNumericLiteral, SplitsAWholeLiteralIntoItsParts) {
  // number is the literal without the blanks around it and without a leading plus, while a minus
  // is kept: "+.5" gives ".5".
  struct Case {
    const char* text;
    bool negative;
    const char* integer;
    const char* fraction;
    long exponent;
    const char* number;
  };
  // The exponent takes its digits' value, so +007 gives 7. Eight nines read as seven nines, the
  // cap.
  const Case cases[] = {
      {"42", false, "42", "", 0, "42"},
      {"  -42.50  ", true, "42", "50", 0, "-42.50"},
      {"+.5", false, "", "5", 0, ".5"},
      {"7.", false, "7", "", 0, "7."},
      {"1e3", false, "1", "", 3, "1e3"},
      {"-2.5E-12", true, "2", "5", -12, "-2.5E-12"},
      {"3E+007", false, "3", "", 7, "3E+007"},
      // The exponent stops growing once it is far beyond every double's.
      {"1e99999999", false, "1", "", 9999999, "1e99999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumericLiteral literal;
    ASSERT_TRUE(ReadNumericLiteral(c.text, literal));
    EXPECT_EQ(literal.negative, c.negative);
    EXPECT_EQ(literal.integer, c.integer);
    EXPECT_EQ(literal.fraction, c.fraction);
    EXPECT_EQ(literal.exponent, c.exponent);
    EXPECT_EQ(literal.number, c.number);
  }
}

// A sign or point alone, an exponent without digits, or anything after the literal makes the read
// fail.
TEST(ReadNumericLiteral, RefusesWhatIsNotOneLiteralAsAWhole) {
  const char* const texts[] = {"",    "   ",   "+",    "-.",  ".",   "1e",  "1e+", "1.2.3",
                               "1 2", "42abc", "0x1A", "\t1", "1,5", "--1", "e5",  "1e5.0"};
  for (const char* text : texts) {
    NumericLiteral literal;
    EXPECT_FALSE(ReadNumericLiteral(text, literal)) << '"' << text << '"';
  }
}

TEST(ReadDecimalText, OnlyAWholeNumberIsANumber) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"42", true},      {"-42", true},   {"+42", true},    {"  42  ", true}, {"42.", true},
      {".5", true},      {"0.000", true}, {"1e3", true},    {"1E+3", true},   {"2.5e-1", true},
      {"-0", true},      {"007", true},   {"", false},      {" ", false},     {"-", false},
      {".", false},      {"+.", false},   {"42abc", false}, {"2abc", false},  {"abc", false},
      {"2.5xyz", false}, {"0x10", false}, {"inf", false},   {"nan", false},   {"-inf", false},
      {"1e", false},     {"1e+", false},  {"1.2.3", false}, {"1 2", false},   {"2024-01-31", false},
      {"\t42", false},   {"42\t", false}, {"1,5", false},   {"--1", false},   {"e5", false},
  };
  for (const Case& c : cases) {
    DecimalNumber n;
    EXPECT_EQ(ReadDecimalText(c.text, n), c.number) << '"' << c.text << '"';
  }
}

TEST(ReadIntegerText, FractionRangeAndNonNumbers) {
  struct Case {
    const char* text;
    std::int64_t min, max;
    S status;
    std::int64_t value;  // when read
  };
  // The bounds are passed in, so one reader serves both 32-bit and 64-bit targets.
  constexpr std::int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;
  constexpr std::int64_t kI64Min = INT64_MIN, kI64Max = INT64_MAX;
  // A fraction is cut toward zero, not rounded, and is reported as kFractionDropped even at the
  // range limit (2147483647.9). Zero fraction digits, and exponents that leave a whole number
  // (1.5e1 gives 15), count as exact.
  const Case cases[] = {
      {"42", kI32Min, kI32Max, S::kExact, 42},
      {"-42", kI32Min, kI32Max, S::kExact, -42},
      {"42.9", kI32Min, kI32Max, S::kFractionDropped, 42},
      {"-42.9", kI32Min, kI32Max, S::kFractionDropped, -42},
      {"1.9", kI32Min, kI32Max, S::kFractionDropped, 1},
      {"0.5", kI32Min, kI32Max, S::kFractionDropped, 0},
      {"42.000", kI32Min, kI32Max, S::kExact, 42},
      {"1e3", kI32Min, kI32Max, S::kExact, 1000},
      {"1.5e1", kI32Min, kI32Max, S::kExact, 15},
      {"15e-1", kI32Min, kI32Max, S::kFractionDropped, 1},
      {"1e-999999999", kI32Min, kI32Max, S::kFractionDropped, 0},
      {"0e999999999", kI32Min, kI32Max, S::kExact, 0},
      {"2147483647", kI32Min, kI32Max, S::kExact, kI32Max},
      {"-2147483648", kI32Min, kI32Max, S::kExact, kI32Min},
      {"2147483648", kI32Min, kI32Max, S::kOutOfRange, 0},
      {"-2147483649", kI32Min, kI32Max, S::kOutOfRange, 0},
      {"2147483647.9", kI32Min, kI32Max, S::kFractionDropped, kI32Max},
      {"99999999999", kI32Min, kI32Max, S::kOutOfRange, 0},
      {"1e999999999", kI32Min, kI32Max, S::kOutOfRange, 0},
      {"12345678901234567", kI64Min, kI64Max, S::kExact, 12345678901234567},
      {"9223372036854775807", kI64Min, kI64Max, S::kExact, kI64Max},
      {"-9223372036854775808", kI64Min, kI64Max, S::kExact, kI64Min},
      {"9223372036854775808", kI64Min, kI64Max, S::kOutOfRange, 0},
      {"99999999999999999999", kI64Min, kI64Max, S::kOutOfRange, 0},
      {"", kI32Min, kI32Max, S::kNotANumber, 0},
      {"abc", kI32Min, kI32Max, S::kNotANumber, 0},
      {"2abc", kI32Min, kI32Max, S::kNotANumber, 0},
      {"2024-01-31", kI32Min, kI32Max, S::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    // value starts at -7 and is compared only for the two statuses that produce one.
    std::int64_t value = -7;
    EXPECT_EQ(ReadIntegerText(c.text, c.min, c.max, value), c.status) << c.text;
    if (c.status == S::kExact || c.status == S::kFractionDropped) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(DecimalToFixedText, ScaleCutsAndPrecisionBounds) {
  struct Case {
    const char* text;
    std::uint16_t precision, scale;
    S status;
    const char* fixed;
  };
  // precision counts all digits and scale counts the fraction digits. The output is padded to
  // scale, so "123.4" at scale 2 gives 123.40. Extra fraction digits are cut. More integer digits
  // than precision minus scale is out of range, as 1234 with precision 3 shows. Cutting to zero
  // drops the sign (-0.001 gives 0.00). Leading zeros are not counted, and a scale above precision
  // is refused.
  const Case cases[] = {
      {"123.45", 7, 2, S::kExact, "123.45"},
      {"123.4", 7, 2, S::kExact, "123.40"},
      {"-0.05", 5, 2, S::kExact, "-0.05"},
      {"1234.56", 6, 1, S::kFractionDropped, "1234.5"},
      {"1234.56", 4, 0, S::kFractionDropped, "1234"},
      {"1234.56", 3, 0, S::kOutOfRange, ""},
      {"-0.001", 5, 2, S::kFractionDropped, "0.00"},
      {"1e2", 5, 2, S::kExact, "100.00"},
      {"12345", 5, 0, S::kExact, "12345"},
      {"123456", 5, 2, S::kOutOfRange, ""},
      {"0", 1, 0, S::kExact, "0"},
      {"0", 0, 0, S::kExact, "0"},
      {"1", 0, 0, S::kOutOfRange, ""},
      {"1", 2, 3, S::kOutOfRange, ""},
      {"0000123", 3, 0, S::kExact, "123"},
  };
  for (const Case& c : cases) {
    DecimalNumber n;
    ASSERT_TRUE(ReadDecimalText(c.text, n)) << c.text;
    std::string fixed;
    EXPECT_EQ(DecimalToFixedText(n, c.precision, c.scale, fixed), c.status) << c.text;
    if (c.status != S::kOutOfRange) {
      EXPECT_EQ(fixed, c.fixed) << c.text;
    }
  }
}

// Out of range covers both overflow and underflow: 1e-400 lies below the smallest double above
// zero, so it is refused instead of being read as zero.
TEST(ReadDoubleText, NearestDoubleOrOutOfRange) {
  // The model: the C library's reading of the same text.
  for (const char* text : {"2.5", "-0.1", "1e300", "16777220", "123456792", "0.1e-5",
                           "1.7976931348623157e308", "2.2250738585072014e-308"}) {
    double value = 0;
    EXPECT_EQ(ReadDoubleText(text, value), S::kExact) << text;
    EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
  }
  double value = 0;
  EXPECT_EQ(ReadDoubleText("1e400", value), S::kOutOfRange);
  EXPECT_EQ(ReadDoubleText("-1e400", value), S::kOutOfRange);
  EXPECT_EQ(ReadDoubleText("1e-400", value), S::kOutOfRange);
  EXPECT_EQ(ReadDoubleText("0.0", value), S::kExact);
  EXPECT_EQ(value, 0.0);
  for (const char* text : {"inf", "nan", "0x10", "2.5xyz", "", "-", "."})
    EXPECT_EQ(ReadDoubleText(text, value), S::kNotANumber) << text;
}

TEST(DoubleToDecimal, ShortestDigitsOfTheExactValue) {
  struct Case {
    double value;
    bool negative;
    const char* digits;
    std::int32_t exponent;
  };
  // Trailing zeros of digits move into exponent: 16777220 becomes 1677722 with exponent 1, and
  // 1e22 becomes 1 with exponent 22. Zero gives empty digits and exponent 0. Each result must read
  // back through DecimalToDouble as exactly the starting value.
  const Case cases[] = {
      {0.1, false, "1", -1},
      {-42.9, true, "429", -1},
      {16777220.0, false, "1677722", 1},
      {static_cast<double>(16777216.0f), false, "16777216", 0},
      {1e22, false, "1", 22},
      {1152921504606846976.0, false, "1152921504606846976", 0},
      {-0.001, true, "1", -3},
      {0.0, false, "", 0},
  };
  for (const Case& c : cases) {
    DecimalNumber n;
    ASSERT_TRUE(DoubleToDecimal(c.value, n));
    EXPECT_EQ(n.negative, c.negative) << c.value;
    EXPECT_EQ(n.digits, c.digits) << c.value;
    EXPECT_EQ(n.exponent, c.exponent) << c.value;
    double back = 0;
    EXPECT_EQ(DecimalToDouble(n, back), S::kExact);
    EXPECT_EQ(back, c.value);
  }
  DecimalNumber n;
  // Infinity and NaN have no decimal form, so the conversion reports failure.
  EXPECT_FALSE(DoubleToDecimal(std::numeric_limits<double>::infinity(), n));
  EXPECT_FALSE(DoubleToDecimal(std::nan(""), n));
}

}  // namespace
}  // namespace qx::shared
