// Values in host form: EBCDIC text through iconv, packed and zoned decimal, big-endian binary.
#include "hostsim/host_forms.h"

#include <iconv.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/utf8.h"

namespace qx::hostsim {
namespace {

// The host code pages served, with their iconv names.
struct CodePage {
  uint16_t ccsid;
  const char* iconv_name;
};
// The code pages that IconvName searches; IsSupported and ForCcsid accept only these ten CCSIDs,
// each opened through iconv under the name beside it.
constexpr CodePage kCodePages[] = {
    {37, "IBM037"},  {273, "IBM273"}, {277, "IBM277"}, {278, "IBM278"}, {280, "IBM280"},
    {284, "IBM284"}, {285, "IBM285"}, {297, "IBM297"}, {500, "IBM500"}, {871, "IBM871"},
};

const char* IconvName(uint16_t ccsid) {
  for (const auto& page : kCodePages)
    if (page.ccsid == ccsid) return page.iconv_name;
  return nullptr;
}

// One EBCDIC byte to its Unicode code point through iconv (UTF-32BE).
bool DecodeByte(iconv_t cd, uint8_t byte, uint32_t& code) {
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = 4;
  // Resets iconv's conversion state before each byte, so that what one byte left behind cannot
  // change how the next decodes.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Fails when iconv rejects the byte or writes fewer than four bytes, that is, when the byte
  // yields no whole UTF-32 code point.
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != 0)
    return false;
  code = (uint32_t{out[0]} << 24) | (uint32_t{out[1]} << 16) | (uint32_t{out[2]} << 8) | out[3];
  return true;
}

// Next code point of UTF-8 text; malformed bytes are taken one by one as
// Latin-1 so that no input is lost or read past.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  // Counts the continuation bytes announced by the lead byte: 0xC3 gives 1 and 0xE2 gives 2. A
  // stray continuation byte (0x80 to 0xBF) gives 0, so it is taken alone.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return b;
  }
  // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). For C3 A9 this gives 0x03, then (0x03
  // << 6) | 0x29 = 0xE9.
  uint32_t code = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    // A byte that is not a continuation abandons the sequence. Only the lead byte is consumed, and
    // the next call starts right after it.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    code = (code << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return code;
}

}  // namespace

size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  // Counts one character per NextCodePoint step, so each malformed byte counts as one, just as
  // Encode writes one byte for it.
  for (size_t i = 0; i < utf8.size(); ++count) NextCodePoint(utf8, i);
  return count;
}

std::string FirstCharacters(std::string_view utf8, size_t count) {
  size_t i = 0;
  // The cut keeps the original bytes up to the end of the last character taken, so malformed bytes
  // pass through unchanged.
  for (size_t taken = 0; i < utf8.size() && taken < count; ++taken) NextCodePoint(utf8, i);
  return std::string(utf8.substr(0, i));
}

std::string PadCharacters(std::string_view utf8, size_t width) {
  std::string out = FirstCharacters(utf8, width);
  // FirstCharacters leaves at most `width` characters, and the rest is filled with ASCII blanks.
  out.append(width - CharacterCount(out), ' ');
  return out;
}

bool EbcdicCodec::IsSupported(uint16_t ccsid) { return IconvName(ccsid) != nullptr; }

std::shared_ptr<const EbcdicCodec> EbcdicCodec::ForCcsid(uint16_t ccsid) {
  static std::mutex mutex;
  static std::map<uint16_t, std::shared_ptr<const EbcdicCodec>> cache;
  // One cache serves all callers under this lock. Each CCSID's tables are built once, and later
  // calls get the same shared codec.
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(ccsid);
  if (found != cache.end()) return found->second;
  const char* name = IconvName(ccsid);
  if (name == nullptr) return nullptr;
  iconv_t cd = iconv_open("UTF-32BE", name);
  // An unknown CCSID or a failed iconv_open is not cached, so a later call tries again.
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto codec = std::make_shared<EbcdicCodec>();
  codec->ccsid_ = ccsid;
  // Every Latin-1 code point starts at the substitute byte 0x3F; only those some byte decodes to
  // are replaced below.
  std::fill(std::begin(codec->from_latin1_), std::end(codec->from_latin1_), kEbcdicSubstitute);
  bool seen[256] = {};
  for (int byte = 0; byte < 256; ++byte) {
    uint32_t code = 0xFFFD;
    if (!DecodeByte(cd, static_cast<uint8_t>(byte), code)) code = 0xFFFD;
    // The table holds 16 bits, so a code point above U+FFFF reads as U+FFFD, as an undecodable
    // byte does.
    codec->to_unicode_[byte] = static_cast<uint16_t>(code > 0xFFFF ? 0xFFFD : code);
    if (code < 256) {
      // When several bytes decode to one Latin-1 character, the lowest byte is the one Encode
      // writes.
      if (!seen[code]) codec->from_latin1_[code] = static_cast<uint8_t>(byte);
      seen[code] = true;
    } else if (code != 0xFFFD) {
      // Code points of 256 and above go to a list that Encode and SortWeight search one entry at a
      // time. U+FFFD is left out, so a byte that reads as U+FFFD does not appear in the list.
      codec->extra_.emplace_back(code, static_cast<uint8_t>(byte));
    }
  }
  iconv_close(cd);
  // A page whose macron position iconv names the overline (CCSID 285's 0xA1)
  // holds the Latin-1 macron there, as IBM's conversions with the PC's code
  // pages have it: the byte reads as U+00AF, and both characters write it.
  if (!seen[0xAF]) {
    for (const auto& [code, byte] : codec->extra_) {
      if (code != 0x203E) continue;
      codec->to_unicode_[byte] = 0xAF;
      codec->from_latin1_[0xAF] = byte;
      break;
    }
  }
  cache[ccsid] = codec;
  return codec;
}

std::vector<uint8_t> EbcdicCodec::Encode(std::string_view utf8) const {
  std::vector<uint8_t> out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t code = NextCodePoint(utf8, i);
    if (code < 256) {
      out.push_back(from_latin1_[code]);
      continue;
    }
    // Scans the whole list without stopping, so for a code point listed twice the later byte is
    // written.
    uint8_t byte = kEbcdicSubstitute;
    for (const auto& [c, b] : extra_)
      if (c == code) byte = b;
    out.push_back(byte);
  }
  return out;
}

std::vector<uint8_t> EbcdicCodec::EncodeFixed(std::string_view utf8, size_t width) const {
  std::vector<uint8_t> out = Encode(utf8);
  // resize either cuts the bytes to `width` or pads them with EBCDIC blanks (0x40).
  out.resize(width, kEbcdicBlank);
  return out;
}

std::string EbcdicCodec::Decode(const uint8_t* data, size_t count) const {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) platform::AppendUtf8(to_unicode_[data[i]], out);
  return out;
}

uint32_t EbcdicCodec::SortWeight(uint32_t code) const {
  if (code < 256) {
    // A Latin-1 character the page lacks was given the substitute's byte,
    // which reads back as another character.
    const uint8_t byte = from_latin1_[code];
    // Gives the byte as the weight only when it decodes back to the same character. Otherwise the
    // character is missing from the page and falls through.
    if (to_unicode_[byte] == code) return byte;
  } else {
    for (const auto& [c, b] : extra_)
      if (c == code) return b;
  }
  // Weights 0 to 255 are bytes. A missing character, say U+20AC, weighs 0x100 + 0x20AC = 0x21AC,
  // which is above every byte.
  return 0x100 + code;
}

int EbcdicCodec::ComparePadded(std::string_view a, std::string_view b) const {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // Past its end, a string compares as a run of weight 0x40, so trailing characters of that
    // weight never decide the order.
    const uint32_t x = i < a.size() ? SortWeight(NextCodePoint(a, i)) : kEbcdicBlank;
    const uint32_t y = j < b.size() ? SortWeight(NextCodePoint(b, j)) : kEbcdicBlank;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool ScaleDecimal(std::string_view text, int scale, bool& negative, std::string& digits) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, frac;
  bool point = false, any = false;
  int exponent = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      (point ? frac : whole) += c;
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == 'e' || c == 'E') && any) {
      try {
        // std::stoi throwing (no digits, or out of int range) makes the text no number. Anything
        // after the exponent's digits is not checked.
        exponent = std::stoi(std::string(text.substr(i + 1)));
      } catch (...) {
        return false;
      }
      break;
    } else if (c == ' ') {
      // A blank ends the number; the text after it is not read.
      break;
    } else {
      return false;
    }
  }
  if (!any) return false;
  // Apply the exponent by moving the point.
  std::string all = whole + frac;
  // Example "1.5e-3": all is "15", pointPos is 1 - 3 = -2, zeros make "0015", the whole part
  // becomes "" and the fraction "0015".
  long pointPos = static_cast<long>(whole.size()) + exponent;
  if (pointPos < 0) {
    all.insert(0, static_cast<size_t>(-pointPos), '0');
    pointPos = 0;
  }
  // A positive exponent past the digits adds zeros: "1.5e3" gives pointPos 4 and all "1500".
  if (pointPos > static_cast<long>(all.size())) all.append(pointPos - all.size(), '0');
  whole = all.substr(0, pointPos);
  frac = all.substr(pointPos);
  // Only the first dropped digit decides rounding. The sign is kept apart, so rounding is half
  // away from zero.
  bool roundUp = static_cast<int>(frac.size()) > scale && frac[scale] >= '5';
  frac.resize(scale, '0');
  digits = whole + frac;
  if (roundUp) {
    int k = static_cast<int>(digits.size()) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k < 0)
      digits.insert(0, 1, '1');
    else
      ++digits[k];
  }
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  // A value that rounds to zero, such as "-0.004" at scale 2, comes back as positive "0".
  if (digits == "0") negative = false;
  return true;
}

std::optional<DecimalStorage> DecimalStorageOf(std::string_view decimal) {
  size_t i = 0;
  if (i < decimal.size() && (decimal[i] == '-' || decimal[i] == '+')) ++i;
  std::string whole, frac;
  bool point = false;
  for (; i < decimal.size(); ++i) {
    char c = decimal[i];
    if (c >= '0' && c <= '9') {
      (point ? frac : whole) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A sign or point alone, such as "+" or ".", has no digits.
  if (whole.empty() && frac.empty()) return std::nullopt;
  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "" : whole.substr(lead);
  size_t last = frac.find_last_not_of('0');
  frac = last == std::string::npos ? "" : frac.substr(0, last + 1);
  // A whole number written without a point is read by SQLite as a 64-bit
  // integer when it fits (18 digits always do).
  if (!point && whole.size() <= 18) return DecimalStorage::kInteger;
  std::string significant = whole + frac;
  size_t first = significant.find_first_not_of('0');
  // Counts digits from the first nonzero one: "0.00123" gives "00123", 3 digits, so kNumber.
  size_t count = first == std::string::npos ? 0 : significant.size() - first;
  return count <= 15 ? DecimalStorage::kNumber : DecimalStorage::kText;
}

bool EncodePacked(std::string_view decimal, int precision, int scale, std::vector<uint8_t>& out) {
  bool negative;
  std::string digits;
  if (!ScaleDecimal(decimal, scale, negative, digits)) return false;
  if (static_cast<int>(digits.size()) > precision) return false;
  // An even precision has a leading zero nibble.
  int nibbles = (precision / 2) * 2 + 1;
  digits.insert(0, nibbles - digits.size(), '0');
  size_t start = out.size();
  // Appends to whatever `out` already holds; the new bytes start at zero so the nibbles can be
  // ORed in.
  out.resize(start + (nibbles + 1) / 2, 0);
  for (int k = 0; k < nibbles; ++k) {
    uint8_t d = static_cast<uint8_t>(digits[k] - '0');
    // "-12.5" at (5,2) scales to "1250", is padded to "01250", and packs to 0x01 0x25 0x00; the
    // sign then makes the last byte 0x0D.
    out[start + k / 2] |= (k % 2 == 0) ? static_cast<uint8_t>(d << 4) : d;
  }
  out.back() |= negative ? 0x0D : 0x0F;
  return true;
}

bool EncodeZoned(std::string_view decimal, int precision, int scale, std::vector<uint8_t>& out) {
  bool negative;
  std::string digits;
  if (!ScaleDecimal(decimal, scale, negative, digits)) return false;
  if (static_cast<int>(digits.size()) > precision) return false;
  digits.insert(0, precision - digits.size(), '0');
  for (int k = 0; k < precision; ++k) out.push_back(static_cast<uint8_t>(0xF0 | (digits[k] - '0')));
  // The zone of the last byte carries the sign: -12 at precision 3 is F0 F1 D2.
  if (negative) out.back() = static_cast<uint8_t>(0xD0 | (out.back() & 0x0F));
  return true;
}

bool DecodePacked(const uint8_t* data, int precision, int scale, std::string& out) {
  int nibbles = (precision / 2) * 2 + 1;
  // Reads this many bytes from `data`, (precision / 2) + 1, which the caller must supply.
  int bytes = (nibbles + 1) / 2;
  std::string digits;
  for (int k = 0; k < nibbles; ++k) {
    uint8_t d = (k % 2 == 0) ? data[k / 2] >> 4 : data[k / 2] & 0x0F;
    if (d > 9) return false;
    digits += static_cast<char>('0' + d);
  }
  uint8_t sign = data[bytes - 1] & 0x0F;
  if (sign < 0x0A) return false;
  // Sign nibbles A to F are accepted; only B and D mean negative.
  bool negative = sign == 0x0B || sign == 0x0D;
  // The digits keep their leading zeros: 0x01 0x25 0x0D at (5,2) reads "01250", becomes "012.50",
  // and is returned as "-012.50".
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  out = (negative ? "-" : "") + digits;
  return true;
}

}  // namespace qx::hostsim
