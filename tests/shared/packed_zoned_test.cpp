// Packed and zoned decimal: the host forms of DECIMAL and NUMERIC values.
#include "shared/packed_zoned.h"

#include <sqlext.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Renders bytes as uppercase hex pairs separated by one space, high nibble first, so {0x12, 0x3C}
// gives "12 3C" and an empty vector gives "". Traces use it, and the encoder tests compare against
// it.
std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// ---- Decoders -----------------------------------------------------------------

struct DecodeCase {
  // A packed or zoned field as it arrives from the host. The sign sits in the last nibble for
  // packed and in the last byte's high nibble for zoned.
  Bytes bytes;
  // The count of digits right of the decimal point. It may exceed the digit count, as in the
  // 0.0012345 case.
  int scale;
  // The expected result of the double and float decoders.
  double as_double;
  // The expected result of the 32-bit decoder: the whole part, cut toward zero.
  std::int32_t as_long;
};

// Packed nibbles read left to right as digits, with the sign last: {0x12, 0x34, 0x5D} is 1 2 3 4 5
// with sign D, so -12345. Scale 2 makes that -123.45, and the long decoder gives -123.
TEST(PackedDecode, ValuesSignsAndScales) {
  const DecodeCase cases[] = {
      {{0x12, 0x34, 0x5D}, 0, -12345, -12345},
      {{0x12, 0x34, 0x5D}, 2, -123.45, -123},
      {{0x12, 0x34, 0x5B}, 2, -123.45, -123},  // 0xB is negative too
      {{0x12, 0x34, 0x5C}, 2, 123.45, 123},
      {{0x12, 0x34, 0x5F}, 0, 12345, 12345},
      {{0x12, 0x34, 0x5A}, 0, 12345, 12345},  // any other sign is positive
      {{0x12, 0x34, 0x53}, 0, 12345, 12345},
      {{0x00, 0x5B}, 0, -5, -5},
      {{0x9D}, 0, -9, -9},
      {{0x00, 0x05, 0x0B}, 2, -0.5, 0},       // the fraction is dropped toward zero
      {{0x12, 0x34, 0x5C}, 7, 0.0012345, 0},  // scale beyond the digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes) + " scale " + std::to_string(c.scale));
    const int n = static_cast<int>(c.bytes.size());
    // Starting from a non-kOk status shows that a successful decode writes kOk and does not merely
    // leave the status alone.
    DecimalStatus status = DecimalStatus::kInvalidCharacter;
    EXPECT_DOUBLE_EQ(PackedToDouble(c.bytes.data(), n, c.scale, &status), c.as_double);
    EXPECT_EQ(status, DecimalStatus::kOk);
    // The float decoder takes no status argument here, so only its value is checked, against the
    // double cut to float.
    EXPECT_FLOAT_EQ(PackedToFloat(c.bytes.data(), n, c.scale), static_cast<float>(c.as_double));
    EXPECT_EQ(PackedToLong(c.bytes.data(), n, c.scale, &status), c.as_long);
    EXPECT_EQ(status, DecimalStatus::kOk);
  }
  const Bytes b{0x12, 0x34, 0x5D};
  EXPECT_EQ(PackedToShort(b.data(), 3, 0), -12345);
  EXPECT_EQ(PackedToShort(b.data(), 3, 2), -123);
  // Scale 3 reads -12345 as -12.345, and the tinyint decoder keeps -12.
  EXPECT_EQ(PackedToTinyint(b.data(), 3, 3), -12);
  // The exact double of the text, not a sum of inexact weights.
  EXPECT_EQ(PackedToDouble(b.data(), 3, 2), -123.45);
}

TEST(PackedDecode, ExtremeScales) {
  const Bytes b{0x12, 0x3D};
  // The status is seeded with kOutOfRange so that the kOk checks below prove it was overwritten.
  DecimalStatus st = DecimalStatus::kOutOfRange;
  // Far below the smallest double: zero, not an error.
  EXPECT_EQ(PackedToDouble(b.data(), 2, 30000, &st), 0.0);
  EXPECT_EQ(st, DecimalStatus::kOk);
  // -123 at scale 60 is about -1.23e-58, far below the smallest float, so it reads as zero with
  // kOk.
  EXPECT_EQ(PackedToFloat(b.data(), 2, 60, &st), 0.0f);
  EXPECT_EQ(st, DecimalStatus::kOk);
  // Beyond the largest float: reported, not a wrapped or invented value.
  const Bytes big(25, 0x99);  // 49 nines
  // 1e49 is beyond the largest float, about 3.4e38. The float decoder gives infinity and reports
  // kOutOfRange, while the double decoder reads the same bytes exactly and with kOk.
  EXPECT_TRUE(std::isinf(PackedToFloat(big.data(), 25, 0, &st)));
  EXPECT_EQ(st, DecimalStatus::kOutOfRange);
  EXPECT_EQ(PackedToDouble(big.data(), 25, 0, &st),
            std::strtod(std::string(49, '9').c_str(), nullptr));
  EXPECT_EQ(st, DecimalStatus::kOk);
}

// A count of zero or below gives zero from every decoder, even though the bytes hold a valid 123.
TEST(PackedDecode, EmptyCountGivesZero) {
  const Bytes b{0x12, 0x3C};
  for (int count : {0, -1, -100}) {
    EXPECT_EQ(PackedToFloat(b.data(), count, 0), 0.0f);
    EXPECT_EQ(PackedToDouble(b.data(), count, 2), 0.0);
    EXPECT_EQ(PackedToLong(b.data(), count, 0), 0);
    EXPECT_EQ(ZonedToLong(b.data(), count, 0), 0);
  }
}

// Each zoned byte carries one digit in its low nibble. The high nibble of the last byte is the
// sign: D, B and 7 read as negative, and F or 3 as positive, so {0xF1, 0xF2, 0xD3} is -123.
TEST(ZonedDecode, ValuesSignsAndScales) {
  const DecodeCase cases[] = {
      {{0xF1, 0xF2, 0xD3}, 0, -123, -123},
      {{0xF1, 0xF2, 0xB3}, 0, -123, -123},
      {{0xF1, 0xF2, 0x73}, 0, -123, -123},  // 0x7: a normalised negative
      {{0xF1, 0xF2, 0xF3}, 0, 123, 123},
      {{0x31, 0x32, 0x33}, 0, 123, 123},  // ASCII digits
      {{0xF1, 0xF2, 0xF3, 0xF4, 0xD5}, 2, -123.45, -123},
      {{0xF1, 0xF2, 0xF3, 0xF4, 0xF5}, 2, 123.45, 123},
      {{0xD5}, 0, -5, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes) + " scale " + std::to_string(c.scale));
    const int n = static_cast<int>(c.bytes.size());
    DecimalStatus status = DecimalStatus::kInvalidCharacter;
    // The zoned double is compared exactly, not within a tolerance, so -123.45 must equal the
    // double literal itself.
    EXPECT_EQ(ZonedToDouble(c.bytes.data(), n, c.scale, &status), c.as_double);
    EXPECT_EQ(status, DecimalStatus::kOk);
    EXPECT_FLOAT_EQ(ZonedToFloat(c.bytes.data(), n, c.scale), static_cast<float>(c.as_double));
    EXPECT_EQ(ZonedToLong(c.bytes.data(), n, c.scale, &status), c.as_long);
    EXPECT_EQ(status, DecimalStatus::kOk);
  }
  const Bytes twelve{0xF1, 0xD2};
  // {0xF1, 0xD2} is the digits 1 and 2 with zone D, so -12 for both narrow widths.
  EXPECT_EQ(ZonedToTinyint(twelve.data(), 2, 0), -12);
  EXPECT_EQ(ZonedToShort(twelve.data(), 2, 0), -12);
}

TEST(ZonedDecode, NormalizedSignReadsTheSame) {
  Bytes b{0xF1, 0xF2, 0xD3};
  EXPECT_EQ(ZonedToLong(b.data(), 3, 0), -123);
  // Normalising rewrites only the last byte's zone, D to 7, and the decoder reads both forms as
  // the same negative value.
  NormalizeZonedSign(b.data(), b.size());
  EXPECT_EQ(b, (Bytes{0xF1, 0xF2, 0x73}));
  EXPECT_EQ(ZonedToLong(b.data(), 3, 0), -123);
}

// A value that does not fit the integer type must not wrap: the nearest limit
// comes back with kOutOfRange so the caller can post "22003".
TEST(IntegerDecode, OverflowIsReportedNotWrapped) {
  struct Case {
    Bytes packed;
    // The expected results of the tinyint, short and long decoders for the same bytes, each
    // clamped to its own type's limit.
    std::int64_t tiny, shrt, lng;  // expected per width
    // The expected status for each width. One case can be out of range for tinyint and still fit
    // short and long.
    DecimalStatus tiny_st, short_st, long_st;
  };
  using S = DecimalStatus;
  // For example, {0x12, 0x8C} is +128. The tinyint decoder gives 127 with kOutOfRange, and the
  // short and long decoders give 128 with kOk.
  const Case cases[] = {
      // 127 / -128 fit a tinyint exactly; 128 / -129 do not.
      {{0x12, 0x7C}, 127, 127, 127, S::kOk, S::kOk, S::kOk},
      {{0x12, 0x8D}, -128, -128, -128, S::kOk, S::kOk, S::kOk},
      {{0x12, 0x8C}, 127, 128, 128, S::kOutOfRange, S::kOk, S::kOk},
      {{0x12, 0x9D}, -128, -129, -129, S::kOutOfRange, S::kOk, S::kOk},
      // 32767 / 32768 / -32768 / -32769
      {{0x32, 0x76, 0x7C}, 127, 32767, 32767, S::kOutOfRange, S::kOk, S::kOk},
      {{0x32, 0x76, 0x8C}, 127, 32767, 32768, S::kOutOfRange, S::kOutOfRange, S::kOk},
      {{0x32, 0x76, 0x8D}, -128, -32768, -32768, S::kOutOfRange, S::kOk, S::kOk},
      {{0x32, 0x76, 0x9D}, -128, -32768, -32769, S::kOutOfRange, S::kOutOfRange, S::kOk},
      // 2147483647 / 2147483648 / -2147483648 / -2147483649
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x7C},
       127,
       32767,
       2147483647,
       S::kOutOfRange,
       S::kOutOfRange,
       S::kOk},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x8C},
       127,
       32767,
       2147483647,
       S::kOutOfRange,
       S::kOutOfRange,
       S::kOutOfRange},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x8D},
       -128,
       -32768,
       -2147483647 - 1,
       S::kOutOfRange,
       S::kOutOfRange,
       S::kOk},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x9D},
       -128,
       -32768,
       -2147483647 - 1,
       S::kOutOfRange,
       S::kOutOfRange,
       S::kOutOfRange},
      // 31 digits: far beyond every width, also beyond 64 bits.
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
        0x9C},
       127,
       32767,
       2147483647,
       S::kOutOfRange,
       S::kOutOfRange,
       S::kOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.packed));
    const int n = static_cast<int>(c.packed.size());
    // The status is set once per case. The kOk results that follow a kOutOfRange within a case
    // show that every call overwrites it.
    DecimalStatus st = S::kOk;
    EXPECT_EQ(PackedToTinyint(c.packed.data(), n, 0, &st), c.tiny);
    EXPECT_EQ(st, c.tiny_st);
    EXPECT_EQ(PackedToShort(c.packed.data(), n, 0, &st), c.shrt);
    EXPECT_EQ(st, c.short_st);
    EXPECT_EQ(PackedToLong(c.packed.data(), n, 0, &st), c.lng);
    EXPECT_EQ(st, c.long_st);
  }
  // The same limits hold for zoned fields.
  const Bytes zoned_big{0xF4, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xD0};  // -4e9
  DecimalStatus st = S::kOk;
  // -4000000000 is below the int32 range, so the decoder clamps to its minimum.
  EXPECT_EQ(ZonedToLong(zoned_big.data(), 10, 0, &st), -2147483647 - 1);
  EXPECT_EQ(st, S::kOutOfRange);
  // Scale 5 reads the field as -40000, still below -32768, so the short decoder clamps.
  EXPECT_EQ(ZonedToShort(zoned_big.data(), 10, 5, &st), -32768);  // -40000
  EXPECT_EQ(st, S::kOutOfRange);
  // Scale 6 reads the field as -4000, which fits a short.
  EXPECT_EQ(ZonedToShort(zoned_big.data(), 10, 6, &st), -4000);
  EXPECT_EQ(st, S::kOk);
}

TEST(IntegerDecode, DigitNibbleAboveNineIsReported) {
  // The nibble A sits in a digit position. The last nibble C is the sign, so it is not the
  // problem.
  const Bytes packed{0x1A, 0x3C};
  // The middle byte's low nibble A is the bad digit.
  const Bytes zoned{0xF1, 0xFA, 0xF3};
  DecimalStatus st = DecimalStatus::kOk;
  PackedToLong(packed.data(), 2, 0, &st);
  EXPECT_EQ(st, DecimalStatus::kInvalidCharacter);
  PackedToDouble(packed.data(), 2, 0, &st);
  EXPECT_EQ(st, DecimalStatus::kInvalidCharacter);
  ZonedToShort(zoned.data(), 3, 0, &st);
  EXPECT_EQ(st, DecimalStatus::kInvalidCharacter);
}

// The whole part toward zero, wide enough for every C integer type, and
// whether a nonzero fraction digit was dropped.
TEST(WholeDecode, MagnitudeSignAndFraction) {
  // One row for the packed or zoned whole-part decoders.
  struct Case {
    Bytes bytes;
    // Selects PackedWhole when true and ZonedWhole otherwise.
    bool packed;
    int scale;
    DecimalStatus status;
    // Unsigned 64 bits, so 4294967295 in the first row fits even though it is beyond int32.
    std::uint64_t magnitude;
    // negative keeps the sign even when the whole part is 0, as in -0.05. fraction is true only if
    // a dropped digit is nonzero, so 1.00 gives false and 1.50 gives true.
    bool negative, fraction;
  };
  const Case cases[] = {
      {{0x04, 0x29, 0x49, 0x67, 0x29, 0x5F},
       true,
       0,
       DecimalStatus::kOk,
       4294967295ULL,
       false,
       false},
      {{0x12, 0x34, 0x5D}, true, 2, DecimalStatus::kOk, 123, true, true},
      {{0x00, 0x15, 0x0F}, true, 2, DecimalStatus::kOk, 1, false, true},
      {{0x00, 0x10, 0x0F}, true, 2, DecimalStatus::kOk, 1, false, false},
      {{0x00, 0x00, 0x5D}, true, 2, DecimalStatus::kOk, 0, true, true},
      {{0xF1, 0xF2, 0xD3}, false, 0, DecimalStatus::kOk, 123, true, false},
      {{0xF1, 0xF2, 0xF3}, false, 3, DecimalStatus::kOk, 0, false, true},
      {Bytes(10, 0x99), true, 0, DecimalStatus::kOutOfRange, 100000000000000000ULL, false, false},
      {{0x1A, 0x3C}, true, 0, DecimalStatus::kInvalidCharacter, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes) + " scale " + std::to_string(c.scale));
    // The whole-part fields are read only when the status is not kInvalidCharacter.
    DecimalWhole whole;
    const int n = static_cast<int>(c.bytes.size());
    const DecimalStatus status = c.packed ? PackedWhole(c.bytes.data(), n, c.scale, &whole)
                                          : ZonedWhole(c.bytes.data(), n, c.scale, &whole);
    EXPECT_EQ(status, c.status);
    // After an invalid digit nothing is checked in whole, because the rows give no defined content
    // for that case.
    if (status == DecimalStatus::kInvalidCharacter) continue;
    EXPECT_EQ(whole.magnitude, c.magnitude);
    EXPECT_EQ(whole.negative, c.negative);
    EXPECT_EQ(whole.fraction, c.fraction);
  }
}

// ---- Sign normalisation and digit text -----------------------------------------

TEST(SignNormalisation, LastByteOnly) {
  // The input, then the expected bytes after zoned normalisation and after packed normalisation of
  // the same input.
  struct Case {
    Bytes in, zoned, packed;
  };
  // In every row only the last byte changes. Zoned turns zone F into 3 and D or B into 7, and
  // leaves zone 3 alone. Packed turns sign D into B, keeps B, and turns C, F or a digit into 3.
  const Case cases[] = {
      {{0xF1, 0xF2}, {0xF1, 0x32}, {0xF1, 0xF3}}, {{0xF1, 0xD2}, {0xF1, 0x72}, {0xF1, 0xD3}},
      {{0xF1, 0xB2}, {0xF1, 0x72}, {0xF1, 0xB3}}, {{0x12, 0x3D}, {0x12, 0x3D}, {0x12, 0x3B}},
      {{0x12, 0x3B}, {0x12, 0x3B}, {0x12, 0x3B}}, {{0x12, 0x3C}, {0x12, 0x3C}, {0x12, 0x33}},
      {{0x12, 0x3F}, {0x12, 0x3F}, {0x12, 0x33}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    Bytes z = c.in, p = c.in;
    NormalizeZonedSign(z.data(), z.size());
    NormalizePackedSign(p.data(), p.size());
    EXPECT_EQ(Hex(z), Hex(c.zoned));
    EXPECT_EQ(Hex(p), Hex(c.packed));
  }
  // A null pointer with length 0 must be accepted without touching memory.
  NormalizeZonedSign(nullptr, 0);  // nothing to do, nothing touched
  NormalizePackedSign(nullptr, 0);
}

// Zoned digits become decimal text without the leading zeros. All zeros and an empty field both
// give "0", and EBCDIC F-zone and ASCII digits read alike.
TEST(ZonedDigitsToText, HostAndAsciiDigits) {
  struct Case {
    Bytes in;
    const char* text;
  };
  const Case cases[] = {
      {{0xF0, 0xF0, 0xF4, 0xF2}, "42"}, {{0xF0, 0xF0}, "0"}, {{0x30, 0x37, 0x31}, "71"},
      {{0xF1, 0xF0, 0xF0}, "100"},      {{}, "0"},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    // The stale text shows that the output is replaced, not appended to.
    std::string out = "stale";
    ZonedDigitsToText(b.data(), b.size(), out);
    EXPECT_EQ(out, c.text) << Hex(c.in);
    // The field is rewritten in place as ASCII digit characters.
    for (auto byte : b) EXPECT_TRUE(byte >= '0' && byte <= '9');  // changed in place
  }
}

// ---- Encoders -----------------------------------------------------------------

struct EncodeCase {
  // The input text with an optional sign and point.
  const char* text;
  // The field's total digit count and the count of those right of the point.
  std::uint16_t precision, scale;
  // The expected packed bytes as Hex text.
  const char* packed;
  // The expected zoned bytes, or null to skip the zoned check for that row.
  const char* zoned;
};

// "123.45" at P7 S2 becomes the digits 0012345. Packed gives 00 12 34 5A with positive sign A.
// Zoned gives one plain digit value per byte, with A or B as the high nibble of the last byte. An
// even precision such as P2 adds a leading 0 nibble.
TEST(TextEncode, PackedAndZonedForms) {
  const EncodeCase cases[] = {
      {"123.45", 7, 2, "00 12 34 5A", "00 00 01 02 03 04 A5"},
      {"-5", 3, 0, "00 5B", "00 00 B5"},
      {"-0.5", 5, 2, "00 05 0B", "00 00 00 05 B0"},
      {"+7", 2, 0, "00 7A", "00 A7"},
      {"12", 2, 0, "01 2A", "01 A2"},
      {"0", 1, 0, "0A", "A0"},
      {"", 3, 1, "00 0A", "00 00 A0"},
      {"1.239", 4, 2, "00 12 3A", "00 01 02 A3"},  // extra fraction digits are cut
      {"007.5", 3, 1, "07 5A", "00 07 A5"},        // leading zeros carry no value
      {".5", 2, 1, "00 5A", "00 A5"},
      {"9999999999999999999999999999999", 31, 0, "99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 9A",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " P" + std::to_string(c.precision) + " S" +
                 std::to_string(c.scale));
    // PackedLength(precision) sizes the buffer, and the 0xEE fill shows that every byte is
    // written.
    Bytes packed(PackedLength(c.precision), 0xEE);
    EXPECT_EQ(TextToPacked(c.text, nullptr, packed.data(), c.precision, c.scale),
              DecimalStatus::kOk);
    EXPECT_EQ(Hex(packed), c.packed);
    if (c.zoned != nullptr) {
      Bytes zoned(c.precision, 0xEE);
      // SQL_NTS as the length reads the text up to its NUL, as a null length pointer does for
      // packed above.
      const SQLLEN nts = SQL_NTS;
      EXPECT_EQ(TextToZoned(c.text, &nts, zoned.data(), c.precision, c.scale), DecimalStatus::kOk);
      EXPECT_EQ(Hex(zoned), c.zoned);
    }
  }
}

TEST(TextEncode, LengthArgumentBoundsTheText) {
  Bytes out(3);
  const SQLLEN three = 3;
  // A length of 3 reads only "123" of "12345", which at P5 is 00 12 3A.
  EXPECT_EQ(TextToPacked("12345", &three, out.data(), 5, 0), DecimalStatus::kOk);
  EXPECT_EQ(Hex(out), "00 12 3A");
  // A length of 64 KiB and more is taken whole, never narrowed to 16 bits: a
  // 65538-character text whose low 16 bits of length would be "12" is read in
  // full, and its 65538 digits do not fit.
  std::string huge(65538, '9');
  huge[0] = '1';
  huge[1] = '2';
  const SQLLEN huge_length = static_cast<SQLLEN>(huge.size());
  Bytes before(3, 0xEE);
  out = before;
  EXPECT_EQ(TextToPacked(huge.c_str(), &huge_length, out.data(), 5, 0), DecimalStatus::kOutOfRange);
  // On failure the output keeps its prior bytes.
  EXPECT_EQ(out, before);
  // ...while leading zeros of any length are no reason to refuse.
  std::string zeros(70000, '0');
  zeros += "42";
  const SQLLEN zeros_length = static_cast<SQLLEN>(zeros.size());
  // 70000 leading zeros and then 42 fit P5 as 00042.
  EXPECT_EQ(TextToPacked(zeros.c_str(), &zeros_length, out.data(), 5, 0), DecimalStatus::kOk);
  EXPECT_EQ(Hex(out), "00 04 2A");
}

// A number must never be cut or packed as garbage: the caller gets a status to
// post "22003" or "22005", and the output is left as it was.
TEST(TextEncode, OutOfRangeAndInvalidCharacters) {
  struct Case {
    // The text, field precision and scale, and the status the encoders must return.
    const char* text;
    std::uint16_t precision, scale;
    DecimalStatus status;
  };
  using S = DecimalStatus;
  // "123456" at P5 S2 has 3 integer places but 6 integer digits, so it is refused rather than cut.
  const Case cases[] = {
      {"123456", 5, 2, S::kOutOfRange},  // 3 integer places: would have kept "123"
      {"1000", 3, 0, S::kOutOfRange},
      {"-1000", 5, 2, S::kOutOfRange},
      {"1", 2, 2, S::kOutOfRange},  // no integer places at all
      {"1", 2, 3, S::kOutOfRange},  // scale beyond precision
      {"12a4", 5, 0, S::kInvalidCharacter},
      {" 12", 5, 0, S::kInvalidCharacter},
      {"12 ", 5, 0, S::kInvalidCharacter},
      {"1.2.3", 5, 2, S::kInvalidCharacter},
      {"--1", 5, 0, S::kInvalidCharacter},
      {"1e5", 9, 0, S::kInvalidCharacter},
      {"1,5", 5, 1, S::kInvalidCharacter},
      {"12a45678", 3, 0, S::kInvalidCharacter},  // a bad character wins over the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' P" + std::to_string(c.precision) + " S" +
                 std::to_string(c.scale));
    // Buffers filled with 0xEE are compared after the call to show that a refused value writes
    // nothing, for packed and zoned alike.
    const Bytes untouched_packed(PackedLength(c.precision), 0xEE);
    Bytes packed = untouched_packed;
    EXPECT_EQ(TextToPacked(c.text, nullptr, packed.data(), c.precision, c.scale), c.status);
    EXPECT_EQ(packed, untouched_packed);
    const Bytes untouched_zoned(c.precision, 0xEE);
    Bytes zoned = untouched_zoned;
    EXPECT_EQ(TextToZoned(c.text, nullptr, zoned.data(), c.precision, c.scale), c.status);
    EXPECT_EQ(zoned, untouched_zoned);
  }
}

TEST(TextEncode, DigitArrayForm) {
  std::uint8_t digits[8];
  // "-12.3" at P7 S2 fills seven digit bytes, 0 0 0 1 2 3 0, and then one byte 0x0B for the
  // negative sign, eight bytes in all.
  EXPECT_EQ(TextToDecimalDigits("-12.3", nullptr, digits, 7, 2), DecimalStatus::kOk);
  EXPECT_EQ(Hex(Bytes(digits, digits + 8)), "00 00 00 01 02 03 00 0B");
  // A null text leaves the array as it was.
  std::uint8_t kept[4] = {9, 9, 9, 9};
  // A null text returns kOk and writes nothing.
  EXPECT_EQ(TextToDecimalDigits(nullptr, nullptr, kept, 3, 0), DecimalStatus::kOk);
  EXPECT_EQ(Hex(Bytes(kept, kept + 4)), "09 09 09 09");
}

TEST(NumberEncode, EveryCType) {
  const std::int32_t slong = -123456;
  const std::uint32_t ulong = 4000000000u;
  const std::int16_t sshort = -42;
  const std::uint16_t ushort = 65535;
  const std::int8_t stiny = -7;
  const std::uint8_t utiny = 200;
  const float flt = 2.5f;
  const double dbl = -1234.5625;  // exact in binary: a true tie at three places
  struct Case {
    const void* value;
    SQLSMALLINT c_type;
    std::uint16_t precision, scale;
    const char* packed;
  };
  // Integers are scaled to the field. For example, -42 at P4 S1 is -42.0, so the digits are 0420
  // behind one leading 0 nibble with sign B: 00 42 0B.
  const Case cases[] = {
      {&sshort, SQL_C_SHORT, 4, 1, "00 42 0B"},
      {&sshort, SQL_C_SSHORT, 3, 0, "04 2B"},
      {&slong, SQL_C_LONG, 7, 0, "01 23 45 6B"},
      {&slong, SQL_C_SLONG, 9, 2, "01 23 45 60 0B"},
      {&ulong, SQL_C_ULONG, 10, 0, "04 00 00 00 00 0A"},
      {&ushort, SQL_C_USHORT, 5, 0, "65 53 5A"},
      {&stiny, SQL_C_TINYINT, 1, 0, "7B"},
      {&stiny, SQL_C_STINYINT, 1, 0, "7B"},
      {&utiny, SQL_C_UTINYINT, 3, 0, "20 0A"},
      {&utiny, SQL_C_BIT, 3, 0, "20 0A"},
      {&flt, SQL_C_FLOAT, 3, 1, "02 5A"},
      {&dbl, SQL_C_DOUBLE, 7, 3, "12 34 56 3B"},  // halves away from zero, not to even
      {&dbl, SQL_C_DOUBLE, 5, 0, "01 23 5B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("C type " + std::to_string(c.c_type) + " P" + std::to_string(c.precision) + " S" +
                 std::to_string(c.scale));
    Bytes packed(PackedLength(c.precision), 0xEE);
    EXPECT_EQ(NumberToPacked(c.value, c.c_type, packed.data(), c.precision, c.scale),
              DecimalStatus::kOk);
    EXPECT_EQ(Hex(packed), c.packed);
  }
  Bytes zoned(4);
  EXPECT_EQ(NumberToZoned(&sshort, SQL_C_SHORT, zoned.data(), 4, 1), DecimalStatus::kOk);
  // -42 at P4 S1 in zoned form is the digits 0 4 2 0, with sign B in the high nibble of the last
  // byte.
  EXPECT_EQ(Hex(zoned), "00 04 02 B0");
}

TEST(NumberEncode, RefusedValuesLeaveTheOutput) {
  // 100000 needs 6 integer places, but P5 S2 leaves 3.
  const std::int32_t big = 100000;
  const double inf = HUGE_VAL;
  const double nan = std::nan("");
  const char text[] = "12";
  struct Case {
    const void* value;
    SQLSMALLINT c_type;
    DecimalStatus status;
  };
  // Infinity and NaN count as out of range, while text, date and a null value pointer are
  // unsupported types.
  const Case cases[] = {
      {&big, SQL_C_LONG, DecimalStatus::kOutOfRange},
      {&inf, SQL_C_DOUBLE, DecimalStatus::kOutOfRange},
      {&nan, SQL_C_DOUBLE, DecimalStatus::kOutOfRange},
      {text, SQL_C_CHAR, DecimalStatus::kUnsupportedType},
      {text, SQL_C_DATE, DecimalStatus::kUnsupportedType},
      {nullptr, SQL_C_LONG, DecimalStatus::kUnsupportedType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("C type " + std::to_string(c.c_type));
    // Three bytes is the packed length of a precision of 5.
    const Bytes untouched(3, 0xEE);
    Bytes packed = untouched;
    EXPECT_EQ(NumberToPacked(c.value, c.c_type, packed.data(), 5, 2), c.status);
    EXPECT_EQ(packed, untouched);
    Bytes zoned(5, 0xEE);
    EXPECT_EQ(NumberToZoned(c.value, c.c_type, zoned.data(), 5, 2), c.status);
    EXPECT_EQ(zoned, Bytes(5, 0xEE));
  }
}

// ---- Round trip ---------------------------------------------------------------

// Reads the digits and sign back out of the bytes without the library's
// decoders, so that an encoder fault cannot hide behind a matching decoder fault.
std::string DigitsOfPacked(const Bytes& b, bool& negative) {
  std::string digits;
  for (std::size_t i = 0; i < b.size(); ++i) {
    digits += static_cast<char>('0' + (b[i] >> 4));
    if (i + 1 < b.size()) digits += static_cast<char>('0' + (b[i] & 0x0F));
  }
  const int sign = b.back() & 0x0F;
  negative = sign == 0xB || sign == 0xD;
  return digits;
}

// The low nibble of each byte is a digit. The high nibble of the last byte is the sign, and 7, B
// or D means negative.
std::string DigitsOfZoned(const Bytes& b, bool& negative) {
  std::string digits;
  for (auto byte : b) digits += static_cast<char>('0' + (byte & 0x0F));
  const int zone = b.back() >> 4;
  negative = zone == 0x7 || zone == 0xB || zone == 0xD;
  return digits;
}

TEST(DecimalRoundTrip, RandomValuesOfRandomPrecisionAndScale) {
  // A fixed seed keeps every run's values the same, so a failure can be repeated.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> precision_of(1, 31);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int round = 0; round < 5000; ++round) {
    const auto precision = static_cast<std::uint16_t>(precision_of(random));
    const auto scale =
        static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, precision)(random));
    // The integer places allowed by precision and scale, possibly 0.
    const int integer_places = precision - scale;
    // A value of up to P - S integer digits and up to S fraction digits.
    const int integer_digits = std::uniform_int_distribution<int>(0, integer_places)(random);
    const int fraction_digits = std::uniform_int_distribution<int>(0, scale)(random);
    // The sign is drawn even when the digits are empty, so texts such as "-." and "-" occur, and
    // with an empty integer part ".5" does too.
    const bool negative = random() % 2 == 0;
    std::string integer, fraction;
    for (int i = 0; i < integer_digits; ++i) integer += static_cast<char>('0' + digit(random));
    for (int i = 0; i < fraction_digits; ++i) fraction += static_cast<char>('0' + digit(random));
    std::string text = (negative ? "-" : "") + integer;
    // A point may be written with no fraction after it, as in "12.".
    if (!fraction.empty() || random() % 2 == 0) text += "." + fraction;
    SCOPED_TRACE(text + " P" + std::to_string(precision) + " S" + std::to_string(scale));

    // The digits the host must see: integer right-aligned, fraction padded.
    std::string expected = std::string(integer_places - integer_digits, '0') + integer + fraction +
                           std::string(scale - fraction_digits, '0');
    // The strtod value of the same text is the reference for both double decoders. Texts such as
    // "" or "." give 0.
    const double value = std::strtod(text.c_str(), nullptr);

    Bytes packed(PackedLength(precision));
    ASSERT_EQ(TextToPacked(text.c_str(), nullptr, packed.data(), precision, scale),
              DecimalStatus::kOk);
    bool packed_negative = false;
    std::string packed_digits = DigitsOfPacked(packed, packed_negative);
    // An even precision has one leading 0 nibble beyond the digits.
    if (precision % 2 == 0) {
      ASSERT_EQ(packed_digits.front(), '0');
      packed_digits.erase(0, 1);
    }
    EXPECT_EQ(packed_digits, expected);
    EXPECT_EQ(packed_negative, negative);
    // The encoder writes exactly A for positive and B for negative, with no other sign code.
    EXPECT_EQ(packed.back() & 0x0F, negative ? 0xB : 0xA);
    const int packed_len = static_cast<int>(packed.size());
    EXPECT_EQ(PackedToDouble(packed.data(), packed_len, scale), value);

    Bytes zoned(precision);
    ASSERT_EQ(TextToZoned(text.c_str(), nullptr, zoned.data(), precision, scale),
              DecimalStatus::kOk);
    bool zoned_negative = false;
    EXPECT_EQ(DigitsOfZoned(zoned, zoned_negative), expected);
    EXPECT_EQ(zoned_negative, negative);
    EXPECT_EQ(ZonedToDouble(zoned.data(), precision, scale), value);

    // Integer decoders give the integer part toward zero whenever it fits.
    if (integer_places <= 9) {
      // An empty integer part reads as 0. A negative zero gives 0 as well.
      const long long whole = std::atoll(integer.empty() ? "0" : integer.c_str());
      const auto expected_long = static_cast<std::int32_t>(negative ? -whole : whole);
      DecimalStatus st = DecimalStatus::kInvalidCharacter;
      EXPECT_EQ(PackedToLong(packed.data(), packed_len, scale, &st), expected_long);
      EXPECT_EQ(st, DecimalStatus::kOk);
      EXPECT_EQ(ZonedToLong(zoned.data(), precision, scale, &st), expected_long);
      EXPECT_EQ(st, DecimalStatus::kOk);
    }
  }
}

// Random int32 values cover the full range, including the extreme negative.
TEST(DecimalRoundTrip, RandomCNumbers) {
  std::mt19937 random(1135);
  for (int round = 0; round < 3000; ++round) {
    const std::int32_t value = static_cast<std::int32_t>(random());
    const auto scale = static_cast<std::uint16_t>(random() % 6);
    // Precision is at least 10 plus the scale, so every int32 value's 10 digits fit and each
    // encode must succeed.
    const auto precision = static_cast<std::uint16_t>(10 + scale + random() % 5);
    SCOPED_TRACE(std::to_string(value) + " P" + std::to_string(precision) + " S" +
                 std::to_string(scale));
    Bytes packed(PackedLength(precision));
    ASSERT_EQ(NumberToPacked(&value, SQL_C_SLONG, packed.data(), precision, scale),
              DecimalStatus::kOk);
    // An integer has an all-zero fraction, so the long decoder must return it unchanged.
    EXPECT_EQ(PackedToLong(packed.data(), static_cast<int>(packed.size()), scale), value);
    Bytes zoned(precision);
    ASSERT_EQ(NumberToZoned(&value, SQL_C_SLONG, zoned.data(), precision, scale),
              DecimalStatus::kOk);
    EXPECT_EQ(ZonedToLong(zoned.data(), precision, scale), value);
  }
}

}  // namespace
}  // namespace qx::shared
