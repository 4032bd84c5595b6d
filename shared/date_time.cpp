#include "shared/date_time.h"

#include <cstdio>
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
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void AppendZeros(std::string& out, std::size_t have, std::size_t width) {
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
  work.erase(0, work.find(kQuote) + 1);
  if (work.size() > width) work.resize(width);
  AppendZeros(work, work.size(), width);
}

bool IsLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr std::int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::int32_t MonthLength(std::int32_t month, std::int32_t year) {
  return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

}  // namespace

void FormatHostDate(std::string& out, const DATE_STRUCT& date) {
  out = Format("%04d-%02d-%02d", date.year, date.month, date.day);
}

void FormatHostTime(std::string& out, const TIME_STRUCT& time) {
  out = Format("%02d.%02d.%02d", time.hour, time.minute, time.second);
}

void FormatHostTimestamp(std::string& out, const TIMESTAMP_STRUCT& ts) {
  out = Format("%04d-%02d-%02d-%02d.%02d.%02d.%06ld", ts.year, ts.month, ts.day, ts.hour, ts.minute,
               ts.second, static_cast<long>(ts.fraction / 1000));
}

void NormalizeDateText(std::string& out, const char* text, const SQLLEN* length) {
  std::string work = WorkText(text, length);
  if (work.find(kQuote) != std::string::npos) TakeQuoted(work, kDateLength);
  out.clear();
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
  if (!FieldStep(work, out, ':', kFieldWidth, "")) {
    // No hour separator counts as position -1: three zeros and nothing else.
    out.assign(3, '0');
    return;
  }
  if (!FieldStep(work, out, ':', kFieldWidth, ".")) return;
  out += '.';
  AppendZeros(out, work.size(), kFieldWidth);
  out += work;
}

void NormalizeTimestampText(std::string& out, const char* text, const SQLLEN* length) {
  std::string work = WorkText(text, length);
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
  if (!FieldStep(work, out, '-', kYearWidth, "")) return;
  if (!FieldStep(work, out, '-', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ' ', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ':', kFieldWidth, "-")) return;
  if (!FieldStep(work, out, ':', kFieldWidth, ".")) return;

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

std::int32_t DayOfYear(std::int32_t day, std::int32_t month, std::int32_t year) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return -1;
  std::int32_t total = day;
  for (std::int32_t m = 1; m < month; ++m) total += MonthLength(m, year);
  return total;
}

void DayOfYearToMonthDay(std::int32_t day_of_year, std::uint16_t& day, std::uint16_t& month,
                         std::int32_t year) {
  day = 0;
  month = 0;
  if (day_of_year < 1) return;
  std::int32_t before = 0;
  for (std::int32_t m = 1; m <= 12; ++m) {
    const std::int32_t through = before + MonthLength(m, year);
    if (through >= day_of_year) {
      month = static_cast<std::uint16_t>(m);
      day = static_cast<std::uint16_t>(day_of_year - before);
      return;
    }
    before = through;
  }
}

}  // namespace qx::shared
