// The lexer's keyword table: upper-case word to token, filled once per process.
#include "driver/translate/keyword_table.h"

#include <string>
#include <unordered_map>

#include "driver/translate/tokens.h"

namespace qx::translate {
namespace {

struct KeywordEntry {
  const char* word;
  int token;
};

constexpr KeywordEntry kKeywords[] = {
#define QX_KEYWORD_ENTRY(word) {#word, tok::K_##word},
    QX_SQL_KEYWORDS(QX_KEYWORD_ENTRY)
#undef QX_KEYWORD_ENTRY
};

// Key under which the token of every unknown word is kept.
constexpr const char* kUnknownWordKey = "$EOT$";

std::unordered_map<std::string, int>& Map() {
  static std::unordered_map<std::string, int> map;
  return map;
}

}  // namespace

KeywordTable::KeywordTable() { Fill(); }

const KeywordTable& KeywordTable::Instance() {
  static const KeywordTable table;
  return table;
}

// Fill only runs once, because a table that is not empty is left as it is. Single letters are
// entered first, each with its own character code as its token (A is 65). emplace keeps an
// existing entry, so a keyword spelled as one letter would keep the letter's token. The
// unknown-word key is always entered last, and Lookup depends on it.
void KeywordTable::Fill() {
  auto& map = Map();
  if (!map.empty()) return;
  for (char letter = 'A'; letter <= 'Z'; ++letter) map.emplace(std::string(1, letter), letter);
  for (const KeywordEntry& entry : kKeywords) map.emplace(entry.word, entry.token);
  map.emplace(kUnknownWordKey, tok::IDENTIFIER);
}

// Only ASCII a to z are upper-cased, so bytes above 127 are compared as they are. A miss falls
// back to the unknown-word entry that Fill always adds, which is why it->second can be read
// without a check.
int KeywordTable::Lookup(std::string_view word) const {
  std::string key(word);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto& map = Map();
  auto it = map.find(key);
  if (it == map.end()) it = map.find(kUnknownWordKey);
  return it->second;
}

std::size_t KeywordTable::size() const { return Map().size(); }

}  // namespace qx::translate
