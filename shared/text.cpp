// Text helpers shared by the driver and the support library.
#include "shared/text.h"

#include <algorithm>
#include <cstring>

namespace qx::shared {

namespace {
constexpr char kBlank = ' ';
}

void TrimLeftBlanks(std::string& text) {
  const auto first = text.find_first_not_of(kBlank);
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimRightBlanks(std::string& text) {
  const auto last = text.find_last_not_of(kBlank);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimBlanks(std::string& text) {
  TrimRightBlanks(text);
  TrimLeftBlanks(text);
}

void DoubleSingleQuotes(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      text.insert(i, 1, '\'');
      ++i;  // skip the inserted quote
    }
  }
}

void UndoubleQuotes(std::string& text) {
  if (text.size() < 2 || (text[0] != '\'' && text[0] != '"')) return;
  const char delimiter = text[0];
  // The length is taken again on every step since the text shrinks; the first
  // and the last character are never examined, so the outer quotes stay.
  for (std::size_t pos = 1; pos + 1 < text.size(); ++pos) {
    if (text[pos] == delimiter && text[pos + 1] == delimiter) text.erase(pos + 1, 1);
  }
}

std::size_t RemoveEscapeChars(std::string& pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i < pattern.size()) out += pattern[i];
    } else {
      out += pattern[i];
    }
  }
  pattern.swap(out);
  return pattern.size();
}

void FirstNamePart(const std::string& text, std::string& out) {
  // Position 0 doubles as "not found", so a separator at the very start does
  // not cut the name by itself.
  const auto found = [&](char c) { return text.find(c); };
  const auto comma = found(',');
  const auto stop = found('.');
  const auto slash = found('/');
  std::size_t p = 0;
  if (stop != std::string::npos && slash != std::string::npos) {
    p = std::min(stop, slash);
  } else if (stop != std::string::npos) {
    p = stop;
  } else if (slash != std::string::npos) {
    p = slash;
  }
  if (comma != std::string::npos) p = (p != 0) ? std::min(p, comma) : comma;
  out = (p != 0) ? text.substr(0, p) : text;
}

void AssignOdbcText(std::string& out, const char* text, const SQLLEN* length) {
  if (text == nullptr) {
    out.clear();
    return;
  }
  if (length == nullptr || *length == SQL_NTS) {
    out.assign(text);
    return;
  }
  if (*length <= 0) {
    out.clear();
    return;
  }
  const auto count = static_cast<std::size_t>(*length);
  const void* nul = std::memchr(text, '\0', count);
  out.assign(text, nul != nullptr ? static_cast<const char*>(nul) - text : count);
}

void ReplaceMark(std::string& text, std::string_view mark, std::string_view value) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
}

void WipeText(std::string& text) {
  // The whole block, not only the current text: a text that was shortened
  // keeps its old bytes past its end. Growing to the capacity never moves it.
  text.resize(text.capacity());
  // Volatile writes: the compiler may not drop them as dead stores.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  text.clear();
}

bool IsDigitChar(std::uint16_t ch) { return ch >= '0' && ch <= '9'; }

bool IsHostLibraryName(std::string_view name) {
  constexpr std::size_t kMaxHostName = 10;
  const auto first = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '#' || c == '@';
  };
  if (name.empty() || name.size() > kMaxHostName || !first(name.front())) return false;
  for (const char c : name) {
    if (!first(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

bool IsHostLibraryList(std::string_view list) {
  if (list.empty()) return true;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    const std::string_view item =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    const std::size_t stop = item.find_first_of("./");
    if (!IsHostLibraryName(item.substr(0, stop))) return false;
    if (stop != std::string_view::npos && !IsHostLibraryName(item.substr(stop + 1))) return false;
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

std::string FirstLibraryOfList(std::string_view list) {
  std::string first;
  FirstNamePart(std::string(list), first);
  return first;
}

}  // namespace qx::shared
