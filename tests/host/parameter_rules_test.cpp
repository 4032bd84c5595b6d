// The one table of parameter rules: binding, the DRDA form and the literal of
// each C type x SQL type pair, where the three disagree on purpose.
#include "driver/convert/parameter_rules.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

using Form = DrdaParameterForm;
using Quoting = LiteralQuoting;

// One row of the rule table: the C type and SQL type to look up, and the three answers expected
// for that pair. The answers are checked separately because a pair can be bindable yet have no
// DRDA form (BytesIntoInteger), or be refused yet still have a quoting (DoubleIntoDate). The name
// becomes the test's suffix through the instantiation's lambda, so each name must be unique and
// made only of letters, digits and underscores, as gtest requires.
struct RuleCase {
  const char* name;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  bool bindable;
  Form drda;
  Quoting literal;
};

// gtest finds this overload by argument-dependent lookup and uses it when a case fails, so a
// failure names the row instead of dumping the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only gives TEST_P a type whose GetParam returns a RuleCase.
class ParameterRules : public ::testing::TestWithParam<RuleCase> {};

// Looks up one pair and compares each of the three fields on its own, so a failing row reports
// which of binding, DRDA form or literal disagreed while the other two are still checked.
TEST_P(ParameterRules, BindingDrdaFormAndLiteral) {
  const RuleCase& c = GetParam();
  // The rule is looked up by the pair alone; no value, precision or scale enters, so a pair has
  // one answer for every value.
  const ParameterRule rule = ParameterRuleFor(c.c_type, c.sql_type);
  EXPECT_EQ(rule.bindable, c.bindable);
  EXPECT_EQ(rule.drda, c.drda);
  EXPECT_EQ(rule.literal, c.literal);
}

// Runs BindingDrdaFormAndLiteral once per row. The rows show where the three answers part. Text
// into DECIMAL travels packed and is written unquoted, but text into VARBINARY travels as text and
// is quoted. A LONG into BIGINT travels as a bigint yet is quoted. SQL_C_DEFAULT binds with no
// form, and the value test looks up SQL_C_CHAR in its place. An unknown C type, and the SQL type
// 99, get no binding, form or quoting at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterRules,
    ::testing::Values(
        RuleCase{"TextIntoAnything", SQL_C_CHAR, SQL_DECIMAL, true, Form::kPacked,
                 Quoting::kUnquoted},
        RuleCase{"TextIntoBinary", SQL_C_CHAR, SQL_VARBINARY, true, Form::kText, Quoting::kQuoted},
        // Binding accepts bytes for any SQL type; they convert only into
        // character and binary data (bytes are no number, date or time).
        RuleCase{"BytesIntoInteger", SQL_C_BINARY, SQL_INTEGER, true, Form::kNone,
                 Quoting::kUnquoted},
        RuleCase{"BytesIntoChar", SQL_C_BINARY, SQL_CHAR, true, Form::kText, Quoting::kQuoted},
        RuleCase{"BytesIntoBinary", SQL_C_BINARY, SQL_LONGVARBINARY, true, Form::kText,
                 Quoting::kQuoted},
        // Every numeric C type converts into every numeric SQL type.
        RuleCase{"BitIntoSmallint", SQL_C_BIT, SQL_SMALLINT, true, Form::kSmallint,
                 Quoting::kUnquoted},
        RuleCase{"BitIntoInteger", SQL_C_BIT, SQL_INTEGER, true, Form::kInteger,
                 Quoting::kUnquoted},
        RuleCase{"TinyintIntoDecimal", SQL_C_TINYINT, SQL_DECIMAL, true, Form::kPacked,
                 Quoting::kUnquoted},
        RuleCase{"TinyintIntoDouble", SQL_C_TINYINT, SQL_DOUBLE, true, Form::kDouble,
                 Quoting::kUnquoted},
        RuleCase{"ShortIntoReal", SQL_C_SHORT, SQL_REAL, true, Form::kReal, Quoting::kUnquoted},
        // A BIGINT travels exactly and is written quoted.
        RuleCase{"LongIntoBigint", SQL_C_LONG, SQL_BIGINT, true, Form::kBigint, Quoting::kQuoted},
        RuleCase{"DoubleIntoDate", SQL_C_DOUBLE, SQL_DATE, false, Form::kNone, Quoting::kQuoted},
        RuleCase{"TimestampIntoDate", SQL_C_TIMESTAMP, SQL_DATE, true, Form::kDateText,
                 Quoting::kQuoted},
        RuleCase{"DateIntoTimestamp", SQL_C_DATE, SQL_TIMESTAMP, true, Form::kTimestampText,
                 Quoting::kQuoted},
        // A time of day becomes a timestamp on the current date.
        RuleCase{"TimeIntoTimestamp", SQL_C_TIME, SQL_TIMESTAMP, true, Form::kTimestampText,
                 Quoting::kQuoted},
        RuleCase{"DateIntoTime", SQL_C_DATE, SQL_TIME, false, Form::kNone, Quoting::kQuoted},
        RuleCase{"TimeIntoText", SQL_C_TIME, SQL_VARCHAR, true, Form::kText, Quoting::kQuoted},
        RuleCase{"DoubleIntoText", SQL_C_DOUBLE, SQL_LONGVARCHAR, true, Form::kText,
                 Quoting::kQuoted},
        RuleCase{"DefaultIsReplacedBeforeSending", SQL_C_DEFAULT, SQL_INTEGER, true, Form::kNone,
                 Quoting::kUnquoted},
        // The signed and unsigned forms of ODBC 2.0 bind as their plain forms.
        RuleCase{"SignedLongIntoInteger", SQL_C_SLONG, SQL_INTEGER, true, Form::kInteger,
                 Quoting::kUnquoted},
        RuleCase{"UnsignedLongIntoBigint", SQL_C_ULONG, SQL_BIGINT, true, Form::kBigint,
                 Quoting::kQuoted},
        RuleCase{"UnsignedShortIntoDecimal", SQL_C_USHORT, SQL_DECIMAL, true, Form::kPacked,
                 Quoting::kUnquoted},
        RuleCase{"SignedShortIntoText", SQL_C_SSHORT, SQL_VARCHAR, true, Form::kText,
                 Quoting::kQuoted},
        RuleCase{"UnsignedTinyintIntoSmallint", SQL_C_UTINYINT, SQL_SMALLINT, true, Form::kSmallint,
                 Quoting::kUnquoted},
        RuleCase{"SignedTinyintIntoDate", SQL_C_STINYINT, SQL_DATE, false, Form::kNone,
                 Quoting::kQuoted},
        RuleCase{"UnknownCType", SQL_C_SBIGINT, SQL_INTEGER, false, Form::kNone, Quoting::kNone},
        RuleCase{"UnknownSqlType", SQL_C_CHAR, 99, false, Form::kNone, Quoting::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks which types binding accepts and the byte width FixedCTypeSize gives each fixed-width C
// type.
TEST(ParameterTypes, TheTypesBindingAcceptsAndTheirSizes) {
  // Every SQL type code from -7 to 12 is accepted except 0, so 19 of these 20 values pass; the
  // streamed message names the code that failed.
  for (SQLSMALLINT sql_type = -7; sql_type <= 12; ++sql_type)
    EXPECT_EQ(IsParameterSqlType(sql_type), sql_type != 0) << sql_type;
  // SQL_TYPE_DATE is the ODBC 3 code for a date; binding refuses it while accepting SQL_DATE
  // within the loop above.
  EXPECT_FALSE(IsParameterSqlType(SQL_TYPE_DATE));
  // SQL_C_DEFAULT is accepted as a C type even though the rule table gives it no DRDA form; its
  // value is converted as text for DECIMAL, as DefaultOfDecimalIsText shows.
  EXPECT_TRUE(IsParameterCType(SQL_C_DEFAULT));
  // A TIMESTAMP_STRUCT is six two-byte fields plus a four-byte fraction: 6 x 2 + 4 = 16 bytes.
  EXPECT_EQ(FixedCTypeSize(SQL_C_TIMESTAMP), 16u);
  EXPECT_EQ(FixedCTypeSize(SQL_C_BIT), 1u);
  // Zero means no fixed size: a character buffer's length is known only from its indicator or its
  // NUL.
  EXPECT_EQ(FixedCTypeSize(SQL_C_CHAR), 0u);
  // The signed and unsigned integer types of ODBC 2.0, as their plain forms.
  const std::pair<SQLSMALLINT, std::size_t> integers[] = {{SQL_C_SLONG, 4},    {SQL_C_ULONG, 4},
                                                          {SQL_C_SSHORT, 2},   {SQL_C_USHORT, 2},
                                                          {SQL_C_STINYINT, 1}, {SQL_C_UTINYINT, 1}};
  // Each ODBC 2.0 signed or unsigned integer type must be accepted and must report its plain
  // form's width, whatever its signedness: 4 for long, 2 for short, 1 for tinyint.
  for (const auto& [c_type, size] : integers) {
    EXPECT_TRUE(IsParameterCType(c_type)) << c_type;
    EXPECT_EQ(FixedCTypeSize(c_type), size) << c_type;
  }
  // ODBC 3's types are not ODBC 2.x C types.
  EXPECT_FALSE(IsParameterCType(SQL_C_SBIGINT));
  // Refused and sized zero alike, matching the UnknownCType row of the rule table, which gives
  // SQL_C_SBIGINT no binding.
  EXPECT_EQ(FixedCTypeSize(SQL_C_SBIGINT), 0u);
}

// ---- the conversion of values: C type x SQL type x value, by the ODBC 2.x
// rules of converting C data to SQL data.

using PS = ParameterStatus;

// Copies the object representation of value into a string of exactly sizeof(T) bytes, the bytes an
// application's buffer of that C type would hold. The template argument fixes the width:
// Bytes<SQLINTEGER>(70000) is 4 bytes, Bytes<signed char>(-7) is 1, and Bytes(42.9) deduces double
// and gives 8.
template <typename T>
std::string Bytes(const T& value) {
  // Sized and zero-filled first so memcpy writes into storage the string already owns; the
  // string's length is then sizeof(T) even when the bytes hold zeros.
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// The host value as one text, to compare with the table: integers and packed
// text as they are, floating values with all the digits a double has, dates
// and times field by field.
std::string Rendered(const HostParameterValue& v) {
  // Large enough for the longest rendering, a timestamp: with a four-digit year it is 10 + 1 + 8 +
  // 1 + 9 = 29 characters plus the terminator.
  char buffer[64];
  // The form decides which member of the host value carries it: integer for the three integer
  // forms, real for REAL and DOUBLE, text for packed and text, and stamp for the date and time
  // forms.
  switch (v.form) {
    case Form::kSmallint:
    case Form::kInteger:
    case Form::kBigint:
      return std::to_string(v.integer);
    case Form::kReal:
    case Form::kDouble:
      // %.17g prints enough significant digits to tell any two doubles apart, so a REAL shows the
      // float it became: 0.1 read as a float renders as 0.10000000149011612, not 0.1.
      std::snprintf(buffer, sizeof buffer, "%.17g", v.real);
      return buffer;
    case Form::kPacked:
    case Form::kText:
      // Packed text is compared as the converter wrote it, with the scale's zeros: 0.1 into
      // DECIMAL(5,2) renders 0.10.
      return v.text;
    case Form::kDateText:
      // The year is signed and printed with %04d, while month and day are zero-padded to two
      // digits, so year 5, month 7, day 4 renders as 0005-07-04.
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", v.stamp.year, v.stamp.month,
                    v.stamp.day);
      return buffer;
    case Form::kTimeText:
      std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", v.stamp.hour, v.stamp.minute,
                    v.stamp.second);
      return buffer;
    case Form::kTimestampText:
      // The fraction, in nanoseconds, is zero-padded to nine digits: 123456000 renders .123456000
      // and 0 renders .000000000. This is why every expected timestamp carries nine fraction
      // digits. The cast matches %u.
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02u:%02u:%02u.%09u", v.stamp.year,
                    v.stamp.month, v.stamp.day, v.stamp.hour, v.stamp.minute, v.stamp.second,
                    static_cast<unsigned>(v.stamp.fraction));
      return buffer;
    // kNone has no value and leaves the switch, so it renders as the empty string below.
    case Form::kNone:
      break;
  }
  return "";
}

// Uses the same %.17g rendering as the floating case of Rendered, so an expected value built from
// a float, such as Exact(static_cast<double>(0.1f)), matches digit for digit.
std::string Exact(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// One conversion case. The fields after status have defaults, so a row gives only as many as it
// needs, in this order: expected, precision, scale, indicator, buffer length, element_bounded.
// TextByIndicator, for one, sets expected to 123, precision and scale to 0, and the indicator to
// 3.
struct ValueCase {
  const char* name;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  // Raw bytes, with a trailing NUL when built by Text, copied by the test body into a vector of
  // exactly this size.
  std::string value;  // the application's buffer
  PS status;
  // Compared with Rendered(out) only when the status is kConverted or kTruncated; other rows leave
  // it empty.
  std::string expected = "";  // rendered; for kConverted and kTruncated
  // Zero for a character type leaves the value unbounded, as TextPrecisionZero shows. For DECIMAL
  // it bounds the digits. For INTEGER it bounds nothing, as TextBeyondIntegerWithPrecision shows.
  SQLULEN precision = 0;
  // The digits kept after the point for DECIMAL and NUMERIC: 1.005 at scale 2 becomes 1.00 with
  // kTruncated.
  SQLSMALLINT scale = 0;
  // SQL_NTS by default, so the value ends at its first NUL; a non-negative indicator instead gives
  // the byte count, NULs included.
  SQLLEN indicator = SQL_NTS;
  // The buffer length; an element of a parameter array is bounded by it.
  SQLLEN buffer_length = 0;
  // With SQL_NTS, true makes the value end within buffer_length. So abc, NUL, zz with length 5
  // yields abc, while abcdef with its NUL at byte 7 and length 3 has no NUL in its element and
  // yields kRightTruncated. False lets SQL_NTS text run to its NUL past buffer_length.
  bool element_bounded = false;
};
// Prints the row's name in failure messages, as the rule table's PrintTo does.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Appends the NUL to the string itself, so the vector copy carries a terminator for SQL_NTS reads;
// Text of an empty string is a single NUL byte, an empty value.
std::string Text(const char* text) { return std::string(text) + '\0'; }

// A stateless fixture whose GetParam returns a ValueCase.
class ParameterValues : public ::testing::TestWithParam<ValueCase> {};

// The current date handed to the converter, so a time converted to a timestamp takes this fixed
// day rather than the clock's; TimeToTimestamp and TextTimeToTimestamp expect it.
constexpr DATE_STRUCT kToday{2024, 2, 29};

// Builds a ParameterValue over the case's bytes and converts it. It checks the status, and for a
// converted or truncated value also checks the form and the rendering.
TEST_P(ParameterValues, ConvertByTheOdbcRules) {
  const ValueCase& c = GetParam();
  // The value in a buffer of its own size, so a read past it shows.
  std::vector<char> buffer(c.value.begin(), c.value.end());
  ParameterValue v;
  v.c_type = c.c_type;
  v.sql_type = c.sql_type;
  v.precision = c.precision;
  v.scale = c.scale;
  // The converter reads the value through this pointer into buffer, which lives until the end of
  // the test, past the conversion.
  v.value = buffer.data();
  // A local copy, because length_indicator takes an address; it also lives past the conversion.
  SQLLEN indicator = c.indicator;
  v.length_indicator = &indicator;
  v.buffer_length = c.buffer_length;
  v.element_bounded = c.element_bounded;
  HostParameterValue out;
  // Today's date is passed by pointer; the status is checked before anything in out is read.
  EXPECT_EQ(ConvertParameter(v, out, &kToday), c.status);
  // Only these two statuses leave a value to check; for the rest, out is not examined.
  if (c.status == PS::kConverted || c.status == PS::kTruncated) {
    EXPECT_EQ(out.form,
              ParameterRuleFor(c.c_type == SQL_C_DEFAULT ? SQL_C_CHAR : c.c_type, c.sql_type).drda);
    EXPECT_EQ(Rendered(out), c.expected);
  }
}

// Floats from 2^24 to 2^25 lie 2 apart, so 16777216 + 4 is exact in a float. A six-digit decimal
// text of it, 1.67772e+07, would read back as 16777200, so FloatToDouble and FloatToBigint expect
// 16777220 only if the float's own value is widened.
const float kTwo24Plus4 = 16777220.0f;  // 2^24 + 4: a float, not a float's decimal text
// Far beyond a float's largest value, about 3.4e38, so DoubleMaxToReal expects kOutOfRange.
const double kDoubleMax = DBL_MAX;

// Each row runs ConvertByTheOdbcRules. 1.25 into DECIMAL(5,1) is cut to 1.2, not rounded, with
// kTruncated. 123456 into DECIMAL(7,2) needs 6 integer digits where 7 - 2 = 5 fit, so kOutOfRange.
// 16777217 into REAL becomes 16777216, the nearest float, still kConverted. A timestamp with
// fraction 120000000 renders as 22 characters ending .12. Precision 21 keeps .1 with kTruncated,
// while 18 is short of the 19 the date and time need, so kOutOfRange.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValues,
    ::testing::Values(
        // Text into integers: the whole text is a number, a fraction is cut
        // with the warning, the range is the type's.
        ValueCase{"TextGood", SQL_C_CHAR, SQL_INTEGER, Text("42"), PS::kConverted, "42"},
        ValueCase{"TextBlanksAndSign", SQL_C_CHAR, SQL_INTEGER, Text(" -42 "), PS::kConverted,
                  "-42"},
        ValueCase{"TextFraction", SQL_C_CHAR, SQL_INTEGER, Text("42.9"), PS::kTruncated, "42"},
        ValueCase{"TextFractionBelowOne", SQL_C_CHAR, SQL_INTEGER, Text("1.9"), PS::kTruncated,
                  "1"},
        ValueCase{"TextExponent", SQL_C_CHAR, SQL_INTEGER, Text("1e3"), PS::kConverted, "1000"},
        ValueCase{"TextTrailingLetters", SQL_C_CHAR, SQL_INTEGER, Text("42abc"), PS::kNotANumber},
        ValueCase{"TextLetters", SQL_C_CHAR, SQL_INTEGER, Text("abc"), PS::kNotANumber},
        ValueCase{"TextEmpty", SQL_C_CHAR, SQL_INTEGER, Text(""), PS::kNotANumber},
        ValueCase{"TextDateIntoSmallint", SQL_C_CHAR, SQL_SMALLINT, Text("2024-01-31"),
                  PS::kNotANumber},
        ValueCase{"TextIntegerMax", SQL_C_CHAR, SQL_INTEGER, Text("2147483647"), PS::kConverted,
                  "2147483647"},
        ValueCase{"TextBeyondInteger", SQL_C_CHAR, SQL_INTEGER, Text("2147483648"),
                  PS::kOutOfRange},
        // The precision an application gives an INTEGER does not cut it.
        ValueCase{"TextBeyondIntegerWithPrecision", SQL_C_CHAR, SQL_INTEGER, Text("99999999999"),
                  PS::kOutOfRange, "", 10},
        ValueCase{"TextSmallintMin", SQL_C_CHAR, SQL_SMALLINT, Text("-32768"), PS::kConverted,
                  "-32768"},
        ValueCase{"TextBeyondSmallint", SQL_C_CHAR, SQL_SMALLINT, Text("32768"), PS::kOutOfRange},
        ValueCase{"TextTinyint", SQL_C_CHAR, SQL_TINYINT, Text("-128"), PS::kConverted, "-128"},
        ValueCase{"TextBeyondTinyint", SQL_C_CHAR, SQL_TINYINT, Text("128"), PS::kOutOfRange},
        ValueCase{"TextBitOne", SQL_C_CHAR, SQL_BIT, Text("1"), PS::kConverted, "1"},
        ValueCase{"TextBitHalf", SQL_C_CHAR, SQL_BIT, Text("0.5"), PS::kTruncated, "0"},
        ValueCase{"TextBitTwo", SQL_C_CHAR, SQL_BIT, Text("2"), PS::kOutOfRange},
        ValueCase{"TextBitNegative", SQL_C_CHAR, SQL_BIT, Text("-0.5"), PS::kOutOfRange},
        // Only the indicator's bytes are the value.
        ValueCase{"TextByIndicator", SQL_C_CHAR, SQL_INTEGER, "123456", PS::kConverted, "123", 0, 0,
                  3},
        // Text into floating types: strictly a number, within the range.
        ValueCase{"TextDouble", SQL_C_CHAR, SQL_DOUBLE, Text("2.5"), PS::kConverted, "2.5"},
        ValueCase{"TextDoubleTrailing", SQL_C_CHAR, SQL_DOUBLE, Text("2.5xyz"), PS::kNotANumber},
        ValueCase{"TextDoubleHex", SQL_C_CHAR, SQL_FLOAT, Text("0x10"), PS::kNotANumber},
        ValueCase{"TextDoubleInf", SQL_C_CHAR, SQL_DOUBLE, Text("inf"), PS::kNotANumber},
        ValueCase{"TextDoubleNan", SQL_C_CHAR, SQL_DOUBLE, Text("nan"), PS::kNotANumber},
        ValueCase{"TextDoubleBeyond", SQL_C_CHAR, SQL_DOUBLE, Text("1e400"), PS::kOutOfRange},
        ValueCase{"TextRealBeyond", SQL_C_CHAR, SQL_REAL, Text("1e39"), PS::kOutOfRange},
        ValueCase{"TextReal", SQL_C_CHAR, SQL_REAL, Text("0.1"), PS::kConverted,
                  Exact(static_cast<double>(0.1f))},
        // Text into BIGINT: exact, every 64-bit value; nothing else.
        ValueCase{"TextBigint", SQL_C_CHAR, SQL_BIGINT, Text("12345678901234567"), PS::kConverted,
                  "12345678901234567"},
        ValueCase{"TextBigintMax", SQL_C_CHAR, SQL_BIGINT, Text("9223372036854775807"),
                  PS::kConverted, "9223372036854775807"},
        ValueCase{"TextBigintBeyond", SQL_C_CHAR, SQL_BIGINT, Text("9223372036854775808"),
                  PS::kOutOfRange},
        ValueCase{"TextBigintFraction", SQL_C_CHAR, SQL_BIGINT, Text("3.7"), PS::kTruncated, "3"},
        ValueCase{"TextBigintHuge", SQL_C_CHAR, SQL_BIGINT, Text("1e300"), PS::kOutOfRange},
        ValueCase{"TextBigintInf", SQL_C_CHAR, SQL_BIGINT, Text("inf"), PS::kNotANumber},
        // Text into DECIMAL: the scale cuts, the precision bounds.
        ValueCase{"TextDecimal", SQL_C_CHAR, SQL_DECIMAL, Text("12345.67"), PS::kConverted,
                  "12345.67", 7, 2},
        ValueCase{"TextDecimalScaleCut", SQL_C_CHAR, SQL_DECIMAL, Text("1.005"), PS::kTruncated,
                  "1.00", 7, 2},
        ValueCase{"TextDecimalBeyond", SQL_C_CHAR, SQL_NUMERIC, Text("123456"), PS::kOutOfRange, "",
                  7, 2},
        ValueCase{"TextDecimalEmpty", SQL_C_CHAR, SQL_DECIMAL, Text(""), PS::kNotANumber, "", 7, 2},
        ValueCase{"TextDecimalSign", SQL_C_CHAR, SQL_DECIMAL, Text("-"), PS::kNotANumber, "", 7, 2},
        ValueCase{"TextDecimalPoint", SQL_C_CHAR, SQL_DECIMAL, Text("."), PS::kNotANumber, "", 7,
                  2},
        // Numbers into numbers.
        ValueCase{"DoubleToInteger", SQL_C_DOUBLE, SQL_INTEGER, Bytes(42.9), PS::kTruncated, "42"},
        ValueCase{"NegativeDoubleToSmallint", SQL_C_DOUBLE, SQL_SMALLINT, Bytes(-42.9),
                  PS::kTruncated, "-42"},
        ValueCase{"WholeDoubleToInteger", SQL_C_DOUBLE, SQL_INTEGER, Bytes(42.0), PS::kConverted,
                  "42"},
        ValueCase{"DoubleBeyondInteger", SQL_C_DOUBLE, SQL_INTEGER, Bytes(3e9), PS::kOutOfRange},
        ValueCase{"DoubleNanToDouble", SQL_C_DOUBLE, SQL_DOUBLE,
                  Bytes(std::numeric_limits<double>::quiet_NaN()), PS::kOutOfRange},
        ValueCase{"DoubleMaxToReal", SQL_C_DOUBLE, SQL_REAL, Bytes(kDoubleMax), PS::kOutOfRange},
        // A float converts to a double exactly (2^24 + 4 stays itself).
        ValueCase{"FloatToDouble", SQL_C_FLOAT, SQL_DOUBLE, Bytes(kTwo24Plus4), PS::kConverted,
                  "16777220"},
        ValueCase{"FloatToFloat", SQL_C_FLOAT, SQL_FLOAT, Bytes(123456792.0f), PS::kConverted,
                  "123456792"},
        ValueCase{"FloatToBigint", SQL_C_FLOAT, SQL_BIGINT, Bytes(kTwo24Plus4), PS::kConverted,
                  "16777220"},
        ValueCase{"DoubleToBigintExact", SQL_C_DOUBLE, SQL_BIGINT, Bytes(1152921504606846976.0),
                  PS::kConverted, "1152921504606846976"},
        ValueCase{"DoubleToDecimal", SQL_C_DOUBLE, SQL_DECIMAL, Bytes(0.1), PS::kConverted, "0.10",
                  5, 2},
        ValueCase{"DoubleToDecimalCut", SQL_C_DOUBLE, SQL_DECIMAL, Bytes(1.25), PS::kTruncated,
                  "1.2", 5, 1},
        ValueCase{"LongToSmallintBeyond", SQL_C_LONG, SQL_SMALLINT, Bytes<SQLINTEGER>(70000),
                  PS::kOutOfRange},
        ValueCase{"TinyintToInteger", SQL_C_TINYINT, SQL_INTEGER, Bytes<signed char>(-7),
                  PS::kConverted, "-7"},
        // The signed and unsigned C types: read by their own signedness, the
        // SQL type's range deciding what fits.
        ValueCase{"SignedLongToInteger", SQL_C_SLONG, SQL_INTEGER, Bytes<SQLINTEGER>(INT32_MIN),
                  PS::kConverted, "-2147483648"},
        ValueCase{"UnsignedLongToBigint", SQL_C_ULONG, SQL_BIGINT, Bytes<SQLUINTEGER>(UINT32_MAX),
                  PS::kConverted, "4294967295"},
        ValueCase{"UnsignedLongBeyondInteger", SQL_C_ULONG, SQL_INTEGER,
                  Bytes<SQLUINTEGER>(UINT32_MAX), PS::kOutOfRange},
        ValueCase{"UnsignedLongToChar", SQL_C_ULONG, SQL_VARCHAR, Bytes<SQLUINTEGER>(UINT32_MAX),
                  PS::kConverted, "4294967295"},
        ValueCase{"SignedShortToSmallint", SQL_C_SSHORT, SQL_SMALLINT, Bytes<SQLSMALLINT>(-32768),
                  PS::kConverted, "-32768"},
        ValueCase{"UnsignedShortToInteger", SQL_C_USHORT, SQL_INTEGER, Bytes<SQLUSMALLINT>(65535),
                  PS::kConverted, "65535"},
        ValueCase{"UnsignedShortBeyondSmallint", SQL_C_USHORT, SQL_SMALLINT,
                  Bytes<SQLUSMALLINT>(65535), PS::kOutOfRange},
        ValueCase{"SignedTinyintToDecimal", SQL_C_STINYINT, SQL_DECIMAL, Bytes<signed char>(-128),
                  PS::kConverted, "-128.0", 4, 1},
        ValueCase{"UnsignedTinyintToTinyint", SQL_C_UTINYINT, SQL_TINYINT,
                  Bytes<unsigned char>(255), PS::kOutOfRange},
        ValueCase{"UnsignedTinyintToSmallint", SQL_C_UTINYINT, SQL_SMALLINT,
                  Bytes<unsigned char>(255), PS::kConverted, "255"},
        ValueCase{"BitToDouble", SQL_C_BIT, SQL_DOUBLE, Bytes<unsigned char>(1), PS::kConverted,
                  "1"},
        ValueCase{"BitToDecimal", SQL_C_BIT, SQL_NUMERIC, Bytes<unsigned char>(1), PS::kConverted,
                  "1", 1, 0},
        ValueCase{"ShortToBigint", SQL_C_SHORT, SQL_BIGINT, Bytes<SQLSMALLINT>(-5), PS::kConverted,
                  "-5"},
        ValueCase{"LongToReal", SQL_C_LONG, SQL_REAL, Bytes<SQLINTEGER>(16777217), PS::kConverted,
                  "16777216"},
        // Numbers and dates into character data: their text, within the
        // precision.
        ValueCase{"LongToChar", SQL_C_LONG, SQL_CHAR, Bytes<SQLINTEGER>(-42), PS::kConverted,
                  "-42"},
        ValueCase{"LongToShortChar", SQL_C_LONG, SQL_CHAR, Bytes<SQLINTEGER>(12345),
                  PS::kOutOfRange, "", 4},
        ValueCase{"DoubleToChar", SQL_C_DOUBLE, SQL_VARCHAR, Bytes(2.5), PS::kConverted, "2.5"},
        ValueCase{"DoubleToShortChar", SQL_C_DOUBLE, SQL_VARCHAR, Bytes(1234.5678), PS::kTruncated,
                  "1234.5", 6},
        ValueCase{"FloatToChar", SQL_C_FLOAT, SQL_VARCHAR, Bytes(0.1f), PS::kConverted, "0.1"},
        ValueCase{"DateToChar", SQL_C_DATE, SQL_CHAR, Bytes(DATE_STRUCT{2024, 1, 31}),
                  PS::kConverted, "2024-01-31", 10},
        ValueCase{"DateToShortChar", SQL_C_DATE, SQL_CHAR, Bytes(DATE_STRUCT{2024, 1, 31}),
                  PS::kOutOfRange, "", 9},
        ValueCase{"TimeToChar", SQL_C_TIME, SQL_LONGVARCHAR, Bytes(TIME_STRUCT{8, 15, 0}),
                  PS::kConverted, "08:15:00"},
        ValueCase{"TimestampToChar", SQL_C_TIMESTAMP, SQL_CHAR,
                  Bytes(TIMESTAMP_STRUCT{1992, 12, 31, 23, 45, 55, 120000000}), PS::kConverted,
                  "1992-12-31 23:45:55.12"},
        ValueCase{"TimestampToChar21", SQL_C_TIMESTAMP, SQL_CHAR,
                  Bytes(TIMESTAMP_STRUCT{1992, 12, 31, 23, 45, 55, 120000000}), PS::kTruncated,
                  "1992-12-31 23:45:55.1", 21},
        ValueCase{"TimestampToChar18", SQL_C_TIMESTAMP, SQL_CHAR,
                  Bytes(TIMESTAMP_STRUCT{1992, 12, 31, 23, 45, 55, 120000000}), PS::kOutOfRange, "",
                  18},
        ValueCase{"TextToShortChar", SQL_C_CHAR, SQL_CHAR, Text("abcdef"), PS::kTruncated, "abcde",
                  5},
        ValueCase{"TextPrecisionZero", SQL_C_CHAR, SQL_CHAR, Text("abcdef"), PS::kConverted,
                  "abcdef", 0},
        // SQL_NTS text is read to its NUL, whatever buffer length came with it;
        // only an element of a parameter array ends within its element, and
        // one that does not would have to be cut there.
        ValueCase{"NtsTextBeyondItsBufferLength", SQL_C_CHAR, SQL_VARCHAR, Text("abcdef"),
                  PS::kConverted, "abcdef", 0, 0, SQL_NTS, 3},
        ValueCase{"NoIndicatorTextBeyondItsBufferLength", SQL_C_CHAR, SQL_INTEGER, Text("123456"),
                  PS::kConverted, "123456", 0, 0, SQL_NTS, 2},
        ValueCase{"NtsElementEndsWithin", SQL_C_CHAR, SQL_VARCHAR, Text("abc") + "zz",
                  PS::kConverted, "abc", 0, 0, SQL_NTS, 5, true},
        ValueCase{"NtsElementWithoutItsNul", SQL_C_CHAR, SQL_VARCHAR, Text("abcdef"),
                  PS::kRightTruncated, "", 0, 0, SQL_NTS, 3, true},
        ValueCase{"NtsBytesElementWithoutItsNul", SQL_C_BINARY, SQL_VARBINARY, "abcdef",
                  PS::kRightTruncated, "", 0, 0, SQL_NTS, 6, true},
        // A NUL inside the given length is part of the value, never its end:
        // text keeps it (the query path carries it or refuses it), and a
        // number or a date holding one is none. SQL_NTS text ends at its NUL.
        ValueCase{"TextKeepsANulInsideItsLength", SQL_C_CHAR, SQL_VARCHAR, std::string("ab\0cd", 5),
                  PS::kConverted, std::string("ab\0cd", 5), 0, 0, 5},
        ValueCase{"TextLedByANulKeepsItsLength", SQL_C_CHAR, SQL_VARCHAR, std::string("\0abc", 4),
                  PS::kConverted, std::string("\0abc", 4), 0, 0, 4},
        ValueCase{"NtsTextEndsAtItsNul", SQL_C_CHAR, SQL_VARCHAR, std::string("ab\0cd\0", 6),
                  PS::kConverted, "ab", 0, 0, SQL_NTS},
        ValueCase{"TextNulInsideIntegerIsNoNumber", SQL_C_CHAR, SQL_INTEGER,
                  std::string("12\0A", 4), PS::kNotANumber, "", 0, 0, 4},
        ValueCase{"TextNulAfterIntegerIsNoNumber", SQL_C_CHAR, SQL_INTEGER, std::string("12\0", 3),
                  PS::kNotANumber, "", 0, 0, 3},
        ValueCase{"TextNulInsideDecimalIsNoNumber", SQL_C_CHAR, SQL_DECIMAL,
                  std::string("1.5\0", 4), PS::kNotANumber, "", 9, 2, 4},
        ValueCase{"TextNulInsideDoubleIsNoNumber", SQL_C_CHAR, SQL_DOUBLE, std::string("2.5\0x", 5),
                  PS::kNotANumber, "", 0, 0, 5},
        ValueCase{"TextNulInsideBigintIsNoNumber", SQL_C_CHAR, SQL_BIGINT,
                  std::string(1, '\0') + "7", PS::kNotANumber, "", 0, 0, 2},
        ValueCase{"TextNulInsideDateIsNoDate", SQL_C_CHAR, SQL_DATE,
                  std::string("2024-01-31\0x", 12), PS::kBadDateTime, "", 0, 0, 12},
        ValueCase{"TextNulAfterTimeIsNoTime", SQL_C_CHAR, SQL_TIME, std::string("08:15:00\0", 9),
                  PS::kBadDateTime, "", 0, 0, 9},
        ValueCase{"TextNulInsideTimestampIsNoTimestamp", SQL_C_CHAR, SQL_TIMESTAMP,
                  std::string("2024-01-31 08:15:00\0.5", 21), PS::kBadDateTime, "", 0, 0, 21},
        ValueCase{"BytesToBinary", SQL_C_BINARY, SQL_BINARY, std::string("ab\0cd", 5),
                  PS::kConverted, std::string("ab\0cd", 5), 0, 0, 5},
        ValueCase{"BytesToInteger", SQL_C_BINARY, SQL_INTEGER, Bytes<SQLINTEGER>(1), PS::kNoRule,
                  "", 0, 0, 4},
        // Dates and times: text that is a whole valid value, or refused.
        ValueCase{"TextDate", SQL_C_CHAR, SQL_DATE, Text("2024-01-31"), PS::kConverted,
                  "2024-01-31"},
        ValueCase{"TextDatePadded", SQL_C_CHAR, SQL_DATE, Text("1996-7-4"), PS::kConverted,
                  "1996-07-04"},
        ValueCase{"TextDateEmpty", SQL_C_CHAR, SQL_DATE, Text(""), PS::kBadDateTime},
        ValueCase{"TextDateOtherForm", SQL_C_CHAR, SQL_DATE, Text("31.01.2024"), PS::kBadDateTime},
        ValueCase{"TextDateNoDay", SQL_C_CHAR, SQL_DATE, Text("2024-02-30"), PS::kBadDateTime},
        ValueCase{"TextTimestampToDate", SQL_C_CHAR, SQL_DATE, Text("2024-01-31 08:15:00"),
                  PS::kTruncated, "2024-01-31"},
        ValueCase{"TextMidnightToDate", SQL_C_CHAR, SQL_DATE, Text("2024-01-31 00:00:00"),
                  PS::kConverted, "2024-01-31"},
        ValueCase{"TextTimeToDate", SQL_C_CHAR, SQL_DATE, Text("08:15:00"), PS::kBadDateTime},
        ValueCase{"TextTime", SQL_C_CHAR, SQL_TIME, Text("08:15:00"), PS::kConverted, "08:15:00"},
        ValueCase{"TextHostTime", SQL_C_CHAR, SQL_TIME, Text("08.15.00"), PS::kConverted,
                  "08:15:00"},
        ValueCase{"TextShortTime", SQL_C_CHAR, SQL_TIME, Text("08:15"), PS::kBadDateTime},
        ValueCase{"TextTimestampToTime", SQL_C_CHAR, SQL_TIME, Text("2024-01-31 08:15:00.5"),
                  PS::kTruncated, "08:15:00"},
        ValueCase{"TextTimestamp", SQL_C_CHAR, SQL_TIMESTAMP, Text("2024-01-31 08:15:00.123456"),
                  PS::kConverted, "2024-01-31 08:15:00.123456000"},
        ValueCase{"TextHostTimestamp", SQL_C_CHAR, SQL_TIMESTAMP,
                  Text("2024-01-31-08.15.00.123456"), PS::kConverted,
                  "2024-01-31 08:15:00.123456000"},
        ValueCase{"TextTimestampNanos", SQL_C_CHAR, SQL_TIMESTAMP,
                  Text("2024-01-31 08:15:00.123456789"), PS::kTruncated,
                  "2024-01-31 08:15:00.123456000"},
        ValueCase{"TextDateToTimestamp", SQL_C_CHAR, SQL_TIMESTAMP, Text("2024-01-31"),
                  PS::kConverted, "2024-01-31 00:00:00.000000000"},
        ValueCase{"TextTimeToTimestamp", SQL_C_CHAR, SQL_TIMESTAMP, Text("08:15:00"),
                  PS::kConverted, "2024-02-29 08:15:00.000000000"},
        ValueCase{"TextShortTimestamp", SQL_C_CHAR, SQL_TIMESTAMP, Text("2024-01"),
                  PS::kBadDateTime},
        ValueCase{"DateStruct", SQL_C_DATE, SQL_DATE, Bytes(DATE_STRUCT{1999, 12, 31}),
                  PS::kConverted, "1999-12-31"},
        ValueCase{"DateStructNoDay", SQL_C_DATE, SQL_DATE, Bytes(DATE_STRUCT{1999, 2, 29}),
                  PS::kBadDateTime},
        ValueCase{"DateStructYear10000", SQL_C_DATE, SQL_DATE, Bytes(DATE_STRUCT{10000, 1, 1}),
                  PS::kBadDateTime},
        ValueCase{"TimeStructBeyond", SQL_C_TIME, SQL_TIME, Bytes(TIME_STRUCT{24, 0, 0}),
                  PS::kBadDateTime},
        ValueCase{"TimeToTimestamp", SQL_C_TIME, SQL_TIMESTAMP, Bytes(TIME_STRUCT{8, 15, 0}),
                  PS::kConverted, "2024-02-29 08:15:00.000000000"},
        ValueCase{"DateToTimestamp", SQL_C_DATE, SQL_TIMESTAMP, Bytes(DATE_STRUCT{1999, 12, 31}),
                  PS::kConverted, "1999-12-31 00:00:00.000000000"},
        ValueCase{"TimestampToDate", SQL_C_TIMESTAMP, SQL_DATE,
                  Bytes(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 0}), PS::kTruncated, "2024-01-31"},
        ValueCase{"TimestampToTime", SQL_C_TIMESTAMP, SQL_TIME,
                  Bytes(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 0}), PS::kConverted, "08:15:00"},
        ValueCase{"TimestampToTimeFraction", SQL_C_TIMESTAMP, SQL_TIME,
                  Bytes(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 500}), PS::kTruncated, "08:15:00"},
        ValueCase{"TimestampNanos", SQL_C_TIMESTAMP, SQL_TIMESTAMP,
                  Bytes(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 123456789}), PS::kTruncated,
                  "2024-01-31 08:15:00.123456000"},
        ValueCase{"TimestampBadFraction", SQL_C_TIMESTAMP, SQL_TIMESTAMP,
                  Bytes(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 1000000000}), PS::kBadDateTime},
        // The default C type of the SQL type.
        ValueCase{"DefaultOfDecimalIsText", SQL_C_DEFAULT, SQL_DECIMAL, Text("1.5"), PS::kConverted,
                  "1.5", 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that each non-success status maps to its pair of state and message ids; both ids are
// compared, so a pair given in swapped order fails.
TEST(ParameterValues, EveryOutcomeHasItsDiagnostic) {
  struct Case {
    PS status;
    DiagnosticPair pair;
  };
  // The six statuses other than kConverted that the value table produces; each row pairs one with
  // the ids expected of ParameterDiagnostic.
  const Case cases[] = {
      {PS::kTruncated, {711, 645}},   {PS::kNoRule, {604, 637}},
      {PS::kNotANumber, {712, 713}},  {PS::kOutOfRange, {627, 665}},
      {PS::kBadDateTime, {780, 781}}, {PS::kRightTruncated, {676, 675}},
  };
  // Looks up each status on its own, so one wrong pair does not hide another.
  for (const Case& c : cases) {
    const DiagnosticPair pair = ParameterDiagnostic(c.status);
    EXPECT_EQ(pair.state_id, c.pair.state_id);
    EXPECT_EQ(pair.message_id, c.pair.message_id);
  }
}

}  // namespace
}  // namespace qx::driver
