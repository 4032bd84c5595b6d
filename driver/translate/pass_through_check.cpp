// The look at a passed-through statement for separators, data-change table
// references and changing statement words.
#include "driver/translate/pass_through_check.h"

#include <array>
#include <string>
#include <vector>

#include "platform/text_case.h"

namespace qx::translate {
namespace {

struct Piece {
  enum Kind { kWord, kSymbol, kLiteral } kind;
  std::string text;  // a word upper-cased, a symbol's character
  std::size_t begin;
  std::size_t end;
};

bool IsWordChar(unsigned char c) {
  return qx::platform::IsAsciiAlnum(static_cast<char>(c)) || c == '_' || c == '#' || c == '$' ||
         c == '@';
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text as words, symbols and literals. A run of name characters that
// begins with digits is a number followed by a word (as a host's scanner
// reads "1DELETE"), so only its part after the digits is the word.
std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> out;
  bool honour_quotes = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (honour_quotes && (c == '\'' || c == '"')) {
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == static_cast<char>(c)) {
          if (j + 1 < text.size() && text[j + 1] == static_cast<char>(c)) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const std::size_t end = j < text.size() ? j + 1 : text.size();
      out.push_back({Piece::kLiteral, std::string(), i, end});
      i = end;
      continue;
    }
    if (IsWordChar(c)) {
      std::size_t j = i;
      while (j < text.size() && IsWordChar(static_cast<unsigned char>(text[j]))) ++j;
      std::size_t word = i;
      while (word < j && qx::platform::IsAsciiDigit(text[word])) ++word;
      if (word < j) {
        std::string upper = qx::platform::Upper(text.substr(word, j - word));
        out.push_back({Piece::kWord, std::move(upper), word, j});
      }
      i = j;
      continue;
    }
    if (honour_quotes && i + 1 < text.size() &&
        ((c == '-' && text[i + 1] == '-') || (c == '/' && text[i + 1] == '*'))) {
      honour_quotes = false;
    }
    out.push_back({Piece::kSymbol, std::string(1, static_cast<char>(c)), i, i + 1});
    ++i;
  }
  return out;
}

bool IsOneOf(const Piece& p, std::initializer_list<std::string_view> words) {
  if (p.kind != Piece::kWord) return false;
  for (std::string_view w : words) {
    if (p.text == w) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 16> kChangingWords = {
    "INSERT", "UPDATE", "DELETE", "MERGE",   "TRUNCATE", "CREATE", "DROP", "ALTER",
    "RENAME", "GRANT",  "REVOKE", "COMMENT", "LABEL",    "LOCK",   "SET",  "CALL"};

bool IsChangingWord(const Piece& p) {
  if (p.kind != Piece::kWord) return false;
  for (std::string_view w : kChangingWords) {
    if (p.text == w) return true;
  }
  return false;
}

}  // namespace

bool PassThroughMayChangeData(std::string_view text, std::size_t gave_up_at) {
  const std::vector<Piece> pieces = Pieces(text);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    // A separator with anything after it: a second statement.
    if (p.kind == Piece::kSymbol && p.text == ";" && k + 1 < pieces.size()) return true;
    // FINAL TABLE ( DELETE ... ): rows that a changing statement touched.
    if (IsOneOf(p, {"FINAL", "NEW", "OLD"}) && k + 1 < pieces.size() &&
        IsOneOf(pieces[k + 1], {"TABLE"})) {
      std::size_t n = k + 2;
      bool bracket = false;
      while (n < pieces.size() && pieces[n].kind == Piece::kSymbol && pieces[n].text == "(") {
        bracket = true;
        ++n;
      }
      if (bracket && n < pieces.size() &&
          IsOneOf(pieces[n], {"INSERT", "UPDATE", "DELETE", "MERGE"}))
        return true;
    }
    // A statement word where the grammar stopped reading.
    if (p.end > gave_up_at && IsChangingWord(p)) {
      const bool lock_clause = p.text == "UPDATE" && k > 0 && IsOneOf(pieces[k - 1], {"FOR"});
      if (!lock_clause) return true;
    }
  }
  return false;
}

}  // namespace qx::translate
