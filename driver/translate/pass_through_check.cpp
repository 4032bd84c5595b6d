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

// The name a piece gives, as the host compares names: a word in upper case,
// a delimited name as written between its quotes (a doubled quote one).
std::string NameOf(const Piece& p, std::string_view text) {
  if (p.kind == Piece::kWord) return p.text;
  std::string name;
  const std::size_t last = p.end > p.begin + 1 && text[p.end - 1] == '"' ? p.end - 1 : p.end;
  for (std::size_t i = p.begin + 1; i < last; ++i) {
    name += text[i];
    if (text[i] == '"' && i + 1 < last) ++i;
  }
  return name;
}

// Whether the name at `k` is a common table expression's, given where a
// WITH clause's list is read: after WITH or a comma of that list, followed
// by AS and a bracket, or by its column list, AS and a bracket.
bool DefinesCommonTable(const std::vector<Piece>& pieces, std::size_t k, std::string_view text,
                        bool with_list) {
  if (k == 0 || !IsName(pieces, k, text)) return false;
  if (!IsOneOf(pieces[k - 1], {"WITH"}) && !(with_list && IsSymbol(pieces, k - 1, ',')))
    return false;
  std::size_t n = k + 1;
  if (IsSymbol(pieces, n, '(')) n = AfterBracket(pieces, n);
  return n + 1 < pieces.size() && IsOneOf(pieces[n], {"AS"}) && IsSymbol(pieces, n + 1, '(');
}

// A character of the application's code page beyond ASCII: a national
// letter of a name, for the host.
bool IsNationalLetter(const Piece& p, std::string_view text) {
  return p.kind == Piece::kSymbol && static_cast<unsigned char>(text[p.begin]) >= 0x80;
}

// Whether a correlation name follows a table at `k`: AS, or a name that is
// no word of the clauses that may follow a table.
bool HasCorrelationName(const std::vector<Piece>& pieces, std::size_t k, std::string_view text) {
  if (!IsName(pieces, k, text)) return false;
  return !IsOneOf(pieces[k],
                  {"WHERE", "GROUP",     "HAVING", "ORDER",  "UNION",   "EXCEPT", "INTERSECT",
                   "FETCH", "FOR",       "JOIN",   "INNER",  "LEFT",    "RIGHT",  "FULL",
                   "CROSS", "EXCEPTION", "ON",     "USING",  "SET",     "VALUES", "SELECT",
                   "WITH",  "OPTIMIZE",  "LIMIT",  "OFFSET", "NATURAL", "OUTER"});
}

bool OpensQuery(const std::vector<Piece>& pieces, std::size_t k) {
  return k < pieces.size() && IsOneOf(pieces[k], {"SELECT", "WITH", "VALUES"});
}

}  // namespace

std::string OuterJoinEscapesAsBrackets(std::string_view text) {
  std::string out(text);
  const std::vector<Piece> pieces = Pieces(text);
  // Per open brace: the escape it opened.
  enum Escape { kOtherEscape, kOuterJoin, kInnerOuterJoin };
  std::vector<Escape> open;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (IsSymbol(pieces, k, '{')) {
      // The escape's keyword, after the vendor clause of its long form
      // ("vendor(Microsoft),product(ODBC) oj").
      std::size_t word = k + 1;
      if (word < pieces.size() && IsOneOf(pieces[word], {"VENDOR"}) &&
          IsSymbol(pieces, word + 1, '(')) {
        word = AfterBracket(pieces, word + 1);
        if (IsSymbol(pieces, word, ',') && word + 1 < pieces.size() &&
            IsOneOf(pieces[word + 1], {"PRODUCT"}) && IsSymbol(pieces, word + 2, '('))
          word = AfterBracket(pieces, word + 2);
      }
      const bool oj = word < pieces.size() && IsOneOf(pieces[word], {"OJ"});
      // An escape inside another one is a bracketed joined table; the
      // outermost one's join stands as written.
      const bool inner = std::find(open.begin(), open.end(), kOuterJoin) != open.end();
      open.push_back(!oj ? kOtherEscape : inner ? kInnerOuterJoin : kOuterJoin);
      if (oj) {
        for (std::size_t i = pieces[k].begin; i < pieces[word].end; ++i) out[i] = ' ';
        if (inner) out[pieces[k].begin] = '(';
        k = word;
      }
    } else if (IsSymbol(pieces, k, '}') && !open.empty()) {
      if (open.back() == kInnerOuterJoin) out[pieces[k].begin] = ')';
      if (open.back() == kOuterJoin) out[pieces[k].begin] = ' ';
      open.pop_back();
    }
  }
  return out;
}

std::string QualifyUnqualifiedTables(std::string_view text, std::string_view qualifier) {
  std::string out(text);
  if (qualifier.empty()) return out;
  const std::vector<Piece> pieces = Pieces(text);
  // Per bracket level: whether it holds a query (the top, a subquery, a
  // derived table, a joined table's bracket), whether its FROM list is being
  // read, and whether its WITH clause's list of common table expressions is.
  // A bracket of an expression (EXTRACT(YEAR FROM D)) holds no table.
  struct Level {
    bool query;
    bool from_list;
    bool with_list = false;
  };
  std::vector<Level> levels{{true, false}};
  // The common table expressions in scope, each with the number of levels
  // open where its WITH clause stands: a name stands for one from its own
  // definition on (its body may read itself) to the end of the bracket that
  // holds the clause; before it, and outside, the name is a file's.
  struct CommonTable {
    std::string name;
    std::size_t depth;
  };
  std::vector<CommonTable> common;
  auto is_common = [&common](const std::string& name) {
    return std::any_of(common.begin(), common.end(),
                       [&name](const CommonTable& c) { return c.name == name; });
  };
  bool table_position = false;
  // What is written where: the qualifier before a name, and the name as its
  // own correlation name after it.
  std::vector<std::pair<std::size_t, std::string>> inserts;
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
      std::erase_if(common, [&levels](const CommonTable& c) { return c.depth > levels.size(); });
      table_position = false;
      continue;
    }
    if (level.query && DefinesCommonTable(pieces, k, text, level.with_list)) {
      level.with_list = true;
      common.push_back({NameOf(p, text), levels.size()});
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
      if (first == k && is_common(NameOf(p, text))) continue;
      inserts.emplace_back(p.begin, std::string(qualifier));
      // The host takes a column's qualifier ODD as its own library's ODD,
      // which the file read from L.ODD no longer is: the name goes after
      // the file as its correlation name, so that ODD.ID still names it.
      if (!HasCorrelationName(pieces, k + 1, text))
        inserts.emplace_back(pieces[k].end,
                             " " + std::string(text.substr(p.begin, pieces[k].end - p.begin)));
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
      if (!IsOneOf(p, {"WITH"})) level.with_list = false;
    }
  }
  for (auto at = inserts.rbegin(); at != inserts.rend(); ++at) out.insert(at->first, at->second);
  return out;
}

}  // namespace qx::translate
