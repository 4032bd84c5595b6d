// One column of the current row as the application's C type: each query
// path reads its host form into a HostValue, and one set of ODBC 2.x rules
// writes that value as the C type asked for. Also the once-per-record fixes
// of transfer values and the copy routines of text answers.
#include "driver/convert/getdata_conversion.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "driver/common/odbc_exception.h"
#include "driver/convert/text_out.h"
#include "platform/big_endian.h"
#include "shared/c_types.h"
#include "shared/date_time.h"
#include "shared/number_text.h"
#include "shared/numbers.h"
#include "shared/packed_zoned.h"

namespace qx::driver {

namespace {

using qx::shared::DateTimeFields;
using qx::shared::DecimalStatus;
using qx::shared::DecimalWhole;

constexpr SQLSMALLINT kMaxShortLength = 32767;
// Whole parts are counted up to here; beyond it no C integer type holds them.
constexpr std::uint64_t kWholeLimit = 100000000000000000ULL;  // 10^17

// ---- C type families --------------------------------------------------------

// An integer C type: its range and size. SQL_C_BIT takes 0 and 1 only, and a
// value between 0 and 2 with a fraction is cut rather than refused.
struct IntegerCType {
  long long min;
  long long max;
  std::size_t size;
  bool bit = false;
};

std::optional<IntegerCType> IntegerTarget(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  if (facts == nullptr || !facts->odbc2 || facts->family != qx::shared::CTypeFamily::kInteger)
    return std::nullopt;
  return IntegerCType{facts->min, static_cast<long long>(facts->max), facts->size,
                      c_type == SQL_C_BIT};
}

void WriteIndicator(SQLLEN* indicator, SQLLEN value) {
  if (indicator != nullptr) *indicator = value;
}

template <typename T>
void WriteFixed(const T& value, const GetDataTarget& target) {
  if (target.buffer != nullptr) std::memcpy(target.buffer, &value, sizeof value);
  WriteIndicator(target.indicator, static_cast<SQLLEN>(sizeof value));
}

[[noreturn]] void Refuse(ConversionContext& context, DiagnosticPair pair) {
  RaiseConversion(context, pair, SQL_ERROR);
}

// A negative buffer length, which no driver manager passes on: "S1090". It is
// met where a length is read (the fixed-size C types do not read one).
[[noreturn]] void RefuseLength(ConversionContext& context) {
  RaiseConversion(context, diag::kInvalidLength, SQL_ERROR);
}

// The warning of a value written with digits or fields dropped.
[[noreturn]] void Truncated(ConversionContext& context) {
  RaiseConversion(context, diag::kConversionTruncated, SQL_SUCCESS_WITH_INFO);
}

// Reports a reader's failure.
void CheckRead(ConversionContext& context, ReadStatus status) {
  switch (status) {
    case ReadStatus::kRead:
      return;
    case ReadStatus::kNotNumeric:
      Refuse(context, diag::kRestrictedType);
    case ReadStatus::kOutOfRange:
      Refuse(context, diag::kNumericRange);
    case ReadStatus::kInvalidCharacter:
      Refuse(context, diag::kInvalidCharacter);
  }
}

ReadStatus FromDecimal(DecimalStatus status) {
  switch (status) {
    case DecimalStatus::kOk:
      return ReadStatus::kRead;
    case DecimalStatus::kOutOfRange:
      return ReadStatus::kOutOfRange;
    case DecimalStatus::kInvalidCharacter:
      return ReadStatus::kInvalidCharacter;
    case DecimalStatus::kUnsupportedType:
      break;
  }
  return ReadStatus::kNotNumeric;
}

// Characters of one value: on the stack when they are few (nearly always).
class TextBuffer {
 public:
  char* Get(std::size_t size) {
    if (size <= sizeof small_) return small_;
    large_.resize(size);
    return large_.data();
  }

 private:
  char small_[128];
  std::string large_;
};

// ---- Text out ------------------------------------------------------------------

// The text as the application receives it: trailing blanks dropped (never
// the first character). A NUL is one of its bytes wherever it stands: a
// value led by one is no empty value.
std::string_view FinalText(std::string_view text) {
  if (text.empty()) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(0, last == std::string_view::npos ? 1 : last + 1);
}

// Copies as much as fits with a terminator; the characters copied. A
// negative size writes nothing; a size of 0 or a null buffer writes no byte.
std::size_t CopyRaw(std::string_view text, void* buffer, SQLLEN size) {
  if (size <= 0 || buffer == nullptr) return 0;
  CopyTextOut(text, buffer, size);
  return std::min(text.size(), static_cast<std::size_t>(size) - 1);
}

// Character data as SQL_C_CHAR (`terminated`) or as SQL_C_BINARY (the bytes
// alone), continuing a value read in pieces when `pieces` is given.
void DeliverText(ConversionContext& context, std::string_view whole, const GetDataTarget& target,
                 SQLUSMALLINT column, GetDataPieces* pieces, bool terminated) {
  const std::string_view text = FinalText(whole);
  std::size_t start = 0;
  if (pieces != nullptr && pieces->column == column) {
    // Everything was handed out already.
    if (pieces->offset >= text.size()) throw CODBCException(SQL_NO_DATA_FOUND);
    start = pieces->offset;
  }
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  const std::string_view rest = text.substr(start);
  std::size_t copied = 0;
  if (terminated) {
    copied = CopyRaw(rest, target.buffer, target.buffer_length);
  } else if (target.buffer != nullptr) {
    copied = std::min(rest.size(), static_cast<std::size_t>(target.buffer_length));
    if (copied > 0) std::memcpy(target.buffer, rest.data(), copied);
  }
  WriteIndicator(target.indicator, static_cast<SQLLEN>(rest.size()));
  if (pieces != nullptr) {
    pieces->column = column;
    pieces->offset = start + copied;
  }
  if (copied < rest.size()) Truncated(context);
}

// Copies a text that fits, with a terminator when asked.
void WriteWhole(std::string_view text, const GetDataTarget& target, bool terminated) {
  if (target.buffer != nullptr) {
    auto* out = static_cast<char*>(target.buffer);
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    if (terminated) out[text.size()] = '\0';
  }
  WriteIndicator(target.indicator, static_cast<SQLLEN>(text.size()));
}

// A value that is handed out whole or not at all (a date's or a time's
// text, a decimal's bytes): "22003" when it does not fit.
void DeliverWhole(ConversionContext& context, std::string_view text, const GetDataTarget& target,
                  bool terminated) {
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  const auto size = static_cast<std::size_t>(target.buffer_length);
  if (terminated ? text.size() >= size : text.size() > size) Refuse(context, diag::kNumericRange);
  WriteWhole(text, target, terminated);
}

// Keeps the first `keep` characters (a point left last is dropped too), with
// the whole text's length and "01004".
[[noreturn]] void DeliverCut(ConversionContext& context, std::string_view text, std::size_t keep,
                             const GetDataTarget& target) {
  if (keep > 0 && text[keep - 1] == '.') --keep;
  WriteWhole(text.substr(0, keep), target, true);
  WriteIndicator(target.indicator, static_cast<SQLLEN>(text.size()));
  Truncated(context);
}

// A number's text as SQL_C_CHAR: whole when it fits; when only fraction
// digits do not, cut behind the last that fits ("01004"); when its whole
// part does not fit, "22003" and nothing written.
void DeliverNumberText(ConversionContext& context, std::string_view text,
                       const GetDataTarget& target) {
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  const auto size = static_cast<std::size_t>(target.buffer_length);
  if (text.size() < size) {
    WriteWhole(text, target, true);
    return;
  }
  const std::size_t point = text.find('.');
  const std::size_t whole = point == std::string_view::npos ? text.size() : point;
  if (whole >= size) Refuse(context, diag::kNumericRange);
  DeliverCut(context, text, size - 1, target);
}

// Whether a text holds a digit other than 0: a cut value that keeps none
// would read as zero.
bool HasSignificantDigit(std::string_view text) {
  return text.find_first_of("123456789") != std::string_view::npos;
}

// A floating value's shortest text. One that does not fit is cut in its own
// terms, never into a text that reads as zero or as a number of another
// size: a plain text keeps its whole digits and loses fraction digits while
// a significant digit stays; otherwise the value is written with an exponent
// that is kept whole, and mantissa digits are cut ("01004" either way). When
// not even the first mantissa digit and the exponent fit: "22003".
template <typename Real>
void DeliverFloatText(ConversionContext& context, Real value, const GetDataTarget& target) {
  char text[qx::shared::kShortestTextSize];
  const std::size_t length = qx::shared::ShortestText(value, text);
  // An infinite or not-a-number value has no text (the host keeps none).
  if (length == 0) Refuse(context, diag::kNumericRange);
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  const auto size = static_cast<std::size_t>(target.buffer_length);
  const std::string_view shortest(text, length);
  if (length < size) {
    WriteWhole(shortest, target, true);
    return;
  }
  // The characters before the terminator.
  const std::size_t room = size > 0 ? size - 1 : 0;
  if (shortest.find('E') == std::string_view::npos) {
    const std::size_t whole = std::min(shortest.find('.'), length);
    std::size_t keep = room;
    if (keep > 0 && shortest[keep - 1] == '.') --keep;
    if (whole <= room && HasSignificantDigit(shortest.substr(0, keep)))
      DeliverCut(context, shortest, room, target);
  }
  // The same shortest digits with an exponent: d.dddE+XX.
  char scientific[qx::shared::kShortestTextSize];
  const auto written = std::to_chars(scientific, scientific + sizeof scientific, value,
                                     std::chars_format::scientific);
  if (written.ec != std::errc()) Refuse(context, diag::kNumericRange);
  const std::string_view form(scientific, static_cast<std::size_t>(written.ptr - scientific));
  const std::size_t e = form.find('e');
  if (e == std::string_view::npos) Refuse(context, diag::kNumericRange);
  const std::size_t exponent = form.size() - e;
  const std::size_t first_digit = form.front() == '-' ? 2 : 1;
  if (room < first_digit + exponent) Refuse(context, diag::kNumericRange);
  std::size_t keep = std::min(room - exponent, e);
  if (form[keep - 1] == '.') --keep;
  char cut[qx::shared::kShortestTextSize];
  std::memcpy(cut, form.data(), keep);
  cut[keep] = 'E';
  std::memcpy(cut + keep + 1, form.data() + e + 1, exponent - 1);
  WriteWhole({cut, keep + exponent}, target, true);
  WriteIndicator(target.indicator, static_cast<SQLLEN>(length));
  Truncated(context);
}

// A timestamp's text as SQL_C_CHAR: whole; or, when the buffer holds the
// date and the time to the second, the fraction cut ("01004"); else "22003".
void DeliverTimestampText(ConversionContext& context, std::string_view text,
                          const GetDataTarget& target) {
  constexpr std::size_t kToTheSecond = 19;  // YYYY-MM-DD HH:MM:SS
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  const auto size = static_cast<std::size_t>(target.buffer_length);
  if (text.size() < size) {
    WriteWhole(text, target, true);
    return;
  }
  if (size == 0 || size - 1 < kToTheSecond) Refuse(context, diag::kNumericRange);
  DeliverCut(context, text, size - 1, target);
}

// ---- Numbers ---------------------------------------------------------------------

// The nibble digits of a packed or zoned value.
struct DecimalDigits {
  const std::uint8_t* bytes;
  std::size_t length;
  bool packed;

  std::size_t count() const { return packed && length > 0 ? 2 * length - 1 : length; }
  int digit(std::size_t i) const {
    if (!packed) return bytes[i] & 0x0F;
    return (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
  }
  bool negative() const {  // length > 0
    const std::uint8_t last = bytes[length - 1];
    if (packed) return (last & 0x0F) == 0xB || (last & 0x0F) == 0xD;
    const int zone = last >> 4;
    return zone == 0x7 || zone == 0xB || zone == 0xD;
  }
  // Every digit a digit, and every zoned one but the last in zone 0xF: the
  // host writes no other, and a digit of another zone (a byte turned on the
  // line, F0 into 07, say) would read as a different number.
  bool valid() const {
    for (std::size_t i = 0; i < count(); ++i) {
      if (digit(i) > 9) return false;
    }
    if (!packed) {
      for (std::size_t i = 0; i + 1 < length; ++i) {
        if ((bytes[i] >> 4) != 0xF) return false;
      }
    }
    return true;
  }
};

// The decimal text of a packed or zoned value, into `buffer`.
ReadStatus DecimalText(const DecimalDigits& d, int scale, TextBuffer& buffer,
                       std::string_view& out) {
  out = {};
  if (d.length == 0) return ReadStatus::kRead;
  if (!d.valid()) return ReadStatus::kInvalidCharacter;
  const std::size_t digits = d.count();
  const std::size_t fraction = scale > 0 ? static_cast<std::size_t>(scale) : 0;
  const std::size_t integer = digits > fraction ? digits - fraction : 0;
  // Fraction places that the field's digits do not reach are zeros.
  const std::size_t padding = fraction > digits ? fraction - digits : 0;
  std::size_t first = 0;
  while (first < integer && d.digit(first) == 0) ++first;
  std::size_t end = digits;
  while (end > integer && d.digit(end - 1) == 0) --end;
  char* text = buffer.Get(integer + fraction + 4);
  std::size_t n = 0;
  if (first == integer && end == integer) {
    text[n++] = '0';
  } else {
    if (d.negative()) text[n++] = '-';
    if (first == integer) text[n++] = '0';
    for (std::size_t i = first; i < integer; ++i) text[n++] = static_cast<char>('0' + d.digit(i));
    if (end > integer) {
      text[n++] = '.';
      for (std::size_t i = 0; i < padding; ++i) text[n++] = '0';
      for (std::size_t i = integer; i < end; ++i) text[n++] = static_cast<char>('0' + d.digit(i));
    }
  }
  out = {text, n};
  return ReadStatus::kRead;
}

DecimalDigits DigitsOf(const HostValue& v) { return {v.bytes, v.length, v.packed}; }

// The exact text of an integer with `scale` implied decimals (trailing
// fraction zeros dropped, as a decimal's).
std::string_view ScaledIntegerText(std::int64_t integer, int scale, TextBuffer& buffer) {
  if (scale <= 0) {
    char* text = buffer.Get(24);
    return {text, static_cast<std::size_t>(std::to_chars(text, text + 24, integer).ptr - text)};
  }
  const std::uint64_t magnitude =
      integer < 0 ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
  char digits[24];
  const auto count = static_cast<std::size_t>(
      std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  // The digits right-aligned in `width` places, the last `fraction` behind
  // the point, zeros in front.
  const auto fraction = static_cast<std::size_t>(scale);
  const std::size_t width = std::max(count, fraction + 1);
  const std::size_t lead = width - count;
  const auto digit = [&](std::size_t i) { return i < lead ? '0' : digits[i - lead]; };
  const std::size_t whole = width - fraction;
  std::size_t end = width;
  while (end > whole && digit(end - 1) == '0') --end;
  char* text = buffer.Get(width + 3);
  std::size_t n = 0;
  if (magnitude != 0 && integer < 0) text[n++] = '-';
  for (std::size_t i = 0; i < whole; ++i) text[n++] = digit(i);
  if (end > whole) {
    text[n++] = '.';
    for (std::size_t i = whole; i < end; ++i) text[n++] = digit(i);
  }
  return {text, n};
}

// The text of an integer or decimal value.
ReadStatus ExactNumberText(const HostValue& v, TextBuffer& buffer, std::string_view& out) {
  if (v.kind == HostValueKind::kInteger) {
    out = ScaledIntegerText(v.integer, v.scale, buffer);
    return ReadStatus::kRead;
  }
  return DecimalText(DigitsOf(v), v.scale, buffer, out);
}

// ---- Character data as a number ------------------------------------------------

using qx::shared::NumericLiteral;
using qx::shared::ReadNumericLiteral;

// The whole part of a literal toward zero, and whether a fraction was cut.
ReadStatus LiteralWhole(const NumericLiteral& literal, DecimalWhole& whole) {
  whole = DecimalWhole{};
  whole.negative = literal.negative;
  const std::size_t count = literal.integer.size() + literal.fraction.size();
  const auto digit = [&](std::size_t i) {
    return i < literal.integer.size() ? literal.integer[i]
                                      : literal.fraction[i - literal.integer.size()];
  };
  // Digits before position `point` are whole; the exponent moves the point.
  const long point = static_cast<long>(literal.integer.size()) + literal.exponent;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = digit(i) - '0';
    if (static_cast<long>(i) < point) {
      if (whole.magnitude >= kWholeLimit) return ReadStatus::kOutOfRange;
      whole.magnitude = whole.magnitude * 10 + static_cast<std::uint64_t>(d);
    } else if (d != 0) {
      whole.fraction = true;
    }
  }
  // Zeros that the exponent puts behind the digits.
  for (long i = static_cast<long>(count); i < point && whole.magnitude != 0; ++i) {
    if (whole.magnitude >= kWholeLimit) return ReadStatus::kOutOfRange;
    whole.magnitude *= 10;
  }
  return ReadStatus::kRead;
}

template <typename Real>
ReadStatus LiteralReal(const NumericLiteral& literal, Real& out) {
  const char* end = literal.number.data() + literal.number.size();
  const auto r = std::from_chars(literal.number.data(), end, out);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to tell from zero is zero; too large is out of range.
    DecimalWhole whole;
    if (LiteralWhole(literal, whole) == ReadStatus::kRead && whole.magnitude == 0) {
      out = literal.negative ? -Real(0) : Real(0);
      return ReadStatus::kRead;
    }
    return ReadStatus::kOutOfRange;
  }
  if (r.ec != std::errc() || r.ptr != end) return ReadStatus::kInvalidCharacter;
  return ReadStatus::kRead;
}

// ---- Values as numbers ------------------------------------------------------------

ReadStatus RealWhole(double value, DecimalWhole& whole) {
  if (!std::isfinite(value)) return ReadStatus::kOutOfRange;
  const double integer = std::trunc(value);
  if (std::fabs(integer) >= static_cast<double>(kWholeLimit)) return ReadStatus::kOutOfRange;
  whole.magnitude = static_cast<std::uint64_t>(std::fabs(integer));
  whole.negative = value < 0;
  whole.fraction = value != integer;
  return ReadStatus::kRead;
}

// The whole part of a value toward zero: what every integer C type reads.
ReadStatus WholeOf(const HostValue& v, DecimalWhole& whole) {
  whole = DecimalWhole{};
  switch (v.kind) {
    case HostValueKind::kInteger: {
      const std::uint64_t magnitude = v.integer < 0 ? 0 - static_cast<std::uint64_t>(v.integer)
                                                    : static_cast<std::uint64_t>(v.integer);
      whole.negative = v.integer < 0;
      if (v.scale <= 0) {
        whole.magnitude = magnitude;
      } else if (v.scale > 18) {
        whole.fraction = magnitude != 0;
      } else {
        std::uint64_t unit = 1;
        for (int i = 0; i < v.scale; ++i) unit *= 10;
        whole.magnitude = magnitude / unit;
        whole.fraction = magnitude % unit != 0;
      }
      return ReadStatus::kRead;
    }
    case HostValueKind::kDecimal: {
      if (!DigitsOf(v).valid()) return ReadStatus::kInvalidCharacter;
      const int count = static_cast<int>(v.length);
      return FromDecimal(v.packed ? qx::shared::PackedWhole(v.bytes, count, v.scale, &whole)
                                  : qx::shared::ZonedWhole(v.bytes, count, v.scale, &whole));
    }
    case HostValueKind::kReal:
    case HostValueKind::kDouble:
      return RealWhole(v.real, whole);
    case HostValueKind::kCharacter: {
      NumericLiteral literal;
      if (!ReadNumericLiteral(v.Text(), literal)) return ReadStatus::kInvalidCharacter;
      return LiteralWhole(literal, whole);
    }
    default:
      return ReadStatus::kNotNumeric;
  }
}

// An integer with implied decimals, correctly rounded to Real.
template <typename Real>
Real ScaledIntegerReal(std::int64_t integer, int scale) {
  if (scale <= 0) return static_cast<Real>(integer);
  char text[64];
  char* p = std::to_chars(text, text + 32, integer).ptr;
  *p++ = 'e';
  *p++ = '-';
  p = std::to_chars(p, text + sizeof text, scale).ptr;
  Real out = 0;
  if (std::from_chars(text, p, out).ec != std::errc()) return 0;  // below every Real: zero
  return out;
}

template <typename Real>
ReadStatus RealOf(const HostValue& v, Real& out) {
  DecimalStatus status = DecimalStatus::kOk;
  const int count = static_cast<int>(v.length);
  switch (v.kind) {
    case HostValueKind::kInteger:
      out = ScaledIntegerReal<Real>(v.integer, v.scale);
      return ReadStatus::kRead;
    case HostValueKind::kDecimal:
      if (!DigitsOf(v).valid()) return ReadStatus::kInvalidCharacter;
      if constexpr (std::is_same_v<Real, float>) {
        out = v.packed ? qx::shared::PackedToFloat(v.bytes, count, v.scale, &status)
                       : qx::shared::ZonedToFloat(v.bytes, count, v.scale, &status);
      } else {
        out = v.packed ? qx::shared::PackedToDouble(v.bytes, count, v.scale, &status)
                       : qx::shared::ZonedToDouble(v.bytes, count, v.scale, &status);
      }
      return FromDecimal(status);
    case HostValueKind::kReal:
    case HostValueKind::kDouble:
      if (std::is_same_v<Real, float> && std::isfinite(v.real) &&
          std::fabs(v.real) > std::numeric_limits<float>::max()) {
        return ReadStatus::kOutOfRange;
      }
      out = static_cast<Real>(v.real);
      return ReadStatus::kRead;
    case HostValueKind::kCharacter: {
      NumericLiteral literal;
      if (!ReadNumericLiteral(v.Text(), literal)) return ReadStatus::kInvalidCharacter;
      return LiteralReal(literal, out);
    }
    default:
      return ReadStatus::kNotNumeric;
  }
}

void WriteInteger(ConversionContext& context, const IntegerCType& type, const DecimalWhole& whole,
                  const GetDataTarget& target) {
  if (type.bit && whole.negative && (whole.magnitude != 0 || whole.fraction)) {
    Refuse(context, diag::kNumericRange);
  }
  // Within kWholeLimit, so the signed value is exact.
  const long long value = whole.negative ? -static_cast<long long>(whole.magnitude)
                                         : static_cast<long long>(whole.magnitude);
  if (value < type.min || value > type.max) Refuse(context, diag::kNumericRange);
  if (target.buffer != nullptr) {
    // In range, so the low bytes are the value in either signedness.
    if (type.size == 4) {
      const auto v = static_cast<std::uint32_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    } else if (type.size == 2) {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    } else {
      const auto v = static_cast<std::uint8_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    }
  }
  WriteIndicator(target.indicator, static_cast<SQLLEN>(type.size));
  if (whole.fraction) Truncated(context);
}

// ---- Dates and times ------------------------------------------------------------

bool IsDateTimeKind(HostValueKind kind) {
  return kind == HostValueKind::kDate || kind == HostValueKind::kTime ||
         kind == HostValueKind::kTimestamp || kind == HostValueKind::kCharacter;
}

// The fields of a date, time or timestamp value, or of character data that
// holds one; "22008" for anything else (a host value of its own kind only).
DateTimeFields DateTimeOf(ConversionContext& context, const HostValue& v) {
  // A host value's fields were read when it was checked.
  if (v.date_time != nullptr) return *v.date_time;
  DateTimeFields f;
  bool valid = qx::shared::ReadDateTimeText(v.Text(), f);
  if (valid && v.kind == HostValueKind::kDate) valid = f.has_date && !f.has_time;
  if (valid && v.kind == HostValueKind::kTime) valid = !f.has_date && f.has_time;
  if (valid && v.kind == HostValueKind::kTimestamp) valid = f.has_date && f.has_time;
  if (!valid) Refuse(context, diag::kDateTimeOverflow);
  return f;
}

// The host's 24.00.00 is midnight at the end of the day, the same instant as
// 00.00.00 of the next one: a timestamp moves to that next day.
void EndOfDayToNextDay(ConversionContext& context, DateTimeFields& f) {
  if (f.hour != 24) return;
  f.hour = 0;
  if (!qx::shared::NextDay(f.year, f.month, f.day)) Refuse(context, diag::kDateTimeOverflow);
}

void WriteDate(ConversionContext& context, const HostValue& v, const GetDataTarget& target) {
  if (!IsDateTimeKind(v.kind) || v.kind == HostValueKind::kTime) {
    Refuse(context, diag::kRestrictedType);
  }
  DateTimeFields f = DateTimeOf(context, v);
  if (!f.has_date) Refuse(context, diag::kDateTimeOverflow);
  EndOfDayToNextDay(context, f);
  const bool cut = f.has_time && (f.hour != 0 || f.minute != 0 || f.second != 0 ||
                                  f.fraction != 0 || f.fraction_cut);
  WriteFixed(DATE_STRUCT{f.year, f.month, f.day}, target);
  if (cut) Truncated(context);
}

void WriteTime(ConversionContext& context, const HostValue& v, const GetDataTarget& target) {
  if (!IsDateTimeKind(v.kind) || v.kind == HostValueKind::kDate) {
    Refuse(context, diag::kRestrictedType);
  }
  DateTimeFields f = DateTimeOf(context, v);
  if (!f.has_time) Refuse(context, diag::kDateTimeOverflow);
  // A time of day: 24.00.00 is 00:00:00.
  const SQLUSMALLINT hour = f.hour == 24 ? 0 : f.hour;
  WriteFixed(TIME_STRUCT{hour, f.minute, f.second}, target);
  if (f.fraction != 0 || f.fraction_cut) Truncated(context);
}

void WriteTimestamp(ConversionContext& context, const HostValue& v, const GetDataTarget& target) {
  if (!IsDateTimeKind(v.kind)) Refuse(context, diag::kRestrictedType);
  DateTimeFields f = DateTimeOf(context, v);
  if (!f.has_date) {
    // A time of day alone stands on the current date.
    const DATE_STRUCT today = context.Today();
    f.year = today.year;
    f.month = today.month;
    f.day = today.day;
  }
  EndOfDayToNextDay(context, f);
  WriteFixed(TIMESTAMP_STRUCT{f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction},
             target);
  if (f.fraction_cut) Truncated(context);
}

// HH.MM.SS reads HH:MM:SS; YYYY-MM-DD-HH.MM.SS.ffffff reads
// YYYY-MM-DD HH:MM:SS.ffffff.
std::string_view TimeText(std::string_view host, TextBuffer& buffer) {
  char* text = buffer.Get(host.size());
  std::memcpy(text, host.data(), host.size());
  if (host.size() > 2 && text[2] == '.') text[2] = ':';
  if (host.size() > 5 && text[5] == '.') text[5] = ':';
  return {text, host.size()};
}
std::string_view TimestampText(std::string_view host, TextBuffer& buffer) {
  char* text = buffer.Get(host.size());
  std::memcpy(text, host.data(), host.size());
  if (host.size() > 10 && text[10] == '-') text[10] = ' ';
  if (host.size() > 13 && text[13] == '.') text[13] = ':';
  if (host.size() > 16 && text[16] == '.') text[16] = ':';
  return {text, host.size()};
}

// ---- The rules by C type ------------------------------------------------------------

// A date as text: a host date read through its checks is the ten characters
// of its ISO form, copied as such when the buffer holds them and their
// terminator (every date of every row passes here); else as any whole text.
void DeliverDateText(ConversionContext& context, const HostValue& v, const GetDataTarget& target) {
  constexpr std::size_t kIsoDate = 10;
  constexpr std::size_t kHead = 8;
  if (v.date_time != nullptr && target.buffer_length > static_cast<SQLLEN>(kIsoDate) &&
      target.buffer != nullptr) [[likely]] {
    auto* out = static_cast<char*>(target.buffer);
    std::memcpy(out, v.bytes, kHead);
    std::memcpy(out + kHead, v.bytes + kHead, kIsoDate - kHead);
    out[kIsoDate] = '\0';
    WriteIndicator(target.indicator, static_cast<SQLLEN>(kIsoDate));
    return;
  }
  DeliverWhole(context, v.Text(), target, true);
}

void WriteCharacter(ConversionContext& context, const HostValue& v, const GetDataTarget& target,
                    SQLUSMALLINT column, GetDataPieces* pieces) {
  TextBuffer buffer;
  std::string_view text;
  switch (v.kind) {
    case HostValueKind::kCharacter:
    case HostValueKind::kBytes:
      DeliverText(context, v.Text(), target, column, pieces, true);
      return;
    case HostValueKind::kDate:
      DeliverDateText(context, v, target);
      return;
    case HostValueKind::kTime:
      DeliverWhole(context, TimeText(v.Text(), buffer), target, true);
      return;
    case HostValueKind::kTimestamp:
      DeliverTimestampText(context, TimestampText(v.Text(), buffer), target);
      return;
    case HostValueKind::kReal:
      DeliverFloatText(context, static_cast<float>(v.real), target);
      return;
    case HostValueKind::kDouble:
      DeliverFloatText(context, v.real, target);
      return;
    case HostValueKind::kInteger:
    case HostValueKind::kDecimal:
      CheckRead(context, ExactNumberText(v, buffer, text));
      DeliverNumberText(context, text, target);
      return;
    case HostValueKind::kNone:
      break;
  }
  Refuse(context, diag::kRestrictedType);
}

void WriteBinary(ConversionContext& context, const HostValue& v, const GetDataTarget& target,
                 SQLUSMALLINT column, GetDataPieces* pieces) {
  switch (v.kind) {
    case HostValueKind::kCharacter:
    case HostValueKind::kBytes:
      DeliverText(context, v.Text(), target, column, pieces, false);
      return;
    case HostValueKind::kDecimal: {
      // The default C type of a decimal is its text.
      TextBuffer buffer;
      std::string_view text;
      CheckRead(context, ExactNumberText(v, buffer, text));
      DeliverWhole(context, text, target, false);
      return;
    }
    case HostValueKind::kNone:
      Refuse(context, diag::kRestrictedType);
    default:
      break;
  }
  // The value as its default C type, then its bytes.
  alignas(8) unsigned char value[sizeof(TIMESTAMP_STRUCT)];
  SQLLEN length = 0;
  const GetDataTarget as_default{qx::shared::DefaultCTypeOfSqlType(v.sql_type), value, sizeof value,
                                 &length};
  ConvertHostValue(context, v, as_default, column, nullptr);
  if (target.buffer_length < 0) [[unlikely]]
    RefuseLength(context);
  if (target.buffer_length < length) Refuse(context, diag::kNumericRange);
  if (target.buffer != nullptr) std::memcpy(target.buffer, value, static_cast<std::size_t>(length));
  WriteIndicator(target.indicator, length);
}

// ---- Transfer record ------------------------------------------------------------

// The field's value in the record, after any length prefix.
struct TransferValue {
  std::uint8_t* bytes;
  std::size_t length;
};

std::uint16_t BigEndian16(const std::uint8_t* bytes) { return qx::platform::LoadBE16(bytes); }

// The field's value, fixed in place once per record, as a HostValue.
HostValue TransferHostValue(HostTextConverter& text, TransferField& field,
                            const TransferValue& value) {
  HostValue v;
  v.bytes = value.bytes;
  v.length = value.length;
  v.scale = field.scale;
  switch (field.type) {
    case kTransferBinary:
      if (value.length == 2) {
        FixTransferInt16(field, value.bytes);
        std::int16_t integer;
        std::memcpy(&integer, value.bytes, sizeof integer);
        v.integer = integer;
      } else if (value.length == 4) {
        FixTransferInt32(field, value.bytes);
        std::int32_t integer;
        std::memcpy(&integer, value.bytes, sizeof integer);
        v.integer = integer;
      } else {
        // The host gives no other binary layout.
        return HostValue{};
      }
      v.kind = HostValueKind::kInteger;
      v.sql_type = field.scale != 0 ? SQL_DOUBLE : value.length == 2 ? SQL_SMALLINT : SQL_INTEGER;
      return v;
    case kTransferChar:
      FixTransferText(text, field, value.bytes, value.length);
      v.kind = HostValueKind::kCharacter;
      v.sql_type = field.HasLengthPrefix() ? SQL_VARCHAR : SQL_CHAR;
      return v;
    case kTransferZoned:
      FixTransferZoned(field, value.bytes, value.length);
      v.kind = HostValueKind::kDecimal;
      v.sql_type = SQL_NUMERIC;
      return v;
    case kTransferPacked:
      FixTransferPacked(field, value.bytes, value.length);
      v.kind = HostValueKind::kDecimal;
      v.packed = true;
      v.sql_type = SQL_DECIMAL;
      return v;
    case kTransferDate:
    case kTransferTime:
    case kTransferTimestamp:
      // Left in the host's form: ConvertHostDateTime reads it.
      v.kind = field.type == kTransferDate   ? HostValueKind::kDate
               : field.type == kTransferTime ? HostValueKind::kTime
                                             : HostValueKind::kTimestamp;
      v.sql_type = field.type == kTransferDate   ? SQL_DATE
                   : field.type == kTransferTime ? SQL_TIME
                                                 : SQL_TIMESTAMP;
      return v;
    case kTransferBytes:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes:
      FixTransferText(text, field, value.bytes, value.length);
      v.kind = HostValueKind::kBytes;
      v.sql_type = SQL_BINARY;
      return v;
    default:
      return HostValue{};
  }
}

// The kind TransferHostValue gives the field's values, read from the field
// alone (a NULL has no value to read).
HostValueKind TransferKind(const TransferField& field) {
  switch (field.type) {
    case kTransferBinary:
      return field.length == 2 || field.length == 4 ? HostValueKind::kInteger
                                                    : HostValueKind::kNone;
    case kTransferChar:
      return HostValueKind::kCharacter;
    case kTransferZoned:
    case kTransferPacked:
      return HostValueKind::kDecimal;
    case kTransferDate:
      return HostValueKind::kDate;
    case kTransferTime:
      return HostValueKind::kTime;
    case kTransferTimestamp:
      return HostValueKind::kTimestamp;
    case kTransferBytes:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes:
      return HostValueKind::kBytes;
    default:
      return HostValueKind::kNone;
  }
}

// ---- DRDA row -----------------------------------------------------------------------

// The column's value as a HostValue; host text is converted to ANSI into
// `ansi` (DRDA values are never changed in place).
HostValue DrdaHostValue(HostTextConverter& text, const DRDAColumnDescription& column,
                        const std::uint8_t* value, std::size_t length, TextBuffer& ansi) {
  HostValue v;
  const auto as_text = [&](HostValueKind kind, SQLSMALLINT sql_type) {
    char* out = ansi.Get(length);
    if (length > 0) text.HostTextToAnsi(out, reinterpret_cast<const char*>(value), length);
    v.kind = kind;
    v.sql_type = sql_type;
    v.bytes = reinterpret_cast<const std::uint8_t*>(out);
    v.length = length;
  };
  // Dates and times are left in the host's form: ConvertHostDateTime reads them.
  const auto as_host_text = [&](HostValueKind kind, SQLSMALLINT sql_type) {
    v.kind = kind;
    v.sql_type = sql_type;
    v.bytes = value;
    v.length = length;
  };
  switch (BaseSqldaType(column.sqlType)) {
    case kSqldaDate:
      as_host_text(HostValueKind::kDate, SQL_DATE);
      break;
    case kSqldaTime:
      as_host_text(HostValueKind::kTime, SQL_TIME);
      break;
    case kSqldaTimestamp:
      as_host_text(HostValueKind::kTimestamp, SQL_TIMESTAMP);
      break;
    case kSqldaVarchar:
      as_text(HostValueKind::kCharacter, SQL_VARCHAR);
      break;
    case kSqldaChar:
      as_text(HostValueKind::kCharacter, SQL_CHAR);
      break;
    case kSqldaLongVarchar:
      as_text(HostValueKind::kCharacter, SQL_LONGVARCHAR);
      break;
    case kSqldaVargraphic:
    case kSqldaGraphic:
      as_text(HostValueKind::kBytes, SQL_VARBINARY);
      break;
    case kSqldaLongVargraphic:
      as_text(HostValueKind::kBytes, SQL_LONGVARBINARY);
      break;
    case kSqldaFloat:
      if (length == 4) {
        v.kind = HostValueKind::kReal;
        v.sql_type = SQL_REAL;
        v.real = std::bit_cast<float>(qx::platform::LoadBE32(value));
      } else if (length == 8) {
        v.kind = HostValueKind::kDouble;
        v.sql_type = SQL_DOUBLE;
        v.real = std::bit_cast<double>(qx::platform::LoadBE64(value));
      }
      break;
    case kSqldaDecimal:
    case kSqldaNumeric:
      v.kind = HostValueKind::kDecimal;
      v.packed = BaseSqldaType(column.sqlType) == kSqldaDecimal;
      v.sql_type = v.packed ? SQL_DECIMAL : SQL_NUMERIC;
      v.scale = static_cast<std::int16_t>(std::min<std::uint16_t>(column.scale, INT16_MAX));
      v.bytes = value;
      v.length = length;
      break;
    case kSqldaInteger:
      if (length >= 4) {
        v.kind = HostValueKind::kInteger;
        v.sql_type = SQL_INTEGER;
        v.integer = qx::platform::LoadBE32Signed(value);
      }
      break;
    case kSqldaSmallint:
      if (length >= 2) {
        v.kind = HostValueKind::kInteger;
        v.sql_type = SQL_SMALLINT;
        v.integer = qx::platform::LoadBE16Signed(value);
      }
      break;
    default:
      break;
  }
  return v;
}

// The kind DrdaHostValue gives the column's values, read from its
// description alone.
HostValueKind DrdaKind(const DRDAColumnDescription& column) {
  switch (BaseSqldaType(column.sqlType)) {
    case kSqldaDate:
      return HostValueKind::kDate;
    case kSqldaTime:
      return HostValueKind::kTime;
    case kSqldaTimestamp:
      return HostValueKind::kTimestamp;
    case kSqldaVarchar:
    case kSqldaChar:
    case kSqldaLongVarchar:
      return HostValueKind::kCharacter;
    case kSqldaVargraphic:
    case kSqldaGraphic:
    case kSqldaLongVargraphic:
      return HostValueKind::kBytes;
    case kSqldaFloat:
      return column.length == 4   ? HostValueKind::kReal
             : column.length == 8 ? HostValueKind::kDouble
                                  : HostValueKind::kNone;
    case kSqldaDecimal:
    case kSqldaNumeric:
      return HostValueKind::kDecimal;
    case kSqldaInteger:
      return column.length >= 4 ? HostValueKind::kInteger : HostValueKind::kNone;
    case kSqldaSmallint:
      return column.length >= 2 ? HostValueKind::kInteger : HostValueKind::kNone;
    default:
      return HostValueKind::kNone;
  }
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

void ConversionContext::PostHostForm(HostValueKind, std::string_view, SQLUSMALLINT) {
  PostDiagnostic(diag::kGeneralError);
}

DATE_STRUCT ConversionContext::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DATE_STRUCT{static_cast<SQLSMALLINT>(local.tm_year + 1900),
                     static_cast<SQLUSMALLINT>(local.tm_mon + 1),
                     static_cast<SQLUSMALLINT>(local.tm_mday)};
}

void RaiseConversion(ConversionContext& context, DiagnosticPair pair, SQLRETURN code) {
  context.PostDiagnostic(pair);
  throw CODBCException(code);
}

namespace {

// A host DATE, TIME or TIMESTAMP value must be in the form the query asked
// for, whatever C type it is read as: its fields are read here, once (the
// conversion then takes them), or the value is refused as the host's fault.
// Out of line: the other kinds pay only the test of their kind.
[[gnu::noinline]] void ConvertHostDateTime(ConversionContext& context, HostValue& v,
                                           const GetDataTarget& target, SQLUSMALLINT column,
                                           GetDataPieces* pieces);

void WriteHostValue(ConversionContext& context, const HostValue& value, const GetDataTarget& target,
                    SQLUSMALLINT column, GetDataPieces* pieces) {
  const SQLSMALLINT c_type = target.c_type;
  if (value.kind == HostValueKind::kNone) Refuse(context, diag::kRestrictedType);
  switch (c_type) {
    case SQL_C_CHAR:
      WriteCharacter(context, value, target, column, pieces);
      return;
    case SQL_C_BINARY:
      WriteBinary(context, value, target, column, pieces);
      return;
    case SQL_C_FLOAT: {
      float real = 0;
      CheckRead(context, RealOf(value, real));
      WriteFixed(real, target);
      return;
    }
    case SQL_C_DOUBLE: {
      double real = 0;
      CheckRead(context, RealOf(value, real));
      WriteFixed(real, target);
      return;
    }
    case SQL_C_DATE:
      WriteDate(context, value, target);
      return;
    case SQL_C_TIME:
      WriteTime(context, value, target);
      return;
    case SQL_C_TIMESTAMP:
      WriteTimestamp(context, value, target);
      return;
    default:
      break;
  }
  if (const auto integer = IntegerTarget(c_type)) {
    DecimalWhole whole;
    CheckRead(context, WholeOf(value, whole));
    WriteInteger(context, *integer, whole, target);
    return;
  }
  Refuse(context, diag::kRestrictedType);
}

// Whether values of a kind convert to a C type at all (resolved: not
// SQL_C_DEFAULT), as WriteHostValue and its writers have it: where they do
// not, every value of the column is refused alike ("07006").
bool ConvertsTo(HostValueKind kind, SQLSMALLINT c_type) {
  using K = HostValueKind;
  const bool number = kind == K::kInteger || kind == K::kDecimal || kind == K::kReal ||
                      kind == K::kDouble || kind == K::kCharacter;
  if (kind == K::kNone) return false;
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      return true;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
      return number;
    case SQL_C_DATE:
      return kind == K::kDate || kind == K::kTimestamp || kind == K::kCharacter;
    case SQL_C_TIME:
      return kind == K::kTime || kind == K::kTimestamp || kind == K::kCharacter;
    case SQL_C_TIMESTAMP:
      return IsDateTimeKind(kind);
    default:
      return number && IntegerTarget(c_type).has_value();
  }
}

}  // namespace

// Out of line: the values pay nothing for it.
[[gnu::noinline]] void DeliverColumnNull(ConversionContext& context, HostValueKind kind,
                                         SQLSMALLINT c_type, const GetDataTarget& target,
                                         SQLUSMALLINT column, GetDataPieces* pieces) {
  if (!ConvertsTo(kind, c_type)) {
    // Whatever was being read in pieces is left, as a value's refusal leaves it.
    if (pieces != nullptr) pieces->Reset();
    Refuse(context, diag::kRestrictedType);
  }
  DeliverNull(context, target, column, pieces);
}

void ConvertHostValue(ConversionContext& context, const HostValue& value,
                      const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces) {
  const SQLSMALLINT c_type = target.c_type;
  const bool pieces_apply =
      (value.kind == HostValueKind::kCharacter || value.kind == HostValueKind::kBytes) &&
      (c_type == SQL_C_CHAR || c_type == SQL_C_BINARY);
  if (pieces == nullptr || pieces_apply) {
    WriteHostValue(context, value, target, column, pieces);
    return;
  }
  // Only character data comes in pieces. Any other value is given whole, once:
  // reading the same column again answers no data, as ODBC has it for
  // fixed-length data (and as a text read to its end does).
  if (pieces->column == column && pieces->whole_given) throw CODBCException(SQL_NO_DATA_FOUND);
  pieces->Reset();
  try {
    WriteHostValue(context, value, target, column, pieces);
  } catch (const CODBCException& e) {
    // A value given with a warning (a fraction cut) was given all the same.
    if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
    pieces->column = column;
    pieces->whole_given = true;
    throw;
  }
  pieces->column = column;
  pieces->whole_given = true;
}

namespace {

// The host's date and time texts hold digits and the separators '-' and '.'
// only: characters that every EBCDIC page the driver serves writes alike
// (F0 to F9, 60, 4B) and every PC page reads as ASCII. They are read from
// the host's bytes directly, without the text tables (every date of every
// row passes here); a byte that is none of them is no such text.
constexpr std::uint8_t kHostMinus = 0x60;
constexpr std::uint8_t kHostPoint = 0x4B;
constexpr std::size_t kLongestHostDateTime = 32;

// Eight host characters at p shaped as `kPattern` ('D' a digit), written to
// out in ASCII; false when one is not of the shape.
template <const char (&kPattern)[9]>
bool HostChars8(const std::uint8_t* p, char* out) {
  using qx::shared::iso_form::Lanes;
  constexpr std::uint64_t kZones = Lanes(kPattern, 'D', 0xF0);
  constexpr std::uint64_t kLow = Lanes(kPattern, 'D', 0x0F);
  constexpr std::uint64_t kSix = Lanes(kPattern, 'D', 0x06);
  constexpr std::uint64_t kCarry = Lanes(kPattern, 'D', 0x10);
  constexpr std::uint64_t kThirty = Lanes(kPattern, 'D', 0x30);
  constexpr std::uint64_t kOther = ~Lanes(kPattern, 'D', 0xFF);
  constexpr std::uint64_t kHostSeparators =
      Lanes(kPattern, '-', kHostMinus) | Lanes(kPattern, '.', kHostPoint);
  constexpr std::uint64_t kSeparators = Lanes(kPattern, '-', static_cast<std::uint8_t>('-')) |
                                        Lanes(kPattern, '.', static_cast<std::uint8_t>('.'));
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // A digit is F0 to F9: its zone F, its low nibble no more than 9 (adding 6
  // carries into no other lane).
  if ((w & kOther) != kHostSeparators || (w & kZones) != kZones ||
      (((w & kLow) + kSix) & kCarry) != 0)
    return false;
  const std::uint64_t ascii = (w & kLow) | kThirty | kSeparators;
  std::memcpy(out, &ascii, sizeof ascii);
  return true;
}

bool HostDigit(std::uint8_t c, char& out) {
  constexpr std::uint8_t kZone = 0xF0;
  out = static_cast<char>('0' + (c & 0x0F));
  return (c & kZone) == kZone && (c & 0x0F) <= 9;
}

// The ASCII text of a host DATE, TIME or TIMESTAMP value of `n` bytes at p:
// the shape of the ISO form its kind has (the fields' ranges are read after).
bool HostDateTimeText(HostValueKind kind, const std::uint8_t* p, std::size_t n, char* out) {
  using qx::shared::iso_form::kDateShape;
  using qx::shared::iso_form::kTimeShape;
  constexpr std::size_t kDate = 10, kTime = 8, kSeconds = kDate + 1 + kTime;
  const auto date = [&] {
    return HostChars8<kDateShape>(p, out) & HostDigit(p[8], out[8]) & HostDigit(p[9], out[9]);
  };
  switch (kind) {
    case HostValueKind::kDate:
      return n == kDate && date();
    case HostValueKind::kTime:
      return n == kTime && HostChars8<kTimeShape>(p, out);
    default:
      break;
  }
  if (n < kSeconds || n > kLongestHostDateTime || !date() || p[kDate] != kHostMinus ||
      !HostChars8<kTimeShape>(p + kDate + 1, out + kDate + 1))
    return false;
  out[kDate] = '-';
  if (n == kSeconds) return true;
  if (p[kSeconds] != kHostPoint) return false;
  out[kSeconds] = '.';
  bool digits = true;
  for (std::size_t i = kSeconds + 1; i < n; ++i) digits &= HostDigit(p[i], out[i]);
  return digits;
}

void ConvertHostDateTime(ConversionContext& context, HostValue& v, const GetDataTarget& target,
                         SQLUSMALLINT column, GetDataPieces* pieces) {
  char text[kLongestHostDateTime];
  qx::shared::DateTimeFields fields;
  bool valid = v.length <= sizeof text && HostDateTimeText(v.kind, v.bytes, v.length, text);
  if (valid) {
    const std::string_view ascii(text, v.length);
    valid =
        v.kind == HostValueKind::kDate ? qx::shared::ReadIsoHostDate(ascii, fields)
        : v.kind == HostValueKind::kTime
            ? qx::shared::ReadIsoHostTime(ascii, fields)
            : qx::shared::ReadIsoHostValue(qx::shared::HostDateTimeForm::kTimestamp, ascii, fields);
  }
  if (!valid) [[unlikely]] {
    // Reported as read through the text tables.
    TextBuffer shown;
    char* out = shown.Get(v.length);
    if (v.length > 0) context.HostTextToAnsi(out, reinterpret_cast<const char*>(v.bytes), v.length);
    context.PostHostForm(v.kind, std::string_view(out, v.length), column);
    throw CODBCException(SQL_ERROR);
  }
  v.bytes = reinterpret_cast<const std::uint8_t*>(text);
  v.date_time = &fields;
  ConvertHostValue(context, v, target, column, pieces);
}

}  // namespace

std::size_t ResetRowConversion(std::span<TransferField> fields) {
  for (TransferField& field : fields) field.ResetConverted();
  return fields.size();
}

void FixTransferText(HostTextConverter& text, TransferField& field, std::uint8_t* value,
                     std::size_t length) {
  if (field.IsConverted()) return;
  if (length > 0) {
    auto* chars = reinterpret_cast<char*>(value);
    text.HostTextToAnsi(chars, chars, length);
  }
  field.SetConverted();
}

void FixTransferInt16(TransferField& field, std::uint8_t* value) {
  if (field.IsConverted()) return;
  // The host's big-endian integer becomes one in machine order, in place.
  const std::uint16_t machine = qx::platform::LoadBE16(value);
  std::memcpy(value, &machine, sizeof machine);
  field.SetConverted();
}

void FixTransferInt32(TransferField& field, std::uint8_t* value) {
  if (field.IsConverted()) return;
  const std::uint32_t machine = qx::platform::LoadBE32(value);
  std::memcpy(value, &machine, sizeof machine);
  field.SetConverted();
}

void FixTransferZoned(TransferField& field, std::uint8_t* value, std::size_t length) {
  if (field.IsConverted()) return;
  if (length > 0) qx::shared::NormalizeZonedSign(value, length);
  field.SetConverted();
}

void FixTransferPacked(TransferField& field, std::uint8_t* value, std::size_t length) {
  if (field.IsConverted()) return;
  if (length > 0) qx::shared::NormalizePackedSign(value, length);
  field.SetConverted();
}

ReadStatus PackedToText(const std::uint8_t* value, std::size_t length, int scale,
                        std::string& out) {
  TextBuffer buffer;
  std::string_view text;
  const ReadStatus status = DecimalText({value, length, true}, scale, buffer, text);
  out.assign(text);
  return status;
}

ReadStatus ZonedToText(const std::uint8_t* value, std::size_t length, int scale, std::string& out) {
  TextBuffer buffer;
  std::string_view text;
  const ReadStatus status = DecimalText({value, length, false}, scale, buffer, text);
  out.assign(text);
  return status;
}

void CopyOutString(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                   SQLLEN buffer_length, SQLLEN* length) {
  if (buffer_length < 0) return;
  const std::string_view final_text = FinalText(text);
  const bool cut = CopyTextOut(final_text, buffer, buffer_length);
  WriteIndicator(length, static_cast<SQLLEN>(final_text.size()));
  if (cut) Truncated(context);
}

void CopyOutStringShort(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                        SQLSMALLINT buffer_length, SQLSMALLINT* length) {
  if (buffer_length < 0) return;
  const std::string_view final_text = FinalText(text);
  const bool cut = CopyTextOut(final_text, buffer, buffer_length);
  if (length != nullptr) {
    *length = static_cast<SQLSMALLINT>(
        std::min<std::size_t>(final_text.size(), static_cast<std::size_t>(kMaxShortLength)));
  }
  if (cut) Truncated(context);
}

void CopyDrdaText(ConversionContext& context, const std::uint8_t* text, std::size_t text_length,
                  SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length) {
  std::string ansi;
  if (text != nullptr && text_length > 0) {
    ansi.assign(reinterpret_cast<const char*>(text), text_length);
    context.HostTextToAnsi(ansi.data(), ansi.data(), ansi.size());
  }
  CopyOutString(context, ansi, buffer, buffer_length, length);
}

void ConvertTransferColumn(ConversionContext& context, TransferRecord& record, SQLUSMALLINT column,
                           const GetDataTarget& target, GetDataPieces* pieces) {
  if (column == 0 || column > record.fields.size()) {
    RaiseConversion(context, diag::kInvalidColumn, SQL_ERROR);
  }
  const std::size_t index = column - 1u;
  TransferField& field = record.fields[index];
  // The record must hold the values and the null map; a short one is the
  // host's fault and is not read past its end.
  if (record.data == nullptr || record.length < record.fields.size()) {
    RaiseConversion(context, diag::kGeneralError, SQL_ERROR);
  }
  const std::size_t null_map = record.length - record.fields.size();
  if (static_cast<std::size_t>(field.offset) + field.RecordSize() > null_map) {
    RaiseConversion(context, diag::kGeneralError, SQL_ERROR);
  }
  if (record.data[null_map + index] == kTransferNullByte) [[unlikely]] {
    const SQLSMALLINT c_type = target.c_type == SQL_C_DEFAULT
                                   ? DefaultCTypeOfField(field.type, field.length, field.scale)
                                   : target.c_type;
    DeliverColumnNull(context, TransferKind(field), c_type, target, column, pieces);
    return;
  }

  TransferValue value{record.data + field.offset,
                      static_cast<std::size_t>(std::max<std::int16_t>(field.length, 0))};
  if (field.HasLengthPrefix()) {
    // The record keeps its prefix; a length beyond the field is the field's.
    value.length = std::min<std::size_t>(BigEndian16(value.bytes), value.length);
    value.bytes += 2;
  }

  GetDataTarget resolved = target;
  if (resolved.c_type == SQL_C_DEFAULT) {
    resolved.c_type = DefaultCTypeOfField(field.type, field.length, field.scale);
  }
  HostValue host = TransferHostValue(context, field, value);
  if (host.kind >= HostValueKind::kDate) {
    ConvertHostDateTime(context, host, resolved, column, pieces);
    return;
  }
  ConvertHostValue(context, host, resolved, column, pieces);
}

void ConvertDrdaColumn(ConversionContext& context, const DrdaRow& row, SQLUSMALLINT column,
                       const GetDataTarget& target, GetDataPieces* pieces) {
  if (column == 0 || column > row.columns.size()) {
    RaiseConversion(context, diag::kInvalidColumn, SQL_ERROR);
  }
  if (row.data == nullptr || row.offsets == nullptr) {
    RaiseConversion(context, diag::kFunctionSequence, SQL_ERROR);
  }
  const DRDAColumnDescription& description = row.columns[column - 1u];
  const std::uint8_t* value = row.data + row.offsets[column - 1u];
  if (description.nullable != 0) {
    if (*value == kDrdaNullIndicator) [[unlikely]] {
      const SQLSMALLINT c_type = target.c_type == SQL_C_DEFAULT
                                     ? DefaultCTypeOfSqlda(description.sqlType, description.length,
                                                           description.precision, description.scale)
                                     : target.c_type;
      DeliverColumnNull(context, DrdaKind(description), c_type, target, column, pieces);
      return;
    }
    ++value;
  }
  std::size_t length = description.length;
  if (description.varying != 0) {
    length = std::min<std::size_t>(BigEndian16(value), length);
    value += 2;
  }

  GetDataTarget resolved = target;
  if (resolved.c_type == SQL_C_DEFAULT) {
    resolved.c_type = DefaultCTypeOfSqlda(description.sqlType, description.length,
                                          description.precision, description.scale);
  }
  TextBuffer ansi;
  HostValue host = DrdaHostValue(context, description, value, length, ansi);
  if (host.kind >= HostValueKind::kDate) {
    ConvertHostDateTime(context, host, resolved, column, pieces);
    return;
  }
  ConvertHostValue(context, host, resolved, column, pieces);
}

}  // namespace qx::driver
