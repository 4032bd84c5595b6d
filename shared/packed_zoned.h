// Packed and zoned decimal, the host's forms of DECIMAL and NUMERIC values.
//
// Zoned decimal of n digits: n bytes, one digit per byte in the low nibble; the
// high nibble (zone) of the last byte carries the sign: 0x7, 0xB and 0xD are
// negative, every other zone positive.
// Packed decimal of precision P: P/2 + 1 bytes, two digits a byte, high nibble
// first; the last byte holds the last digit in its high nibble and the sign in
// its low nibble: 0xB and 0xD negative, every other value positive. For an
// even P the first nibble is 0. The encoders here write sign 0xA (positive) or
// 0xB (negative).
// Scale S: the number of digits after the implied decimal point.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::shared {

// Outcome of a conversion. Callers post the matching SQLSTATE:
//   kOutOfRange        "22003" numeric value out of range
//   kInvalidCharacter  "22005" error in assignment (a character that is no digit)
//   kUnsupportedType   "07006" restricted data type attribute violation
enum class DecimalStatus { kOk, kOutOfRange, kInvalidCharacter, kUnsupportedType };

// Size of the packed form of precision P.
constexpr std::size_t PackedLength(std::uint16_t precision) { return precision / 2 + 1; }

// ---- Decoders ---------------------------------------------------------------
// Each takes the field's bytes, a count (digits for zoned, bytes for packed; a
// count of 0 or less gives 0) and the scale; the bytes are not changed.
// The integer forms keep the integer part (toward zero). A value that does not
// fit the result type gives the nearest limit of the type and kOutOfRange; a
// digit nibble above 9 gives kInvalidCharacter. `status` may be null. (The
// zones of a zoned value's digits are not looked at: the encoders below write
// zone 0. What the host sends is checked where it is read.)

std::int8_t ZonedToTinyint(const std::uint8_t* value, int count, int scale,
                           DecimalStatus* status = nullptr);
std::int16_t ZonedToShort(const std::uint8_t* value, int count, int scale,
                          DecimalStatus* status = nullptr);
std::int32_t ZonedToLong(const std::uint8_t* value, int count, int scale,
                         DecimalStatus* status = nullptr);
float ZonedToFloat(const std::uint8_t* value, int count, int scale,
                   DecimalStatus* status = nullptr);
double ZonedToDouble(const std::uint8_t* value, int count, int scale,
                     DecimalStatus* status = nullptr);

std::int8_t PackedToTinyint(const std::uint8_t* value, int count, int scale,
                            DecimalStatus* status = nullptr);
std::int16_t PackedToShort(const std::uint8_t* value, int count, int scale,
                           DecimalStatus* status = nullptr);
std::int32_t PackedToLong(const std::uint8_t* value, int count, int scale,
                          DecimalStatus* status = nullptr);
float PackedToFloat(const std::uint8_t* value, int count, int scale,
                    DecimalStatus* status = nullptr);
double PackedToDouble(const std::uint8_t* value, int count, int scale,
                      DecimalStatus* status = nullptr);

// The whole part of a value toward zero (its magnitude and sign) and whether
// nonzero fraction digits lie behind it: what every integer C type reads,
// wide enough for the unsigned ones, before their ranges are checked. A whole
// part beyond 10^17 gives kOutOfRange (magnitude 10^17); a digit that is no
// digit gives kInvalidCharacter. `out` may be null.
struct DecimalWhole {
  std::uint64_t magnitude = 0;
  bool negative = false;
  bool fraction = false;
};
DecimalStatus ZonedWhole(const std::uint8_t* value, int count, int scale, DecimalWhole* out);
DecimalStatus PackedWhole(const std::uint8_t* value, int count, int scale, DecimalWhole* out);

// ---- Sign normalisation (transfer records, once per value) -----------------
// Zoned: the last byte keeps its digit; its zone becomes 0x7 when it was 0xB or
// 0xD, else 0x3 (so host digits read as ASCII digits). Applying it twice would
// turn a negative into a positive: callers apply it at most once per value.
void NormalizeZonedSign(std::uint8_t* value, std::size_t count);
// Packed: the sign nibble becomes 0xB when it was 0xB or 0xD, else 0x3.
void NormalizePackedSign(std::uint8_t* value, std::size_t count);

// Each byte becomes (low nibble + '0') & byte, in place, which turns host
// digits 0xF0-0xF9 and ASCII digits into '0'-'9'; leading '0's are skipped and
// the rest is the output, or "0" when nothing remains. No sign.
void ZonedDigitsToText(std::uint8_t* value, std::size_t count, std::string& out);

// ---- Encoders -----------------------------------------------------------------
// The digit array is P + 1 bytes: digit values 0-9 (not characters) in bytes
// 0..P-1, right-aligned so that bytes P-S..P-1 are the fraction, and the sign
// code 0x0A (positive) or 0x0B (negative) in byte P.
inline constexpr std::uint8_t kSignPositive = 0x0A;
inline constexpr std::uint8_t kSignNegative = 0x0B;

// Decimal text: an optional leading "-" or "+", digits, at most one ".". The
// length pointer is read as AssignOdbcText reads it (null or SQL_NTS: up to the
// NUL). Fraction digits beyond S are dropped (truncated); an integer part with
// more than P - S significant digits gives kOutOfRange; any other character
// gives kInvalidCharacter; a scale above the precision gives kOutOfRange. On
// failure the array holds zero digits and the positive sign. A null text leaves
// the array untouched (kOk).
DecimalStatus TextToDecimalDigits(const char* text, const SQLLEN* length, std::uint8_t* digits,
                                  std::uint16_t precision, std::uint16_t scale);

// A C value (SQL_C_LONG/SLONG/ULONG, SHORT/SSHORT/USHORT, TINYINT/STINYINT/
// UTINYINT, BIT, FLOAT, DOUBLE) through its decimal text with S decimals
// (rounded half away from zero). Other C types give kUnsupportedType; an
// infinite or not-a-number value gives kOutOfRange.
DecimalStatus NumberToDecimalDigits(const void* value, SQLSMALLINT c_type, std::uint8_t* digits,
                                    std::uint16_t precision, std::uint16_t scale);

// Digit array to P/2 + 1 packed bytes, or to P zoned bytes (zone 0, the last
// byte's zone the sign code).
void DigitsToPacked(const std::uint8_t* digits, std::uint16_t precision, std::uint8_t* out);
void DigitsToZoned(const std::uint8_t* digits, std::uint16_t precision, std::uint8_t* out);

// The two steps together. On failure `out` is not written; a null text writes
// nothing (kOk).
DecimalStatus TextToPacked(const char* text, const SQLLEN* length, std::uint8_t* out,
                           std::uint16_t precision, std::uint16_t scale);
DecimalStatus TextToZoned(const char* text, const SQLLEN* length, std::uint8_t* out,
                          std::uint16_t precision, std::uint16_t scale);
DecimalStatus NumberToPacked(const void* value, SQLSMALLINT c_type, std::uint8_t* out,
                             std::uint16_t precision, std::uint16_t scale);
DecimalStatus NumberToZoned(const void* value, SQLSMALLINT c_type, std::uint8_t* out,
                            std::uint16_t precision, std::uint16_t scale);

}  // namespace qx::shared
