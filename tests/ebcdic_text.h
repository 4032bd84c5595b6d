// Text in EBCDIC (code page 37) for the tests that build host records by
// hand: the characters they use; '?' (0x6F) for every other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test_text {

// Letters are mapped in three runs per case because the code page leaves gaps between A–I, J–R and
// S–Z. For example, 'K' gives 0xD1 + 1 = 0xD2, and '7' gives 0xF0 + 7 = 0xF7.
inline std::uint8_t ToEbcdic(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return static_cast<std::uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<std::uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<std::uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<std::uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<std::uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<std::uint8_t>(0xA2 + (c - 's'));
  // Carriage return and newline each map to a byte of their own, so a record built from text with
  // line ends keeps both.
  switch (c) {
    case ' ':
      return 0x40;
    case '.':
      return 0x4B;
    case '+':
      return 0x4E;
    case '!':
      return 0x5A;
    case '-':
      return 0x60;
    case '/':
      return 0x61;
    case ',':
      return 0x6B;
    case ':':
      return 0x7A;
    case '\r':
      return 0x0D;
    case '\n':
      return 0x25;
    default:
      return 0x6F;
  }
}

// Each input char becomes exactly one byte, so the result is as long as the text and an empty
// string gives an empty vector. Each byte of a multi-byte UTF-8 character falls outside every case
// and becomes the fallback byte.
inline std::vector<std::uint8_t> Ebcdic(const std::string& text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (char c : text) out.push_back(ToEbcdic(c));
  return out;
}

}  // namespace qx::test_text
