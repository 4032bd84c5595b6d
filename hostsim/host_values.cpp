// Values as the host compares them: exact numbers, date and time strings.
#include "hostsim/host_values.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/c_number.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

// Only the blank character is trimmed; tabs and other white space stay, and the readers below then
// reject them.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `most` digits (exactly `most` when `exact`) at `at`.
bool Digits(std::string_view s, size_t& at, int most, bool exact, int& value) {
  // `at` stays after the digits read even when the result is false, and every caller gives up on
  // false. With most 2 and exact false, "3-" reads 3, and "123" reads 12 and leaves `at` on the 3.
  size_t start = at;
  value = 0;
  while (at < s.size() && IsDigit(s[at]) && at - start < static_cast<size_t>(most))
    value = value * 10 + (s[at++] - '0');
  size_t n = at - start;
  return n > 0 && (!exact || n == static_cast<size_t>(most));
}

bool Take(std::string_view s, size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool DateInRange(int y, int m, int d) {
  // The month is checked before DaysInMonth is called, and && stops at the first false test, so
  // kDays is only indexed with 1 to 12.
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool TimeInRange(int h, int m, int s) {
  // Hour 24 is accepted only as 24.00.00, the end of the day.
  if (h == 24) return m == 0 && s == 0;
  return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60;
}

std::string DateText(int y, int m, int d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
  return buffer;
}

std::string TimeText(int h, int m, int s) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%02d", h, m, s);
  return buffer;
}

// The ISO date part of a timestamp: yyyy-m[m]-d[d].
bool IsoDate(std::string_view s, size_t& at, int& y, int& m, int& d) {
  // The year needs four digits, the month and day one or two, so "2024-3-5" reads as 2024, 3, 5
  // and DateText writes "2024-03-05".
  return Digits(s, at, 4, true, y) && Take(s, at, '-') && Digits(s, at, 2, false, m) &&
         Take(s, at, '-') && Digits(s, at, 2, false, d);
}

// h[h] sep mm [sep ss], sep a period or a colon; the seconds may be left
// out unless `needSeconds`.
bool ClockTime(std::string_view s, size_t& at, bool needSeconds, int& h, int& m, int& sec) {
  sec = 0;
  if (!Digits(s, at, 2, false, h)) return false;
  if (at >= s.size() || (s[at] != '.' && s[at] != ':')) return false;
  ++at;
  if (!Digits(s, at, 2, true, m)) return false;
  // A separator starts the seconds only when a digit follows it; in "10.30." the final period is
  // left unread, and each caller then refuses the leftover.
  if (at < s.size() && (s[at] == '.' || s[at] == ':') && at + 1 < s.size() && IsDigit(s[at + 1])) {
    ++at;
    return Digits(s, at, 2, true, sec);
  }
  return !needSeconds;
}

}  // namespace

bool ReadHostDate(std::string_view text, std::string& out, int& sqlcode) {
  std::string_view s = Trimmed(text);
  size_t at = 0;
  int y = 0, m = 0, d = 0;
  bool read = false;
  // The separator picks the form: a hyphen means ISO, a slash USA (12/31/2024: month, day, year)
  // and a period EUR (31.12.2024: day, month, year). With none of them nothing is read, which is a
  // syntax error.
  if (s.size() >= 5 && s.find('-') != std::string_view::npos) {
    read = IsoDate(s, at, y, m, d);
  } else if (s.find('/') != std::string_view::npos) {
    read = Digits(s, at, 2, false, m) && Take(s, at, '/') && Digits(s, at, 2, false, d) &&
           Take(s, at, '/') && Digits(s, at, 4, true, y);
  } else if (s.find('.') != std::string_view::npos) {
    read = Digits(s, at, 2, false, d) && Take(s, at, '.') && Digits(s, at, 2, false, m) &&
           Take(s, at, '.') && Digits(s, at, 4, true, y);
  }
  // Syntax is checked before range: "2024-13-01" parses and fails with kDateTimeValue, while
  // "2024-01-01x" fails with kDateTimeSyntax.
  if (!read || at != s.size()) {
    sqlcode = kDateTimeSyntax;
    return false;
  }
  if (!DateInRange(y, m, d)) {
    sqlcode = kDateTimeValue;
    return false;
  }
  out = DateText(y, m, d);
  return true;
}

bool ReadHostTime(std::string_view text, std::string& out, int& sqlcode) {
  std::string_view s = Trimmed(text);
  size_t at = 0;
  int h = 0, m = 0, sec = 0;
  if (!ClockTime(s, at, false, h, m, sec)) {
    sqlcode = kDateTimeSyntax;
    return false;
  }
  // The USA form: hh:mm AM or PM, 12 AM being midnight.
  size_t rest = at;
  while (rest < s.size() && s[rest] == ' ') ++rest;
  if (rest + 2 == s.size() && (s[rest + 1] == 'M' || s[rest + 1] == 'm')) {
    char half = qx::platform::AsciiUpper(s[rest]);
    if ((half != 'A' && half != 'P') || sec != 0) {
      sqlcode = kDateTimeSyntax;
      return false;
    }
    if (h < 1 || h > 12 || m > 59) {
      sqlcode = kDateTimeValue;
      return false;
    }
    // For "12:15 AM", 12 % 12 + 0 gives 0, and for "1:05 PM", 1 % 12 + 12 gives 13.
    h = h % 12 + (half == 'P' ? 12 : 0);
    at = s.size();
  }
  if (at != s.size()) {
    sqlcode = kDateTimeSyntax;
    return false;
  }
  if (!TimeInRange(h, m, sec)) {
    sqlcode = kDateTimeValue;
    return false;
  }
  out = TimeText(h, m, sec);
  return true;
}

bool ReadHostTimestamp(std::string_view text, std::string& out, int& sqlcode) {
  std::string_view s = Trimmed(text);
  size_t at = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::string fraction;
  bool read = false;
  // Exactly fourteen digits is the compact form: "20240305134500" reads as 2024-03-05 13:45:00
  // with an empty fraction.
  if (s.size() == 14 && s.find_first_not_of("0123456789") == std::string_view::npos) {
    // yyyymmddhhmmss
    read = Digits(s, at, 4, true, y) && Digits(s, at, 2, true, mo) && Digits(s, at, 2, true, d) &&
           Digits(s, at, 2, true, h) && Digits(s, at, 2, true, mi) && Digits(s, at, 2, true, sec);
  } else if (IsoDate(s, at, y, mo, d) && at < s.size() &&
             (s[at] == '-' || s[at] == ' ' || s[at] == 'T')) {
    ++at;
    read = ClockTime(s, at, true, h, mi, sec);
    // The fraction follows a period or a comma and needs one to six digits; a seventh digit makes
    // the value a syntax error.
    if (read && at < s.size() && (s[at] == '.' || s[at] == ',')) {
      ++at;
      while (at < s.size() && IsDigit(s[at])) fraction += s[at++];
      read = !fraction.empty() && fraction.size() <= 6;
    }
  }
  if (!read || at != s.size()) {
    sqlcode = kDateTimeSyntax;
    return false;
  }
  // Hour 24 also needs an all-zero fraction, so 24.00.00.000001 fails with kDateTimeValue.
  if (!DateInRange(y, mo, d) || !TimeInRange(h, mi, sec) ||
      (h == 24 && fraction.find_first_not_of('0') != std::string::npos)) {
    sqlcode = kDateTimeValue;
    return false;
  }
  // The fraction is padded to six digits: ".5" gives "500000", and the result reads
  // "2024-03-05-13.45.00.500000".
  fraction.append(6 - fraction.size(), '0');
  out = DateText(y, mo, d) + "-" + TimeText(h, mi, sec) + "." + fraction;
  return true;
}

bool ReadHostDateTime(CompareAs kind, std::string_view text, std::string& out, int& sqlcode) {
  switch (kind) {
    case CompareAs::kDate:
      return ReadHostDate(text, out, sqlcode);
    case CompareAs::kTime:
      return ReadHostTime(text, out, sqlcode);
    // Any kind other than kDate and kTime is read as a timestamp.
    default:
      return ReadHostTimestamp(text, out, sqlcode);
  }
}

bool ReadNumberText(std::string_view text, std::string& exact, double& value) {
  std::string_view s = Trimmed(text);
  size_t at = 0;
  bool negative = false;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
  std::string digits;  // every digit of the mantissa
  long point = -1;     // digits before the point
  // Only the first period is taken; a second one ends the loop, and the end check then refuses a
  // string such as "1.2.3".
  while (at < s.size() && (IsDigit(s[at]) || (s[at] == '.' && point < 0))) {
    if (s[at] == '.')
      point = static_cast<long>(digits.size());
    else
      digits += s[at];
    ++at;
  }
  if (digits.empty()) return false;
  if (point < 0) point = static_cast<long>(digits.size());
  if (at < s.size() && (s[at] == 'E' || s[at] == 'e')) {
    ++at;
    bool down = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) down = s[at++] == '-';
    long exponent = 0;
    size_t start = at;
    // Digits stop being read once the exponent reaches 100000, so a longer exponent leaves
    // characters unread and the end check refuses it.
    while (at < s.size() && IsDigit(s[at]) && exponent < 100000)
      exponent = exponent * 10 + (s[at++] - '0');
    if (at == start) return false;
    point += down ? -exponent : exponent;
  }
  if (at != s.size()) return false;
  // Place the point, then drop zeros that carry nothing.
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(digits.size()))
    digits.append(static_cast<size_t>(point) - digits.size(), '0');
  // "-0012.500E1" has digits 0012500 and point 5, so whole is 00125 and fraction 00, which gives
  // "-125". ".5E-2" has point -2, gets two leading zeros (005, point 0) and gives "0.005".
  std::string whole = digits.substr(0, static_cast<size_t>(point));
  std::string fraction = digits.substr(static_cast<size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole = "0";
  // A zero loses its sign, so "-0.0" gives "0".
  bool zero = whole == "0" && fraction.empty();
  exact =
      std::string(negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  // The double is read from the trimmed text as written, exponent included, not from exact.
  value = qx::platform::ReadCDouble(std::string(s));
  return true;
}

int CompareExact(std::string_view a, std::string_view b) {
  bool negA = !a.empty() && a[0] == '-', negB = !b.empty() && b[0] == '-';
  if (negA != negB) return negA ? -1 : 1;
  if (negA) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  auto split = [](std::string_view v, std::string_view& whole, std::string_view& fraction) {
    size_t point = v.find('.');
    whole = v.substr(0, point);
    fraction = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
  };
  std::string_view wa, fa, wb, fb;
  split(a, wa, fa);
  split(b, wb, fb);
  int order = 0;
  // The inputs have no leading zeros, so a longer whole part means a larger magnitude, and whole
  // parts of equal length compare as strings. The result is flipped for negatives: "-12.5" against
  // "-3" gives order 1 and returns -1.
  if (wa.size() != wb.size()) {
    order = wa.size() < wb.size() ? -1 : 1;
  } else if (wa != wb) {
    order = wa < wb ? -1 : 1;
  } else {
    // Fractions compare as if padded with zeros.
    size_t n = std::max(fa.size(), fb.size());
    for (size_t i = 0; i < n && order == 0; ++i) {
      char x = i < fa.size() ? fa[i] : '0', y = i < fb.size() ? fb[i] : '0';
      if (x != y) order = x < y ? -1 : 1;
    }
  }
  return negA ? -order : order;
}

namespace {
constexpr std::string_view kErrorPrefix = "hostsim SQLCODE ";
}

std::string HostErrorText(int sqlcode, std::string_view token) {
  return std::string(kErrorPrefix) + std::to_string(sqlcode) + " " + std::string(token);
}

bool ReadHostErrorText(std::string_view message, int& sqlcode, std::string& token) {
  // The prefix is searched for anywhere in the message, so any text before it is skipped.
  size_t at = message.find(kErrorPrefix);
  if (at == std::string_view::npos) return false;
  std::string rest(message.substr(at + kErrorPrefix.size()));
  char* end = nullptr;
  long code = std::strtol(rest.c_str(), &end, 10);
  if (end == rest.c_str()) return false;
  sqlcode = static_cast<int>(code);
  // The token is whatever follows the single space after the code: "hostsim SQLCODE -181 X" gives
  // -181 and "X"; with no space after the code the token is empty.
  token = *end == ' ' ? std::string(end + 1) : std::string();
  return true;
}

}  // namespace qx::hostsim
