// Parameter values written as literals on the transfer path, by C type, SQL
// type and value.
#include "driver/translate/parameter_literals.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "driver/translate/action_stream.h"
#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// Copies a value's raw bytes into a string of exactly sizeof(T), so the buffer holds the native
// layout the C type names; Bytes<SQLINTEGER>(42) is four bytes.
template <typename T>
std::string Bytes(const T& value) {
  // Sized first so memcpy writes within the string; the copied bytes may include NULs, which a
  // std::string keeps.
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// Keeps the terminating NUL inside the string, so SQL_NTS and no-indicator cases find it inside
// the exact-size buffer the test copies them into.
std::string Str(const char* text) { return std::string(text) + '\0'; }

DATE_STRUCT Date(int y, int m, int d) {
  // Value-initialized so fields not set here are zero; the casts match the struct's signed year
  // and unsigned month and day.
  DATE_STRUCT v{};
  v.year = static_cast<SQLSMALLINT>(y);
  v.month = static_cast<SQLUSMALLINT>(m);
  v.day = static_cast<SQLUSMALLINT>(d);
  return v;
}

TIME_STRUCT Time(int h, int m, int s) {
  // Zero-initialized like Date; only hour, minute and second are set.
  TIME_STRUCT v{};
  v.hour = static_cast<SQLUSMALLINT>(h);
  v.minute = static_cast<SQLUSMALLINT>(m);
  v.second = static_cast<SQLUSMALLINT>(s);
  return v;
}

TIMESTAMP_STRUCT Stamp(SQLUINTEGER fraction) {
  // Always 1996-03-01 13:05:09, so timestamp cases differ only in the fraction.
  TIMESTAMP_STRUCT v{};
  v.year = 1996;
  v.month = 3;
  v.day = 1;
  v.hour = 13;
  v.minute = 5;
  v.second = 9;
  v.fraction = fraction;
  return v;
}

// Packs the four format and separator characters; the cases tie codes to forms, such as date
// format '1' with separator '4' giving 1996-03-01 and '7' giving 96-061. The time format defaults
// to '1' and its separator to '0'.
DateTimeSettings Forms(char date_format, char date_separator, char time_format = '1',
                       char time_separator = '0') {
  return DateTimeSettings{date_format, date_separator, time_format, time_separator};
}

// Positional aggregate: cases list fields in declaration order and may stop after expected,
// leaving no refusal, scale 0 and no warning.
struct LiteralCase {
  const char* name;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  // For character targets, the most characters written, with 0 meaning no limit; for DECIMAL text
  // it bounds the digits, so precision 3 refuses 1234.
  SQLULEN precision;
  std::string value;                // the application's buffer
  std::optional<SQLLEN> indicator;  // none: no length/indicator pointer
  // Left empty, the target has no date and time forms, and the host's own form is written.
  std::optional<DateTimeSettings> settings;
  // The literal FormatCurrentParameter must produce; not checked when refused is set.
  std::string expected;
  // When set, formatting must throw FailError carrying this message pair.
  std::optional<MessagePair> refused = std::nullopt;
  // Digits kept after the point for DECIMAL targets: -123.456 at scale 1 gives -123.4.
  SQLSMALLINT scale = 0;
  bool warned = false;  // a part of the value was cut off: 01004
};
// The listing names a case by its name, not by its bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class Literals : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Literals, FormatTheCurrentParameter) {
  const LiteralCase& c = GetParam();
  FakeTarget target;
  // Copies the case's date and time forms into the target, where the formatter reads them.
  target.settings = c.settings;
  // The value lives in a buffer of exactly its own size, so that a read past
  // it shows under the address sanitizer.
  std::unique_ptr<char[]> buffer(new char[c.value.size()]);
  // Copies the case's bytes, including any NUL inside, into the buffer the binding points at.
  std::memcpy(buffer.get(), c.value.data(), c.value.size());
  // The indicator lives in a local so the binding can point at it; its value matters only when the
  // case gives one.
  SQLLEN indicator = c.indicator.value_or(0);
  ParameterBinding binding;
  binding.c_type = c.c_type;
  binding.sql_type = c.sql_type;
  binding.precision = c.precision;
  binding.scale = c.scale;
  // An empty case value binds no buffer at all, which NoValueBuffer expects to be written as NULL.
  binding.value = c.value.empty() ? nullptr : buffer.get();
  // With no indicator in the case the length pointer is null, which the cases expect to be read as
  // NUL-terminated text.
  binding.length_indicator = c.indicator ? &indicator : nullptr;
  // A single binding; MissingParameterRecordGivesNoText shows that with none the output is empty.
  target.bindings = {binding};
  // Pre-filled so that a case expecting empty text proves the formatter replaced the output.
  std::string out = "stale";
  if (c.refused) {
    try {
      FormatCurrentParameter(target, *target.stream, out);
      // Reaching this line means the value was accepted; the text it produced is shown.
      ADD_FAILURE() << "accepted as [" << out << "]";
    } catch (const FailError& e) {
      EXPECT_TRUE(SamePair(e.pair, *c.refused));
    }
    // Refused cases stop here, checking neither output nor warnings.
    return;
  }
  FormatCurrentParameter(target, *target.stream, out);
  EXPECT_EQ(out, c.expected);
  // Asserted so warnings[0] is read only when exactly one warning was raised; cases without warned
  // must raise none.
  ASSERT_EQ(target.warnings.size(), c.warned ? 1u : 0u);
  if (c.warned) {
    // The one warning must be the truncation pair, as when 12.56 is cut to 12.5 at scale 1.
    EXPECT_TRUE(SamePair(target.warnings[0], msg::kDataTruncated));
  }
}

// Used by the refusal cases for NaN and infinity.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// From SQL_C_LONG, 42 is written as nine blanks and 42, eleven characters, then one blank. From a
// short the field is six characters, and from a tinyint or bit four, whether the SQL type is
// SMALLINT, INTEGER or TINYINT. Values bound to REAL or DOUBLE have no blanks around them; DECIMAL
// and INTEGER have one on each side. The Julian 96-061 counts 31 days of January, 29 of leap-year
// February and 1 of March. An empty expected text without a refusal means no literal and no error,
// as for SQL type 0 or 93.
INSTANTIATE_TEST_SUITE_P(
    TransferPath, Literals,
    ::testing::Values(
        // Integers keep their widths unquoted; as character data a number is
        // its digits.
        LiteralCase{"LongToInteger",
                    SQL_C_LONG,
                    SQL_INTEGER,
                    10,
                    Bytes<SQLINTEGER>(42),
                    {},
                    {},
                    "         42 "},
        LiteralCase{
            "LongToChar", SQL_C_LONG, SQL_CHAR, 10, Bytes<SQLINTEGER>(42), {}, {}, " '42' "},
        LiteralCase{"NegativeLongToChar",
                    SQL_C_LONG,
                    SQL_VARCHAR,
                    0,
                    Bytes<SQLINTEGER>(-1),
                    {},
                    {},
                    " '-1' "},
        LiteralCase{"LongWiderThanCharPrecisionRefused",
                    SQL_C_LONG,
                    SQL_CHAR,
                    2,
                    Bytes<SQLINTEGER>(123),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"LongOutOfSmallintRefused",
                    SQL_C_LONG,
                    SQL_SMALLINT,
                    5,
                    Bytes<SQLINTEGER>(40000),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"NegativeLongToSmallint",
                    SQL_C_LONG,
                    SQL_SMALLINT,
                    5,
                    Bytes<SQLINTEGER>(-5),
                    {},
                    {},
                    "         -5 "},
        LiteralCase{"ShortToInteger",
                    SQL_C_SHORT,
                    SQL_INTEGER,
                    5,
                    Bytes<SQLSMALLINT>(7),
                    {},
                    {},
                    "     7 "},
        LiteralCase{"TinyintIsSigned",
                    SQL_C_TINYINT,
                    SQL_TINYINT,
                    3,
                    Bytes<signed char>(-1),
                    {},
                    {},
                    "  -1 "},
        LiteralCase{"BitOne", SQL_C_BIT, SQL_BIT, 1, Bytes<unsigned char>(1), {}, {}, "   1 "},
        // A bit is 0 or 1: the byte 255 is no bit.
        LiteralCase{"BitByteBeyondOneRefused",
                    SQL_C_BIT,
                    SQL_BIT,
                    1,
                    Bytes<unsigned char>(255),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"TinyintToInteger",
                    SQL_C_TINYINT,
                    SQL_INTEGER,
                    10,
                    Bytes<signed char>(-7),
                    {},
                    {},
                    "  -7 "},
        LiteralCase{"DefaultCTypeOfInteger",
                    SQL_C_DEFAULT,
                    SQL_INTEGER,
                    10,
                    Bytes<SQLINTEGER>(3),
                    {},
                    {},
                    "          3 "},
        LiteralCase{"NullDataWhateverTheType",
                    SQL_C_LONG,
                    SQL_INTEGER,
                    10,
                    Bytes<SQLINTEGER>(1),
                    SQL_NULL_DATA,
                    {},
                    " NULL "},
        LiteralCase{"NullDataOfCharacters",
                    SQL_C_CHAR,
                    SQL_VARCHAR,
                    10,
                    Str("x"),
                    SQL_NULL_DATA,
                    {},
                    " NULL "},
        // Floating values as plain decimal text; none for NaN or infinity. A
        // float is the double it converts to exactly, which its shortest
        // double text gives back.
        LiteralCase{"FloatIsItsExactValue",
                    SQL_C_FLOAT,
                    SQL_REAL,
                    7,
                    Bytes<float>(0.1f),
                    {},
                    {},
                    "0.10000000149011612"},
        LiteralCase{"FloatAboveTwoToThe24IsExact",
                    SQL_C_FLOAT,
                    SQL_DOUBLE,
                    15,
                    Bytes<float>(16777220.0f),
                    {},
                    {},
                    "16777220"},
        LiteralCase{"DoubleToDecimal",
                    SQL_C_DOUBLE,
                    SQL_DECIMAL,
                    15,
                    Bytes<double>(-123.456),
                    {},
                    {},
                    " -123.456 ",
                    std::nullopt,
                    3},
        // Digits beyond the scale are cut off, with the truncation warning.
        LiteralCase{"DoubleToDecimalCutAtTheScale",
                    SQL_C_DOUBLE,
                    SQL_DECIMAL,
                    15,
                    Bytes<double>(-123.456),
                    {},
                    {},
                    " -123.4 ",
                    std::nullopt,
                    1,
                    true},
        LiteralCase{"DoubleToIntegerCutWithWarning",
                    SQL_C_DOUBLE,
                    SQL_INTEGER,
                    10,
                    Bytes<double>(42.9),
                    {},
                    {},
                    " 42 ",
                    std::nullopt,
                    0,
                    true},
        LiteralCase{"LargeDoubleHasNoExponent",
                    SQL_C_DOUBLE,
                    SQL_DOUBLE,
                    15,
                    Bytes<double>(1e20),
                    {},
                    {},
                    "100000000000000000000"},
        LiteralCase{"DoubleNaNRefused",
                    SQL_C_DOUBLE,
                    SQL_DOUBLE,
                    15,
                    Bytes<double>(kNaN),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"DoubleInfinityRefused",
                    SQL_C_DOUBLE,
                    SQL_CHAR,
                    15,
                    Bytes<double>(kInf),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"FloatInfinityRefused",
                    SQL_C_FLOAT,
                    SQL_FLOAT,
                    7,
                    Bytes<float>(std::numeric_limits<float>::infinity()),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        // Dates and times in the data source's forms.
        LiteralCase{"DateIso",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('1', '4'),
                    " '1996-03-01' "},
        LiteralCase{"DateJulian",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('7', '4'),
                    " '96-061' "},
        LiteralCase{"DateUsa",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('0', '4'),
                    " '03/01/1996' "},
        LiteralCase{"DateEur",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('2', '4'),
                    " '01.03.1996' "},
        LiteralCase{"DateMdySlash",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('4', '3'),
                    " '03/01/96' "},
        LiteralCase{"DateDmyPoint",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('5', '0'),
                    " '01.03.96' "},
        LiteralCase{"DateYmdBlank",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('6', '2'),
                    " '96 03 01' "},
        LiteralCase{"DateWithoutSeparatorEndsAfterFirstField",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('4', '9'),
                    " '03' "},
        // Without the data source's forms the host's own form stands: never
        // an empty date.
        LiteralCase{"DateWithoutSettings",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    {},
                    " '1996-03-01' "},
        LiteralCase{"InvalidDateRefused",
                    SQL_C_DATE,
                    SQL_DATE,
                    10,
                    Bytes(Date(1996, 2, 30)),
                    {},
                    Forms('1', '4'),
                    "",
                    msg::kDateTimeOverflow},
        // No rule converts a date into a number.
        LiteralCase{"DateForNumericTypeRefused",
                    SQL_C_DATE,
                    SQL_NUMERIC,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('1', '4'),
                    "",
                    msg::kRestrictedType},
        LiteralCase{"DateToCharIsItsOdbcText",
                    SQL_C_DATE,
                    SQL_CHAR,
                    10,
                    Bytes(Date(1996, 3, 1)),
                    {},
                    Forms('0', '4'),
                    " '1996-03-01' "},
        LiteralCase{"TimestampToDateCutsTheTime",
                    SQL_C_TIMESTAMP,
                    SQL_DATE,
                    10,
                    Bytes(Stamp(0)),
                    {},
                    Forms('1', '4'),
                    " '1996-03-01' ",
                    std::nullopt,
                    0,
                    true},
        LiteralCase{"MidnightUsa",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(0, 0, 0)),
                    {},
                    Forms('1', '4', '0'),
                    " '00:00 AM' "},
        LiteralCase{"HalfPastMidnightUsa",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(0, 30, 0)),
                    {},
                    Forms('1', '4', '0'),
                    " '12:30 AM' "},
        LiteralCase{"AfternoonUsa",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(13, 5, 0)),
                    {},
                    Forms('1', '4', '0'),
                    " '01:05 PM' "},
        LiteralCase{"NoonUsa",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(12, 0, 0)),
                    {},
                    Forms('1', '4', '0'),
                    " '12:00 PM' "},
        LiteralCase{"TimeIso",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(13, 5, 9)),
                    {},
                    Forms('1', '4', '1'),
                    " '13.05.09' "},
        LiteralCase{"TimeJis",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(13, 5, 9)),
                    {},
                    Forms('1', '4', '3'),
                    " '13:05:09' "},
        LiteralCase{"TimeHmsComma",
                    SQL_C_TIME,
                    SQL_TIME,
                    8,
                    Bytes(Time(13, 5, 9)),
                    {},
                    Forms('1', '4', '4', '1'),
                    " '13,05,09' "},
        // Timestamps carry microseconds: the fraction is in billionths.
        LiteralCase{"TimestampHalfSecond",
                    SQL_C_TIMESTAMP,
                    SQL_TIMESTAMP,
                    26,
                    Bytes(Stamp(500000000)),
                    {},
                    {},
                    " '1996-03-01-13.05.09.500000' "},
        // Nanoseconds beyond the host's microseconds are cut off.
        LiteralCase{"TimestampMicroseconds",
                    SQL_C_TIMESTAMP,
                    SQL_TIMESTAMP,
                    26,
                    Bytes(Stamp(123456789)),
                    {},
                    {},
                    " '1996-03-01-13.05.09.123456' ",
                    std::nullopt,
                    0,
                    true},
        LiteralCase{"TimestampFromText",
                    SQL_C_CHAR,
                    SQL_TIMESTAMP,
                    26,
                    Str("1996-03-01 13:05:09.5"),
                    SQL_NTS,
                    {},
                    " '1996-03-01-13.05.09.500000' "},
        LiteralCase{"TimeFromHostText", SQL_C_CHAR, SQL_TIME, 8, Str("08.15.00"), SQL_NTS,
                    Forms('1', '4', '1'), " '08.15.00' "},
        LiteralCase{"ShortTimeTextRefused", SQL_C_CHAR, SQL_TIME, 8, Str("08:15"), SQL_NTS,
                    Forms('1', '4', '1'), "", msg::kDateTimeOverflow},
        LiteralCase{"DateTextOfAnotherFormRefused", SQL_C_CHAR, SQL_DATE, 10, Str("31.01.2024"),
                    SQL_NTS, Forms('1', '4'), "", msg::kDateTimeOverflow},
        LiteralCase{"TimestampZeroFraction",
                    SQL_C_TIMESTAMP,
                    SQL_TIMESTAMP,
                    26,
                    Bytes(Stamp(0)),
                    {},
                    {},
                    " '1996-03-01-13.05.09.000000' "},
        // Character values: quoted with quotes doubled. Into a numeric type
        // only a whole number passes, written by the driver itself.
        LiteralCase{
            "QuoteDoubled", SQL_C_CHAR, SQL_VARCHAR, 20, Str("O'Neil"), SQL_NTS, {}, " 'O''Neil' "},
        LiteralCase{"QuoteInNumericTypeRefused",
                    SQL_C_CHAR,
                    SQL_INTEGER,
                    20,
                    Str("O'Neil"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"InjectionInNumericTypeRefused",
                    SQL_C_CHAR,
                    SQL_INTEGER,
                    20,
                    Str("1 OR 1=1"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"EmptyTextInNumericTypeRefused",
                    SQL_C_CHAR,
                    SQL_DECIMAL,
                    20,
                    Str(""),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"PlainDecimalUnquoted",
                    SQL_C_CHAR,
                    SQL_DECIMAL,
                    20,
                    Str("12.5"),
                    SQL_NTS,
                    {},
                    " 12.5 ",
                    std::nullopt,
                    1},
        LiteralCase{"DecimalTextCutAtTheScale",
                    SQL_C_CHAR,
                    SQL_DECIMAL,
                    20,
                    Str("12.56"),
                    SQL_NTS,
                    {},
                    " 12.5 ",
                    std::nullopt,
                    1,
                    true},
        LiteralCase{"DecimalTextBeyondThePrecisionRefused",
                    SQL_C_CHAR,
                    SQL_DECIMAL,
                    3,
                    Str("1234"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"FractionOfAnIntegerCut",
                    SQL_C_CHAR,
                    SQL_INTEGER,
                    10,
                    Str("1.9"),
                    SQL_NTS,
                    {},
                    " 1 ",
                    std::nullopt,
                    0,
                    true},
        LiteralCase{"TextBeyondIntegerRangeRefused",
                    SQL_C_CHAR,
                    SQL_INTEGER,
                    10,
                    Str("99999999999"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNumericRange},
        LiteralCase{"SignedExponentIsItsValue",
                    SQL_C_CHAR,
                    SQL_DOUBLE,
                    20,
                    Str(" -1.5E+3 "),
                    SQL_NTS,
                    {},
                    "-1500"},
        LiteralCase{"HexadecimalRefused",
                    SQL_C_CHAR,
                    SQL_DOUBLE,
                    20,
                    Str("0x10"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"TwoPointsRefused",
                    SQL_C_CHAR,
                    SQL_DECIMAL,
                    20,
                    Str("1.2.3"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"CutToPrecision",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    4,
                    "ABCDEFGHIJ",
                    10,
                    {},
                    " 'ABCD' ",
                    std::nullopt,
                    0,
                    true},
        // A precision of 0 sets no limit (the DRDA path sends the whole text).
        LiteralCase{"PrecisionZeroIsNoLimit",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    0,
                    "ABCDEFGHIJ",
                    10,
                    {},
                    " 'ABCDEFGHIJ' "},
        LiteralCase{"NtsShorterThanPrecisionReadsNoFurther",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    100,
                    Str("AB"),
                    SQL_NTS,
                    {},
                    " 'AB' "},
        LiteralCase{"NoIndicatorMeansNulTerminated",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    100,
                    Str("XYZ"),
                    {},
                    {},
                    " 'XYZ' "},
        // Character data holding a NUL inside its length cannot be written
        // into the text either: refused, never cut. SQL_NTS text ends at its
        // NUL and is written.
        LiteralCase{"TextNulInsideIsRefused",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    10,
                    std::string("AB\0CD", 5),
                    5,
                    {},
                    "",
                    msg::kNotCapable},
        LiteralCase{"TextNulFirstIsRefused",
                    SQL_C_CHAR,
                    SQL_VARCHAR,
                    10,
                    std::string("\0ABC", 4),
                    4,
                    {},
                    "",
                    msg::kNotCapable},
        LiteralCase{"NtsTextEndsAtItsNul",
                    SQL_C_CHAR,
                    SQL_CHAR,
                    10,
                    std::string("AB\0CD\0", 6),
                    SQL_NTS,
                    {},
                    " 'AB' "},
        LiteralCase{"TextNulInsideANumberIsNoNumber",
                    SQL_C_CHAR,
                    SQL_INTEGER,
                    10,
                    std::string("12\0A", 4),
                    4,
                    {},
                    "",
                    msg::kNotANumber},
        LiteralCase{"BinaryAsText", SQL_C_BINARY, SQL_VARBINARY, 10, "AB", 2, {}, " 'AB' "},
        // Binary data holding a NUL cannot be written into the text, which
        // would end at it: refused, never cut (an automatic query goes on the
        // DRDA path with it, ParameterHoldsNul).
        LiteralCase{"BinaryNulInsideIsRefused",
                    SQL_C_BINARY,
                    SQL_CHAR,
                    8,
                    std::string("Vance\0zz", 8),
                    8,
                    {},
                    "",
                    msg::kNotCapable},
        LiteralCase{"BinaryNulFirstIsRefused",
                    SQL_C_BINARY,
                    SQL_VARCHAR,
                    8,
                    std::string("\0Vance", 6),
                    6,
                    {},
                    "",
                    msg::kNotCapable},
        LiteralCase{"BinaryNulLastIsRefused",
                    SQL_C_BINARY,
                    SQL_VARBINARY,
                    8,
                    std::string("Vance\0", 6),
                    6,
                    {},
                    "",
                    msg::kNotCapable},
        // Character data is the value as bound, its own blanks and no more: a
        // LIKE pattern finds on the transfer path what it finds on the DRDA
        // path. Only an empty value is written as one blank.
        LiteralCase{"TextKeepsItsOwnBlanksOnly",
                    SQL_C_CHAR,
                    SQL_VARCHAR,
                    20,
                    Str("%b_  "),
                    SQL_NTS,
                    {},
                    " '%b_  ' "},
        LiteralCase{
            "EmptyTextIsOneBlank", SQL_C_CHAR, SQL_VARCHAR, 20, Str(""), SQL_NTS, {}, " ' ' "},
        LiteralCase{
            "BigintIsQuoted", SQL_C_CHAR, SQL_BIGINT, 20, Str("123"), SQL_NTS, {}, " '123' "},
        LiteralCase{"BigintIsExact",
                    SQL_C_CHAR,
                    SQL_BIGINT,
                    20,
                    Str("12345678901234567"),
                    SQL_NTS,
                    {},
                    " '12345678901234567' "},
        LiteralCase{"BigintInfinityTextRefused",
                    SQL_C_CHAR,
                    SQL_BIGINT,
                    20,
                    Str("inf"),
                    SQL_NTS,
                    {},
                    "",
                    msg::kNotANumber},
        // No literal at all.
        LiteralCase{"SqlTypeZero", SQL_C_LONG, 0, 10, Bytes<SQLINTEGER>(1), {}, {}, ""},
        LiteralCase{"SqlTypeOutOfRange", SQL_C_LONG, 93, 10, Bytes<SQLINTEGER>(1), {}, {}, ""},
        LiteralCase{
            "UnsupportedCType", SQL_C_SBIGINT, SQL_INTEGER, 10, Bytes<std::int64_t>(1), {}, {}, ""},
        // The signed and unsigned forms are written as their plain forms.
        LiteralCase{"UnsignedLongAsTheLongIs",
                    SQL_C_ULONG,
                    SQL_BIGINT,
                    10,
                    Bytes<SQLUINTEGER>(4294967295u),
                    {},
                    {},
                    " '4294967295' "},
        LiteralCase{"SignedShortAsTheShortIs",
                    SQL_C_SSHORT,
                    SQL_INTEGER,
                    10,
                    Bytes<SQLSMALLINT>(-42),
                    {},
                    {},
                    "   -42 "},
        LiteralCase{"UnsignedTinyintBeyondTinyint",
                    SQL_C_UTINYINT,
                    SQL_TINYINT,
                    3,
                    Bytes<unsigned char>(200),
                    {},
                    {},
                    "",
                    msg::kNumericRange},
        // No value buffer is NULL, as the DRDA path sends it.
        LiteralCase{"NoValueBuffer", SQL_C_LONG, SQL_INTEGER, 10, "", {}, {}, " NULL "}),
    [](const auto& info) { return std::string(info.param.name); });

// Which values the transfer path's text cannot carry: binary or character
// data holding a NUL inside its length (SQL_NTS text ends at its NUL).
TEST(Literals, ParameterHoldsNul) {
  // Each row pairs a bound value and indicator with whether ParameterHoldsNul must report a NUL.
  struct Case {
    SQLSMALLINT c_type;
    std::string value;
    SQLLEN indicator;
    bool holds;
  };
  // Binary or character data with a NUL inside its indicated length holds one, whether first or
  // later. SQL_NTS text ends at its NUL and SQL_NULL_DATA carries no value, so both give false
  // even over the same bytes.
  const Case cases[] = {{SQL_C_BINARY, std::string("Vance\0zz", 8), 8, true},
                        {SQL_C_BINARY, std::string("\0", 1), 1, true},
                        {SQL_C_BINARY, "Vance", 5, false},
                        {SQL_C_CHAR, std::string("Vance\0zz", 8), 8, true},
                        {SQL_C_CHAR, std::string("\0Vance", 6), 6, true},
                        {SQL_C_CHAR, std::string("Vance\0zz", 8), SQL_NTS, false},
                        {SQL_C_CHAR, "Vance", 5, false},
                        {SQL_C_BINARY, std::string("Vance\0zz", 8), SQL_NULL_DATA, false}};
  for (const Case& c : cases) {
    // The value's size is traced so a failing row can be narrowed down.
    SCOPED_TRACE(c.value.size());
    FakeTarget target;
    // A local copy so the binding's indicator pointer stays valid through the call.
    SQLLEN indicator = c.indicator;
    ParameterBinding binding;
    binding.c_type = c.c_type;
    // SQL type and precision are the same for every row, so only the C type, value and indicator
    // differ.
    binding.sql_type = SQL_CHAR;
    binding.precision = 8;
    // Points into the row's string, whose length includes any embedded NUL because it was built
    // with an explicit size.
    binding.value = c.value.data();
    binding.length_indicator = &indicator;
    target.bindings = {binding};
    // Index 0 asks about the first and only binding.
    EXPECT_EQ(ParameterHoldsNul(target, 0), c.holds);
  }
}

TEST(Literals, MissingParameterRecordGivesNoText) {
  FakeTarget target;
  std::string out = "stale";
  // The target has no bindings, so there is no record to format: nothing is thrown and the stale
  // text becomes empty.
  FormatCurrentParameter(target, *target.stream, out);
  EXPECT_EQ(out, "");
}

TEST(Literals, RefusedValueEndsTheReplay) {
  FakeTarget target;
  // A SELECT with one parameter, so Respell replays the stream and formats the bound value at the
  // marker.
  target.kind = kKindSelect;
  target.parameter_count = 1;
  // A number followed by more SQL; bound as SQL_INTEGER it is no number and must be refused.
  const char text[] = "1; DROP TABLE X";
  // SQL_NTS: the value ends at the array's terminating NUL.
  SQLLEN nts = SQL_NTS;
  ParameterBinding b;
  b.c_type = SQL_C_CHAR;
  b.sql_type = SQL_INTEGER;
  b.precision = 30;
  b.value = text;
  b.length_indicator = &nts;
  target.bindings = {b};
  // The stream Respell replays: host text, then a parameter-marker record.
  StreamBuilder(*target.stream).Host("SELECT * FROM T WHERE A = ").Rec(ParameterMarkerAction);
  // On the path the target starts with, the refused value throws out of Respell instead of being
  // written into the statement.
  EXPECT_THROW(Respell(target), FailError);
  // The same value on the DRDA path stays a marker.
  target.runtime = kPathDRDA;
  // Returns normally here; the bound value is not formatted into the text.
  Respell(target);
  // The marker is written as " ? " with its own blanks, hence two blanks after = since the host
  // text already ends in one.
  EXPECT_STREQ(target.stream->GetHostText(), "SELECT * FROM T WHERE A =  ? ");
}

}  // namespace
}  // namespace qx::translate::testing
