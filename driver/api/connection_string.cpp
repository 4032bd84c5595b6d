// Connection-string parsing and writing (see connection_string.h).
#include "driver/api/connection_string.h"

#include <algorithm>
#include <cctype>

#include "platform/text_case.h"
#include "shared/password_mask.h"
#include "shared/text.h"

namespace qx::driver {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads a braced value whose '{' is at `pos`; returns where its closing
// brace is, npos when no brace closes it (the value then holds the rest of
// the text).
std::size_t BracedEnd(std::string_view text, std::size_t pos, std::string& value) {
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '}') {
      value.push_back(text[pos]);
    } else if (pos + 1 < text.size() && text[pos + 1] == '}') {
      value.push_back('}');
      ++pos;
    } else {
      return pos;
    }
  }
  return std::string_view::npos;
}

// Where an attribute's value begins: after the blanks that follow its '='.
std::size_t ValueStart(std::string_view text, const qx::shared::ConnectionEntry& entry) {
  std::size_t pos = entry.value_begin;
  while (pos < entry.value_end && IsBlank(text[pos])) ++pos;
  return pos;
}

}  // namespace

bool ConnectionStringIsWhole(std::string_view text) {
  // A NUL inside the given length ends the text for every C reader after
  // this one (the data source's keys are looked up by C string): the value
  // the connection would report is not the one it used.
  if (text.find('\0') != std::string_view::npos) return false;
  for (const qx::shared::ConnectionEntry& entry : qx::shared::ConnectionEntries(text)) {
    const std::size_t pos = ValueStart(text, entry);
    if (pos >= entry.value_end || text[pos] != '{') continue;
    std::string value;
    const std::size_t end = BracedEnd(text.substr(0, entry.value_end), pos, value);
    qx::shared::WipeText(value);
    if (end == std::string_view::npos) return false;
    // "PWD={ab}cd" most likely meant the password "ab}cd" with its brace
    // not doubled; taking "ab" would sign on with a password nobody wrote.
    if (!Trimmed(text.substr(end + 1, entry.value_end - end - 1)).empty()) return false;
  }
  return true;
}

std::vector<ConnectionAttribute> ParseConnectionString(std::string_view text) {
  std::vector<ConnectionAttribute> attributes;
  for (const qx::shared::ConnectionEntry& entry : qx::shared::ConnectionEntries(text)) {
    ConnectionAttribute attribute{std::string(Trimmed(entry.keyword)), {}};
    if (attribute.keyword.empty()) continue;
    const std::size_t pos = ValueStart(text, entry);
    if (pos < entry.value_end && text[pos] == '{') {
      BracedEnd(text.substr(0, entry.value_end), pos, attribute.value);
    } else {
      attribute.value = std::string(text.substr(pos, entry.value_end - pos));
    }
    attributes.push_back(std::move(attribute));
  }
  return attributes;
}

std::optional<std::string> FindConnectionAttribute(
    const std::vector<ConnectionAttribute>& attributes, std::string_view keyword) {
  for (const ConnectionAttribute& attribute : attributes) {
    if (qx::platform::EqualNoCase(attribute.keyword, keyword)) return attribute.value;
  }
  return std::nullopt;
}

void AppendConnectionAttribute(std::string& out, std::string_view keyword, std::string_view value) {
  out.append(keyword).push_back('=');
  // Blanks before an unbraced value are dropped when it is read back.
  const bool braced = value.find_first_of(";{}") != std::string_view::npos ||
                      (!value.empty() && IsBlank(value.front()));
  if (!braced) {
    out.append(value);
  } else {
    out.push_back('{');
    for (char c : value) {
      out.push_back(c);
      if (c == '}') out.push_back('}');
    }
    out.push_back('}');
  }
  out.push_back(';');
}

}  // namespace qx::driver
