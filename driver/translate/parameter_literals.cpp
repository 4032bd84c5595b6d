// Parameter values written into host text as SQL literals.
#include "driver/translate/parameter_literals.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/convert/parameter_rules.h"
#include "driver/translate/action_stream.h"
#include "driver/translate/translate_messages.h"
#include "shared/date_time.h"
#include "shared/numbers.h"
#include "shared/text.h"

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
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer
                                 ? static_cast<std::size_t>(n)
                                 : sizeof buffer - 1);
}

// The separator character of a date or time separator code; 0 when none.
char DateSeparator(char code) {
  switch (code) {
    case '0':
      return '.';
    case '1':
      return ',';
    case '2':
      return ' ';
    case '3':
      return '/';
    case '4':
      return '-';
    default:
      return 0;
  }
}

char TimeSeparator(char code) {
  switch (code) {
    case '0':
      return '.';
    case '1':
      return ',';
    case '2':
      return ' ';
    case '3':
      return ':';
    default:
      return 0;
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
    case '0':
      out = Printf("%02d/%02d/%04d", date.month, date.day, date.year);
      break;
    case '1':
    case '3':
      out = Printf("%04d-%02d-%02d", date.year, date.month, date.day);
      break;
    case '2':
      out = Printf("%02d.%02d.%04d", date.day, date.month, date.year);
      break;
    case '4':
      out = JoinFields({Two(date.month), Two(date.day), Two(year2)}, s);
      break;
    case '5':
      out = JoinFields({Two(date.day), Two(date.month), Two(year2)}, s);
      break;
    case '6':
      out = JoinFields({Two(year2), Two(date.month), Two(date.day)}, s);
      break;
    case '7':
      out = JoinFields(
          {Two(year2),
           Printf("%03d", static_cast<int>(shared::DayOfYear(date.day, date.month, date.year)))},
          s);
      break;
    default:
      break;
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
    case '2':
      out = Printf("%02d.%02d.%02d", time.hour, time.minute, time.second);
      break;
    case '3':
      out = Printf("%02d:%02d:%02d", time.hour, time.minute, time.second);
      break;
    case '4':
      out = JoinFields({Two(time.hour), Two(time.minute), Two(time.second)}, s);
      break;
    default:
      break;
  }
}

void FormatDsnTimestamp(std::string& out, const TIMESTAMP_STRUCT& timestamp) {
  // The fraction is in billionths; the host form carries microseconds.
  shared::FormatHostTimestamp(out, timestamp);
}

namespace {

using qx::driver::DrdaParameterForm;
using qx::driver::HostParameterValue;
using qx::driver::ParameterStatus;

// The width a C integer type's value is written in when unquoted.
int IntegerWidth(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return 10;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 5;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
      return 3;
    default:
      return 0;
  }
}

MessagePair MessageOf(ParameterStatus status) {
  const qx::driver::DiagnosticPair pair = qx::driver::ParameterDiagnostic(status);
  return MessagePair{pair.state_id, pair.message_id};
}

// The host value written for its SQL type: numbers unquoted (BIGINT quoted),
// dates and times in the data source's forms (the host's forms when it has
// none), character data quoted with its quotes doubled.
std::string LiteralOf(const HostParameterValue& value, bool quote, SQLSMALLINT c_type,
                      const DateTimeSettings* settings) {
  std::string text;
  switch (value.form) {
    case DrdaParameterForm::kSmallint:
    case DrdaParameterForm::kInteger:
      return Quoted(Printf("%*lld", IntegerWidth(c_type), static_cast<long long>(value.integer)),
                    quote);
    case DrdaParameterForm::kBigint:
      return Quoted(std::to_string(value.integer), quote);
    case DrdaParameterForm::kReal:
    case DrdaParameterForm::kDouble:
      // The decimal text alone; the value is finite.
      shared::DoubleToDecimalText(value.real, -1, text);
      return text;
    case DrdaParameterForm::kPacked:
      return Quoted(value.text, quote);
    case DrdaParameterForm::kDateText: {
      const DATE_STRUCT date{value.stamp.year, value.stamp.month, value.stamp.day};
      FormatDsnDate(text, date, settings);
      if (text.empty()) shared::FormatHostDate(text, date);
      return Quoted(text, quote);
    }
    case DrdaParameterForm::kTimeText: {
      const TIME_STRUCT time{value.stamp.hour, value.stamp.minute, value.stamp.second};
      FormatDsnTime(text, time, settings);
      if (text.empty()) shared::FormatHostTime(text, time);
      return Quoted(text, quote);
    }
    case DrdaParameterForm::kTimestampText:
      FormatDsnTimestamp(text, value.stamp);
      return Quoted(text, quote);
    case DrdaParameterForm::kText:
      // A value holding a NUL never comes here (the text would end at it).
      text = value.text;
      shared::DoubleSingleQuotes(text);
      // The value as bound, as the DRDA path sends it: a blank after it is
      // part of the value wherever blanks count (a LIKE pattern, CONCAT,
      // LENGTH) and selects other rows. An empty value stays one blank, so
      // that no empty literal goes to the transfer function.
      if (text.empty()) text = " ";
      return quote ? " '" + text + "' " : " " + text + " ";
    case DrdaParameterForm::kNone:
      break;
  }
  return text;
}

// The binding of the current parameter with its C type resolved, and whether
// its SQL type is written at all (and then quoted or not).
bool BindingOf(TranslationTarget& target, std::uint16_t index, ParameterBinding& binding,
               bool& quote) {
  if (!target.GetParameter(index, binding)) return false;
  if (binding.c_type == SQL_C_DEFAULT)
    binding.c_type = shared::DefaultCTypeOfSqlType(binding.sql_type);
  // How the SQL type is written: the C type of the binding does not matter.
  const qx::driver::LiteralQuoting quoting =
      qx::driver::ParameterRuleFor(binding.c_type, binding.sql_type).literal;
  if (quoting == qx::driver::LiteralQuoting::kNone) return false;
  quote = quoting == qx::driver::LiteralQuoting::kQuoted;
  return true;
}

bool IsNullValue(const ParameterBinding& binding) {
  return binding.value == nullptr ||
         (binding.length_indicator != nullptr && *binding.length_indicator == SQL_NULL_DATA);
}

// The host's text ends at a NUL: a character or binary value holding one
// cannot be written into it whole.
bool HoldsNul(const HostParameterValue& value) {
  return value.form == DrdaParameterForm::kText && value.text.find('\0') != std::string::npos;
}

constexpr const char* kNulDetail =
    " - a parameter's value holds a NUL character, which a value written into the statement's "
    "text cannot carry";

}  // namespace

bool ParameterIsNull(TranslationTarget& target, std::uint16_t index) {
  ParameterBinding binding;
  bool quote = false;
  // A value still to come at execution decides nothing yet: the statement is
  // written again once it has come.
  return BindingOf(target, index, binding, quote) && !binding.awaited && IsNullValue(binding);
}

bool ParameterHoldsNul(TranslationTarget& target, std::uint16_t index) {
  ParameterBinding binding;
  bool quote = false;
  if (!BindingOf(target, index, binding, quote) || binding.awaited || IsNullValue(binding))
    return false;
  HostParameterValue value;
  const ParameterStatus status = qx::driver::ConvertParameter(binding, value);
  return (status == ParameterStatus::kConverted || status == ParameterStatus::kTruncated) &&
         HoldsNul(value);
}

void FormatCurrentParameter(TranslationTarget& target, const CActionStream& stream,
                            std::string& out) {
  out.clear();
  ParameterBinding binding;
  bool quote = false;
  if (!BindingOf(target, stream.current_parameter(), binding, quote)) return;
  if (IsNullValue(binding)) {
    out = kNullLiteral;
    return;
  }
  HostParameterValue value;
  const ParameterStatus status = qx::driver::ConvertParameter(binding, value);
  if (status != ParameterStatus::kConverted && status != ParameterStatus::kTruncated)
    target.Fail(MessageOf(status));
  // Cut at the NUL, the value would select other rows with success.
  if (HoldsNul(value)) target.FailWithDetail(msg::kNotCapable, kNulDetail);
  out = LiteralOf(value, quote, binding.c_type, target.DateTimeFormats());
  if (status == ParameterStatus::kTruncated) target.Warn(MessageOf(status));
}

}  // namespace qx::translate
