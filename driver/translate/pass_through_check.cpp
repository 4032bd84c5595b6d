// The look at a passed-through statement for separators, data-change table
// references and changing statement words.
#include "driver/translate/pass_through_check.h"

#include <algorithm>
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

namespace {

bool IsName(const std::vector<Piece>& pieces, std::size_t k, std::string_view text) {
  if (k >= pieces.size()) return false;
  const Piece& p = pieces[k];
  return p.kind == Piece::kWord || (p.kind == Piece::kLiteral && text[p.begin] == '"');
}

bool IsSymbol(const std::vector<Piece>& pieces, std::size_t k, char symbol) {
  return k < pieces.size() && pieces[k].kind == Piece::kSymbol && pieces[k].text[0] == symbol;
}

// The piece after the bracket that opens at `k`, past its partner; the
// number of pieces when it does not close.
std::size_t AfterBracket(const std::vector<Piece>& pieces, std::size_t k) {
  int depth = 0;
  for (; k < pieces.size(); ++k) {
    if (IsSymbol(pieces, k, '(')) ++depth;
    if (IsSymbol(pieces, k, ')') && --depth == 0) return k + 1;
  }
  return pieces.size();
}

// The name a piece gives: a word in upper case, a delimited name as written
// between its quotes.
std::string NameOf(const Piece& p, std::string_view text) {
  if (p.kind == Piece::kWord) return p.text;
  return std::string(text.substr(p.begin, p.end - p.begin));
}

// The names a WITH clause gives its common table expressions: a name after
// WITH or a comma, followed by AS and a bracket, or by its column list, AS
// and a bracket.
std::vector<std::string> CommonTableNames(const std::vector<Piece>& pieces, std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    if (!IsName(pieces, k, text)) continue;
    if (!IsOneOf(pieces[k - 1], {"WITH"}) && !IsSymbol(pieces, k - 1, ',')) continue;
    std::size_t n = k + 1;
    if (IsSymbol(pieces, n, '(')) n = AfterBracket(pieces, n);
    if (n + 1 < pieces.size() && IsOneOf(pieces[n], {"AS"}) && IsSymbol(pieces, n + 1, '('))
      names.push_back(NameOf(pieces[k], text));
  }
  return names;
}

// A character of the application's code page beyond ASCII: a national
// letter of a name, for the host.
bool IsNationalLetter(const Piece& p, std::string_view text) {
  return p.kind == Piece::kSymbol && static_cast<unsigned char>(text[p.begin]) >= 0x80;
}

bool OpensQuery(const std::vector<Piece>& pieces, std::size_t k) {
  return k < pieces.size() && IsOneOf(pieces[k], {"SELECT", "WITH", "VALUES"});
}

}  // namespace

std::string QualifyUnqualifiedTables(std::string_view text, std::string_view qualifier) {
  std::string out(text);
  if (qualifier.empty()) return out;
  const std::vector<Piece> pieces = Pieces(text);
  const std::vector<std::string> common = CommonTableNames(pieces, text);
  // Per bracket level: whether it holds a query (the top, a subquery, a
  // derived table, a joined table's bracket) and whether its FROM list is
  // being read. A bracket of an expression (EXTRACT(YEAR FROM D)) holds no
  // table.
  struct Level {
    bool query;
    bool from_list;
  };
  std::vector<Level> levels{{true, false}};
  bool table_position = false;
  std::vector<std::size_t> inserts;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    Level& level = levels.back();
    // An outer join escape where a table stands: its first table follows.
    if (table_position && IsSymbol(pieces, k, '{') && k + 1 < pieces.size() &&
        IsOneOf(pieces[k + 1], {"OJ"})) {
      ++k;
      continue;
    }
    if (IsSymbol(pieces, k, '(')) {
      const bool query = table_position || OpensQuery(pieces, k + 1);
      // A bracket where a table stands and no query opens holds a joined
      // table, whose first table stands right after it.
      const bool joined = table_position && !OpensQuery(pieces, k + 1);
      levels.push_back({query, joined});
      table_position = joined;
      continue;
    }
    if (IsSymbol(pieces, k, ')')) {
      if (levels.size() > 1) levels.pop_back();
      table_position = false;
      continue;
    }
    if (table_position && (IsName(pieces, k, text) || IsNationalLetter(p, text))) {
      table_position = false;
      // A name with national letters is one run of pieces with nothing
      // between them.
      const std::size_t first = k;
      while (k + 1 < pieces.size() && pieces[k + 1].begin == pieces[k].end &&
             (pieces[k + 1].kind == Piece::kWord || IsNationalLetter(pieces[k + 1], text)))
        ++k;
      // Qualified already, or a table function (TABLE (...), LATERAL (...)).
      if (IsSymbol(pieces, k + 1, '.') || IsSymbol(pieces, k + 1, '/') ||
          IsSymbol(pieces, k + 1, '('))
        continue;
      if (first == k && std::find(common.begin(), common.end(), NameOf(p, text)) != common.end())
        continue;
      inserts.push_back(p.begin);
      continue;
    }
    table_position = false;
    if (!level.query) continue;
    if (IsOneOf(p, {"FROM"}) && !(k > 0 && IsOneOf(pieces[k - 1], {"DISTINCT"}))) {
      level.from_list = true;
      table_position = true;
    } else if (IsOneOf(p, {"JOIN"})) {
      table_position = true;
    } else if (level.from_list && IsSymbol(pieces, k, ',')) {
      table_position = true;
    } else if (IsOneOf(
                   p, {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT", "FETCH",
                       "FOR", "SELECT", "VALUES", "OPTIMIZE", "WITH", "LIMIT", "OFFSET"})) {
      level.from_list = false;
    }
  }
  for (auto at = inserts.rbegin(); at != inserts.rend(); ++at) out.insert(*at, qualifier);
  return out;
}

}  // namespace qx::translate
