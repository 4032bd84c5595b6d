// The lexer's keyword table: upper-case word to token. It is filled once per
// process, on the first token of the first statement, and never changes after.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx::translate {

class KeywordTable {
 public:
  // The one table of the process, filled on first use.
  static const KeywordTable& Instance();

  // The token of a word, looked up in upper case; IDENTIFIER for every word
  // that is not a keyword or single letter.
  int Lookup(std::string_view word) const;
  std::size_t size() const;

 private:
  KeywordTable();
  void Fill();
};

}  // namespace qx::translate
