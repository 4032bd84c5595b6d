// Upper-casing, case-blind comparison and the character classes of names,
// keywords and SQL text, for every floor (header only, no platform service
// behind it). One rule, whatever locale the process has chosen: the locale
// belongs to the application, and the C library's toupper, tolower, is* and
// strcasecmp follow it (under a Turkish locale 'i' upper-cases to itself or to
// 0xDD), while what the system sends, stores, matches and runs must not
// change with it. So:
//  - the ASCII letters a-z and A-Z fold onto each other, and nothing else
//    below 0x80 does;
//  - a byte above 0x7F folds only by the table of the single-byte code page
//    the text is in, this file's own, as that page's ANSI upper-casing does on
//    Windows; the driver's texts are in the ANSI page (kAnsiCodePage), and a
//    text in no page of ours (the simulated host's names, which the host folds
//    a-z only; the keys of profile files) names kNoCodePage, so that such a
//    byte stays as it is;
//  - letters, digits and blanks are the ASCII ones, as the "C" locale has them.
// Nothing outside this file calls the C library's case or class functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::platform {

// The page of every text the driver holds (host text arrives converted to it).
inline constexpr uint16_t kAnsiCodePage = 1252;
// ISO-8859-1, the other PC page the host's conversions know.
inline constexpr uint16_t kLatin1CodePage = 819;
// No page: bytes above 0x7F are no letters.
inline constexpr uint16_t kNoCodePage = 0;

namespace text_case_detail {

using FoldTable = std::array<unsigned char, 256>;

// Windows-1252 and ISO-8859-1 share the accented letters 0xE0-0xFE (but the
// division sign 0xF7), which fold 0x20 down; 0xDF (sharp s) and 0xB5 (micro)
// have no upper case in either page. 1252 has four more pairs in its
// 0x80-0x9F block: s, oe and z with caron and y with diaeresis.
constexpr FoldTable MakeUpperTable(uint16_t codePage) {
  FoldTable table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<unsigned char>(b - 'a' + 'A');
  if (codePage == kAnsiCodePage || codePage == kLatin1CodePage) {
    for (int b = 0xE0; b <= 0xFE; ++b) {
      if (b != 0xF7) table[b] = static_cast<unsigned char>(b - 0x20);
    }
  }
  if (codePage == kAnsiCodePage) {
    table[0x9A] = 0x8A;
    table[0x9C] = 0x8C;
    table[0x9E] = 0x8E;
    table[0xFF] = 0x9F;
  }
  return table;
}

inline constexpr FoldTable kAsciiUpper = MakeUpperTable(kNoCodePage);
inline constexpr FoldTable kAnsiUpper = MakeUpperTable(kAnsiCodePage);
inline constexpr FoldTable kLatin1Upper = MakeUpperTable(kLatin1CodePage);

// A page without a table of its own folds its ASCII letters only.
constexpr const FoldTable& UpperTable(uint16_t codePage) {
  if (codePage == kAnsiCodePage) return kAnsiUpper;
  if (codePage == kLatin1CodePage) return kLatin1Upper;
  return kAsciiUpper;
}

}  // namespace text_case_detail

// ASCII classes, as the "C" locale has them.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The one character upper-cased by the rule above.
constexpr char UpperChar(char c, uint16_t codePage = kAnsiCodePage) {
  return static_cast<char>(text_case_detail::UpperTable(codePage)[static_cast<unsigned char>(c)]);
}

inline void UpperInPlace(std::string& text, uint16_t codePage = kAnsiCodePage) {
  const auto& table = text_case_detail::UpperTable(codePage);
  for (char& c : text) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

inline std::string Upper(std::string_view text, uint16_t codePage = kAnsiCodePage) {
  std::string out(text);
  UpperInPlace(out, codePage);
  return out;
}

// Equal but for case (two characters of the driver's page: a predicate for
// the standard algorithms).
constexpr bool SameCharNoCase(char a, char b) { return UpperChar(a) == UpperChar(b); }

constexpr bool EqualNoCase(std::string_view a, std::string_view b,
                           uint16_t codePage = kAnsiCodePage) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i], codePage) != UpperChar(b[i], codePage)) return false;
  }
  return true;
}

// The same rule for texts in no page of ours: the ASCII letters only.
constexpr char AsciiUpper(char c) { return UpperChar(c, kNoCodePage); }

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string_view text) { return Upper(text, kNoCodePage); }

constexpr bool EqualNoAsciiCase(std::string_view a, std::string_view b) {
  return EqualNoCase(a, b, kNoCodePage);
}

}  // namespace qx::platform
