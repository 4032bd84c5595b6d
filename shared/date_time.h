// The host's date, time and timestamp texts and day-of-year arithmetic.
//   date      YYYY-MM-DD                  (10 characters)
//   time      HH.MM.SS                    (8)
//   timestamp YYYY-MM-DD-HH.MM.SS.NNNNNN  (26, six digits of microseconds)
// Each field is written with at least its width; a wider value is written whole.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qx::shared {

void FormatHostDate(std::string& out, const DATE_STRUCT& date);
void FormatHostTime(std::string& out, const TIME_STRUCT& time);
// The fraction (billionths of a second) divided by 1000 gives the microseconds.
void FormatHostTimestamp(std::string& out, const TIMESTAMP_STRUCT& timestamp);

// A DATE, TIME or TIMESTAMP parameter given as character text (read with
// AssignOdbcText, blanks trimmed, an enclosing quote pair stripped) brought to
// the host form, fields zero-padded: "1996-7-4" -> "1996-07-04", "9:5:1" ->
// "09.05.01", "1996-07-04 9:05:01.5" -> "1996-07-04-09.05.01.500000". A text
// without the expected separators gives the fields found so far.
void NormalizeDateText(std::string& out, const char* text, const SQLLEN* length);
void NormalizeTimeText(std::string& out, const char* text, const SQLLEN* length);
void NormalizeTimestampText(std::string& out, const char* text, const SQLLEN* length);

// A date, a time or a timestamp read from text, each field checked: what
// the host's DATE, TIME and TIMESTAMP values and character data that holds
// one read as. The fraction is in billionths of a second.
struct DateTimeFields {
  bool has_date = false;
  bool has_time = false;
  std::int16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint32_t fraction = 0;
  // Fraction digits beyond the ninth that are not all 0 were dropped.
  bool fraction_cut = false;
};

// True when the text, blanks around it aside, is exactly one of
//   a date       YYYY-MM-DD
//   a time       HH:MM:SS or HH.MM.SS
//   a timestamp  a date, " " or "-", a time, and optionally "." and fraction
//                digits (the host's YYYY-MM-DD-HH.MM.SS.NNNNNN, ODBC's
//                YYYY-MM-DD HH:MM:SS.fff)
// with every field in range: a year 1 to 9999, a day that its month has,
// hours 0 to 23, minutes and seconds 0 to 59. The host's 24.00.00 (midnight
// at the end of the day, nothing after it) is read as hour 24. False, with
// `out` unspecified, for anything else.
bool ReadDateTimeText(std::string_view text, DateTimeFields& out);

// The host's DATE, TIME and TIMESTAMP values as both query paths ask for
// them (the ISO forms the sign-on and the transfer OPTIONS set), read
// strictly: exactly
//   a date       YYYY-MM-DD
//   a time       HH.MM.SS (24.00.00: the end of the day, read as hour 24)
//   a timestamp  YYYY-MM-DD-HH.MM.SS, then "." and 1 to 12 fraction digits
//                or nothing (the lengths a host timestamp can have)
// with every field in range, as ReadDateTimeText has them; no blanks, no
// other separators. False, with `out` unspecified, for anything else: a
// value the host cannot have sent in the form asked for.
enum class HostDateTimeForm : std::uint8_t { kDate, kTime, kTimestamp };
bool ReadIsoHostValue(HostDateTimeForm form, std::string_view text, DateTimeFields& out);
// The date and the time alone, inline: every such value of every row read
// passes one of them. `out` as ReadIsoHostValue leaves it.
inline bool ReadIsoHostDate(std::string_view text, DateTimeFields& out);
inline bool ReadIsoHostTime(std::string_view text, DateTimeFields& out);

// The day after the given one (a year of 9999 ends at 9999-12-31: false).
bool NextDay(std::int16_t& year, std::uint16_t& month, std::uint16_t& day);

// What a date or time text held, read strictly by ReadDateTimeText.
enum class DateTimeTextKind { kNone, kDate, kTime, kTimestamp };

// Reads a whole date, time or timestamp text into `out` (the fields the kind
// has; the others 0), or kNone when the text is not one of these values or
// names no real day or time of day. Accepted, after blanks, an enclosing pair
// of single quotes or an escape clause ({d '...'}, {t '...'}, {ts '...'}):
//   date       Y-M-D                  (year 1-4 digits, 1 to 9999; month and day 1-2 digits)
//   time       H:M:S or H.M.S         (1-2 digits each; 0-23, 0-59, 0-59)
//   timestamp  date, a blank or "-", time, optionally "." and 1-9 fraction digits
// so both the ODBC forms and the host forms read. The fraction is in
// billionths of a second, as TIMESTAMP_STRUCT has it.
DateTimeTextKind ReadDateTimeText(std::string_view text, TIMESTAMP_STRUCT& out);

// Whether the structure's fields name a real day (year 1 to 9999), time of
// day, or both with a fraction below one second.
bool IsValidDate(const DATE_STRUCT& date);
bool IsValidTime(const TIME_STRUCT& time);
bool IsValidTimestamp(const TIMESTAMP_STRUCT& timestamp);

// The day's number within its year (1 January is 1), or -1 when the month is
// not 1-12, the day not 1-31 or the year negative; the day is not compared with
// the month's length (31 February counts on into March).
std::int32_t DayOfYear(std::int32_t day, std::int32_t month, std::int32_t year);

// The month and day of a day of the year; 0 and 0 beyond December or below 1.
void DayOfYearToMonthDay(std::int32_t day_of_year, std::uint16_t& day, std::uint16_t& month,
                         std::int32_t year);

// ---- The ISO forms read on the fetch path ----------------------------------------

namespace iso_form {

constexpr bool Digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
constexpr std::uint32_t Digits2(const char* p) {
  return static_cast<std::uint32_t>(p[0] - '0') * 10 + static_cast<std::uint32_t>(p[1] - '0');
}

// `value` in each byte lane of eight characters where `pattern` holds
// `pick`, in the order the characters lie in memory.
constexpr std::uint64_t Lanes(const char (&pattern)[9], char pick, std::uint8_t value) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
    out |= std::uint64_t{pattern[i] == pick ? value : std::uint8_t{0}} << shift;
  }
  return out;
}

// Whether the eight characters at p have the shape of `pattern`: a digit
// where it holds 'D', its own character elsewhere; checked at once, a byte
// lane each.
template <const char (&kPattern)[9]>
bool HasShape(const char* p) {
  constexpr std::uint64_t kHigh = Lanes(kPattern, 'D', 0xF0);
  constexpr std::uint64_t kThirty = Lanes(kPattern, 'D', 0x30);
  constexpr std::uint64_t kSix = Lanes(kPattern, 'D', 0x06);
  constexpr std::uint64_t kOther = ~Lanes(kPattern, 'D', 0xFF);
  constexpr std::uint64_t kSeparators = Lanes(kPattern, '-', static_cast<std::uint8_t>('-')) |
                                        Lanes(kPattern, '.', static_cast<std::uint8_t>('.'));
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // A digit lane is 0x30 to 0x39: its high nibble 3, and still 3 once 6 is
  // added (no lane carries, its high nibble being 3 already).
  return (w & kOther) == kSeparators && (w & kHigh) == kThirty && ((w + kSix) & kHigh) == kThirty;
}
inline constexpr char kDateShape[9] = "DDDD-DD-";
inline constexpr char kTimeShape[9] = "DD.DD.DD";
// The days of each month, February's 29th checked apart.
inline constexpr std::uint8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace iso_form

inline bool ReadIsoHostDate(std::string_view text, DateTimeFields& out) {
  using namespace iso_form;
  constexpr std::size_t kLength = 10;
  constexpr std::uint32_t kLeapDay = 29;
  out = DateTimeFields{};
  const char* p = text.data();
  if (text.size() != kLength || !HasShape<kDateShape>(p) || !Digit(p[8]) || !Digit(p[9]))
    return false;
  const std::uint32_t month = Digits2(p + 5);
  const std::uint32_t day = Digits2(p + 8);
  if (month - 1 >= 12 || day - 1 >= kMonthDays[month - 1]) return false;
  const std::uint32_t year = Digits2(p) * 100 + Digits2(p + 2);
  if (year == 0) return false;
  if (day == kLeapDay && month == 2 && (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0)))
    return false;
  out.has_date = true;
  out.year = static_cast<std::int16_t>(year);
  out.month = static_cast<std::uint16_t>(month);
  out.day = static_cast<std::uint16_t>(day);
  return true;
}

inline bool ReadIsoHostTime(std::string_view text, DateTimeFields& out) {
  using namespace iso_form;
  constexpr std::size_t kLength = 8;
  out = DateTimeFields{};
  const char* p = text.data();
  if (text.size() != kLength || !HasShape<kTimeShape>(p)) return false;
  const std::uint32_t hour = Digits2(p);
  const std::uint32_t minute = Digits2(p + 3);
  const std::uint32_t second = Digits2(p + 6);
  if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute | second) != 0))
    return false;
  out.has_time = true;
  out.hour = static_cast<std::uint16_t>(hour);
  out.minute = static_cast<std::uint16_t>(minute);
  out.second = static_cast<std::uint16_t>(second);
  return true;
}

}  // namespace qx::shared
