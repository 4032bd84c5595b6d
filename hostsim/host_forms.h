// Values in host form: text in an EBCDIC code page (through iconv), packed
// and zoned decimal, big-endian binary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::hostsim {

// Converts between UTF-8 and one single-byte EBCDIC code page. Built from
// 256-entry tables so that it is cheap and never fails half-way: a character
// the page lacks becomes the EBCDIC substitute character.
class EbcdicCodec {
 public:
  // nullptr when the CCSID is not one the host serves.
  static std::shared_ptr<const EbcdicCodec> ForCcsid(uint16_t ccsid);
  static bool IsSupported(uint16_t ccsid);

  std::vector<uint8_t> Encode(std::string_view utf8) const;
  // Encodes and pads with EBCDIC blanks (or cuts) to exactly `width` bytes.
  std::vector<uint8_t> EncodeFixed(std::string_view utf8, size_t width) const;
  std::string Decode(const uint8_t* data, size_t count) const;
  std::string Decode(const std::vector<uint8_t>& v) const { return Decode(v.data(), v.size()); }
  uint16_t ccsid() const { return ccsid_; }

  // Character strings in the order the host compares and sorts them (the
  // sort sequence *HEX): by their bytes in this page, the shorter string
  // taken as padded with blanks. A character the page lacks has no byte to
  // sort by; it sorts after every character the page holds, and among
  // others like it by its code point. -1, 0 or 1.
  int ComparePadded(std::string_view a, std::string_view b) const;

 private:
  // A character's place in the order of ComparePadded: its byte, or past
  // every byte when the page lacks it.
  uint32_t SortWeight(uint32_t code) const;

  uint16_t ccsid_ = 0;
  uint8_t from_latin1_[256] = {};                    // Unicode code point < 256 -> EBCDIC
  uint16_t to_unicode_[256] = {};                    // EBCDIC -> Unicode code point
  std::vector<std::pair<uint32_t, uint8_t>> extra_;  // code points >= 256
};

// Characters of UTF-8 text (each becomes one byte of the host's single-byte
// code pages); its first `count` characters (all when it has fewer); the
// text made exactly `width` characters long, cut or padded with blanks.
size_t CharacterCount(std::string_view utf8);
std::string FirstCharacters(std::string_view utf8, size_t count);
std::string PadCharacters(std::string_view utf8, size_t width);

inline constexpr uint8_t kEbcdicBlank = 0x40;
inline constexpr uint8_t kEbcdicSubstitute = 0x3F;

// A decimal value as text ("-123.45") written in `precision` digits of which
// `scale` are after the point. False when it does not fit.
bool EncodePacked(std::string_view decimal, int precision, int scale, std::vector<uint8_t>& out);
bool EncodeZoned(std::string_view decimal, int precision, int scale, std::vector<uint8_t>& out);
// Packed decimal back to text; false for a bad digit or sign.
bool DecodePacked(const uint8_t* data, int precision, int scale, std::string& out);

// The digits of a decimal text scaled to `scale` places, rounded half away
// from zero: "12.345" at 2 -> negative=false, digits "1235". False when the
// text is not a number.
bool ScaleDecimal(std::string_view text, int scale, bool& negative, std::string& digits);

// How a decimal value is kept in a DECIMAL or NUMERIC column so that none of
// its digits is lost: SQLite keeps a whole number of at most 18 digits as an
// integer, and a number of at most 15 significant digits as a double that
// gives the same digits back at the column's scale; anything longer is kept
// as its text (stored as a blob, which no column affinity converts).
enum class DecimalStorage { kInteger, kNumber, kText };
// nullopt when the text is not a plain decimal number ("-123.45").
std::optional<DecimalStorage> DecimalStorageOf(std::string_view decimal);

}  // namespace qx::hostsim
