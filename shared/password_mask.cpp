// Connection-string password masking.
#include "shared/password_mask.h"

#include <algorithm>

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
    // The ASCII letters only, whatever the application's locale.
    const char c = keyword[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kPasswordKeyword[i])
      return false;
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

std::vector<ConnectionEntry> ConnectionEntries(std::string_view text) {
  std::vector<ConnectionEntry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = text.find_first_of("=;", pos);
    if (stop == std::string_view::npos) break;  // a last word without a value
    if (text[stop] == ';') {                    // a word without a value
      pos = stop + 1;
      continue;
    }
    const std::size_t value_begin = stop + 1;
    const std::size_t value_end = ValueEnd(text, value_begin);
    entries.push_back({text.substr(pos, stop - pos), value_begin, value_end});
    pos = value_end < text.size() ? value_end + 1 : value_end;
  }
  return entries;
}

std::vector<TextRange> PasswordValueRanges(std::string_view text) {
  std::vector<TextRange> ranges;
  for (const ConnectionEntry& entry : ConnectionEntries(text)) {
    if (entry.value_end > entry.value_begin && IsPasswordKeyword(entry.keyword))
      ranges.push_back({entry.value_begin, entry.value_end});
  }
  // A "PWD=" anywhere else (inside another value, braced or not, or at the
  // end of a longer keyword) is a password to whoever reads the string less
  // strictly than the attribute rule: its value is masked as well. Masking a
  // value too many is harmless; one too few shows a password.
  for (std::size_t pos = 0; pos + kPasswordKeyword.size() < text.size(); ++pos) {
    if (!IsPasswordKeyword(text.substr(pos, kPasswordKeyword.size()))) continue;
    std::size_t equals = pos + kPasswordKeyword.size();
    while (equals < text.size() && IsBlank(text[equals])) ++equals;
    if (equals >= text.size() || text[equals] != '=') continue;
    const std::size_t end = ValueEnd(text, equals + 1);
    if (end > equals + 1) ranges.push_back({equals + 1, end});
  }
  return ranges;
}

std::string MaskRanges(std::string_view text, std::vector<TextRange> ranges, PasswordMask style) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < ranges.size();) {
    const std::size_t begin = std::max(ranges[i].begin, pos);
    std::size_t end = std::min(ranges[i].end, text.size());
    // Ranges that overlap or touch are one value: one mask, not two.
    for (++i; i < ranges.size() && ranges[i].begin <= end; ++i) {
      end = std::max(end, std::min(ranges[i].end, text.size()));
    }
    if (begin >= end) continue;
    out.append(text.substr(pos, begin - pos));
    out.append(MaskPassword(text.substr(begin, end - begin), style));
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string MaskConnectionPasswords(std::string_view text, PasswordMask style) {
  return MaskRanges(text, PasswordValueRanges(text), style);
}

}  // namespace qx::shared
