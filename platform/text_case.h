// Upper-casing and case-blind comparison of names and keywords, for every
// floor (header only, no platform service behind it). Two rules, kept apart on
// purpose, since callers depend on each:
//  - the C library's toupper (the process's locale: in "C" the ASCII letters
//    only, in a single-byte locale its accented letters too): host names,
//    keywords and the texts sent to the host, as they have always been cased;
//  - ASCII letters only, whatever the locale: the keys of profile files and
//    control texts, which must match alike in every application.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace qx::platform {

// The text upper-cased by the C library's toupper.
inline void UpperInPlace(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

inline std::string Upper(std::string_view text) {
  std::string out(text);
  UpperInPlace(out);
  return out;
}

// Equal but for case, by the C library's toupper.
inline bool SameCharNoCase(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameCharNoCase);
}

// Equal but for the case of the ASCII letters A-Z, whatever the locale.
inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualNoAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace qx::platform
