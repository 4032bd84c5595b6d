// The tests' model of the system's code page: what the C library's own
// converter (iconv) makes of a text between UTF-8 (what a keyboard gives)
// and Windows-1252 (what the system keeps), so that the bytes a test
// expects are never taken from the code it tests.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

namespace qx::test {

// `in` converted from `from` to `to`; nothing when any of it cannot be.
inline std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  std::size_t left = in.size(), room = out.size();
  const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) && left == 0;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

// UTF-8 as Windows-1252 bytes; nothing when a character has no form there.
inline std::optional<std::string> ToWindows1252(const std::string& utf8) {
  return Iconv("WINDOWS-1252", "UTF-8", utf8);
}

// Windows-1252 bytes as UTF-8 (the bytes the code page leaves undefined
// are not used by the tests).
inline std::string FromWindows1252(const std::string& ansi) {
  return Iconv("UTF-8", "WINDOWS-1252", ansi).value_or(std::string());
}

inline std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace qx::test
