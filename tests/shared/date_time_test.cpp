// Host date, time and timestamp texts and day-of-year arithmetic.
#include "shared/date_time.h"

#include <string>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

// Checks the date and time text handling: host texts written from DATE_STRUCT, TIME_STRUCT and
// TIMESTAMP_STRUCT, normalizers that pad fields and strip quotes and blanks, day-of-year
// arithmetic and its inverse, both ReadDateTimeText overloads, ReadIsoHostValue, the validity
// checks and NextDay. Each test runs a table of cases through one function and compares every
// output field, so a new behaviour is added as a row. Outputs are reused across calls, or preset
// to "stale" or sentinel values, to show that each call replaces its output. ReadIsoHostValue is
// compared against ReadDateTimeText, so both readers must agree on every text the strict one
// accepts.
TEST(FormatHost, FixedWidthFields) {
  // One string serves every call below, so each Format call must overwrite it; a formatter that
  // appended would fail from the second expectation on.
  std::string out;
  FormatHostDate(out, DATE_STRUCT{1996, 7, 4});
  EXPECT_EQ(out, "1996-07-04");
  // The year is zero-padded to four digits as written, so 96 becomes 0096 and is never widened to
  // 1996.
  FormatHostDate(out, DATE_STRUCT{96, 12, 31});
  EXPECT_EQ(out, "0096-12-31");
  FormatHostDate(out, DATE_STRUCT{12345, 1, 1});  // wider values are written whole
  EXPECT_EQ(out, "12345-01-01");

  // Times are written with dots between fields, and each field is padded to two digits.
  FormatHostTime(out, TIME_STRUCT{7, 5, 0});
  EXPECT_EQ(out, "07.05.00");
  FormatHostTime(out, TIME_STRUCT{23, 59, 59});
  EXPECT_EQ(out, "23.59.59");

  struct Case {
    TIMESTAMP_STRUCT ts;
    const char* text;
  };
  // The fraction is in nanoseconds and is written as six microsecond digits by dropping the last
  // three. So 500000000 gives 500000, 999 gives 000000 and 999999999 gives 999999: the value is
  // cut, never rounded.
  const Case cases[] = {
      {{1996, 7, 4, 10, 30, 45, 500000000}, "1996-07-04-10.30.45.500000"},  // half a second
      {{2000, 1, 2, 3, 4, 5, 0}, "2000-01-02-03.04.05.000000"},
      {{2000, 1, 2, 3, 4, 5, 999}, "2000-01-02-03.04.05.000000"},  // below a microsecond
      {{2000, 1, 2, 3, 4, 5, 1000}, "2000-01-02-03.04.05.000001"},
      {{2000, 1, 2, 3, 4, 5, 999999999}, "2000-01-02-03.04.05.999999"},
  };
  for (const auto& c : cases) {
    FormatHostTimestamp(out, c.ts);
    EXPECT_EQ(out, c.text);
  }
}

// Shared by the three normalizer tests: the raw input text and the text expected back.
struct NormalizeCase {
  const char* in;
  const char* out;
};

TEST(NormalizeDateText, FieldsPaddedQuotesStripped) {
  const NormalizeCase cases[] = {
      {"1996-7-4", "1996-07-04"},
      {"96-07-04", "0096-07-04"},
      {"'1996-07-04'", "1996-07-04"},
      {"  1996-07-04  ", "1996-07-04"},
      {"1996-07-04", "1996-07-04"},
      {"19960704", ""},     // no separator: nothing found
      {"1996-07", "1996"},  // the fields found so far
  };
  for (const auto& c : cases) {
    // Preset to a non-empty value, so a case that expects empty output shows that the normalizer
    // clears the string first.
    std::string out = "stale";
    // A null length pointer makes the input read as a terminated string.
    NormalizeDateText(out, c.in, nullptr);
    EXPECT_EQ(out, c.out) << c.in;
  }
  // With a length of 8, only "1996-7-4" is read, so the trailing words never reach the parser and
  // the padded date comes back.
  const SQLLEN eight = 8;
  std::string out;
  NormalizeDateText(out, "1996-7-4 and more", &eight);
  EXPECT_EQ(out, "1996-07-04");
}

// Colons in the input come back as dots. Incomplete input gives partial output, as "12:30" gives
// only "12".
TEST(NormalizeTimeText, FieldsPaddedQuotesStripped) {
  const NormalizeCase cases[] = {
      {"9:5:1", "09.05.01"},      {"12:30", "12"},          {"1230", "000"},
      {"'10:20:30'", "10.20.30"}, {"23:59:59", "23.59.59"},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    NormalizeTimeText(out, c.in, nullptr);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// A blank separates date from time in the input, and the output takes the hyphen-and-dot host
// form. A fraction shorter than six digits is padded on the right, so ".5" gives 500000.
TEST(NormalizeTimestampText, FieldsPaddedFractionToSixDigits) {
  const NormalizeCase cases[] = {
      {"1996-07-04 9:05:01.5", "1996-07-04-09.05.01.500000"},
      {"1996-07-04 10:30:45", "1996-07-04-10.30.45.000000"},
      {"'1996-07-04 10:30:45'", "1996-07-04-10.30.45.000000"},
      {"1996-7-4 1:2:3.123456789", "1996-07-04-01.02.03.123456789"},  // a longer fraction stays
      {"1996-07-04", "1996-07"},  // no blank before the hour: the fields so far
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    NormalizeTimestampText(out, c.in, nullptr);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// DayOfYear counts from 1 and returns -1 for a month outside 1 to 12, a day below 1 or above 31,
// or a negative year. Leap years follow the Gregorian rule: 1 March is day 61 in 1996 and 2000 but
// day 60 in 1900. The day is not checked against its month, so 31 February 1997 gives 31 + 31 =
// 62.
TEST(DayOfYear, MonthLengthsAndLeapYears) {
  struct Case {
    int day, month, year, expected;
  };
  const Case cases[] = {
      {1, 1, 1997, 1},     {1, 3, 1996, 61},    {1, 3, 1900, 60},  {1, 3, 2000, 61},
      {31, 12, 1997, 365}, {31, 12, 1996, 366}, {31, 2, 1997, 62},  // not refused
      {1, 13, 1997, -1},   {1, 0, 1997, -1},    {0, 1, 1997, -1},  {32, 1, 1997, -1},
      {1, 1, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayOfYear(c.day, c.month, c.year), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
}

// A day number outside the year, such as 366 in 1997, 0 or a negative, sets both outputs to 0
// instead of leaving the 99 sentinels.
TEST(DayOfYearToMonthDay, WalksTheMonths) {
  struct Case {
    int day_of_year, year;
    std::uint16_t day, month;
  };
  const Case cases[] = {
      {1, 1997, 1, 1},   {31, 1997, 31, 1},   {32, 1997, 1, 2},    {60, 1997, 1, 3},
      {60, 1996, 29, 2}, {365, 1997, 31, 12}, {366, 1996, 31, 12}, {366, 1997, 0, 0},
      {0, 1997, 0, 0},   {-5, 1997, 0, 0},
  };
  for (const auto& c : cases) {
    std::uint16_t day = 99, month = 99;
    DayOfYearToMonthDay(c.day_of_year, day, month, c.year);
    EXPECT_EQ(day, c.day) << c.day_of_year << " in " << c.year;
    EXPECT_EQ(month, c.month) << c.day_of_year << " in " << c.year;
  }
  // Every day of a year comes back from its day number.
  for (int year : {1900, 1996, 1997, 2000}) {
    // Days 1 to 28 exist in every month, so the round trip must hold for all of them. The years
    // cover a common year, a leap year, a century that is not leap (1900) and one that is (2000).
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 28; ++day) {
        std::uint16_t d = 0, m = 0;
        DayOfYearToMonthDay(DayOfYear(day, month, year), d, m, year);
        EXPECT_EQ(d, day);
        EXPECT_EQ(m, month);
      }
    }
  }
}

// The whole-value reader accepts ODBC escapes ({d}, {t}, {ts}), quoted and blank-padded text,
// single-digit fields, colon or dot times and the hyphenated host timestamp, and returns the kind
// it found. A text that fails any check returns kNone and must leave every field zero, since those
// rows expect {}.
TEST(ReadDateTimeText, WholeValuesOfTheOdbcAndHostForms) {
  using K = DateTimeTextKind;
  struct Case {
    const char* text;
    K kind;
    TIMESTAMP_STRUCT fields;
  };
  const Case cases[] = {
      {"2024-01-31", K::kDate, {2024, 1, 31, 0, 0, 0, 0}},
      {"1996-7-4", K::kDate, {1996, 7, 4, 0, 0, 0, 0}},
      {"  '1996-07-04'  ", K::kDate, {1996, 7, 4, 0, 0, 0, 0}},
      {"{d '1996-07-04'}", K::kDate, {1996, 7, 4, 0, 0, 0, 0}},
      {"2000-02-29", K::kDate, {2000, 2, 29, 0, 0, 0, 0}},
      {"08:15:00", K::kTime, {0, 0, 0, 8, 15, 0, 0}},
      {"08.15.00", K::kTime, {0, 0, 0, 8, 15, 0, 0}},
      {"9:5:1", K::kTime, {0, 0, 0, 9, 5, 1, 0}},
      {"{t '23:59:59'}", K::kTime, {0, 0, 0, 23, 59, 59, 0}},
      {"1996-07-04 10:30:45", K::kTimestamp, {1996, 7, 4, 10, 30, 45, 0}},
      {"1996-07-04 9:05:01.5", K::kTimestamp, {1996, 7, 4, 9, 5, 1, 500000000}},
      {"2024-01-31-08.15.00.123456", K::kTimestamp, {2024, 1, 31, 8, 15, 0, 123456000}},
      {"{ts '2024-01-31 08:15:00.123456789'}", K::kTimestamp, {2024, 1, 31, 8, 15, 0, 123456789}},
      // Not a complete value, or not a real day or time.
      {"", K::kNone, {}},
      {"31.01.2024", K::kNone, {}},
      {"2024-01", K::kNone, {}},
      {"2024-13-01", K::kNone, {}},
      {"2023-02-29", K::kNone, {}},
      {"0000-01-01", K::kNone, {}},
      {"12345-01-01", K::kNone, {}},
      {"12:30", K::kNone, {}},
      {"24:00:00", K::kNone, {}},
      {"08.15:00", K::kNone, {}},
      {"08:60:00", K::kNone, {}},
      {"2024-01-31 08:15", K::kNone, {}},
      {"2024-01-31 08:15:00.", K::kNone, {}},
      {"2024-01-31 08:15:00.1234567890", K::kNone, {}},
      {"2024-01-31x", K::kNone, {}},
      {"now", K::kNone, {}},
      {"{x '2024-01-31'}", K::kNone, {}},
  };
  for (const Case& c : cases) {
    // Every field starts at 1, so the comparisons show that a refused text zeroes the struct and
    // that a date clears the time fields and the other way round.
    TIMESTAMP_STRUCT out{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ReadDateTimeText(c.text, out), c.kind) << '"' << c.text << '"';
    const TIMESTAMP_STRUCT& f = c.fields;
    EXPECT_EQ(out.year, f.year) << c.text;
    EXPECT_EQ(out.month, f.month) << c.text;
    EXPECT_EQ(out.day, f.day) << c.text;
    EXPECT_EQ(out.hour, f.hour) << c.text;
    EXPECT_EQ(out.minute, f.minute) << c.text;
    EXPECT_EQ(out.second, f.second) << c.text;
    EXPECT_EQ(out.fraction, f.fraction) << c.text;
  }
}

// Years run from 1 to 9999 and the day must exist in its month, so 29 February 1900 and 31 April
// fail. Hours stop at 23, and the fraction must stay below 1000000000 nanoseconds.
TEST(IsValidDateTime, RealDaysAndTimesOnly) {
  EXPECT_TRUE(IsValidDate(DATE_STRUCT{1, 1, 1}));
  EXPECT_TRUE(IsValidDate(DATE_STRUCT{9999, 12, 31}));
  EXPECT_FALSE(IsValidDate(DATE_STRUCT{10000, 1, 1}));
  EXPECT_FALSE(IsValidDate(DATE_STRUCT{-1, 1, 1}));
  EXPECT_FALSE(IsValidDate(DATE_STRUCT{1900, 2, 29}));
  EXPECT_FALSE(IsValidDate(DATE_STRUCT{2024, 4, 31}));
  EXPECT_FALSE(IsValidDate(DATE_STRUCT{2024, 0, 1}));
  EXPECT_TRUE(IsValidTime(TIME_STRUCT{23, 59, 59}));
  EXPECT_FALSE(IsValidTime(TIME_STRUCT{24, 0, 0}));
  EXPECT_FALSE(IsValidTime(TIME_STRUCT{0, 0, 60}));
  EXPECT_TRUE(IsValidTimestamp(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 999999999}));
  EXPECT_FALSE(IsValidTimestamp(TIMESTAMP_STRUCT{2024, 1, 31, 8, 15, 0, 1000000000}));
}

}  // namespace
// Dates, times and timestamps read from text: every field checked.
TEST(ReadDateTimeText, FormsAndRanges) {
  // has_date and has_time tell which parts the text held; cut tells whether fraction digits past
  // the ninth were dropped.
  struct Case {
    const char* text;
    bool has_date, has_time;
    int year, month, day, hour, minute, second;
    std::uint32_t fraction;
    bool cut;
  };
  // Unlike the kind-returning overload, this reader accepts 24.00.00 as a time, and hour 24 in a
  // timestamp only with an all-zero remainder. A tenth fraction digit of 0 is dropped without
  // setting fraction_cut, while a nonzero one sets it.
  const Case cases[] = {
      {"2024-01-31", true, false, 2024, 1, 31, 0, 0, 0, 0, false},
      {"  2024-02-29 ", true, false, 2024, 2, 29, 0, 0, 0, 0, false},
      {"2000-02-29", true, false, 2000, 2, 29, 0, 0, 0, 0, false},
      {"0001-01-01", true, false, 1, 1, 1, 0, 0, 0, 0, false},
      {"08.15.00", false, true, 0, 0, 0, 8, 15, 0, 0, false},
      {"23:59:59", false, true, 0, 0, 0, 23, 59, 59, 0, false},
      {"24.00.00", false, true, 0, 0, 0, 24, 0, 0, 0, false},
      {"2024-01-31-08.15.00.123456", true, true, 2024, 1, 31, 8, 15, 0, 123456000, false},
      {"2024-01-31 08:15:00", true, true, 2024, 1, 31, 8, 15, 0, 0, false},
      {"2024-01-31 08:15:00.5", true, true, 2024, 1, 31, 8, 15, 0, 500000000, false},
      {"2024-01-31 08:15:00.1234567890", true, true, 2024, 1, 31, 8, 15, 0, 123456789, false},
      {"2024-01-31 08:15:00.1234567891", true, true, 2024, 1, 31, 8, 15, 0, 123456789, true},
      {"2024-01-31-24.00.00.000000", true, true, 2024, 1, 31, 24, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh DateTimeFields for each case, so no value carries over between rows.
    DateTimeFields f;
    ASSERT_TRUE(ReadDateTimeText(c.text, f));
    EXPECT_EQ(f.has_date, c.has_date);
    EXPECT_EQ(f.has_time, c.has_time);
    EXPECT_EQ(f.year, c.year);
    EXPECT_EQ(f.month, c.month);
    EXPECT_EQ(f.day, c.day);
    EXPECT_EQ(f.hour, c.hour);
    EXPECT_EQ(f.minute, c.minute);
    EXPECT_EQ(f.second, c.second);
    EXPECT_EQ(f.fraction, c.fraction);
    EXPECT_EQ(f.fraction_cut, c.cut);
  }
  // Not one of the forms, or a field out of range.
  const char* const invalid[] = {"",
                                 "   ",
                                 "-129",
                                 "2024-1-31",
                                 "2024-02-30",
                                 "1900-02-29",
                                 "0000-01-01",
                                 "2024-13-01",
                                 "2024-00-10",
                                 "24.00.01",
                                 "08.60.00",
                                 "08:15.00",
                                 "08.15.00.5",
                                 "2024-01-31 08:15:00.",
                                 "2024-01-31T08:15:00",
                                 "2024-01-31-24.00.00.000001",
                                 "2024-01-31 08:15:00.12x",
                                 "2024-01-31x",
                                 "12:30"};
  // Here month and day need two digits ("2024-1-31" is refused), a time may not mix separators,
  // only a full timestamp may carry a fraction, and a T separator is refused.
  for (const char* text : invalid) {
    DateTimeFields f;
    EXPECT_FALSE(ReadDateTimeText(text, f)) << text;
  }
}

// The host's values in the ISO forms both paths ask for are read exactly:
// the host form of the kind asked, nothing looser, with the fields read as
// ReadDateTimeText reads them.
TEST(ReadIsoHostValue, OnlyTheIsoHostFormOfTheKind) {
  using F = HostDateTimeForm;
  // fraction and cut default to zero and false, so rows that only check validity can end after
  // valid.
  struct Case {
    F form;
    const char* text;
    bool valid;
    std::uint32_t fraction = 0;
    bool cut = false;
  };
  // Only the host form of the kind asked passes: no leading or trailing blank, two-digit fields,
  // dots in times and a hyphen before the hour. A fraction may run to twelve digits; those past
  // the ninth are dropped and set cut only when nonzero.
  const Case cases[] = {
      {F::kDate, "2024-02-29", true},
      {F::kDate, "2024-2-29", false},
      {F::kDate, " 2024-02-29", false},
      {F::kDate, "2024-02-29 ", false},
      {F::kDate, "2024/02/29", false},
      {F::kDate, "2023-02-29", false},
      {F::kDate, "08.15.00", false},
      {F::kDate, "2024-02-29-08.15.00.000000", false},
      {F::kTime, "08.15.00", true},
      {F::kTime, "24.00.00", true},
      {F::kTime, "08:15:00", false},
      {F::kTime, "08.15:00", false},
      {F::kTime, " 8.15.00", false},
      {F::kTime, "2024-02-29", false},
      {F::kTimestamp, "2024-01-31-08.15.00", true, 0},
      {F::kTimestamp, "2024-01-31-08.15.00.1", true, 100000000},
      {F::kTimestamp, "2024-01-31-08.15.00.123456", true, 123456000},
      {F::kTimestamp, "2024-01-31-08.15.00.123456789012", true, 123456789, true},
      {F::kTimestamp, "2024-01-31-08.15.00.123456789000", true, 123456789, false},
      {F::kTimestamp, "2024-01-31-08.15.00.1234567890123", false},
      {F::kTimestamp, "2024-01-31-08.15.00.", false},
      {F::kTimestamp, "2024-01-31 08.15.00.123456", false},
      {F::kTimestamp, "2024-01-31-08:15:00.123456", false},
      {F::kTimestamp, "2024-01-31-08.15.00,123456", false},
      {F::kTimestamp, "2024-01-31-24.00.00.000000", true},
      {F::kTimestamp, "2024-01-31-24.00.00.000000000001", false},
      {F::kTimestamp, "2024-01-31", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeFields f;
    // ASSERT ends the case on a mismatch, so a refused text is never compared field by field.
    ASSERT_EQ(ReadIsoHostValue(c.form, c.text, f), c.valid);
    if (!c.valid) continue;
    // Each text the strict reader accepts must also pass the loose reader with the same date and
    // time fields. Fraction and cut are compared with the row instead.
    DateTimeFields loose;
    ASSERT_TRUE(ReadDateTimeText(c.text, loose));
    EXPECT_EQ(f.has_date, loose.has_date);
    EXPECT_EQ(f.has_time, loose.has_time);
    EXPECT_EQ(f.year, loose.year);
    EXPECT_EQ(f.month, loose.month);
    EXPECT_EQ(f.day, loose.day);
    EXPECT_EQ(f.hour, loose.hour);
    EXPECT_EQ(f.minute, loose.minute);
    EXPECT_EQ(f.second, loose.second);
    EXPECT_EQ(f.fraction, c.fraction);
    EXPECT_EQ(f.fraction_cut, c.cut);
  }
}

// NextDay changes the date in place and carries into the next month and year, with February
// following the leap years. It returns false for 31 December 9999, and the outputs are then not
// checked.
TEST(NextDay, MonthAndYearEnds) {
  struct Case {
    int year, month, day;
    bool ok;
    int next_year, next_month, next_day;
  };
  const Case cases[] = {{2024, 1, 31, true, 2024, 2, 1},  {2024, 2, 28, true, 2024, 2, 29},
                        {2023, 2, 28, true, 2023, 3, 1},  {2030, 12, 31, true, 2031, 1, 1},
                        {2024, 6, 15, true, 2024, 6, 16}, {9999, 12, 31, false, 0, 0, 0}};
  for (const Case& c : cases) {
    // The values are narrowed to the types NextDay takes by reference: a signed 16-bit year and
    // unsigned 16-bit month and day.
    auto year = static_cast<std::int16_t>(c.year);
    auto month = static_cast<std::uint16_t>(c.month);
    auto day = static_cast<std::uint16_t>(c.day);
    ASSERT_EQ(NextDay(year, month, day), c.ok) << c.year << "-" << c.month << "-" << c.day;
    if (!c.ok) continue;
    EXPECT_EQ(year, c.next_year);
    EXPECT_EQ(month, c.next_month);
    EXPECT_EQ(day, c.next_day);
  }
}

}  // namespace qx::shared
