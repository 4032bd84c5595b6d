// Windows-1252 and UTF-8, both ways.
#include "ui/ansi_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace qx::ui {

namespace {

// The characters of 0x80 to 0x9F; the rest of the page is Latin-1. The
// undefined bytes keep their own number (a C1 control).
constexpr char32_t kHighBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr char32_t kReplacement = 0xFFFD;

// The bytes a character that begins with `lead` takes (0: no lead byte).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Reads the character at `i`; U+FFFD (and one byte) when there is none.
char32_t Decode(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t n = SequenceLength(lead);
  if (n == 0 || i + n > s.size()) {
    ++i;
    return kReplacement;
  }
  if (n == 1) {
    ++i;
    return lead;
  }
  char32_t c = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // The shortest form only, and no surrogate halves.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += n;
  return c;
}

}  // namespace

char32_t AnsiCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighBlock[byte - 0x80];
  return byte;
}

bool AnsiByteOf(char32_t code_point, unsigned char& byte) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    byte = static_cast<unsigned char>(code_point);
    return true;
  }
  for (unsigned k = 0; k < 32; ++k) {
    if (kHighBlock[k] == code_point) {
      byte = static_cast<unsigned char>(0x80 + k);
      return true;
    }
  }
  return false;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) platform::AppendUtf8(AnsiCodePoint(static_cast<unsigned char>(c)), out);
  return out;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, char32_t* unstorable) {
  ansi.clear();
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Bytes that are no character read as U+FFFD, which has no form either.
    const char32_t c = Decode(utf8, i);
    unsigned char byte = 0;
    if (!AnsiByteOf(c, byte)) {
      if (unstorable != nullptr) *unstorable = c;
      return false;
    }
    out += static_cast<char>(byte);
  }
  ansi = std::move(out);
  return true;
}

std::size_t IncompleteUtf8Tail(std::string_view utf8) {
  // A character takes at most four bytes: look back at most three.
  for (std::size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
    const std::size_t n = SequenceLength(byte);
    return n > back ? back : 0;
  }
  return 0;
}

std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

std::string UnstorableCharacterText(char32_t code_point) {
  return "The character " + CodePointName(code_point) +
         " cannot be typed here: only the characters of the Windows-1252 code page can be stored.";
}

}  // namespace qx::ui
