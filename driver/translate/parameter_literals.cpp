// Parameter values written into host text as SQL literals.
#include "driver/translate/parameter_literals.h"

#include "driver/host/parameter_rules.h"
#include "driver/translate/action_stream.h"

#include "shared/date_time.h"
#include "shared/numbers.h"
#include "shared/text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qx::translate {
namespace {

constexpr const char* kNullLiteral = " NULL ";

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                          : sizeof buffer - 1);
}

// The separator character of a date or time separator code; 0 when none.
char DateSeparator(char code) {
  switch (code) {
    case '0': return '.';
    case '1': return ',';
    case '2': return ' ';
    case '3': return '/';
    case '4': return '-';
    default: return 0;
  }
}

char TimeSeparator(char code) {
  switch (code) {
    case '0': return '.';
    case '1': return ',';
    case '2': return ' ';
    case '3': return ':';
    default: return 0;
  }
}

// Fields joined by a separator; without a separator the text ends after its
// first field, as a form with a missing separator character always has.
std::string JoinFields(std::initializer_list<std::string> fields, char separator) {
  std::string out;
  for (const std::string& field : fields) {
    if (!out.empty()) {
      if (separator == 0) break;
      out += separator;
    }
    out += field;
  }
  return out;
}

std::string Two(int value) { return Printf("%02d", value); }

// Optional blanks, an optional sign, digits with at most one point, an
// optional exponent, optional blanks: nothing else can stand unquoted.
bool IsPlainNumber(const std::string& text) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n;
}

std::string Quoted(const std::string& text, bool quote) {
  return quote ? " '" + text + "' " : " " + text + " ";
}

}  // namespace

void FormatDsnDate(std::string& out, const DATE_STRUCT& date, const DateTimeSettings* settings) {
  out.clear();
  if (settings == nullptr) return;
  const char s = DateSeparator(settings->date_separator);
  const int year2 = date.year % 100;
  switch (settings->date_format) {
    case '0': out = Printf("%02d/%02d/%04d", date.month, date.day, date.year); break;
    case '1':
    case '3': out = Printf("%04d-%02d-%02d", date.year, date.month, date.day); break;
    case '2': out = Printf("%02d.%02d.%04d", date.day, date.month, date.year); break;
    case '4': out = JoinFields({Two(date.month), Two(date.day), Two(year2)}, s); break;
    case '5': out = JoinFields({Two(date.day), Two(date.month), Two(year2)}, s); break;
    case '6': out = JoinFields({Two(year2), Two(date.month), Two(date.day)}, s); break;
    case '7':
      out = JoinFields({Two(year2), Printf("%03d", static_cast<int>(shared::DayOfYear(
                                                       date.day, date.month, date.year)))},
                       s);
      break;
    default: break;
  }
}

void FormatDsnTime(std::string& out, const TIME_STRUCT& time, const DateTimeSettings* settings) {
  out.clear();
  if (settings == nullptr) return;
  const char s = TimeSeparator(settings->time_separator);
  switch (settings->time_format) {
    case '0': {
      int hour = time.hour;
      if (hour == 0) {
        hour = time.minute != 0 ? 12 : 0;
      } else if (hour >= 13 && hour <= 23) {
        hour -= 12;
      }
      bool pm = time.hour >= 12 && time.hour <= 23;
      out = Printf("%02d:%02d", hour, time.minute) + (pm ? " PM" : " AM");
      break;
    }
    case '1':
    case '2': out = Printf("%02d.%02d.%02d", time.hour, time.minute, time.second); break;
    case '3': out = Printf("%02d:%02d:%02d", time.hour, time.minute, time.second); break;
    case '4': out = JoinFields({Two(time.hour), Two(time.minute), Two(time.second)}, s); break;
    default: break;
  }
}

void FormatDsnTimestamp(std::string& out, const TIMESTAMP_STRUCT& timestamp) {
  // The fraction is in billionths; the host form carries microseconds.
  shared::FormatHostTimestamp(out, timestamp);
}

LiteralResult FormatParameterLiteral(std::string& out, SQLSMALLINT c_type, const void* value,
                                     const SQLLEN* length_indicator, bool quote,
                                     const DateTimeSettings* settings) {
  out.clear();
  if (length_indicator != nullptr && *length_indicator == SQL_NULL_DATA) {
    out = kNullLiteral;
    return LiteralResult::kWritten;
  }
  // No value to read: nothing can be written for it.
  if (value == nullptr) return LiteralResult::kWritten;
  std::string text;
  switch (c_type) {
    case SQL_C_LONG: {
      SQLINTEGER v;
      std::memcpy(&v, value, sizeof v);
      out = quote ? Printf(" '%10ld' ", static_cast<long>(v)) : Printf(" %10ld ", static_cast<long>(v));
      break;
    }
    case SQL_C_SHORT: {
      SQLSMALLINT v;
      std::memcpy(&v, value, sizeof v);
      out = quote ? Printf(" '%5d' ", v) : Printf(" %5d ", v);
      break;
    }
    case SQL_C_BIT: {
      int v = *static_cast<const unsigned char*>(value);
      out = quote ? Printf(" '%3d' ", v) : Printf(" %3d ", v);
      break;
    }
    case SQL_C_TINYINT: {
      // TINYINT is a signed byte: -1 stays -1.
      int v = *static_cast<const signed char*>(value);
      out = quote ? Printf(" '%3d' ", v) : Printf(" %3d ", v);
      break;
    }
    case SQL_C_FLOAT: {
      float v;
      std::memcpy(&v, value, sizeof v);
      if (!shared::DoubleToDecimalText(shared::RoundFloatToDecimal(v), -1, out)) {
        out.clear();
        return LiteralResult::kNoDecimalValue;
      }
      break;
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, value, sizeof v);
      if (!shared::DoubleToDecimalText(v, -1, out)) {
        out.clear();
        return LiteralResult::kNoDecimalValue;
      }
      break;
    }
    case SQL_C_DATE: {
      DATE_STRUCT v;
      std::memcpy(&v, value, sizeof v);
      FormatDsnDate(text, v, settings);
      out = Quoted(text, quote);
      break;
    }
    case SQL_C_TIME: {
      TIME_STRUCT v;
      std::memcpy(&v, value, sizeof v);
      FormatDsnTime(text, v, settings);
      out = Quoted(text, quote);
      break;
    }
    case SQL_C_TIMESTAMP: {
      TIMESTAMP_STRUCT v;
      std::memcpy(&v, value, sizeof v);
      FormatDsnTimestamp(text, v);
      out = Quoted(text, quote);
      break;
    }
    default:
      break;
  }
  return LiteralResult::kWritten;
}

LiteralResult FormatCharacterLiteral(std::string& out, SQLULEN max_length, const void* value,
                                     const SQLLEN* length_indicator, bool quote) {
  out.clear();
  const char* chars = static_cast<const char*>(value);
  const std::size_t limit = static_cast<std::uint16_t>(max_length);
  std::size_t length = 0;
  if (length_indicator != nullptr) {
    if (*length_indicator == SQL_NULL_DATA) {
      out = kNullLiteral;
      return LiteralResult::kWritten;
    }
    // A negative length (SQL_NTS among them) takes the text up to its NUL,
    // at most the maximum: never more bytes than the text holds.
    if (*length_indicator < 0) {
      length = chars ? strnlen(chars, limit) : 0;
    } else {
      length = std::min(static_cast<std::size_t>(*length_indicator), limit);
    }
  } else if (chars != nullptr) {
    length = strnlen(chars, limit);
  }
  std::string text;
  if (chars != nullptr) text.assign(chars, strnlen(chars, length));

  if (quote) {
    shared::DoubleSingleQuotes(text);
    out = " '" + text + " ' ";
    return LiteralResult::kWritten;
  }
  // A numeric SQL type takes the value unquoted, so only a plain number may
  // stand there: any other text could change the statement.
  if (!IsPlainNumber(text)) return LiteralResult::kNotANumber;
  out = " " + text + " ";
  return LiteralResult::kWritten;
}

void FormatCurrentParameter(TranslationTarget& target, const CActionStream& stream, std::string& out) {
  out.clear();
  ParameterBinding binding;
  if (!target.GetParameter(stream.current_parameter(), binding)) return;
  SQLSMALLINT c_type = binding.c_type;
  if (c_type == SQL_C_DEFAULT) c_type = shared::DefaultCTypeOfSqlType(binding.sql_type);
  // How the SQL type is written: the C type of the binding does not matter.
  const qx::driver::LiteralQuoting quoting =
      qx::driver::ParameterRuleFor(c_type, binding.sql_type).literal;
  if (quoting == qx::driver::LiteralQuoting::kNone) return;
  const bool quote = quoting == qx::driver::LiteralQuoting::kQuoted;

  LiteralResult result = LiteralResult::kWritten;
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      result = FormatCharacterLiteral(out, binding.precision, binding.value, binding.length_indicator,
                                      quote);
      break;
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
      result = FormatParameterLiteral(out, c_type, binding.value, binding.length_indicator, quote,
                                      target.DateTimeFormats());
      break;
    default:
      break;
  }
  if (result == LiteralResult::kNotANumber) target.Fail(msg::kRestrictedType);
  if (result == LiteralResult::kNoDecimalValue) target.Fail(msg::kNumericRange);
}

}  // namespace qx::translate
