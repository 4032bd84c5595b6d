// Connection-string password masking.
#include "shared/password_mask.h"

#include <cctype>

namespace qx::shared {

namespace {

constexpr std::string_view kPasswordKeyword = "PWD";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsPasswordKeyword(std::string_view keyword) {
  keyword = WithoutBlanks(keyword);
  if (keyword.size() != kPasswordKeyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(keyword[i])) != kPasswordKeyword[i]) return false;
  }
  return true;
}

// The end of the value that starts at `begin`: the next ";" or the end of
// the text; a braced value first runs to its closing brace.
std::size_t ValueEnd(std::string_view text, std::size_t begin) {
  std::size_t pos = begin;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '{') {
    ++pos;
    for (;;) {
      if (pos >= text.size()) return text.size();  // never closed: all of it
      if (text[pos] == '}') {
        if (pos + 1 < text.size() && text[pos + 1] == '}') {
          pos += 2;  // an escaped brace inside the value
          continue;
        }
        ++pos;
        break;
      }
      ++pos;
    }
  }
  const std::size_t semicolon = text.find(';', pos);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

}  // namespace

std::string MaskPassword(std::string_view password, PasswordMask style) {
  if (password.empty()) return {};
  if (style == PasswordMask::kFixedWidth) return std::string(kFixedPasswordMask);
  return std::string(password.size(), '*');
}

std::string MaskConnectionPasswords(std::string_view text, PasswordMask style) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = text.find_first_of("=;", pos);
    if (stop == std::string_view::npos || text[stop] == ';') {
      // A word without a value: kept as it is.
      const std::size_t end = stop == std::string_view::npos ? text.size() : stop + 1;
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    const std::size_t value_begin = stop + 1;
    const std::size_t value_end = ValueEnd(text, value_begin);
    out.append(text.substr(pos, value_begin - pos));
    const std::string_view value = text.substr(value_begin, value_end - value_begin);
    if (IsPasswordKeyword(text.substr(pos, stop - pos))) {
      out.append(MaskPassword(value, style));
    } else {
      out.append(value);
    }
    pos = value_end;
    if (pos < text.size()) {
      out.push_back(';');
      ++pos;
    }
  }
  return out;
}

}  // namespace qx::shared
