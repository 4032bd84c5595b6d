// Packed and zoned decimal, the host's forms of DECIMAL and NUMERIC values.
#include "shared/packed_zoned.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "shared/numbers.h"
#include "shared/text.h"

namespace qx::shared {

namespace {

// Zones and sign nibbles that mean "negative".
bool IsNegativeZone(std::uint8_t zone) { return zone == 0x7 || zone == 0xB || zone == 0xD; }
// A packed sign nibble counts as negative only for 0xB or 0xD; 0xA, 0xC, 0xF and every other value
// read as positive.
bool IsNegativePackedSign(std::uint8_t sign) { return sign == 0xB || sign == 0xD; }

// A field as a run of digit nibbles (most significant first) and its sign,
// read straight from the caller's bytes.
struct DecimalField {
  // Points into the caller's buffer without copying it, so the field is valid only while those
  // bytes live.
  const std::uint8_t* bytes = nullptr;
  // Digit count, not byte count: a packed field of 3 bytes has 5 digits here.
  std::size_t count = 0;  // digits
  bool packed = false;
  bool negative = false;
  // Set by ReadField if any digit nibble (the sign nibble excluded) exceeds 9; decoders still
  // compute a value but report kInvalidCharacter.
  bool invalid = false;  // a nibble above 9

  // Digit i counted from the most significant. Packed bytes 0x12 0x3C give nibble(0)=1,
  // nibble(1)=2, nibble(2)=3, and the 0xC sign is never returned as a digit. Zoned takes the low
  // nibble of byte i and ignores its zone.
  std::uint8_t nibble(std::size_t i) const {
    if (!packed) return bytes[i] & 0x0F;
    return (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
  }
};

// A null pointer or a count of zero or less leaves count at 0, and every decoder then yields 0
// with kOk.
DecimalField ReadField(const std::uint8_t* value, int count, bool packed) {
  DecimalField field;
  if (value == nullptr || count <= 0) return field;
  const auto bytes = static_cast<std::size_t>(count);
  field.bytes = value;
  field.packed = packed;
  // A packed field of n bytes holds 2n - 1 digits: its last low nibble is the sign.
  field.count = packed ? 2 * bytes - 1 : bytes;
  // The sign is read from the last byte only: its low nibble for packed, its high nibble (zone)
  // for zoned.
  const std::uint8_t last = value[bytes - 1];
  field.negative = packed ? IsNegativePackedSign(last & 0x0F) : IsNegativeZone(last >> 4);
  // The scan stops at the first bad nibble, since one is enough to mark the field.
  for (std::size_t i = 0; i < field.count && !field.invalid; ++i)
    field.invalid = field.nibble(i) > 9;
  return field;
}

// Lets every decoder accept a null status pointer.
void SetStatus(DecimalStatus* status, DecimalStatus value) {
  if (status != nullptr) *status = value;
}

// The integer part (digits whose weight is one or more), toward zero, checked
// against the range of T.
template <typename T>
T IntegerOf(const DecimalField& field, int scale, DecimalStatus* status) {
  // A negative scale is treated as 0, so all digits are integer digits.
  const std::size_t fraction = static_cast<std::size_t>(std::max(scale, 0));
  // Digits 12345 with scale 2 give 3 integer digits, so the result is 123; a scale of at least the
  // count gives 0.
  const std::size_t integer_digits = field.count > fraction ? field.count - fraction : 0;
  // The magnitude that still fits: |min| for a negative value, max otherwise.
  const std::int64_t limit = field.negative
                                 ? -static_cast<std::int64_t>(std::numeric_limits<T>::min())
                                 : static_cast<std::int64_t>(std::numeric_limits<T>::max());
  // T is at most 32 bits wide, so the int64 accumulator and the negated minimum (128 for int8)
  // cannot overflow before the limit test stops the loop.
  std::int64_t magnitude = 0;
  for (std::size_t i = 0; i < integer_digits; ++i) {
    magnitude = magnitude * 10 + field.nibble(i);
    // Checked after each digit, so -128 still fits an int8 while 128 positive saturates to 127
    // with kOutOfRange.
    if (magnitude > limit) {
      SetStatus(status, DecimalStatus::kOutOfRange);
      return field.negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    }
  }
  // kInvalidCharacter takes precedence over kOk, but the value computed from the nibbles is still
  // returned.
  SetStatus(status, field.invalid ? DecimalStatus::kInvalidCharacter : DecimalStatus::kOk);
  // A negative field whose integer part is 0 returns plain 0.
  return static_cast<T>(field.negative ? -magnitude : magnitude);
}

// The value with the last `scale` digits as fraction, correctly rounded to F.
template <typename F>
F FloatingOf(const DecimalField& field, int scale, DecimalStatus* status) {
  scale = std::max(scale, 0);
  if (field.count == 0) {
    SetStatus(status, DecimalStatus::kOk);
    return 0;
  }
  // Nibbles above 9 cannot be spelled as digits, so the value is summed arithmetically instead:
  // nibble 0xC contributes 12 at its place.
  if (field.invalid) {
    // Not a decimal number: keep the arithmetic meaning of the nibbles.
    double sum = 0;
    for (std::size_t i = 0; i < field.count; ++i) sum = sum * 10 + field.nibble(i);
    sum /= std::pow(10.0, scale);
    SetStatus(status, DecimalStatus::kInvalidCharacter);
    return static_cast<F>(field.negative ? -sum : sum);
  }
  // The digits and "e-scale" as text, read back correctly rounded. Most
  // values fit the buffer on the stack.
  char small[72];
  std::string large;
  char* text = small;
  if (field.count + 16 > sizeof small) {
    large.resize(field.count + 16);
    text = large.data();
  }
  // Digits 12345, negative, scale 2 give the text "-12345e-2", which from_chars reads as -123.45
  // correctly rounded to F.
  std::size_t n = 0;
  if (field.negative) text[n++] = '-';
  for (std::size_t i = 0; i < field.count; ++i)
    text[n++] = static_cast<char>('0' + field.nibble(i));
  if (scale > 0) {
    text[n++] = 'e';
    text[n++] = '-';
    // Appends the scale's decimal digits after "e-" and sets n to the full text length.
    n = static_cast<std::size_t>(std::to_chars(text + n, text + n + 12, scale).ptr - text);
  }
  F result = 0;
  const auto r = std::from_chars(text, text + n, result);
  // from_chars reports both underflow and overflow as result_out_of_range, so the digits are
  // checked to tell them apart.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to tell from zero is zero; too large for F is out of range.
    const std::size_t fraction = static_cast<std::size_t>(scale);
    bool has_integer = false;
    // Any nonzero digit at or above the units place means the magnitude is at least 1, which
    // cannot underflow, so the error was an overflow.
    for (std::size_t i = 0; i + fraction < field.count && !has_integer; ++i) {
      has_integer = field.nibble(i) != 0;
    }
    if (!has_integer) {
      SetStatus(status, DecimalStatus::kOk);
      // Underflow keeps the field's sign as a signed zero.
      return field.negative ? -F(0) : F(0);
    }
    SetStatus(status, DecimalStatus::kOutOfRange);
    const F huge = std::numeric_limits<F>::infinity();
    return field.negative ? -huge : huge;
  }
  SetStatus(status, DecimalStatus::kOk);
  return result;
}

template <typename T>
T Decode(const std::uint8_t* value, int count, int scale, bool packed, DecimalStatus* status) {
  // Zoned and packed differ only in how ReadField and nibble read the bytes; the value rules are
  // shared.
  const DecimalField field = ReadField(value, count, packed);
  if constexpr (std::is_floating_point_v<T>) {
    return FloatingOf<T>(field, scale, status);
  } else {
    return IntegerOf<T>(field, scale, status);
  }
}

// The whole part's magnitude, toward zero, saturating far above any C
// integer type; whether a nonzero digit was dropped behind the point.
DecimalStatus WholeOf(const DecimalField& field, int scale, DecimalWhole* out) {
  const std::size_t fraction = static_cast<std::size_t>(std::max(scale, 0));
  const std::size_t integer_digits = field.count > fraction ? field.count - fraction : 0;
  DecimalWhole whole;
  whole.negative = field.negative;
  DecimalStatus status = DecimalStatus::kOk;
  // The test precedes each digit, so the magnitude stays below 10^18 and the multiply cannot wrap
  // a uint64.
  constexpr std::uint64_t kLimit = 100000000000000000ULL;  // 10^17: beyond every C integer
  for (std::size_t i = 0; i < integer_digits; ++i) {
    if (whole.magnitude >= kLimit) {
      status = DecimalStatus::kOutOfRange;
      whole.magnitude = kLimit;
      break;
    }
    whole.magnitude = whole.magnitude * 10 + field.nibble(i);
  }
  // Only whether some fraction digit is nonzero matters, so the scan stops at the first one.
  for (std::size_t i = integer_digits; i < field.count && !whole.fraction; ++i)
    whole.fraction = field.nibble(i) != 0;
  // Set after the range check, so an invalid nibble overrides kOutOfRange in the returned status.
  if (field.invalid) status = DecimalStatus::kInvalidCharacter;
  if (out != nullptr) *out = whole;
  return status;
}

// The digit array must hold precision + 1 bytes; the byte after the digits gets the positive sign
// code.
void ClearDigits(std::uint8_t* digits, std::uint16_t precision) {
  std::memset(digits, 0, precision);
  digits[precision] = kSignPositive;
}

}  // namespace

// Each public decoder fixes the result type and the packed flag; the count is digits for zoned and
// bytes for packed.
std::int8_t ZonedToTinyint(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int8_t>(v, n, s, false, st);
}
std::int16_t ZonedToShort(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int16_t>(v, n, s, false, st);
}
std::int32_t ZonedToLong(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int32_t>(v, n, s, false, st);
}
float ZonedToFloat(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<float>(v, n, s, false, st);
}
double ZonedToDouble(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<double>(v, n, s, false, st);
}
std::int8_t PackedToTinyint(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int8_t>(v, n, s, true, st);
}
std::int16_t PackedToShort(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int16_t>(v, n, s, true, st);
}
std::int32_t PackedToLong(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<std::int32_t>(v, n, s, true, st);
}
float PackedToFloat(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<float>(v, n, s, true, st);
}
double PackedToDouble(const std::uint8_t* v, int n, int s, DecimalStatus* st) {
  return Decode<double>(v, n, s, true, st);
}

// Only the status is returned; the magnitude, sign and fraction flag reach the caller through
// `out`.
DecimalStatus ZonedWhole(const std::uint8_t* v, int n, int s, DecimalWhole* out) {
  return WholeOf(ReadField(v, n, false), s, out);
}
DecimalStatus PackedWhole(const std::uint8_t* v, int n, int s, DecimalWhole* out) {
  return WholeOf(ReadField(v, n, true), s, out);
}

void NormalizeZonedSign(std::uint8_t* value, std::size_t count) {
  if (value == nullptr || count == 0) return;
  std::uint8_t& last = value[count - 1];
  // 0xD5 becomes 0x75 and 0xF5 becomes 0x35, the ASCII '5'; the digit nibble is kept.
  last = static_cast<std::uint8_t>(((IsNegativeZone(last >> 4) ? 0x7 : 0x3) << 4) | (last & 0x0F));
}

void NormalizePackedSign(std::uint8_t* value, std::size_t count) {
  if (value == nullptr || count == 0) return;
  std::uint8_t& last = value[count - 1];
  // Packed 0x5D becomes 0x5B and 0x5C becomes 0x53.
  last = static_cast<std::uint8_t>((last & 0xF0) | (IsNegativePackedSign(last & 0x0F) ? 0xB : 0x3));
}

void ZonedDigitsToText(std::uint8_t* value, std::size_t count, std::string& out) {
  out.clear();
  if (value == nullptr) count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Writes back into the caller's buffer: 0xF7 becomes (7 + 0x30) & 0xF7 = 0x37, '7'.
    value[i] = static_cast<std::uint8_t>(((value[i] & 0x0F) + '0') & value[i]);
  }
  std::size_t first = 0;
  while (first < count && value[first] == '0') ++first;
  out.assign(reinterpret_cast<const char*>(value) + first, count - first);
  // All zeros, or an empty or null input, give "0" rather than an empty string.
  if (out.empty()) out.assign(1, '0');
}

DecimalStatus TextToDecimalDigits(const char* text, const SQLLEN* length, std::uint8_t* digits,
                                  std::uint16_t precision, std::uint16_t scale) {
  if (text == nullptr) return DecimalStatus::kOk;
  // Cleared before any check, so every failure after this leaves zero digits and the positive
  // sign.
  ClearDigits(digits, precision);
  if (scale > precision) return DecimalStatus::kOutOfRange;

  std::string number;
  AssignOdbcText(number, text, length);
  std::string_view rest(number);
  // Only one leading sign is taken; a second sign fails the digit test below.
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);

  const auto point = rest.find('.');
  // With no point, the whole rest is the integer part and the fraction is empty.
  std::string_view integer = rest.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  const auto all_digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // An empty part passes, so "", "-", ".5" and "5." are accepted; both of the first two give zero.
  if (!all_digits(integer) || !all_digits(fraction)) return DecimalStatus::kInvalidCharacter;

  // Leading zeros carry no value; what remains must fit the integer places.
  integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
  // scale <= precision is guaranteed above, so the subtraction cannot wrap.
  const std::size_t integer_places = precision - scale;
  if (integer.size() > integer_places) return DecimalStatus::kOutOfRange;

  // Right-aligns the integer part: "-12.345" with P=5, S=2 has integer "12", 3 places, start 1,
  // giving digits 0,1,2,3,4 and the negative sign, that is -12.34.
  const std::size_t integer_start = integer_places - integer.size();
  for (std::size_t i = 0; i < integer.size(); ++i) {
    digits[integer_start + i] = static_cast<std::uint8_t>(integer[i] - '0');
  }
  // Fraction digits beyond the scale are dropped; missing ones stay 0.
  const std::size_t fraction_digits = std::min<std::size_t>(scale, fraction.size());
  for (std::size_t i = 0; i < fraction_digits; ++i) {
    digits[integer_places + i] = static_cast<std::uint8_t>(fraction[i] - '0');
  }
  digits[precision] = negative ? kSignNegative : kSignPositive;
  return DecimalStatus::kOk;
}

DecimalStatus NumberToDecimalDigits(const void* value, SQLSMALLINT c_type, std::uint8_t* digits,
                                    std::uint16_t precision, std::uint16_t scale) {
  // Cleared first, so even an unsupported type or null value leaves a zero digit array.
  ClearDigits(digits, precision);
  if (value == nullptr) return DecimalStatus::kUnsupportedType;
  double number = 0;
  // The generic lambda copies sizeof the sample's type from `value` and widens it to double;
  // memcpy allows an unaligned source.
  const auto read = [value](auto sample) {
    decltype(sample) v;
    std::memcpy(&v, value, sizeof v);
    return static_cast<double>(v);
  };
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
      number = read(std::int32_t{});
      break;
    case SQL_C_ULONG:
      number = read(std::uint32_t{});
      break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      number = read(std::int16_t{});
      break;
    case SQL_C_USHORT:
      number = read(std::uint16_t{});
      break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      number = read(std::int8_t{});
      break;
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
      number = read(std::uint8_t{});
      break;
    case SQL_C_FLOAT:
      number = read(float{});
      break;
    case SQL_C_DOUBLE:
      number = read(double{});
      break;
    default:
      return DecimalStatus::kUnsupportedType;
  }
  // Checked after the type switch, so an unsupported type reports kUnsupportedType even when scale
  // exceeds precision.
  if (scale > precision) return DecimalStatus::kOutOfRange;
  // Beyond this many places every double is already exact.
  constexpr std::uint16_t kExactPlaces = 1100;
  std::string text;
  // The text is rounded half away from zero to the scale, and TextToDecimalDigits then finds no
  // extra fraction digits to drop.
  if (!DoubleToDecimalText(number, static_cast<std::int16_t>(std::min(scale, kExactPlaces)),
                           text)) {
    return DecimalStatus::kOutOfRange;
  }
  return TextToDecimalDigits(text.c_str(), nullptr, digits, precision, scale);
}

void DigitsToPacked(const std::uint8_t* digits, std::uint16_t precision, std::uint8_t* out) {
  // For P=5 with digits 0,1,2,3,4 and sign 0x0A the output is 0x01 0x23 0x4A, the sign filling the
  // last low nibble.
  const std::size_t last = precision;  // index of the sign code: L - 1
  const auto pack = [&](std::size_t i, std::size_t byte) {
    out[byte] = static_cast<std::uint8_t>(digits[i] << 4);
    // The sign slot is never packed as a digit; it is ORed in at the end.
    if (i + 1 < last) out[byte] = static_cast<std::uint8_t>(out[byte] | digits[i + 1]);
  };
  // An odd P fills whole bytes from the first digit; an even P starts with a lone digit in the low
  // nibble of byte 0, so the first nibble is 0.
  if (precision % 2 == 1) {
    for (std::size_t i = 0; i < last; i += 2) pack(i, i / 2);
  } else {
    // For even P=4: byte 0 = d0, byte 1 = d1d2, byte 2 = d3 and sign, 3 bytes in all.
    out[0] = precision > 0 ? digits[0] : 0;
    for (std::size_t i = 1; i < last; i += 2) pack(i, (i + 1) / 2);
  }
  // Only the low nibble of the sign code is used, in the last byte's low half.
  out[precision / 2] = static_cast<std::uint8_t>(out[precision / 2] | (digits[precision] & 0x0F));
}

void DigitsToZoned(const std::uint8_t* digits, std::uint16_t precision, std::uint8_t* out) {
  // No digits means no byte to carry the sign, so nothing is written.
  if (precision == 0) return;
  for (std::size_t i = 0; i < precision; ++i) out[i] = digits[i];
  // Digits 1,2,3 with the negative code give 0x01 0x02 0xB3: zone 0 on each byte, the sign code as
  // the last zone.
  out[precision - 1] = static_cast<std::uint8_t>(out[precision - 1] | (digits[precision] << 4));
}

namespace {

template <typename Encode>
DecimalStatus ThroughDigits(std::uint16_t precision, std::uint8_t* out, Encode encode,
                            void (*to_host)(const std::uint8_t*, std::uint16_t, std::uint8_t*)) {
  // A working array of precision + 1 bytes, so a failed encode never writes the caller's output.
  std::vector<std::uint8_t> digits(static_cast<std::size_t>(precision) + 1, 0);
  digits[precision] = kSignPositive;
  const DecimalStatus status = encode(digits.data());
  // The host form is produced only on success; on failure `out` stays as it was.
  if (status == DecimalStatus::kOk) to_host(digits.data(), precision, out);
  return status;
}

}  // namespace

DecimalStatus TextToPacked(const char* text, const SQLLEN* length, std::uint8_t* out,
                           std::uint16_t precision, std::uint16_t scale) {
  // A null text returns before the working array is built, so `out` is left untouched.
  if (text == nullptr) return DecimalStatus::kOk;
  return ThroughDigits(
      precision, out,
      [&](std::uint8_t* d) { return TextToDecimalDigits(text, length, d, precision, scale); },
      DigitsToPacked);
}

DecimalStatus TextToZoned(const char* text, const SQLLEN* length, std::uint8_t* out,
                          std::uint16_t precision, std::uint16_t scale) {
  if (text == nullptr) return DecimalStatus::kOk;
  return ThroughDigits(
      precision, out,
      [&](std::uint8_t* d) { return TextToDecimalDigits(text, length, d, precision, scale); },
      DigitsToZoned);
}

// Unlike the text encoders, a null value reaches NumberToDecimalDigits and comes back as
// kUnsupportedType.
DecimalStatus NumberToPacked(const void* value, SQLSMALLINT c_type, std::uint8_t* out,
                             std::uint16_t precision, std::uint16_t scale) {
  return ThroughDigits(
      precision, out,
      [&](std::uint8_t* d) { return NumberToDecimalDigits(value, c_type, d, precision, scale); },
      DigitsToPacked);
}

DecimalStatus NumberToZoned(const void* value, SQLSMALLINT c_type, std::uint8_t* out,
                            std::uint16_t precision, std::uint16_t scale) {
  return ThroughDigits(
      precision, out,
      [&](std::uint8_t* d) { return NumberToDecimalDigits(value, c_type, d, precision, scale); },
      DigitsToZoned);
}

}  // namespace qx::shared
