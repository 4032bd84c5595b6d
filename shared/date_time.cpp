// The host's date, time and timestamp texts and day-of-year arithmetic.
#include "shared/date_time.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "shared/text.h"

namespace qx::shared {

namespace {

// Widths of the host forms.
constexpr std::size_t kDateLength = 10;
constexpr std::size_t kTimeLength = 8;
constexpr std::size_t kTimestampLength = 26;
// A quoted timestamp shorter than this holds no fraction; one is supplied.
constexpr std::size_t kTimestampWithoutFraction = 20;
constexpr std::size_t kFractionPointPosition = 19;
constexpr std::size_t kFractionDigits = 6;
constexpr char kQuote = '\'';

// Every field of the host forms is at least this wide (a year 4).
constexpr std::size_t kFieldWidth = 2;
constexpr std::size_t kYearWidth = 4;

std::string Format(const char* format, auto... values) {
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  // snprintf returns the length it wrote; a negative result, an encoding error, gives an empty
  // string.
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void AppendZeros(std::string& out, std::size_t have, std::size_t width) {
  // Pads but never cuts. FieldStep uses it for leading zeros before a field, TakeQuoted for
  // trailing zeros after the text.
  if (have < width) out.append(width - have, '0');
}

// One field: the text before the first `separator` of the work text, led by
// `lead` and zero-padded to `width`. The work text moves past the separator
// when anything follows it. False when there is no separator: the output
// built so far is then the result.
bool FieldStep(std::string& work, std::string& out, char separator, std::size_t width,
               std::string_view lead) {
  const auto p = work.find(separator);
  if (p == std::string::npos) return false;
  out += lead;
  // Zeros lead the field: work text "7-4" with separator "-" and width 2 appends "07" and leaves
  // "4".
  AppendZeros(out, p, width);
  out.append(work, 0, p);
  if (p + 1 < work.size()) work.erase(0, p + 1);
  return true;
}

// The parameter text, trimmed of blanks.
std::string WorkText(const char* text, const SQLLEN* length) {
  std::string work;
  AssignOdbcText(work, text, length);
  TrimBlanks(work);
  return work;
}

// The part after the first quote, cut or padded with "0" to `width`.
void TakeQuoted(std::string& work, std::size_t width) {
  // Everything through the first quote goes; callers only come here when a quote exists.
  work.erase(0, work.find(kQuote) + 1);
  if (work.size() > width) work.resize(width);
  AppendZeros(work, work.size(), width);
}

bool IsLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr std::int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::int32_t MonthLength(std::int32_t month, std::int32_t year) {
  // February gains its 29th day here, the table holding 28; `month` must be 1 to 12, as it indexes
  // the table unchecked.
  return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

// A run of 1 to `most` digits at `at`, its value in `value`; false when there
// is none or it is longer.
bool ReadField(std::string_view text, std::size_t& at, std::size_t most, std::uint32_t& value) {
  std::size_t digits = 0;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // A run longer than `most` fails at once, with `at` already past the digits read: "12345" with
    // most 4 fails at the fifth.
    if (++digits > most) return false;
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    ++at;
  }
  return digits > 0;
}

bool Take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The value inside an escape clause ({d '...'}, {t '...'}, {ts '...'}) or a
// pair of single quotes; the text itself otherwise.
std::string_view ValueText(std::string_view text) {
  text = TrimmedBlanks(text);
  // Braces mark an escape clause: its keyword must be d, t or ts in any case, and a quoted value
  // must follow it.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = TrimmedBlanks(text.substr(1, text.size() - 2));
    std::size_t keyword = 0;
    while (keyword < text.size() && text[keyword] != ' ' && text[keyword] != kQuote) ++keyword;
    std::string word(text.substr(0, keyword));
    for (char& c : word) c = static_cast<char>(c | 0x20);
    // An empty view fails every date and time part, so the caller returns kNone.
    if (word != "d" && word != "t" && word != "ts") return {};
    text = TrimmedBlanks(text.substr(keyword));
    if (text.size() < 2 || text.front() != kQuote || text.back() != kQuote) return {};
  }
  // Quotes, bare or from inside an escape clause, are stripped together with the blanks just
  // inside them.
  if (text.size() >= 2 && text.front() == kQuote && text.back() == kQuote)
    text = TrimmedBlanks(text.substr(1, text.size() - 2));
  return text;
}

bool ReadDatePart(std::string_view text, std::size_t& at, TIMESTAMP_STRUCT& out) {
  std::uint32_t year = 0, month = 0, day = 0;
  // Digit counts only: 1-4 for the year, 1-2 each for month and day; ranges are checked later by
  // IsValidTimestamp.
  if (!ReadField(text, at, kYearWidth, year) || !Take(text, at, '-') ||
      !ReadField(text, at, kFieldWidth, month) || !Take(text, at, '-') ||
      !ReadField(text, at, kFieldWidth, day))
    return false;
  out.year = static_cast<SQLSMALLINT>(year);
  out.month = static_cast<SQLUSMALLINT>(month);
  out.day = static_cast<SQLUSMALLINT>(day);
  return true;
}

// H:M:S or H.M.S (one separator throughout).
bool ReadTimePart(std::string_view text, std::size_t& at, TIMESTAMP_STRUCT& out) {
  std::uint32_t hour = 0, minute = 0, second = 0;
  if (!ReadField(text, at, kFieldWidth, hour) || at >= text.size()) return false;
  // The first separator fixes the second: "9:05.01" fails.
  const char separator = text[at];
  if (separator != ':' && separator != '.') return false;
  ++at;
  if (!ReadField(text, at, kFieldWidth, minute) || !Take(text, at, separator) ||
      !ReadField(text, at, kFieldWidth, second))
    return false;
  out.hour = static_cast<SQLUSMALLINT>(hour);
  out.minute = static_cast<SQLUSMALLINT>(minute);
  out.second = static_cast<SQLUSMALLINT>(second);
  return true;
}

constexpr std::size_t kMostFractionDigits = 9;

}  // namespace

bool IsValidDate(const DATE_STRUCT& date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= MonthLength(date.month, date.year);
}

bool IsValidTime(const TIME_STRUCT& time) {
  return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

bool IsValidTimestamp(const TIMESTAMP_STRUCT& ts) {
  return IsValidDate(DATE_STRUCT{ts.year, ts.month, ts.day}) &&
         IsValidTime(TIME_STRUCT{ts.hour, ts.minute, ts.second}) && ts.fraction < 1000000000u;
}

DateTimeTextKind ReadDateTimeText(std::string_view text, TIMESTAMP_STRUCT& out) {
  // Cleared first so every kNone return leaves `out` zeroed.
  out = TIMESTAMP_STRUCT{};
  const std::string_view value = ValueText(text);
  std::size_t at = 0;
  DateTimeTextKind kind = DateTimeTextKind::kNone;
  TIMESTAMP_STRUCT read{};
  // A date is tried first; "9:05:01" reads year 9, fails at the missing "-" and falls to the time
  // branch.
  if (ReadDatePart(value, at, read)) {
    kind = DateTimeTextKind::kDate;
    // A blank or "-" after the date starts a time; any other character is caught by the end check.
    if (at < value.size() && (value[at] == ' ' || value[at] == '-')) {
      ++at;
      if (!ReadTimePart(value, at, read)) return DateTimeTextKind::kNone;
      kind = DateTimeTextKind::kTimestamp;
      if (Take(value, at, '.')) {
        std::uint32_t digits = 0;
        std::uint32_t fraction = 0;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
          if (++digits > kMostFractionDigits) return DateTimeTextKind::kNone;
          fraction = fraction * 10 + static_cast<std::uint32_t>(value[at] - '0');
          ++at;
        }
        if (digits == 0) return DateTimeTextKind::kNone;
        // Scaled to nine places: ".5" reads 5 and becomes 500000000 billionths.
        for (; digits < kMostFractionDigits; ++digits) fraction *= 10;
        read.fraction = fraction;
      }
    }
  } else {
    // `at` may have moved past the digits of the failed date, so the time is read from the start.
    at = 0;
    read = TIMESTAMP_STRUCT{};
    if (!ReadTimePart(value, at, read)) return DateTimeTextKind::kNone;
    kind = DateTimeTextKind::kTime;
  }
  // Trailing text, as in "10:00:00x", fails here. A time alone gets year 1, month 1, day 1 filled
  // in, so only its own fields decide; hour 24 is refused.
  if (at != value.size() ||
      !IsValidTimestamp(kind == DateTimeTextKind::kTime
                            ? TIMESTAMP_STRUCT{1, 1, 1, read.hour, read.minute, read.second, 0}
                            : read))
    return DateTimeTextKind::kNone;
  out = read;
  return kind;
}

void FormatHostDate(std::string& out, const DATE_STRUCT& date) {
  // %04d widens a year of 5 to "0005"; a wider value prints whole.
  out = Format("%04d-%02d-%02d", date.year, date.month, date.day);
}

void FormatHostTime(std::string& out, const TIME_STRUCT& time) {
  // The host time uses dots: 14, 30 and 0 give "14.30.00".
  out = Format("%02d.%02d.%02d", time.hour, time.minute, time.second);
}

void FormatHostTimestamp(std::string& out, const TIMESTAMP_STRUCT& ts) {
  // Dividing by 1000 drops the last three digits: 123456789 billionths prints as "123456".
  out = Format("%04d-%02d-%02d-%02d.%02d.%02d.%06ld", ts.year, ts.month, ts.day, ts.hour, ts.minute,
               ts.second, static_cast<long>(ts.fraction / 1000));
}

void NormalizeDateText(std::string& out, const char* text, const SQLLEN* length) {
  std::string work = WorkText(text, length);
  if (work.find(kQuote) != std::string::npos) TakeQuoted(work, kDateLength);
  out.clear();
  // Only year and month need a following "-"; what remains is the day. "12-3-5" gives "0012", then
  // "-03", then "-05"; without any "-" the result stays empty.
  if (!FieldStep(work, out, '-', kYearWidth, "")) return;
  if (!FieldStep(work, out, '-', kFieldWidth, "-")) return;
  out += '-';
  AppendZeros(out, work.size(), kFieldWidth);
  out += work;
}

void NormalizeTimeText(std::string& out, const char* text, const SQLLEN* length) {
  std::string work = WorkText(text, length);
  if (work.find(kQuote) != std::string::npos) TakeQuoted(work, kTimeLength);
  out.clear();
  // Only ":" is searched for as a separator here.
  if (!FieldStep(work, out, ':', kFieldWidth, "")) {
    // No hour separator counts as position -1: three zeros and nothing else.
    out.assign(3, '0');
    return;
  }
  // With a single ":" the padded hour alone is the result: "9:5" gives "09".
  if (!FieldStep(work, out, ':', kFieldWidth, ".")) return;
  out += '.';
  AppendZeros(out, work.size(), kFieldWidth);
  out += work;
}

void NormalizeTimestampText(std::string& out, const char* text, const SQLLEN* length) {
  std::string work = WorkText(text, length);
  // A quoted text is cut at its closing quote and to 26 characters, then zero-padded to 26; one
  // shorter than 20 has no fraction, so position 19 becomes the point and 19 characters of date
  // and time gain ".000000".
  if (work.find(kQuote) != std::string::npos) {
    work.erase(0, work.find(kQuote) + 1);
    const auto closing = work.find(kQuote);
    if (closing != std::string::npos) work.resize(closing);
    if (work.size() > kTimestampLength) work.resize(kTimestampLength);
    const bool without_fraction = work.size() < kTimestampWithoutFraction;
    AppendZeros(work, work.size(), kTimestampLength);
    if (without_fraction) work[kFractionPointPosition] = '.';
  }
  out.clear();
  // Fields end at "-", "-", a blank, ":" and ":", led by nothing, "-", "-", "-" and ".", turning
  // ODBC's layout into the host's; a missing separator ends the result with the fields so far.
  if (!FieldStep(work, out, '-', kYearWidth, "")) return;
  if (!FieldStep(work, out, '-', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ' ', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ':', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ':', kFieldWidth, ".")) return;

  // The rest is seconds and an optional fraction: "1.5" appends ".01" and ".500000". Without a
  // point the fraction is six zeros; more than six digits are kept whole.
  const auto point = work.find('.');
  const std::string seconds = work.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : work.substr(point + 1);
  out += '.';
  AppendZeros(out, seconds.size(), kFieldWidth);
  out += seconds;
  out += '.';
  out += fraction;
  AppendZeros(out, fraction.size(), kFractionDigits);
}

namespace {

// The number of exactly `width` digits at `at`; false when one is no digit.
bool DigitsAt(std::string_view text, std::size_t at, std::size_t width, std::uint32_t& value) {
  // The bound is checked before any character is read, so a short text fails instead of reading
  // past its end.
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

// YYYY-MM-DD at the start of the text.
bool ReadDate(std::string_view text, DateTimeFields& out) {
  std::uint32_t year = 0, month = 0, day = 0;
  // Fixed positions: digits at 0-3, 5-6 and 8-9, "-" at 4 and 7; characters after the tenth are
  // left to the caller.
  if (text.size() < kDateLength || !DigitsAt(text, 0, 4, year) || text[4] != '-' ||
      !DigitsAt(text, 5, 2, month) || text[7] != '-' || !DigitsAt(text, 8, 2, day)) {
    return false;
  }
  // Year 0 is refused and four digits cap the year at 9999; the day must exist in its month, leap
  // years counted.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > static_cast<std::uint32_t>(
                MonthLength(static_cast<std::int32_t>(month), static_cast<std::int32_t>(year)))) {
    return false;
  }
  out.has_date = true;
  out.year = static_cast<std::int16_t>(year);
  out.month = static_cast<std::uint16_t>(month);
  out.day = static_cast<std::uint16_t>(day);
  return true;
}

// HH:MM:SS or HH.MM.SS at `at`.
bool ReadTime(std::string_view text, std::size_t at, DateTimeFields& out) {
  std::uint32_t hour = 0, minute = 0, second = 0;
  const auto separator = [&](std::size_t i) { return text[i] == ':' || text[i] == '.'; };
  // The second separator must equal the first, so "09:05.01" fails.
  if (text.size() < at + kTimeLength || !DigitsAt(text, at, 2, hour) || !separator(at + 2) ||
      !DigitsAt(text, at + 3, 2, minute) || text[at + 5] != text[at + 2] ||
      !DigitsAt(text, at + 6, 2, second)) {
    return false;
  }
  // Hour 24 passes only as 24:00:00.
  if (hour > 24 || minute > 59 || second > 59) return false;
  if (hour == 24 && (minute != 0 || second != 0)) return false;
  out.has_time = true;
  out.hour = static_cast<std::uint16_t>(hour);
  out.minute = static_cast<std::uint16_t>(minute);
  out.second = static_cast<std::uint16_t>(second);
  return true;
}

}  // namespace

bool ReadDateTimeText(std::string_view text, DateTimeFields& out) {
  out = DateTimeFields{};
  // An empty or all-blank text fails; otherwise blanks at both ends are cut off.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // Eight characters can only be a time and ten only a date; longer text must be a timestamp.
  if (text.size() == kTimeLength) return ReadTime(text, 0, out);
  if (!ReadDate(text, out)) return false;
  if (text.size() == kDateLength) return true;
  // A timestamp: the time after " " or "-", then an optional fraction.
  if (text.size() < kDateLength + 1 + kTimeLength ||
      (text[kDateLength] != ' ' && text[kDateLength] != '-') ||
      !ReadTime(text, kDateLength + 1, out)) {
    return false;
  }
  const std::size_t after = kDateLength + 1 + kTimeLength;
  if (text.size() == after) return true;
  // A point needs at least one digit after it; the digits have no upper count here.
  if (text[after] != '.' || text.size() == after + 1) return false;
  std::uint32_t fraction = 0;
  std::size_t digits = 0;
  for (std::size_t i = after + 1; i < text.size(); ++i, ++digits) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    // Nine digits are kept; a later non-zero digit sets fraction_cut, a later zero is dropped:
    // ".1234567891" keeps 123456789 and sets the flag.
    if (digits < 9) {
      fraction = fraction * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c != '0') {
      out.fraction_cut = true;
    }
  }
  for (; digits < 9; ++digits) fraction *= 10;
  // Midnight at the end of the day takes no fraction.
  if (out.hour == 24 && fraction != 0) return false;
  out.fraction = fraction;
  return true;
}

bool ReadIsoHostValue(HostDateTimeForm form, std::string_view text, DateTimeFields& out) {
  constexpr std::size_t kLongestFraction = 12;
  constexpr std::size_t kBillionthsDigits = 9;
  switch (form) {
    // A date or time alone goes straight to the inline readers; only a timestamp continues below.
    case HostDateTimeForm::kDate:
      return ReadIsoHostDate(text, out);
    case HostDateTimeForm::kTime:
      return ReadIsoHostTime(text, out);
    case HostDateTimeForm::kTimestamp:
      break;
  }
  // A date, "-" and a time, each as read alone, then the fraction.
  const std::size_t after = kDateLength + 1 + kTimeLength;
  // The time gets its own fields because ReadIsoHostTime resets what it is given, which would wipe
  // the date already in `out`.
  DateTimeFields time;
  // The size test comes first, so text[10] is in range; the readers demand exact lengths 10 and 8.
  if (text.size() < after || text[kDateLength] != '-' ||
      !ReadIsoHostDate(text.substr(0, kDateLength), out) ||
      !ReadIsoHostTime(text.substr(kDateLength + 1, kTimeLength), time))
    return false;
  out.has_time = true;
  out.hour = time.hour;
  out.minute = time.minute;
  out.second = time.second;
  if (text.size() == after) return true;
  // Every character after the point at position 19 counts as a fraction digit and is checked
  // below.
  const std::size_t digits = text.size() - after - 1;
  if (text[after] != '.' || digits == 0 || digits > kLongestFraction) return false;
  // The fraction in billionths; digits past the ninth only say whether any
  // was dropped. Every one is a digit.
  std::uint32_t fraction = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[after + 1 + i];
    if (!iso_form::Digit(c)) return false;
    if (i < kBillionthsDigits) {
      fraction = fraction * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c != '0') {
      out.fraction_cut = true;
    }
  }
  for (std::size_t i = digits; i < kBillionthsDigits; ++i) fraction *= 10;
  // Hour 24 refuses any non-zero fraction digit, those past the ninth included.
  if (out.hour == 24 && (fraction != 0 || out.fraction_cut)) return false;
  out.fraction = fraction;
  return true;
}

bool NextDay(std::int16_t& year, std::uint16_t& month, std::uint16_t& day) {
  // `month` must be 1 to 12, since MonthLength indexes by it.
  if (day < MonthLength(month, year)) {
    ++day;
    return true;
  }
  day = 1;
  if (month < 12) {
    ++month;
    return true;
  }
  // On this false return day is already 1, while month stays 12 and year 9999.
  if (year >= 9999) return false;
  month = 1;
  ++year;
  return true;
}

std::int32_t DayOfYear(std::int32_t day, std::int32_t month, std::int32_t year) {
  // In a common year 31 February gives 31 + 31 = 62, the same number as 3 March.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return -1;
  std::int32_t total = day;
  // Month lengths follow `year`, so in a leap year 1 March is 31 + 29 + 1 = 61.
  for (std::int32_t m = 1; m < month; ++m) total += MonthLength(m, year);
  return total;
}

void DayOfYearToMonthDay(std::int32_t day_of_year, std::uint16_t& day, std::uint16_t& month,
                         std::int32_t year) {
  // Both are zeroed first, so a day below 1 or past the year's end leaves 0 and 0.
  day = 0;
  month = 0;
  if (day_of_year < 1) return;
  std::int32_t before = 0;
  for (std::int32_t m = 1; m <= 12; ++m) {
    const std::int32_t through = before + MonthLength(m, year);
    // The first month whose running total reaches the day holds it: day 60 is 29 February in a
    // leap year, 1 March otherwise.
    if (through >= day_of_year) {
      month = static_cast<std::uint16_t>(m);
      day = static_cast<std::uint16_t>(day_of_year - before);
      return;
    }
    before = through;
  }
}

}  // namespace qx::shared
