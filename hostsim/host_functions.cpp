// The host's scalar functions that SQLite lacks (and LIKE), registered on every handle.
#include "hostsim/host_functions.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/host_decimal.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_values.h"
#include "platform/c_locale.h"
#include "platform/c_number.h"
#include "platform/text_case.h"
#include "platform/utf8.h"

namespace qx::hostsim {
namespace {

void ResultHostError(sqlite3_context* ctx, int sqlcode, const std::string& token);

// Every byte of the value: a NUL is one of a character value's bytes.
std::string TextArg(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  if (t == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)));
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

void Concat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, TextArg(argv[0]) + TextArg(argv[1]));
}

// STRIP(s [, B|L|T|BOTH|LEADING|TRAILING [, c]])
void Strip(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  std::string how = argc > 1 ? TextArg(argv[1]) : "B";
  char c = ' ';
  if (argc > 2) {
    std::string pad = TextArg(argv[2]);
    if (!pad.empty()) c = pad[0];
  }
  char h = how.empty() ? 'B' : qx::platform::AsciiUpper(how[0]);
  size_t b = 0, e = s.size();
  if (h == 'B' || h == 'L')
    while (b < e && s[b] == c) ++b;
  if (h == 'B' || h == 'T')
    while (e > b && s[e - 1] == c) --e;
  ResultText(ctx, s.substr(b, e - b));
}

std::u32string CodePoints(const std::string& s);

// UTF-8 of code points.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) qx::platform::AppendUtf8(c, out);
  return out;
}

// TRANSLATE(s) upper-cases; TRANSLATE(s, to, from [, pad]) maps characters
// (not the bytes of their UTF-8): each character of `from` becomes the one
// at its place in `to`, or the pad character (a blank) past its end.
void Translate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string text = TextArg(argv[0]);
  if (argc == 1) {
    return ResultText(ctx, qx::platform::AsciiUpper(text));
  }
  std::u32string s = CodePoints(text);
  const std::u32string to = CodePoints(TextArg(argv[1]));
  const std::u32string from = argc > 2 ? CodePoints(TextArg(argv[2])) : std::u32string();
  char32_t pad = U' ';
  if (argc > 3) {
    const std::u32string p = CodePoints(TextArg(argv[3]));
    if (!p.empty()) pad = p[0];
  }
  for (char32_t& ch : s) {
    const size_t at = from.find(ch);
    if (at != std::u32string::npos) ch = at < to.size() ? to[at] : pad;
  }
  ResultText(ctx, Utf8(s));
}

bool ReadExact(sqlite3_value* v, ExactNumber& out, std::string& bad);
void ResultExact(sqlite3_context* ctx, const ExactNumber& n);

// DIGITS(x [, precision, scale]): the absolute value's digits without sign
// or point, as many as the argument's precision (the statement rewrite
// gives them; SMALLINT 5, INTEGER 10, DECIMAL(p,s) p): DIGITS of -12.50 in
// DECIMAL(9,2) is 000001250. Without them, integers are shown in the ten
// digits of an INTEGER.
void Digits(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string out;
  if (argc == 3) {
    ExactNumber v, scaled;
    std::string bad;
    if (!ReadExact(argv[0], v, bad)) return ResultHostError(ctx, kCastArgument, bad);
    const int precision = sqlite3_value_int(argv[1]);
    if (!Rescale(v, sqlite3_value_int(argv[2]), scaled) || !FitsPrecision(scaled, precision))
      return ResultHostError(ctx, kArithmeticError, kOverflowType);
    if (scaled.units < 0) scaled.units = -scaled.units;
    out = ExactText(ExactNumber{scaled.units, 0});
    if (out == "0") out.clear();
    out.insert(0, static_cast<size_t>(precision) - out.size(), '0');
    return ResultText(ctx, out);
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    long long v = sqlite3_value_int64(argv[0]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010llu",
                  static_cast<unsigned long long>(v < 0 ? -(v + 1) + 1ULL : v));
    out = buf;
  } else {
    for (char ch : TextArg(argv[0]))
      if (qx::platform::IsAsciiDigit(ch)) out += ch;
  }
  ResultText(ctx, out);
}

// Parses the date part "YYYY-MM-DD" of a host date or timestamp.
bool ParseDate(const std::string& s, int& y, int& m, int& d) {
  return std::sscanf(s.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 &&
         d <= 31;
}

// Days since 0001-01-01 (that day is 1), proleptic Gregorian.
long DaysOf(int y, int m, int d) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long yy = y - 1;
  long days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + kBefore[m - 1] + d;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (leap && m > 2) ++days;
  return days;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// DAYS takes a date, a timestamp, or the seven characters 'yyyyddd' of a
// year and a day of that year.
void Days(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string text = TextArg(argv[0]);
  int y, m, d;
  if (text.size() == 7 && text.find_first_not_of("0123456789") == std::string::npos) {
    y = std::stoi(text.substr(0, 4));
    const int day = std::stoi(text.substr(4));
    if (y < 1 || day < 1 || day > (IsLeap(y) ? 366 : 365)) return sqlite3_result_null(ctx);
    return sqlite3_result_int64(ctx, DaysOf(y, 1, 1) + day - 1);
  }
  if (!ParseDate(text, y, m, d)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, DaysOf(y, m, d));
}

// Parts of dates, times and timestamps by position in their host forms.
template <int kPart>
void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  long micro = 0;
  if (s.size() >= 10 && s[4] == '-') {
    std::sscanf(s.c_str(), "%4d-%2d-%2d", &y, &mo, &d);
    if (s.size() >= 19) std::sscanf(s.c_str() + 11, "%2d%*c%2d%*c%2d", &h, &mi, &se);
    if (s.size() >= 26) micro = std::strtol(s.c_str() + 20, nullptr, 10);
  } else {
    std::sscanf(s.c_str(), "%2d%*c%2d%*c%2d", &h, &mi, &se);
  }
  long values[] = {y, mo, d, h, mi, se, micro};
  sqlite3_result_int64(ctx, values[kPart]);
}

// The instant a statement reads the clock at. The host reads CURRENT DATE,
// TIME and TIMESTAMP once per statement: the first row's call at each place
// reads the clock, and the instant is kept with the call's constant argument
// for every later row; SQLite drops it when the statement is reset for its
// next run, which reads the clock anew.
timespec StatementInstant(sqlite3_context* ctx) {
  if (const auto* kept = static_cast<const timespec*>(sqlite3_get_auxdata(ctx, 0))) return *kept;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  sqlite3_set_auxdata(ctx, 0, new timespec(ts), [](void* p) { delete static_cast<timespec*>(p); });
  return ts;
}

std::string Now(sqlite3_context* ctx, const char* format) {
  const timespec ts = StatementInstant(ctx);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char buf[64];
  strftime_l(buf, sizeof buf, format, &local, qx::platform::CLocale());
  std::string out = buf;
  if (std::string(format).find("%S") != std::string::npos && out.size() > 10 && out[10] == '-') {
    char micro[32];
    std::snprintf(micro, sizeof micro, ".%06ld", ts.tv_nsec / 1000);
    out += micro;
  }
  return out;
}

void CurrentDate(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, Now(ctx, "%Y-%m-%d"));
}
void CurrentTime(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, Now(ctx, "%H.%M.%S"));
}
void CurrentTimestamp(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, Now(ctx, "%Y-%m-%d-%H.%M.%S"));
}
void CurrentTimezone(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); }

// VALUE(a, b, ...): the first argument that is not null.
void Value(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) != SQLITE_NULL) return sqlite3_result_value(ctx, argv[i]);
  sqlite3_result_null(ctx);
}

void CharOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  ResultText(ctx, TextArg(argv[0]));
}

void IntegerOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(sqlite3_value_double(argv[0])));
}

void FloatOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
}

// DECIMAL(x [, p [, s]]) and ZONED: x with s places (default 0), further
// digits cut off as the host cuts them (DECIMAL(0.99, 5, 1) is 0.9); a
// value of more than p digits (default 15) is -802.
void DecimalOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int precision = argc > 1 ? sqlite3_value_int(argv[1]) : 15;
  const int scale = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
  ExactNumber v, out;
  std::string bad;
  if (!ReadExact(argv[0], v, bad)) return ResultHostError(ctx, kCastArgument, bad);
  if (!Rescale(v, scale, out) || !FitsPrecision(out, precision))
    return ResultHostError(ctx, kArithmeticError, kOverflowType);
  ResultExact(ctx, out);
}

void VarcharOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  if (argc > 1) {
    int n = sqlite3_value_int(argv[1]);
    if (n >= 0 && static_cast<size_t>(n) < s.size()) s.resize(n);
  }
  ResultText(ctx, s);
}

// MOD of two integers stays an integer, as on the host; by zero it is the
// host's division by zero.
void Mod(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
      sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
    sqlite3_int64 b = sqlite3_value_int64(argv[1]);
    if (b == 0) return ResultHostError(ctx, kArithmeticError, kDivisionByZeroType);
    if (b == -1) return sqlite3_result_int64(ctx, 0);
    return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) % b);
  }
  double b = sqlite3_value_double(argv[1]);
  if (b == 0.0) return ResultHostError(ctx, kArithmeticError, kDivisionByZeroType);
  sqlite3_result_double(ctx, std::fmod(sqlite3_value_double(argv[0]), b));
}

void Absval(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_value_int64(argv[0]);
      return sqlite3_result_int64(ctx, v < 0 ? -v : v);
    }
    default:
      return sqlite3_result_double(ctx, std::fabs(sqlite3_value_double(argv[0])));
  }
}

void Cot(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const double t = std::tan(sqlite3_value_double(argv[0]));
  if (t == 0.0) return sqlite3_result_error(ctx, "division by zero in COT", -1);
  sqlite3_result_double(ctx, 1.0 / t);
}

void Antilog(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::pow(10.0, sqlite3_value_double(argv[0])));
}

// REPEAT(s, n): s written n times.
void Repeat(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  const sqlite3_int64 n = sqlite3_value_int64(argv[1]);
  const std::string text = TextArg(argv[0]);
  if (n < 0) return sqlite3_result_error(ctx, "REPEAT count below zero", -1);
  if (text.size() * static_cast<size_t>(n) > 32766)
    return sqlite3_result_error(ctx, "REPEAT result too long", -1);
  std::string out;
  for (sqlite3_int64 i = 0; i < n; ++i) out += text;
  ResultText(ctx, out);
}

// The characters of UTF-8 text, one code point each.
std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    size_t k = 1;
    for (; k <= static_cast<size_t>(extra) && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += k;
  }
  return out;
}

// LIKE as the host reads it: case-sensitive, "%" any characters, "_" one
// character, every other character itself; with an escape character, that
// character makes the one after it ("%", "_" or itself) a plain character.
// like(pattern, value [, escape]) is how SQLite calls it for
// "value LIKE pattern [ESCAPE escape]".
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::u32string pattern = CodePoints(TextArg(argv[0]));
  const std::u32string value = CodePoints(TextArg(argv[1]));
  char32_t escape = 0;
  bool escaping = false;
  if (argc > 2) {
    const std::u32string e = CodePoints(TextArg(argv[2]));
    if (e.size() != 1) return sqlite3_result_error(ctx, "ESCAPE character not valid", -1);
    escape = e[0];
    escaping = true;
  }
  // The pattern as (kind, character): 0 a character, 1 "_", 2 "%".
  std::vector<std::pair<int, char32_t>> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char32_t c = pattern[i];
    if (escaping && c == escape) {
      if (i + 1 == pattern.size() ||
          (pattern[i + 1] != U'%' && pattern[i + 1] != U'_' && pattern[i + 1] != escape))
        return sqlite3_result_error(ctx, "ESCAPE character not followed by % _ or itself", -1);
      items.emplace_back(0, pattern[++i]);
    } else if (c == U'%') {
      items.emplace_back(2, c);
    } else if (c == U'_') {
      items.emplace_back(1, c);
    } else {
      items.emplace_back(0, c);
    }
  }
  // Greedy match with one point to come back to: the last "%" seen.
  size_t p = 0, v = 0, starP = SIZE_MAX, starV = 0;
  while (v < value.size()) {
    if (p < items.size() && items[p].first == 2) {
      starP = p++;
      starV = v;
    } else if (p < items.size() && (items[p].first == 1 || items[p].second == value[v])) {
      ++p;
      ++v;
    } else if (starP != SIZE_MAX) {
      p = starP + 1;
      v = ++starV;
    } else {
      return sqlite3_result_int(ctx, 0);
    }
  }
  while (p < items.size() && items[p].first == 2) ++p;
  sqlite3_result_int(ctx, p == items.size() ? 1 : 0);
}

// DATE(x), TIME(x), TIMESTAMP(x): the host form of the value's part.
void DateOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  ResultText(ctx, TextArg(argv[0]).substr(0, 10));
}
void TimeOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  if (s.size() >= 19 && s[4] == '-') s = s.substr(11, 8);
  for (char& c : s)
    if (c == ':') c = '.';
  ResultText(ctx, s.substr(0, 8));
}
void TimestampOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  if (argc > 1) {
    std::string t = TextArg(argv[1]);
    for (char& c : t)
      if (c == ':') c = '.';
    s = s.substr(0, 10) + "-" + t.substr(0, 8) + ".000000";
  }
  ResultText(ctx, s);
}

// HS_PAD(value, n): a CHAR(n) value as the host's fixed-length record holds
// it, blanks up to n characters; every byte kept (a NUL among them), a
// longer value whole.
void HostPad(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
  std::string text = TextArg(argv[0]);
  const size_t characters = CharacterCount(text);
  const sqlite3_int64 n = sqlite3_value_int64(argv[1]);
  if (n > 0 && characters < static_cast<size_t>(n))
    text.append(static_cast<size_t>(n) - characters, ' ');
  ResultText(ctx, text);
}

// LENGTH(value): the host counts every character of a character value, a
// NUL among them (SQLite's own LENGTH ends a text at its first NUL), and
// every byte of a binary one; a number's length is that of its text, as
// SQLite's.
void HostLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_BLOB:
      return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
    default:
      return sqlite3_result_int64(ctx,
                                  static_cast<sqlite3_int64>(CharacterCount(TextArg(argv[0]))));
  }
}

// A host function's failure: the host's SQLCODE, read back by ErrorFromSqlite.
void ResultHostError(sqlite3_context* ctx, int sqlcode, const std::string& token) {
  const std::string text = HostErrorText(sqlcode, token);
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

// HS_HOST_DATE, HS_HOST_TIME, HS_HOST_TIMESTAMP: a value stored in a DATE,
// TIME or TIMESTAMP column, in host form whatever form it was written in.
template <CompareAs kKind>
void HostForm(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string text = TextArg(argv[0]);
  std::string form;
  int sqlcode = 0;
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || !ReadHostDateTime(kKind, text, form, sqlcode))
    return ResultHostError(ctx, sqlcode != 0 ? sqlcode : kDateTimeSyntax, text);
  ResultText(ctx, form);
}

// ---- Comparisons as the host makes them (the statement rewrite writes
// every comparison it cannot leave to SQLite as HS_CMP(a, b, kind) op 0).

bool IsNumberValue(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  // Decimals too long for a double are kept as their text in a blob.
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_BLOB;
}

// How two values compare when their types were not known from the
// statement: numbers as numbers (a string then read as one), strings as
// strings.
CompareAs ByValues(sqlite3_value* a, sqlite3_value* b) {
  const bool numberA = IsNumberValue(a), numberB = IsNumberValue(b);
  if (!numberA && !numberB) return CompareAs::kText;
  const bool floatA = sqlite3_value_type(a) == SQLITE_FLOAT;
  const bool floatB = sqlite3_value_type(b) == SQLITE_FLOAT;
  const bool blob = sqlite3_value_type(a) == SQLITE_BLOB || sqlite3_value_type(b) == SQLITE_BLOB;
  return (floatA || floatB) && !blob ? CompareAs::kFloat : CompareAs::kExact;
}

// A value as an exact decimal; a double is a DECIMAL kept in at most 15
// significant digits (or a FLOAT compared with one).
bool AsExact(sqlite3_value* v, std::string& exact, std::string& bad) {
  double ignored = 0;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      exact = std::to_string(sqlite3_value_int64(v));
      return true;
    case SQLITE_FLOAT: {
      return ReadNumberText(qx::platform::CGeneralText(sqlite3_value_double(v), 15), exact,
                            ignored);
    }
    default:
      bad = TextArg(v);
      return ReadNumberText(bad, exact, ignored);
  }
}

bool AsFloat(sqlite3_value* v, long double& out, std::string& bad) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out = static_cast<long double>(sqlite3_value_int64(v));
      return true;
    case SQLITE_FLOAT:
      out = sqlite3_value_double(v);
      return true;
    default: {
      std::string exact;
      double value = 0;
      bad = TextArg(v);
      if (!ReadNumberText(bad, exact, value)) return false;
      out = value;
      return true;
    }
  }
}

// The host's code page, as each handle's comparison function and collation
// keep it.
using Page = std::shared_ptr<const EbcdicCodec>;

void DeletePage(void* page) { delete static_cast<Page*>(page); }

// The host's collation: character strings in the order of their bytes in the
// host's code page, the shorter padded with blanks.
int CollateAsHost(void* page, int lengthA, const void* a, int lengthB, const void* b) {
  return (*static_cast<Page*>(page))
      ->ComparePadded(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                      std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// HS_CMP(a, b, kind): -1, 0 or 1 as a is less than, equal to or greater
// than b; NULL when either is NULL. A string that does not convert to the
// kind fails the statement with the host's SQLCODE.
void HostCompare(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
  const std::string kindText = TextArg(argv[2]);
  auto kind = static_cast<CompareAs>(kindText.empty() ? '?' : kindText[0]);
  if (kind == CompareAs::kValue) kind = ByValues(argv[0], argv[1]);
  switch (kind) {
    case CompareAs::kText: {
      const Page& page = *static_cast<Page*>(sqlite3_user_data(ctx));
      return sqlite3_result_int(ctx, page->ComparePadded(TextArg(argv[0]), TextArg(argv[1])));
    }
    case CompareAs::kExact: {
      std::string a, b, bad;
      if (!AsExact(argv[0], a, bad) || !AsExact(argv[1], b, bad))
        return ResultHostError(ctx, kCastArgument, bad);
      return sqlite3_result_int(ctx, CompareExact(a, b));
    }
    case CompareAs::kFloat: {
      long double a = 0, b = 0;
      std::string bad;
      if (!AsFloat(argv[0], a, bad) || !AsFloat(argv[1], b, bad))
        return ResultHostError(ctx, kCastArgument, bad);
      return sqlite3_result_int(ctx, Order(a, b));
    }
    case CompareAs::kDate:
    case CompareAs::kTime:
    case CompareAs::kTimestamp: {
      std::string a, b;
      int sqlcode = 0;
      const std::string textA = TextArg(argv[0]), textB = TextArg(argv[1]);
      if (!ReadHostDateTime(kind, textA, a, sqlcode)) return ResultHostError(ctx, sqlcode, textA);
      if (!ReadHostDateTime(kind, textB, b, sqlcode)) return ResultHostError(ctx, sqlcode, textB);
      return sqlite3_result_int(ctx, Order(a, b));
    }
    default:
      return sqlite3_result_error(ctx, "comparison kind not known", -1);
  }
}

// HS_SORT_KEY(x): text that sorts (byte by byte) as the number x does, for
// ORDER BY of decimals that SQLite keeps as their text. Positive numbers
// after zero after negative ones; among positive ones, the number of whole
// digits (two digits), then the digits; negative ones the same with every
// digit taken from 9 and a last byte that sorts after any digit, so that a
// longer fraction sorts first. A value that is no number sorts as itself.
void SortKey(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string exact, bad;
  if (!AsExact(argv[0], exact, bad)) return ResultText(ctx, bad);
  const bool negative = exact[0] == '-';
  if (negative) exact.erase(0, 1);
  const size_t point = exact.find('.');
  std::string whole = exact.substr(0, point);
  std::string digits = whole + (point == std::string::npos ? "" : exact.substr(point + 1));
  if (whole == "0") {
    // 0.05: no whole digits, the fraction's leading zeros counted down.
    whole.clear();
    digits.erase(0, 1);
  }
  if (digits.empty() || digits.find_first_not_of('0') == std::string::npos)
    return ResultText(ctx, "1");
  char length[8];
  std::snprintf(length, sizeof length, "%02d",
                static_cast<int>(std::min<size_t>(whole.size(), 99)));
  std::string key = std::string(negative ? "0" : "2") + length + digits;
  if (negative) {
    for (size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>('9' - (key[i] - '0'));
    key += '~';
  }
  ResultText(ctx, key);
}

// ---- Arithmetic as the host computes it (the statement rewrite writes
// every operator, SUM, AVG, MIN, MAX and ABS whose operands' types it knows
// as these functions). The kind letter is the result's type: 'I' INTEGER,
// 'S' SMALLINT, 'D' DECIMAL or NUMERIC of the precision and scale given, 'F'
// FLOAT. Exact results go back as SQLite keeps stored decimals: a whole
// number of up to 18 digits as an integer, up to 15 significant digits as a
// double, anything longer as its text in a blob.

bool ReadExact(sqlite3_value* v, ExactNumber& out, std::string& bad) {
  std::string plain;
  if (!AsExact(v, plain, bad)) return false;
  if (ReadExactNumber(plain, out)) return true;
  bad = plain;
  return false;
}

void ResultExact(sqlite3_context* ctx, const ExactNumber& n) {
  const Int128 whole = PowerOfTen(n.scale);
  if (n.units % whole == 0 && DigitCount(n.units / whole) <= 18)
    return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(n.units / whole));
  std::string text = ExactText(n);
  Int128 significant = n.units;
  while (significant != 0 && significant % 10 == 0) significant /= 10;
  if (DigitCount(significant) <= 15)
    return sqlite3_result_double(ctx, qx::platform::ReadCDouble(text));
  sqlite3_result_blob(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void ResultArithmeticError(sqlite3_context* ctx, const char* type) {
  ResultHostError(ctx, kArithmeticError, type);
}

// An integer result within its type's range, else -802.
void ResultInteger(sqlite3_context* ctx, Int128 value, char kind) {
  const Int128 low = kind == 'S' ? -32768 : -2147483648LL;
  const Int128 high = kind == 'S' ? 32767 : 2147483647LL;
  if (value < low || value > high) return ResultArithmeticError(ctx, kOverflowType);
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(value));
}

struct ResultKind {
  char kind = 'D';
  int precision = kMaxDecimalDigits;
  int scale = 0;
};

ResultKind KindArguments(sqlite3_value** argv) {
  ResultKind k;
  const std::string kind = TextArg(argv[0]);
  k.kind = kind.empty() ? 'D' : kind[0];
  k.precision = sqlite3_value_int(argv[1]);
  k.scale = sqlite3_value_int(argv[2]);
  return k;
}

void ResultFloat(sqlite3_context* ctx, double value) {
  if (!std::isfinite(value)) return ResultArithmeticError(ctx, kOverflowType);
  sqlite3_result_double(ctx, value);
}

// HS_ARITH(op, a, b, kind, precision, scale).
void HostArithmetic(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  const std::string opText = TextArg(argv[0]);
  const char op = opText.empty() ? '+' : opText[0];
  const ResultKind k = KindArguments(argv + 3);
  if (k.kind == 'F') {
    const double a = sqlite3_value_double(argv[1]), b = sqlite3_value_double(argv[2]);
    switch (op) {
      case '+':
        return ResultFloat(ctx, a + b);
      case '-':
        return ResultFloat(ctx, a - b);
      case '*':
        return ResultFloat(ctx, a * b);
      default:
        if (b == 0.0) return ResultArithmeticError(ctx, kDivisionByZeroType);
        return ResultFloat(ctx, a / b);
    }
  }
  ExactNumber a, b, out;
  std::string bad;
  if (!ReadExact(argv[1], a, bad) || !ReadExact(argv[2], b, bad))
    return ResultHostError(ctx, kCastArgument, bad);
  const char* errorType = kOverflowType;
  if (k.kind == 'I' || k.kind == 'S') {
    // Integers compute whole (a quotient truncated), then must fit the type.
    if (!ExactArithmetic(op, a, b, kMaxDecimalDigits, 0, out, errorType))
      return ResultArithmeticError(ctx, errorType);
    return ResultInteger(ctx, out.units, k.kind);
  }
  if (!ExactArithmetic(op, a, b, k.precision, k.scale, out, errorType))
    return ResultArithmeticError(ctx, errorType);
  ResultExact(ctx, out);
}

// HS_NEG(x, kind, precision, scale) and HS_ABS(...): negation and absolute
// value in the operand's own type (-32768 has no SMALLINT negation).
template <bool kAbsolute>
void HostSign(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const ResultKind k = KindArguments(argv + 1);
  if (k.kind == 'F') {
    const double v = sqlite3_value_double(argv[0]);
    return sqlite3_result_double(ctx, kAbsolute ? std::fabs(v) : -v);
  }
  ExactNumber v;
  std::string bad;
  if (!ReadExact(argv[0], v, bad)) return ResultHostError(ctx, kCastArgument, bad);
  if (!kAbsolute || v.units < 0) v.units = -v.units;
  if (k.kind == 'I' || k.kind == 'S') return ResultInteger(ctx, v.units, k.kind);
  if (!FitsPrecision(v, k.precision)) return ResultArithmeticError(ctx, kOverflowType);
  ResultExact(ctx, v);
}

// The column functions over exact numbers, summed exactly: HS_SUM_I(x)
// (an INTEGER sum), HS_SUM_D(x [, s]) (DECIMAL(31, s)), HS_AVG_I(x) (an INTEGER,
// truncated) and HS_AVG_D(x, scale) (DECIMAL(31, scale)); HS_MIN(x) and
// HS_MAX(x) find the least and greatest value by their numbers, whatever
// form SQLite keeps each in. SQLite zero-fills an aggregate's state.
// SQLite's memory is aligned for 8 bytes, not for a 128-bit integer's 16:
// the units are copied in and out.
struct SumState {
  unsigned char unitBytes[sizeof(Int128)];
  int scale;
  sqlite3_int64 count;
  int failure;  // 0, or the SQLCODE
  int scaleArgument;
  bool hasScale;
};

Int128 UnitsOf(const SumState& state) {
  Int128 units;
  std::memcpy(&units, state.unitBytes, sizeof units);
  return units;
}

void SumStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (state == nullptr) return sqlite3_result_error_nomem(ctx);
  if (argc > 1) {
    state->scaleArgument = sqlite3_value_int(argv[1]);
    state->hasScale = true;
  }
  if (state->failure != 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  ExactNumber v;
  std::string bad;
  if (!ReadExact(argv[0], v, bad)) {
    state->failure = kCastArgument;
    return;
  }
  ExactNumber x, y;
  const int common = std::max(state->scale, v.scale);
  if (!Rescale(ExactNumber{UnitsOf(*state), state->scale}, common, x) || !Rescale(v, common, y) ||
      DigitCount(x.units) > 37 || DigitCount(y.units) > 37) {
    state->failure = kArithmeticError;
    return;
  }
  const Int128 units = x.units + y.units;
  std::memcpy(state->unitBytes, &units, sizeof units);
  state->scale = common;
  ++state->count;
}

// The state of a finished sum, or null when the result was given (NULL or
// the error).
SumState* FinishedSum(sqlite3_context* ctx) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (state == nullptr || (state->count == 0 && state->failure == 0)) {
    sqlite3_result_null(ctx);
    return nullptr;
  }
  if (state->failure == kCastArgument) {
    ResultHostError(ctx, kCastArgument, "");
    return nullptr;
  }
  if (state->failure != 0) {
    ResultArithmeticError(ctx, kOverflowType);
    return nullptr;
  }
  return state;
}

template <bool kInteger>
void SumFinal(sqlite3_context* ctx) {
  const SumState* state = FinishedSum(ctx);
  if (state == nullptr) return;
  const ExactNumber sum{UnitsOf(*state), state->scale};
  if (kInteger) return ResultInteger(ctx, sum.units / PowerOfTen(sum.scale), 'I');
  // At the result's scale (a second argument; DISTINCT allows none, and the
  // values' own scale stands for it).
  ExactNumber out = sum;
  if (state->hasScale && !Rescale(sum, state->scaleArgument, out))
    return ResultArithmeticError(ctx, kOverflowType);
  if (!FitsPrecision(out, kMaxDecimalDigits)) return ResultArithmeticError(ctx, kOverflowType);
  ResultExact(ctx, out);
}

// The mean at `scale` places, truncated: long division, one digit at a time.
template <bool kInteger>
void AverageFinal(sqlite3_context* ctx) {
  const SumState* state = FinishedSum(ctx);
  if (state == nullptr) return;
  const int scale = kInteger ? 0 : state->scaleArgument;
  Int128 quotient = UnitsOf(*state) / state->count;
  Int128 remainder = UnitsOf(*state) % state->count;
  int at = state->scale;
  for (; at < scale; ++at) {
    if (DigitCount(quotient) > 36) return ResultArithmeticError(ctx, kOverflowType);
    quotient = quotient * 10 + remainder * 10 / state->count;
    remainder = remainder * 10 % state->count;
  }
  ExactNumber mean{quotient, at}, out;
  if (!Rescale(mean, scale, out)) return ResultArithmeticError(ctx, kOverflowType);
  if (kInteger) return ResultInteger(ctx, out.units, 'I');
  if (!FitsPrecision(out, kMaxDecimalDigits)) return ResultArithmeticError(ctx, kOverflowType);
  ResultExact(ctx, out);
}

// HS_LEAST(a, b, ...) and HS_GREATEST: the scalar MIN and MAX of exact
// numbers, by their numbers whatever form SQLite keeps each in; NULL when
// any is.
template <int kSign>
void ExtremeOf(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  int best = 0;
  std::string bestText, text, bad;
  if (!AsExact(argv[0], bestText, bad)) return ResultHostError(ctx, kCastArgument, bad);
  for (int i = 1; i < argc; ++i) {
    if (!AsExact(argv[i], text, bad)) return ResultHostError(ctx, kCastArgument, bad);
    if (CompareExact(text, bestText) * kSign > 0) {
      best = i;
      bestText = text;
    }
  }
  sqlite3_result_value(ctx, argv[best]);
}

struct ExtremeState {
  sqlite3_value* best;
};

template <int kSign>
void ExtremeStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<ExtremeState*>(sqlite3_aggregate_context(ctx, sizeof(ExtremeState)));
  if (state == nullptr) return sqlite3_result_error_nomem(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string a, b, bad;
  if (!AsExact(argv[0], a, bad)) return ResultHostError(ctx, kCastArgument, bad);
  if (state->best != nullptr) {
    AsExact(state->best, b, bad);
    if (CompareExact(a, b) * kSign <= 0) return;
    sqlite3_value_free(state->best);
  }
  state->best = sqlite3_value_dup(argv[0]);
}

void ExtremeFinal(sqlite3_context* ctx) {
  auto* state = static_cast<ExtremeState*>(sqlite3_aggregate_context(ctx, 0));
  if (state == nullptr || state->best == nullptr) return sqlite3_result_null(ctx);
  sqlite3_result_value(ctx, state->best);
  sqlite3_value_free(state->best);
  state->best = nullptr;
}

// Byte offsets of the characters of UTF-8 text, and its end.
std::vector<size_t> CharacterStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}

// HS_SUBSTR(s, start, attribute) and HS_SUBSTR(s, start, length,
// attribute): the host's SUBSTR. The start lies between 1 and the string's
// length attribute (its declared length; -1 when not known, then the
// value's length), and start + length - 1 within it too, else SQLCODE -138;
// with a length the value counts as padded with blanks to its attribute.
void HostSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc - 1, argv)) return sqlite3_result_null(ctx);
  std::string s = TextArg(argv[0]);
  std::vector<size_t> starts = CharacterStarts(s);
  const sqlite3_int64 characters = static_cast<sqlite3_int64>(starts.size()) - 1;
  const sqlite3_int64 declared = sqlite3_value_int64(argv[argc - 1]);
  const sqlite3_int64 attribute = std::max(declared, characters);
  const sqlite3_int64 start = sqlite3_value_int64(argv[1]);
  if (start < 1 || start > attribute) return ResultHostError(ctx, kSubstrArgument, "2");
  // Without a length, the part from the start to the value's end (none
  // when the start lies past it).
  if (argc == 3 && start > characters) return ResultText(ctx, "");
  sqlite3_int64 length = characters - start + 1;
  if (argc == 4) {
    length = sqlite3_value_int64(argv[2]);
    if (length < 0 || length > attribute - start + 1)
      return ResultHostError(ctx, kSubstrArgument, "3");
    if (start - 1 + length > characters) {
      s.append(static_cast<size_t>(start - 1 + length - characters), ' ');
      starts = CharacterStarts(s);
    }
  }
  const size_t from = starts[static_cast<size_t>(start - 1)];
  const size_t to = starts[static_cast<size_t>(start - 1 + length)];
  ResultText(ctx, s.substr(from, to - from));
}

struct FunctionRow {
  const char* name;
  int args;  // -1: any number
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool page = false;  // reads the host's code page (its user data)
};

constexpr FunctionRow kFunctions[] = {
    {"CONCAT", 2, Concat},
    {"STRIP", -1, Strip},
    {"TRANSLATE", -1, Translate},
    {"DIGITS", 1, Digits},
    {"DIGITS", 3, Digits},
    {"DAYS", 1, Days},
    {"YEAR", 1, DatePart<0>},
    {"MONTH", 1, DatePart<1>},
    {"DAY", 1, DatePart<2>},
    {"HOUR", 1, DatePart<3>},
    {"MINUTE", 1, DatePart<4>},
    {"SECOND", 1, DatePart<5>},
    {"MICROSECOND", 1, DatePart<6>},
    // One constant argument, which the statement's instant is kept with.
    {"HS_CURRENT_DATE", 1, CurrentDate},
    {"HS_CURRENT_TIME", 1, CurrentTime},
    {"HS_CURRENT_TIMESTAMP", 1, CurrentTimestamp},
    {"HS_CURRENT_TIMEZONE", 0, CurrentTimezone},
    {"VALUE", -1, Value},
    {"CHAR", 1, CharOf},
    {"CHAR", 2, CharOf},
    {"INTEGER", 1, IntegerOf},
    {"INT", 1, IntegerOf},
    {"FLOAT", 1, FloatOf},
    {"DOUBLE", 1, FloatOf},
    {"DECIMAL", -1, DecimalOf},
    {"ZONED", -1, DecimalOf},
    {"VARCHAR", -1, VarcharOf},
    {"ABSVAL", 1, Absval},
    {"COT", 1, Cot},
    {"ANTILOG", 1, Antilog},
    {"REPEAT", 2, Repeat},
    {"LIKE", 2, Like},
    {"LIKE", 3, Like},
    {"MOD", 2, Mod},
    {"DATE", 1, DateOf},
    {"TIME", 1, TimeOf},
    {"TIMESTAMP", -1, TimestampOf},
};

// The functions the statement rewrite and the stored files' triggers write:
// innocuous, so that views and triggers may call them on a handle that
// does not trust the schema.
constexpr FunctionRow kRewriteFunctions[] = {
    {"HS_HOST_DATE", 1, HostForm<CompareAs::kDate>},
    {"HS_HOST_TIME", 1, HostForm<CompareAs::kTime>},
    {"HS_HOST_TIMESTAMP", 1, HostForm<CompareAs::kTimestamp>},
    {"HS_CMP", 3, HostCompare, true},
    {"HS_SUBSTR", 3, HostSubstr},
    {"HS_SUBSTR", 4, HostSubstr},
    {"HS_SORT_KEY", 1, SortKey},
    {"HS_ARITH", 6, HostArithmetic},
    {"HS_PAD", 2, HostPad},
    {"LENGTH", 1, HostLength},
    {"HS_LEAST", -1, ExtremeOf<-1>},
    {"HS_GREATEST", -1, ExtremeOf<1>},
    {"HS_NEG", 4, HostSign<false>},
    {"HS_ABS", 4, HostSign<true>},
};

struct AggregateRow {
  const char* name;
  int args;
  void (*step)(sqlite3_context*, int, sqlite3_value**);
  void (*final)(sqlite3_context*);
};

constexpr AggregateRow kAggregates[] = {
    {"HS_SUM_I", 1, SumStep, SumFinal<true>},     {"HS_SUM_D", 1, SumStep, SumFinal<false>},
    {"HS_SUM_D", 2, SumStep, SumFinal<false>},
    {"HS_AVG_I", 1, SumStep, AverageFinal<true>}, {"HS_AVG_D", 2, SumStep, AverageFinal<false>},
    {"HS_MIN", 1, ExtremeStep<-1>, ExtremeFinal}, {"HS_MAX", 1, ExtremeStep<1>, ExtremeFinal},
};

// SQLite's own functions that host SQL uses with the same meaning.
constexpr const char* kBuiltins[] = {
    "SUBSTR", "UPPER", "LOWER", "ABS",  "COALESCE", "IFNULL", "NULLIF", "MAX",
    "MIN",    "COUNT", "SUM",   "AVG",  "MOD",      "LN",     "EXP",    "SQRT",
    "SIN",    "COS",   "TAN",   "ASIN", "ACOS",     "ATAN",   "SINH",   "COSH",
    "TANH",   "ATANH", "ROUND", "HEX",  "LIKE",     "TRIM",   "LTRIM",  "RTRIM"};

using qx::platform::EqualNoAsciiCase;

}  // namespace

bool RegisterHostFunctions(sqlite3* db, uint16_t ccsid) {
  const Page page = EbcdicCodec::ForCcsid(ccsid);
  if (!page) return false;
  for (const auto& row : kFunctions) {
    if (sqlite3_create_function_v2(db, row.name, row.args, SQLITE_UTF8, nullptr, row.fn, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
      return false;
  }
  for (const auto& row : kRewriteFunctions) {
    // SQLite deletes the page's copy with the function, or at once when the
    // function cannot be made.
    if (sqlite3_create_function_v2(db, row.name, row.args,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   row.page ? new Page(page) : nullptr, row.fn, nullptr, nullptr,
                                   row.page ? DeletePage : nullptr) != SQLITE_OK)
      return false;
  }
  for (const auto& row : kAggregates) {
    if (sqlite3_create_function_v2(db, row.name, row.args,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   nullptr, row.step, row.final, nullptr) != SQLITE_OK)
      return false;
  }
  // A collation that cannot be made leaves its data to the caller.
  auto* collated = new Page(page);
  if (sqlite3_create_collation_v2(db, kHostCollation, SQLITE_UTF8, collated, CollateAsHost,
                                  DeletePage) != SQLITE_OK) {
    delete collated;
    return false;
  }
  return true;
}

bool IsAllowedFunction(std::string_view name) {
  for (const auto& row : kFunctions)
    if (EqualNoAsciiCase(name, row.name)) return true;
  for (const auto& row : kRewriteFunctions)
    if (EqualNoAsciiCase(name, row.name)) return true;
  for (const auto& row : kAggregates)
    if (EqualNoAsciiCase(name, row.name)) return true;
  for (const char* builtin : kBuiltins)
    if (EqualNoAsciiCase(name, builtin)) return true;
  return false;
}

}  // namespace qx::hostsim
