// Default C types and decimal text of floating values.
#include "shared/numbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

// The ODBC 2.x rules for the default C type, written by family rather than
// row by row: values the C types cannot hold exactly (decimal and numeric,
// 64-bit integers) and character data come as text; binary data as binary;
// FLOAT is a double-precision type; every other type the driver reports has
// a C type of the same code. A code ODBC 2.x does not define comes as text.
SQLSMALLINT DefaultCTypeByTheRules(SQLSMALLINT sql) {
  switch (sql) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIGINT:
      return SQL_C_CHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    case SQL_FLOAT:
      return SQL_C_DOUBLE;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_BIT:
    case SQL_TINYINT:
      return sql;
    default:
      return SQL_C_CHAR;
  }
}

// The types of the same code are named C types of their own.
static_assert(SQL_C_LONG == SQL_INTEGER && SQL_C_SHORT == SQL_SMALLINT && SQL_C_FLOAT == SQL_REAL &&
              SQL_C_DOUBLE == SQL_DOUBLE && SQL_C_DATE == SQL_DATE && SQL_C_TIME == SQL_TIME &&
              SQL_C_TIMESTAMP == SQL_TIMESTAMP && SQL_C_BIT == SQL_BIT &&
              SQL_C_TINYINT == SQL_TINYINT);

TEST(DefaultCTypeOfSqlType, Odbc2Defaults) {
  // Every code around and between the ODBC 2.x types, the unknown ones too
  // (0, the wide character codes, the ODBC 3 date and time codes).
  for (int sql = -20; sql <= 120; ++sql) {
    const auto code = static_cast<SQLSMALLINT>(sql);
    EXPECT_EQ(DefaultCTypeOfSqlType(code), DefaultCTypeByTheRules(code)) << sql;
  }
}

TEST(DoubleToDecimalText, PlainDecimalText) {
  struct Case {
    double value;
    std::int16_t decimals;
    const char* text;
  };
  const Case cases[] = {
      {123.456, 2, "123.46"},
      {5.0, 2, "5"},
      {0.05, 3, "0.05"},
      {-0.5, 1, "-0.5"},
      {1234.56, 0, "1235"},
      {100.0, 2, "100"},
      {0.0, 2, "0"},
      {0.125, 2, "0.13"},  // an exact half goes away from zero
      {-0.125, 2, "-0.13"},
      {2.5, 0, "3"},
      {9.996, 2, "10"},  // the carry reaches the integer digits
      {0.0001, 3, "0"},
      {1e20, 2, "100000000000000000000"},
      {1.5e-7, 8, "0.00000015"},
      {-42.0, 1, "-42"},
      {0.1, 20, "0.10000000000000000555"},  // the double's exact digits, never an exponent
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(DoubleToDecimalText(c.value, c.decimals, out));
    EXPECT_EQ(out, c.text) << c.value << " with " << c.decimals;
  }
}

TEST(DoubleToDecimalText, NegativeDecimalsGiveTheShortestExactText) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0.1, "0.1"},
                        {-2.5, "-2.5"},
                        {1e21, "1000000000000000000000"},
                        {3.0, "3"},
                        {1e-7, "0.0000001"}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(DoubleToDecimalText(c.value, -1, out));
    EXPECT_EQ(out, c.text);
  }
}

TEST(DoubleToDecimalText, NonFiniteValuesHaveNoText) {
  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::string out = "stale";
    EXPECT_FALSE(DoubleToDecimalText(v, 2, out));
    EXPECT_EQ(out, "0");
  }
}

TEST(RoundFloatToDecimal, CutAtTheFloatsLastPlace) {
  struct Case {
    float value;
    double expected;
  };
  const Case cases[] = {
      {1.5f, 1.5},
      {0.1f, 0.1},
      {123456.7f, 123456.7},
      {0.0f, 0.0},
      {-2.25f, -2.25},
      {1e10f, 1e10},
      {3.14159f, 3.14159},
      {100.0f, 100.0},
      {-0.1f, -0.1},
      // The scaled product keeps a half: the floor moves a negative value's
      // last digit away from zero and cuts a positive one.
      {-0.600000143f, -0.6000002},
      {0.600000143f, 0.6000001},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundFloatToDecimal(c.value), c.expected) << c.value;
  EXPECT_NE(RoundFloatToDecimal(0.1f), static_cast<double>(0.1f));
  EXPECT_TRUE(std::isinf(RoundFloatToDecimal(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(RoundFloatToDecimal(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
// The shortest text of a floating value reads back as the very value; an
// exponent is used only where it makes the text shorter.
TEST(ShortestText, ReadsBackAsTheSameValue) {
  struct DoubleCase {
    double value;
    const char* text;
  };
  const DoubleCase doubles[] = {
      {2.2250738585072014E-308, "2.2250738585072014E-308"},
      {1E-300, "1E-300"},
      {1.797E308, "1.797E+308"},
      {1.7976931348623157E308, "1.7976931348623157E+308"},
      {1E10, "1E+10"},
      {123456.0, "123456"},
      {0.1, "0.1"},
      {-0.125, "-0.125"},
      {3.0, "3"},
      {0.0, "0"},
      {1E-5, "1E-05"},
      {0.0001, "1E-04"},
      {0.001, "0.001"},  // as short as 1E-03: the plain form
  };
  for (const auto& c : doubles) {
    char out[kShortestTextSize];
    const std::size_t n = ShortestText(c.value, out);
    const std::string text(out, n);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
  struct FloatCase {
    float value;
    const char* text;
  };
  const FloatCase floats[] = {{-1.17549435E-38f, "-1.1754944E-38"},
                              {123456.7f, "123456.7"},
                              {0.1f, "0.1"},
                              {3.4028235E38f, "3.4028235E+38"},
                              {100.0f, "100"}};
  for (const auto& c : floats) {
    char out[kShortestTextSize];
    const std::string text(out, ShortestText(c.value, out));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << text;
  }
  char out[kShortestTextSize];
  EXPECT_EQ(ShortestText(std::numeric_limits<double>::infinity(), out), 0u);
  EXPECT_EQ(ShortestText(std::numeric_limits<float>::quiet_NaN(), out), 0u);
}

TEST(ShortestPlainText, NeverAnExponent) {
  EXPECT_EQ(ShortestPlainText(1E10), "10000000000");
  EXPECT_EQ(ShortestPlainText(1E-5), "0.00001");
  EXPECT_EQ(ShortestPlainText(-2.5), "-2.5");
  EXPECT_EQ(ShortestPlainText(123456.7f), "123456.7");
  EXPECT_EQ(ShortestPlainText(1.797E308).size(), 309u);
  EXPECT_EQ(ShortestPlainText(1E-300), "0." + std::string(299, '0') + "1");
  EXPECT_EQ(ShortestPlainText(std::numeric_limits<double>::quiet_NaN()), "");
}

}  // namespace qx::shared
