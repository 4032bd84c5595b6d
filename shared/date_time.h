// The host's date, time and timestamp texts and day-of-year arithmetic.
//   date      YYYY-MM-DD                  (10 characters)
//   time      HH.MM.SS                    (8)
//   timestamp YYYY-MM-DD-HH.MM.SS.NNNNNN  (26, six digits of microseconds)
// Each field is written with at least its width; a wider value is written whole.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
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

}  // namespace qx::shared
