// A bound parameter's value brought to its SQL type by the ODBC 2.x rules of
// converting C data to SQL data: text is read strictly (a number only when the
// whole text is one, a date only when it is a whole valid date), what is cut
// off is reported as a truncation, and what does not fit is refused. Both
// query paths send the value this gives.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "driver/convert/getdata_conversion.h"
#include "driver/convert/parameter_rules.h"
#include "shared/c_types.h"
#include "shared/date_time.h"
#include "shared/number_text.h"
#include "shared/numbers.h"

namespace qx::driver {

namespace {

using qx::shared::DecimalNumber;
using qx::shared::NumberStatus;
using Status = ParameterStatus;
using Form = DrdaParameterForm;

// The widest packed decimal a parameter entry can describe.
constexpr SQLULEN kMostDecimalDigits = 255;
constexpr std::uint32_t kNanosPerMicro = 1000;
// The ODBC text forms of dates and times written into character data.
constexpr std::size_t kDateChars = 10;
constexpr std::size_t kTimeChars = 8;
constexpr std::size_t kTimestampWithoutFraction = 19;

// kUnterminated: an array element of SQL_NTS text without its NUL.
enum class SourceKind {
  kText,
  kBytes,
  kInteger,
  kReal,
  kDate,
  kTime,
  kTimestamp,
  kUnterminated,
  kNone
};

// The whole bound value, read once by its C type.
struct Source {
  SourceKind kind = SourceKind::kNone;
  std::string text;  // kText, kBytes: every byte of the given length
  std::int64_t integer = 0;
  double real = 0;
  bool single = false;  // kReal read from a float
  TIMESTAMP_STRUCT stamp{};
};

using qx::shared::LoadCValue;

// The length of a character or binary value: the length/indicator, or up to
// its NUL when that is absent or SQL_NTS. The buffer length does not bound a
// single value (ODBC reads it only to step through arrays); an element of a
// parameter array must end within its element, and one that does not has no
// length (its value would be cut there).
std::optional<std::size_t> ValueLength(const ParameterValue& v) {
  const auto* chars = static_cast<const char*>(v.value);
  if (v.length_indicator != nullptr && *v.length_indicator >= 0)
    return static_cast<std::size_t>(*v.length_indicator);
  if (!v.element_bounded) return std::strlen(chars);
  const auto room = static_cast<std::size_t>(std::max<SQLLEN>(v.buffer_length, 0));
  const std::size_t length = strnlen(chars, room);
  if (length == room) return std::nullopt;
  return length;
}

Source ReadSource(const ParameterValue& v, SQLSMALLINT c_type) {
  Source s;
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
      const std::optional<std::size_t> length = ValueLength(v);
      if (!length) {
        s.kind = SourceKind::kUnterminated;
        break;
      }
      const auto* chars = static_cast<const char*>(v.value);
      s.kind = c_type == SQL_C_CHAR ? SourceKind::kText : SourceKind::kBytes;
      // A NUL inside a given length is part of the value: cut there, the
      // value would run as another one (find other rows) with success. A
      // number or a date holding one is no number or date; text holding one
      // goes whole where the query path carries it, or is refused.
      s.text.assign(chars, *length);
      break;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::int32_t>(v.value);
      break;
    case SQL_C_ULONG:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::uint32_t>(v.value);
      break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::int16_t>(v.value);
      break;
    case SQL_C_USHORT:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::uint16_t>(v.value);
      break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::int8_t>(v.value);
      break;
    case SQL_C_UTINYINT:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::uint8_t>(v.value);
      break;
    case SQL_C_BIT:
      s.kind = SourceKind::kInteger;
      s.integer = LoadCValue<std::uint8_t>(v.value);
      break;
    case SQL_C_FLOAT:
      s.kind = SourceKind::kReal;
      s.single = true;
      // A float converts to a double exactly.
      s.real = static_cast<double>(LoadCValue<float>(v.value));
      break;
    case SQL_C_DOUBLE:
      s.kind = SourceKind::kReal;
      s.real = LoadCValue<double>(v.value);
      break;
    case SQL_C_DATE: {
      s.kind = SourceKind::kDate;
      const auto d = LoadCValue<DATE_STRUCT>(v.value);
      s.stamp = TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0};
      break;
    }
    case SQL_C_TIME: {
      s.kind = SourceKind::kTime;
      const auto t = LoadCValue<TIME_STRUCT>(v.value);
      s.stamp = TIMESTAMP_STRUCT{0, 0, 0, t.hour, t.minute, t.second, 0};
      break;
    }
    case SQL_C_TIMESTAMP:
      s.kind = SourceKind::kTimestamp;
      s.stamp = LoadCValue<TIMESTAMP_STRUCT>(v.value);
      break;
    default:
      break;
  }
  return s;
}

Status FromNumberStatus(NumberStatus status) {
  switch (status) {
    case NumberStatus::kExact:
      return Status::kConverted;
    case NumberStatus::kFractionDropped:
      return Status::kTruncated;
    case NumberStatus::kNotANumber:
      return Status::kNotANumber;
    case NumberStatus::kOutOfRange:
      break;
  }
  return Status::kOutOfRange;
}

// The source as a decimal number: a text read strictly, an integer exactly,
// a floating value by its shortest digits (the exact value of a whole one).
Status SourceNumber(const Source& s, DecimalNumber& out) {
  switch (s.kind) {
    case SourceKind::kText:
      return qx::shared::ReadDecimalText(s.text, out) ? Status::kConverted : Status::kNotANumber;
    case SourceKind::kInteger: {
      out = DecimalNumber{};
      out.negative = s.integer < 0;
      std::uint64_t magnitude = s.integer < 0 ? 0 - static_cast<std::uint64_t>(s.integer)
                                              : static_cast<std::uint64_t>(s.integer);
      if (magnitude == 0) return Status::kConverted;
      while (magnitude % 10 == 0) {
        magnitude /= 10;
        ++out.exponent;
      }
      out.digits = std::to_string(magnitude);
      return Status::kConverted;
    }
    case SourceKind::kReal:
      return qx::shared::DoubleToDecimal(s.real, out) ? Status::kConverted : Status::kOutOfRange;
    default:
      return Status::kNoRule;
  }
}

struct IntegerRange {
  std::int64_t min;
  std::int64_t max;
};

IntegerRange RangeOf(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT:
      return {0, 1};
    case SQL_TINYINT:
      return {INT8_MIN, INT8_MAX};
    case SQL_SMALLINT:
      return {INT16_MIN, INT16_MAX};
    case SQL_INTEGER:
      return {INT32_MIN, INT32_MAX};
    default:
      return {INT64_MIN, INT64_MAX};
  }
}

Status ToInteger(const Source& s, SQLSMALLINT sql_type, HostParameterValue& out) {
  DecimalNumber number;
  const Status read = SourceNumber(s, number);
  if (read != Status::kConverted) return read;
  // A bit is 0 or 1: a fraction of either is cut, anything below 0 is out of
  // range (not cut toward zero).
  if (sql_type == SQL_BIT && number.negative && !number.IsZero()) return Status::kOutOfRange;
  const IntegerRange range = RangeOf(sql_type);
  return FromNumberStatus(qx::shared::DecimalToInteger(number, range.min, range.max, out.integer));
}

Status ToDouble(const Source& s, bool single, HostParameterValue& out) {
  double value = 0;
  switch (s.kind) {
    case SourceKind::kText: {
      DecimalNumber number;
      if (!qx::shared::ReadDecimalText(s.text, number)) return Status::kNotANumber;
      if (qx::shared::DecimalToDouble(number, value) != NumberStatus::kExact)
        return Status::kOutOfRange;
      break;
    }
    case SourceKind::kInteger:
      value = static_cast<double>(s.integer);
      break;
    case SourceKind::kReal:
      if (!std::isfinite(s.real)) return Status::kOutOfRange;
      value = s.real;
      break;
    default:
      return Status::kNoRule;
  }
  if (single) {
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) return Status::kOutOfRange;
    value = narrowed;
  }
  out.real = value;
  return Status::kConverted;
}

Status ToPacked(const Source& s, const ParameterValue& v, HostParameterValue& out) {
  if (v.precision > kMostDecimalDigits) return Status::kOutOfRange;
  out.precision = static_cast<std::uint16_t>(v.precision);
  out.scale = static_cast<std::uint16_t>(v.scale);
  DecimalNumber number;
  const Status read = SourceNumber(s, number);
  if (read != Status::kConverted) return read;
  return FromNumberStatus(
      qx::shared::DecimalToFixedText(number, out.precision, out.scale, out.text));
}

Status ToBigint(const Source& s, HostParameterValue& out) {
  DecimalNumber number;
  const Status read = SourceNumber(s, number);
  if (read != Status::kConverted) return read;
  return FromNumberStatus(qx::shared::DecimalToInteger(number, INT64_MIN, INT64_MAX, out.integer));
}

std::string Format(const char* format, auto... values) {
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The ODBC text of a timestamp: "yyyy-mm-dd hh:mm:ss" and the fraction's
// digits without trailing zeros.
std::string TimestampText(const TIMESTAMP_STRUCT& t) {
  std::string text =
      Format("%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  if (t.fraction != 0) {
    std::string digits = Format("%09u", static_cast<unsigned>(t.fraction));
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  return text;
}

// The shortest plain text of a floating value (of a float's own digits when
// it came from one).
bool RealText(const Source& s, std::string& out) {
  if (!std::isfinite(s.real)) return false;
  if (s.single) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(s.real),
                                 std::chars_format::fixed);
    out.assign(buffer, r.ptr);
    return true;
  }
  return qx::shared::DoubleToDecimalText(s.real, -1, out);
}

// Character data: the value's text, then the column's precision (0: none).
Status ToText(const Source& s, const ParameterValue& v, bool binary_type, HostParameterValue& out) {
  const SQLULEN precision = v.precision;
  const auto fits = [precision](std::size_t n) { return precision == 0 || n <= precision; };
  switch (s.kind) {
    case SourceKind::kText:
    case SourceKind::kBytes:
      out.text = s.text;
      if (fits(out.text.size())) return Status::kConverted;
      out.text.resize(precision);
      return Status::kTruncated;
    default:
      break;
  }
  if (binary_type) return Status::kNoRule;
  switch (s.kind) {
    case SourceKind::kInteger:
      out.text = std::to_string(s.integer);
      return fits(out.text.size()) ? Status::kConverted : Status::kOutOfRange;
    case SourceKind::kReal: {
      if (!RealText(s, out.text)) return Status::kOutOfRange;
      if (fits(out.text.size())) return Status::kConverted;
      // Fraction digits may be cut; the whole digits must stay.
      const std::size_t whole = out.text.find('.');
      if (whole == std::string::npos || !fits(whole)) return Status::kOutOfRange;
      out.text.resize(precision);
      if (out.text.back() == '.') out.text.pop_back();
      return Status::kTruncated;
    }
    case SourceKind::kDate:
      if (!qx::shared::IsValidDate(DATE_STRUCT{s.stamp.year, s.stamp.month, s.stamp.day}))
        return Status::kBadDateTime;
      out.text = TimestampText(s.stamp).substr(0, kDateChars);
      return fits(kDateChars) ? Status::kConverted : Status::kOutOfRange;
    case SourceKind::kTime:
      if (!qx::shared::IsValidTime(TIME_STRUCT{s.stamp.hour, s.stamp.minute, s.stamp.second}))
        return Status::kBadDateTime;
      out.text = Format("%02u:%02u:%02u", s.stamp.hour, s.stamp.minute, s.stamp.second);
      return fits(kTimeChars) ? Status::kConverted : Status::kOutOfRange;
    case SourceKind::kTimestamp:
      if (!qx::shared::IsValidTimestamp(s.stamp)) return Status::kBadDateTime;
      out.text = TimestampText(s.stamp);
      if (fits(out.text.size())) return Status::kConverted;
      if (!fits(kTimestampWithoutFraction)) return Status::kOutOfRange;
      out.text.resize(precision);
      if (out.text.back() == '.') out.text.pop_back();
      return Status::kTruncated;
    default:
      return Status::kNoRule;
  }
}

bool HasTime(const TIMESTAMP_STRUCT& t) {
  return t.hour != 0 || t.minute != 0 || t.second != 0 || t.fraction != 0;
}

DATE_STRUCT LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DATE_STRUCT{static_cast<SQLSMALLINT>(local.tm_year + 1900),
                     static_cast<SQLUSMALLINT>(local.tm_mon + 1),
                     static_cast<SQLUSMALLINT>(local.tm_mday)};
}

// A date, a time of day or a timestamp, as the form takes it.
Status ToDateTime(const Source& s, Form form, const DATE_STRUCT* today, HostParameterValue& out) {
  TIMESTAMP_STRUCT t{};
  qx::shared::DateTimeTextKind kind = qx::shared::DateTimeTextKind::kNone;
  switch (s.kind) {
    case SourceKind::kText:
      kind = qx::shared::ReadDateTimeText(s.text, t);
      if (kind == qx::shared::DateTimeTextKind::kNone) return Status::kBadDateTime;
      break;
    case SourceKind::kDate:
      t = s.stamp;
      kind = qx::shared::DateTimeTextKind::kDate;
      if (!qx::shared::IsValidDate(DATE_STRUCT{t.year, t.month, t.day}))
        return Status::kBadDateTime;
      break;
    case SourceKind::kTime:
      t = s.stamp;
      kind = qx::shared::DateTimeTextKind::kTime;
      if (!qx::shared::IsValidTime(TIME_STRUCT{t.hour, t.minute, t.second}))
        return Status::kBadDateTime;
      break;
    case SourceKind::kTimestamp:
      t = s.stamp;
      kind = qx::shared::DateTimeTextKind::kTimestamp;
      if (!qx::shared::IsValidTimestamp(t)) return Status::kBadDateTime;
      break;
    default:
      return Status::kNoRule;
  }
  using Kind = qx::shared::DateTimeTextKind;
  Status status = Status::kConverted;
  switch (form) {
    case Form::kDateText:
      if (kind == Kind::kTime) return Status::kBadDateTime;
      // The time of a timestamp is cut off.
      if (HasTime(t)) status = Status::kTruncated;
      t.hour = t.minute = t.second = 0;
      t.fraction = 0;
      break;
    case Form::kTimeText:
      if (kind == Kind::kDate) return Status::kBadDateTime;
      // A time is the time of day: a timestamp's date is not part of it; its
      // fraction is cut off.
      if (t.fraction != 0) status = Status::kTruncated;
      t.year = 0;
      t.month = t.day = 0;
      t.fraction = 0;
      break;
    default: {
      if (kind == Kind::kTime) {
        // A time of day stands on the current date.
        const DATE_STRUCT date = today != nullptr ? *today : LocalDate();
        t.year = date.year;
        t.month = date.month;
        t.day = date.day;
      }
      // The host keeps microseconds.
      if (t.fraction % kNanosPerMicro != 0) status = Status::kTruncated;
      t.fraction -= t.fraction % kNanosPerMicro;
      break;
    }
  }
  out.stamp = t;
  return status;
}

}  // namespace

DiagnosticPair ParameterDiagnostic(ParameterStatus status) {
  switch (status) {
    case Status::kTruncated:
      return diag::kConversionTruncated;
    case Status::kNotANumber:
      return diag::kInvalidCharacter;
    case Status::kOutOfRange:
      return diag::kNumericRange;
    case Status::kBadDateTime:
      return diag::kDateTimeOverflow;
    case Status::kRightTruncated:
      return diag::kStringTruncation;
    case Status::kConverted:
    case Status::kNoRule:
      break;
  }
  return diag::kRestrictedType;
}

ParameterStatus ConvertParameter(const ParameterValue& value, HostParameterValue& out,
                                 const DATE_STRUCT* today) {
  out = HostParameterValue{};
  const SQLSMALLINT c_type = value.c_type == SQL_C_DEFAULT
                                 ? qx::shared::DefaultCTypeOfSqlType(value.sql_type)
                                 : value.c_type;
  const ParameterRule rule = ParameterRuleFor(c_type, value.sql_type);
  out.form = rule.drda;
  if (rule.drda == Form::kNone || value.value == nullptr) return Status::kNoRule;
  const Source source = ReadSource(value, c_type);
  if (source.kind == SourceKind::kUnterminated) return Status::kRightTruncated;
  switch (rule.drda) {
    case Form::kSmallint:
    case Form::kInteger:
      return ToInteger(source, value.sql_type, out);
    case Form::kReal:
      return ToDouble(source, true, out);
    case Form::kDouble:
      return ToDouble(source, false, out);
    case Form::kPacked:
      return ToPacked(source, value, out);
    case Form::kBigint:
      return ToBigint(source, out);
    case Form::kDateText:
    case Form::kTimeText:
    case Form::kTimestampText:
      return ToDateTime(source, rule.drda, today, out);
    case Form::kText: {
      const bool binary_type = value.sql_type == SQL_BINARY || value.sql_type == SQL_VARBINARY ||
                               value.sql_type == SQL_LONGVARBINARY;
      return ToText(source, value, binary_type, out);
    }
    case Form::kNone:
      break;
  }
  return Status::kNoRule;
}

}  // namespace qx::driver
