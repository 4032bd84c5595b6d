// Host SQL to SQLite: file names in SQL and system naming, functions and special registers.
#include "hostsim/sql_translate.h"

#include <algorithm>
#include <set>

#include "hostsim/host_decimal.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_rewrite.h"
#include "hostsim/host_values.h"
#include "hostsim/result_types.h"

namespace qx::hostsim {
namespace {

struct SqlstateRow {
  int code;
  const char* state;
};
// SQLSTATEs of the SQLCODEs the simulator gives.
constexpr SqlstateRow kSqlstates[] = {
    {sqlcode::kEndOfData, "02000"},
    {sqlcode::kUnacceptableStatement, "42612"},
    {sqlcode::kSyntax, "42601"},
    {sqlcode::kObjectNotFound, "42704"},
    {sqlcode::kColumnNotFound, "42703"},
    {sqlcode::kNotAuthorised, "42501"},
    {sqlcode::kPackageNotFound, "51002"},
    {sqlcode::kCursorNotOpen, "24501"},
    {sqlcode::kStatementNotPrepared, "26501"},
    {sqlcode::kUpdateProhibited, "25000"},
    {sqlcode::kBadParameters, "07002"},
    {sqlcode::kParameterCount, "07001"},
    {sqlcode::kSetTypesClash, "42825"},
    {sqlcode::kTooComplex, "54001"},
    {sqlcode::kNameTooLong, "42622"},
    {sqlcode::kSetColumnCount, "42826"},
    {kSubstrArgument, "22011"},
    {kDateTimeSyntax, "22007"},
    {kDateTimeValue, "22008"},
    {kHostVariableValue, "22023"},
    {kNotComparable, "42818"},
    {kLikeOperand, "42824"},
    {kCastArgument, "22018"},
    {kInterrupted, "57014"},
    {kArithmeticError, "22003"},
    {kBareMarker, "42610"},
};

// Words after which a file name stands.
// A text as an SQL string literal.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The host function of the special register CURRENT `which`. DATE, TIME and
// TIMESTAMP take a constant argument that their statement's one reading of
// the clock is kept with.
std::string CurrentRegister(const Token& which) {
  return "HS_CURRENT_" + which.upper + (which.Is("TIMEZONE") ? "()" : "(0)");
}

// The longest name the host takes, in characters.
constexpr size_t kLongestName = 30;

// The characters of a name in UTF-8 (a national letter is two bytes).
size_t Characters(const std::string& name) {
  return static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A number as a blob of its text: X'2D3132' for "-12".
std::string TextBlob(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out + "'";
}

bool NeedsExactText(const Token& t) {
  return t.kind == TokenKind::kNumber && DecimalStorageOf(t.text) == DecimalStorage::kText;
}

bool IntroducesTable(const Token& t) { return t.Is("FROM") || t.Is("JOIN") || t.Is("INTO"); }

// Words that end a FROM list at its own depth.
bool EndsFromList(const Token& t) {
  static const std::set<std::string> kWords = {"WHERE",  "GROUP",     "HAVING", "ORDER", "UNION",
                                               "EXCEPT", "INTERSECT", "FETCH",  "FOR",   "SELECT",
                                               "VALUES", "OPTIMIZE",  "WITH",   "SET",   "LIMIT"};
  return t.kind == TokenKind::kIdent && kWords.count(t.upper) != 0;
}

// Words that may follow a table reference and are not a correlation name.
bool IsClauseWord(const Token& t) {
  static const std::set<std::string> kWords = {
      "WHERE", "GROUP",  "HAVING", "ORDER", "UNION",    "EXCEPT", "INTERSECT", "FETCH", "FOR",
      "JOIN",  "INNER",  "LEFT",   "RIGHT", "FULL",     "CROSS",  "EXCEPTION", "ON",    "USING",
      "SET",   "VALUES", "SELECT", "WITH",  "OPTIMIZE", "LIMIT",  "NATURAL",   "OUTER"};
  return t.kind == TokenKind::kIdent && kWords.count(t.upper) != 0;
}

StatementKind KindOf(const std::vector<Token>& tokens, size_t begin) {
  size_t i = begin;
  while (tokens[i].IsSymbol("(")) ++i;
  const Token& t = tokens[i];
  if (t.Is("SELECT") || t.Is("WITH") || t.Is("VALUES")) return StatementKind::kQuery;
  if (t.Is("INSERT")) return StatementKind::kInsert;
  if (t.Is("UPDATE")) return StatementKind::kUpdate;
  if (t.Is("DELETE")) return StatementKind::kDelete;
  if (t.Is("CREATE") || t.Is("ALTER") || t.Is("LABEL") || t.Is("COMMENT"))
    return StatementKind::kCreate;
  if (t.Is("DROP")) return StatementKind::kDrop;
  if (t.Is("GRANT")) return StatementKind::kGrant;
  if (t.Is("REVOKE")) return StatementKind::kRevoke;
  return StatementKind::kOther;
}

// A name as written: upper-cased, or exactly as quoted.
std::string NameOf(const Token& t) { return t.upper; }
bool IsName(const Token& t) {
  return t.kind == TokenKind::kIdent || t.kind == TokenKind::kQuotedIdent;
}

// A name as SQLite reads it: bare, or quoted when it holds a character that
// host names may and SQLite's bare names may not ($, # and @, which SQLite
// takes for parameter markers), or a letter outside ASCII. A quoted name that
// is no column's is refused, never read as a string (the handles allow no
// double-quoted strings).
std::string SqliteIdentifier(const std::string& name) {
  bool plain = true;
  for (char c : name)
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_');
  if (plain) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Whether an operand ends right before tokens[i]: a name or literal that is
// no keyword an operand follows, or a closing bracket.
bool EndsOperand(const std::vector<Token>& tokens, size_t begin, size_t i) {
  if (i == begin) return false;
  const Token& prev = tokens[i - 1];
  if (prev.IsSymbol(")")) return true;
  static const std::set<std::string> kBeforeOperand = {
      "SELECT", "WHERE", "AND",  "OR",     "NOT",     "ON",  "HAVING", "BY",   "WHEN",
      "THEN",   "ELSE",  "LIKE", "ESCAPE", "BETWEEN", "IN",  "IS",     "CASE", "DISTINCT",
      "ALL",    "ANY",   "SOME", "CONCAT", "EXISTS",  "SET", "VALUES", "AS"};
  if (prev.kind == TokenKind::kIdent) return kBeforeOperand.count(prev.upper) == 0;
  return IsOperand(prev);
}

// Names of common table expressions: "WITH [RECURSIVE] n [(..)] AS (..), ..."
// The name a file read as LIB.FILE without a correlation name is known by
// to the columns' qualifiers: FILE when LIB is the default library (a
// qualifier without a library is taken as the default library's file),
// else "LIB.FILE", which only LIB.FILE.COLUMN names.
std::string ExposedName(const std::string& lib, const std::string& name,
                        const std::string& defaultLibrary) {
  return lib == defaultLibrary ? name : lib + "." + name;
}

void CteNamesOfClause(const std::vector<Token>& tokens, size_t i, size_t end,
                      std::set<std::string>& names) {
  if (i >= end) return;
  if (tokens[i].Is("RECURSIVE")) ++i;
  auto skipParens = [&](size_t& k) {
    int depth = 0;
    do {
      if (tokens[k].IsSymbol("(")) ++depth;
      if (tokens[k].IsSymbol(")")) --depth;
      ++k;
    } while (k < end && depth > 0);
  };
  while (i < end && IsName(tokens[i])) {
    names.insert(NameOf(tokens[i]));
    ++i;
    if (tokens[i].IsSymbol("(")) skipParens(i);
    if (!tokens[i].Is("AS")) break;
    ++i;
    if (!tokens[i].IsSymbol("(")) break;
    skipParens(i);
    if (!tokens[i].IsSymbol(",")) break;
    ++i;
  }
}

// The names of the common table expressions of every WITH clause of the
// statement (one may open a derived table or a subquery as well).
std::set<std::string> CteNames(const std::vector<Token>& tokens, size_t begin, size_t end) {
  std::set<std::string> names;
  for (size_t i = begin; i < end; ++i) {
    if (tokens[i].Is("WITH")) CteNamesOfClause(tokens, i + 1, end, names);
  }
  return names;
}

}  // namespace

HostSqlError MakeError(int code, std::vector<std::string> tokens) {
  HostSqlError e;
  e.sqlcode = code;
  e.sqlstate = "58004";
  for (const auto& row : kSqlstates)
    if (row.code == code) e.sqlstate = row.state;
  // -802 names its kind of error first: division by zero has a state of its own.
  if (code == kArithmeticError && !tokens.empty() && tokens[0] == kDivisionByZeroType)
    e.sqlstate = "22012";
  e.tokens = std::move(tokens);
  return e;
}

HostSqlError MakeError(int code, std::string token) {
  std::vector<std::string> tokens;
  if (!token.empty()) tokens.push_back(std::move(token));
  return MakeError(code, std::move(tokens));
}

bool Translate(std::string_view hostSql, const TranslateContext& context, Translation& out,
               HostSqlError& error) {
  std::vector<Token> tokens;
  std::string bad;
  if (!Tokenize(hostSql, tokens, bad)) {
    error = MakeError(sqlcode::kSyntax, bad);
    return false;
  }
  size_t end = tokens.size() - 1;  // the end token
  // One statement at a time: a trailing semicolon is allowed, a second
  // statement is not.
  for (size_t i = 0; i < end; ++i) {
    if (tokens[i].IsSymbol(";")) {
      if (i + 1 != end) {
        error = MakeError(sqlcode::kSyntax, ";");
        return false;
      }
      end = i;
    }
  }
  if (end == 0) {
    error = MakeError(sqlcode::kSyntax, "");
    return false;
  }
  // No name of the host's is longer than 30 characters: a longer one (a
  // column's new name among them) is refused, never taken and cut.
  for (size_t i = 0; i < end; ++i) {
    if (!IsName(tokens[i]) || Characters(tokens[i].upper) <= kLongestName) continue;
    error = MakeError(sqlcode::kNameTooLong,
                      std::vector<std::string>{tokens[i].upper, std::to_string(kLongestName)});
    return false;
  }
  return TranslateTokens(tokens, 0, end, context, out, error);
}

namespace {

// Where an outer join leaves a side that may have no row: the token range of
// the files on that side.
struct OptionalRange {
  size_t first = 0, last = 0;  // token positions, both included
};

// One reading of the tokens into SQLite text: names resolved and checked,
// the host's words written as SQLite's. `typed`: the result columns' types
// are worked out too (from the statement as written, not as rewritten).
bool TranslatePass(const std::vector<Token>& tokens, size_t begin, size_t end,
                   const TranslateContext& context, bool typed, Translation& out,
                   HostSqlError& error) {
  out = Translation{};
  out.kind = KindOf(tokens, begin);
  std::set<std::string> ctes = CteNames(tokens, begin, end);
  std::vector<bool> fromList(1, false);  // per parenthesis depth
  // Per parenthesis depth: the function whose arguments it holds (empty for
  // any other parenthesis), and the index of the argument being read.
  std::vector<std::string> callOf(1);
  std::vector<int> argumentOf(1, 0);
  // Per parenthesis depth: whether it holds a blank-separated IN list.
  std::vector<bool> blankList(1, false);
  int filesNamed = 0;                // the transfer function's T1, T2, ...
  std::vector<size_t> fromAt(1, 0);  // per depth: where its FROM list began
  std::vector<OptionalRange> optional;
  bool tablePosition = false;
  bool noAlias = false;  // INSERT INTO / UPDATE take no correlation name
  std::string sql;
  auto emit = [&sql](const std::string& text) {
    if (!sql.empty()) sql += ' ';
    sql += text;
  };

  for (size_t i = begin; i < end; ++i) {
    const Token& t = tokens[i];
    size_t depth = fromList.size() - 1;
    if (t.kind == TokenKind::kRaw) {
      emit(t.text);
      continue;
    }
    if (blankList[depth] && i > begin && BeginsBlankListMember(tokens, i)) emit(",");
    if (t.IsSymbol("(")) {
      fromList.push_back(false);
      fromAt.push_back(i);
      callOf.push_back(i > begin && tokens[i - 1].kind == TokenKind::kIdent ? tokens[i - 1].upper
                                                                            : std::string());
      argumentOf.push_back(0);
      blankList.push_back(context.transfer_naming && i > begin && tokens[i - 1].Is("IN") &&
                          !tokens[i + 1].Is("SELECT"));
      // A bracket where a table stands that opens no query holds a joined
      // table: its first table follows.
      tablePosition = tablePosition && i + 1 < end && !tokens[i + 1].Is("SELECT") &&
                      !tokens[i + 1].Is("WITH") && !tokens[i + 1].Is("VALUES");
      emit("(");
      continue;
    }
    if (t.IsSymbol(")")) {
      if (fromList.size() > 1) {
        fromList.pop_back();
        fromAt.pop_back();
        callOf.pop_back();
        argumentOf.pop_back();
        blankList.pop_back();
      }
      emit(")");
      continue;
    }
    if (t.IsSymbol(",")) ++argumentOf[depth];
    // STRIP's second argument is a keyword (B, L, T, BOTH, LEADING,
    // TRAILING), read by the function as its first letter; a literal there is
    // the character to strip from both ends.
    if (callOf[depth] == "STRIP" && argumentOf[depth] == 1 && tokens[i - 1].IsSymbol(",")) {
      static const std::set<std::string> kHow = {"B", "L", "T", "BOTH", "LEADING", "TRAILING"};
      if (t.kind == TokenKind::kIdent && kHow.count(t.upper) != 0) {
        emit(Quoted(t.upper.substr(0, 1)));
        continue;
      }
      if (t.kind == TokenKind::kString && tokens[i + 1].IsSymbol(")")) {
        emit("'B' , " + t.text);
        continue;
      }
    }
    // A closing FOR UPDATE OF names the columns a cursor may change; the
    // rows read are the same without it.
    if (depth == 0 && out.kind == StatementKind::kQuery && t.Is("FOR") &&
        tokens[i + 1].Is("UPDATE")) {
      size_t k = i + 2;
      if (k < end && tokens[k].Is("OF")) {
        do {
          ++k;
          if (k >= end || !IsName(tokens[k])) {
            error = MakeError(sqlcode::kSyntax, k < end ? tokens[k].text : "");
            return false;
          }
          out.update_columns.push_back(NameOf(tokens[k]));
          ++k;
        } while (k < end && tokens[k].IsSymbol(","));
      }
      if (k != end) {
        error = MakeError(sqlcode::kSyntax, tokens[k].text);
        return false;
      }
      break;
    }
    if (t.IsSymbol(";")) {
      error = MakeError(sqlcode::kSyntax, ";");
      return false;
    }
    if (tablePosition && IsName(t)) {
      tablePosition = false;
      std::string lib, name = NameOf(t);
      bool libraryWritten = false;
      if (i + 2 < end && (tokens[i + 1].IsSymbol(".") || tokens[i + 1].IsSymbol("/")) &&
          IsName(tokens[i + 2])) {
        libraryWritten = true;
        lib = name;
        name = NameOf(tokens[i + 2]);
        i += 2;
      } else if (ctes.count(name) != 0) {
        emit(t.text);
        continue;
      } else {
        lib = context.default_library;
      }
      if (!IsHostName(lib) || !IsHostName(name) || !context.exists || !context.exists(lib, name)) {
        error = MakeError(sqlcode::kObjectNotFound, std::vector<std::string>{name, lib, "FILE"});
        return false;
      }
      const size_t position = i;
      std::optional<std::string> source = context.source ? context.source(lib, name) : std::nullopt;
      emit(source ? *source : HostStore::SqliteName(lib, name));
      // A member after a file read from (LIB/FILE(*FIRST), LIB/FILE(MBR)):
      // every file here has its one member, whatever its name. Only the
      // file-transfer function reads member parts; the host's SQL has no such
      // syntax and stops at the bracket.
      if (!noAlias && i + 2 < end && tokens[i + 1].IsSymbol("(")) {
        size_t close = i + 2;
        while (close < end && (IsName(tokens[close]) || tokens[close].IsSymbol("*") ||
                               tokens[close].IsSymbol(",")))
          ++close;
        if (close < end && close > i + 2 && tokens[close].IsSymbol(")")) {
          if (!context.transfer_naming) {
            error = MakeError(sqlcode::kSyntax, "(");
            return false;
          }
          i = close;
        }
      }
      // Without a correlation name the file's name qualifies columns: LIB.FILE
      // as written. A column's qualifier FILE without its library is the
      // default library's FILE, so it names a file of another library only
      // with that library (ExposedName).
      const Token& next = tokens[i + 1];
      bool hasAlias = i + 1 < end && (next.Is("AS") || (IsName(next) && !IsClauseWord(next)));
      std::string alias = libraryWritten ? ExposedName(lib, name, context.default_library) : name;
      if (hasAlias) {
        const Token& word = next.Is("AS") ? tokens[i + 2] : next;
        if (IsName(word)) alias = NameOf(word);
      } else if (context.transfer_naming && !noAlias) {
        alias = "T" + std::to_string(++filesNamed);
      }
      out.tables.push_back(TableRef{lib, name, alias, depth, position});
      if (!hasAlias && !noAlias) emit("AS \"" + alias + "\"");
      noAlias = false;
      continue;
    }
    tablePosition = false;
    if (t.kind == TokenKind::kIdent) {
      if (IntroducesTable(t)) {
        tablePosition = true;
        noAlias = t.Is("INTO");
        if (t.Is("FROM")) {
          fromList[depth] = true;
          fromAt[depth] = i;
        }
        // An outer join: LEFT leaves the side after it without a row where
        // none matches, RIGHT the side before it, FULL either.
        if (t.Is("JOIN")) {
          size_t k = i;
          if (k > begin && tokens[k - 1].Is("OUTER")) --k;
          const Token& how = tokens[k > begin ? k - 1 : k];
          if (how.Is("RIGHT") || how.Is("FULL"))
            optional.push_back(OptionalRange{fromAt[depth], i});
          if (how.Is("LEFT") || how.Is("FULL")) {
            size_t last = i + 1;
            if (last < end && tokens[last].IsSymbol("(")) {
              for (int open = 0; last < end; ++last) {
                if (tokens[last].IsSymbol("(")) ++open;
                if (tokens[last].IsSymbol(")") && --open == 0) break;
              }
            } else if (last + 2 < end &&
                       (tokens[last + 1].IsSymbol(".") || tokens[last + 1].IsSymbol("/"))) {
              last += 2;
            }
            optional.push_back(OptionalRange{i + 1, last});
          }
        }
        emit(t.upper);
        continue;
      }
      if (t.Is("UPDATE") && i == begin) {
        tablePosition = true;
        noAlias = true;
        emit(t.upper);
        continue;
      }
      if (EndsFromList(t)) fromList[depth] = false;
      // The host also reads "ISNOT NULL".
      if (t.Is("ISNOT") && tokens[i + 1].Is("NULL")) {
        emit("IS NOT");
        continue;
      }
      // CONCAT after an operand is the operator, also before a bracket
      // ("A CONCAT (B)"); CONCAT (a, b) where no operand stands before it is
      // the function, registered by name.
      if (t.Is("CONCAT") && (EndsOperand(tokens, begin, i) || !tokens[i + 1].IsSymbol("("))) {
        emit("||");
        continue;
      }
      if (t.Is("CURRENT")) {
        const Token& next = tokens[i + 1];
        if (next.Is("DATE") || next.Is("TIME") || next.Is("TIMESTAMP") || next.Is("TIMEZONE")) {
          emit(CurrentRegister(next));
          ++i;
          continue;
        }
        if (next.Is("SERVER")) {
          emit(Quoted(context.server));
          ++i;
          continue;
        }
        if (next.IsSymbol("(") && i + 3 < end && tokens[i + 3].IsSymbol(")")) {
          emit(CurrentRegister(tokens[i + 2]));
          i += 3;
          continue;
        }
      }
      if (t.Is("USER") && !tokens[i + 1].IsSymbol("(")) {
        emit(Quoted(context.user));
        continue;
      }
      // LIB.FILE.COLUMN: the file's exposed name qualifies the column.
      if (i + 4 < end && tokens[i + 1].IsSymbol(".") && IsName(tokens[i + 2]) &&
          tokens[i + 3].IsSymbol(".") && IsName(tokens[i + 4])) {
        auto part = [](const Token& p) {
          return p.kind == TokenKind::kIdent ? SqliteIdentifier(p.upper) : p.text;
        };
        const std::string exposed =
            ExposedName(NameOf(t), NameOf(tokens[i + 2]), context.default_library);
        emit((exposed == NameOf(tokens[i + 2]) ? part(tokens[i + 2]) : "\"" + exposed + "\"") +
             "." + part(tokens[i + 4]));
        i += 4;
        continue;
      }
      emit(SqliteIdentifier(t.upper));
      continue;
    }
    if (t.IsSymbol(",") && fromList[depth]) tablePosition = true;
    if (context.exact_numbers) {
      if (NeedsExactText(t)) {
        emit(TextBlob(t.text));
        continue;
      }
      // A sign before such a number belongs to its text (a negated blob
      // would become a double again).
      bool signPosition = i == begin || tokens[i - 1].IsSymbol("(") || tokens[i - 1].IsSymbol(",");
      if ((t.IsSymbol("-") || t.IsSymbol("+")) && signPosition && i + 1 < end &&
          NeedsExactText(tokens[i + 1])) {
        emit(TextBlob((t.IsSymbol("-") ? "-" : "") + tokens[i + 1].text));
        ++i;
        continue;
      }
    }
    if (t.IsSymbol("^=") || t.IsSymbol(kNotEqualSign)) {
      emit("<>");
      continue;
    }
    emit(t.text);
  }
  out.sql = std::move(sql);
  for (TableRef& table : out.tables)
    for (const OptionalRange& range : optional)
      if (table.position >= range.first && table.position <= range.last) table.optional = true;
  if (typed && out.kind == StatementKind::kQuery && context.columns) {
    ResultTypes result = QueryResultTypes(tokens, begin, end, out.tables, context.columns);
    if (result.clash != 0) {
      error = MakeError(result.clash, result.clash_column > 0 ? std::to_string(result.clash_column)
                                                              : std::string());
      return false;
    }
    out.result_types = std::move(result.types);
    out.compound_result = result.compound;
    out.result_names = std::move(result.names);
  }
  return true;
}

// The host reads brackets nested up to this deep, on both paths; a deeper
// statement is too complex (-101).
constexpr size_t kMaxBracketDepth = 100;
constexpr size_t kNoToken = static_cast<size_t>(-1);
// Beyond this depth the statement's doubled brackets are read as one pair
// before SQLite sees it, whose parser holds fewer levels than the host's.
constexpr size_t kDoubledBracketsFrom = 16;

// The deepest nesting of brackets in tokens[begin, end).
size_t BracketDepth(const std::vector<Token>& tokens, size_t begin, size_t end) {
  size_t depth = 0, deepest = 0;
  for (size_t i = begin; i < end; ++i) {
    if (tokens[i].IsSymbol("(")) deepest = std::max(deepest, ++depth);
    if (tokens[i].IsSymbol(")") && depth > 0) --depth;
  }
  return deepest;
}

// tokens[begin, end) without the bracket pairs that are the whole content of
// the pair around them ("((A = 1))" is "(A = 1)", "ABS((X))" is "ABS(X)"),
// which mean nothing more; then an end token.
std::vector<Token> WithoutDoubledBrackets(const std::vector<Token>& tokens, size_t begin,
                                          size_t end) {
  std::vector<size_t> match(end, kNoToken);
  std::vector<size_t> open;
  for (size_t i = begin; i < end; ++i) {
    if (tokens[i].IsSymbol("(")) open.push_back(i);
    if (tokens[i].IsSymbol(")") && !open.empty()) {
      match[open.back()] = i;
      match[i] = open.back();
      open.pop_back();
    }
  }
  std::vector<bool> drop(end, false);
  for (size_t i = begin; i + 1 < end; ++i) {
    const size_t inner = i + 1;
    if (!tokens[i].IsSymbol("(") || match[i] == kNoToken || !tokens[inner].IsSymbol("(") ||
        match[inner] == kNoToken || match[inner] + 1 != match[i])
      continue;
    drop[inner] = true;
    drop[match[inner]] = true;
  }
  std::vector<Token> out;
  for (size_t i = begin; i < end; ++i)
    if (!drop[i]) out.push_back(tokens[i]);
  out.push_back(Token{});
  return out;
}

// CAST(x AS type) as the host's function of the type, which converts as the
// cast does and gives its result that type: INTEGER(x), DECIMAL(x, p, s),
// FLOAT(x), CHAR(x, n), VARCHAR(x, n), DATE(x), TIME(x), TIMESTAMP(x).
// False (with the token the host would name) for a type not listed or a
// cast that does not read.
bool CastsAsFunctions(std::vector<Token>& tokens, HostSqlError& error) {
  auto symbol = [](const char* text) {
    Token t;
    t.kind = TokenKind::kSymbol;
    t.text = text;
    return t;
  };
  auto number = [](const std::string& text) {
    Token t;
    t.kind = TokenKind::kNumber;
    t.text = text;
    t.space_before = true;
    return t;
  };
  // From the last CAST back: a cast inside another's operand comes later in
  // the text and is rewritten first.
  for (size_t at = tokens.size(); at-- > 0;) {
    if (!tokens[at].Is("CAST") || at + 1 >= tokens.size() || !tokens[at + 1].IsSymbol("("))
      continue;
    size_t as = 0, close = 0;
    int depth = 0;
    for (size_t k = at + 1; k < tokens.size() && close == 0; ++k) {
      if (tokens[k].IsSymbol("(")) ++depth;
      if (tokens[k].IsSymbol(")") && --depth == 0) close = k;
      if (depth == 1 && tokens[k].Is("AS") && as == 0) as = k;
    }
    if (close == 0 || as == 0 || as == at + 2 || as + 1 >= close) {
      error = MakeError(sqlcode::kSyntax, "CAST");
      return false;
    }
    // The type: a word (two for DOUBLE PRECISION), then its length or
    // precision and scale in brackets.
    const std::string type = tokens[as + 1].upper;
    size_t k = as + 2;
    if (type == "DOUBLE" && k < close && tokens[k].Is("PRECISION")) ++k;
    std::vector<std::string> sizes;
    if (k < close && tokens[k].IsSymbol("(")) {
      for (++k; k < close && !tokens[k].IsSymbol(")"); ++k) {
        if (tokens[k].kind == TokenKind::kNumber) {
          sizes.push_back(tokens[k].text);
        } else if (!tokens[k].IsSymbol(",")) {
          error = MakeError(sqlcode::kSyntax, tokens[k].text);
          return false;
        }
      }
      ++k;
    }
    if (k != close) {
      error = MakeError(sqlcode::kSyntax, k < tokens.size() ? tokens[k].text : "CAST");
      return false;
    }
    std::string function;
    std::vector<std::string> arguments;
    if ((type == "INTEGER" || type == "INT" || type == "SMALLINT") && sizes.empty()) {
      function = "INTEGER";
    } else if ((type == "FLOAT" || type == "REAL" || type == "DOUBLE") && sizes.size() <= 1) {
      function = "FLOAT";
    } else if ((type == "DECIMAL" || type == "DEC" || type == "NUMERIC") && sizes.size() <= 2) {
      // The host's default precision and scale of a cast are 5 and 0.
      function = "DECIMAL";
      arguments = {sizes.empty() ? "5" : sizes[0], sizes.size() > 1 ? sizes[1] : "0"};
    } else if ((type == "CHAR" || type == "CHARACTER") && sizes.size() <= 1) {
      // CHAR(VARCHAR(CHAR(x), n), n): the value's text, cut to n, of n
      // characters.
      function = "CHAR";
      arguments = {sizes.empty() ? "1" : sizes[0]};
    } else if (type == "VARCHAR" && sizes.size() == 1) {
      function = "VARCHAR";
      arguments = {sizes[0]};
    } else if ((type == "DATE" || type == "TIME" || type == "TIMESTAMP") && sizes.empty()) {
      function = type;
    } else {
      error = MakeError(sqlcode::kSyntax, tokens[as + 1].text);
      return false;
    }
    auto word = [&](const std::string& text) {
      Token t = tokens[at];
      t.text = t.upper = text;
      return t;
    };
    // The operand with its brackets: tokens[at + 1, as) and a closing one.
    std::vector<Token> operand(tokens.begin() + static_cast<long>(at + 1),
                               tokens.begin() + static_cast<long>(as));
    operand.push_back(symbol(")"));
    std::vector<Token> call;
    if (function == "CHAR") {
      call = {word("CHAR"), symbol("("), word("VARCHAR"), symbol("("), word("CHAR")};
      call.insert(call.end(), operand.begin(), operand.end());
      for (const Token& t : {symbol(","), number(arguments[0]), symbol(")"), symbol(","),
                             number(arguments[0]), symbol(")")})
        call.push_back(t);
    } else {
      call.push_back(word(function));
      call.insert(call.end(), operand.begin(), operand.end() - 1);
      for (const std::string& argument : arguments) {
        call.push_back(symbol(","));
        call.push_back(number(argument));
      }
      call.push_back(symbol(")"));
    }
    tokens.erase(tokens.begin() + static_cast<long>(at),
                 tokens.begin() + static_cast<long>(close + 1));
    tokens.insert(tokens.begin() + static_cast<long>(at), call.begin(), call.end());
  }
  return true;
}

bool HasCast(const std::vector<Token>& tokens, size_t begin, size_t end) {
  for (size_t i = begin; i + 1 < end; ++i)
    if (tokens[i].Is("CAST") && tokens[i + 1].IsSymbol("(")) return true;
  return false;
}

bool TranslateReadable(const std::vector<Token>& tokens, size_t begin, size_t end,
                       const TranslateContext& context, Translation& out, HostSqlError& error) {
  // The first reading finds the files and the result's types; the statement
  // is then rewritten to compare as the host compares (its operands' types
  // come from those files), and the rewritten tokens make the SQLite text.
  if (!TranslatePass(tokens, begin, end, context, true, out, error)) return false;
  HostRewrite rewrite;
  if (!RewriteForHost(tokens, begin, end, out.tables, context.columns, context.transfer_naming,
                      rewrite, error))
    return false;
  Translation rewritten;
  if (!TranslatePass(rewrite.tokens, 0, rewrite.tokens.size() - 1, context, false, rewritten,
                     error))
    return false;
  out.plain_sql = std::move(out.sql);
  out.sql = std::move(rewritten.sql);
  out.markers = std::move(rewrite.markers);
  return true;
}

}  // namespace

bool TranslateTokens(const std::vector<Token>& tokens, size_t begin, size_t end,
                     const TranslateContext& context, Translation& out, HostSqlError& error) {
  const size_t depth = BracketDepth(tokens, begin, end);
  if (depth > kMaxBracketDepth) {
    error = MakeError(sqlcode::kTooComplex, "");
    return false;
  }
  const bool doubled = depth >= kDoubledBracketsFrom;
  if (!doubled && !HasCast(tokens, begin, end))
    return TranslateReadable(tokens, begin, end, context, out, error);
  std::vector<Token> read = doubled ? WithoutDoubledBrackets(tokens, begin, end)
                                    : std::vector<Token>(tokens.begin() + static_cast<long>(begin),
                                                         tokens.begin() + static_cast<long>(end));
  if (!doubled) read.push_back(Token{});
  read.pop_back();
  if (!CastsAsFunctions(read, error)) return false;
  read.push_back(Token{});
  if (!TranslateReadable(read, 0, read.size() - 1, context, out, error)) return false;
  // The result's columns keep the names of what the statement wrote, before
  // its casts and brackets were read otherwise.
  if (out.kind == StatementKind::kQuery && context.columns) {
    std::vector<std::optional<std::string>> written =
        QueryResultTypes(tokens, begin, end, {}, context.columns).names;
    if (written.size() == out.result_names.size()) out.result_names = std::move(written);
  }
  return true;
}

StatementKind ClassifyStatement(std::string_view hostSql) {
  std::vector<Token> tokens;
  std::string bad;
  if (!Tokenize(hostSql, tokens, bad)) return StatementKind::kOther;
  return KindOf(tokens, 0);
}

HostSqlError ErrorFromSqlite(const std::string& message) {
  int hostCode = 0;
  std::string hostToken;
  if (ReadHostErrorText(message, hostCode, hostToken)) return MakeError(hostCode, hostToken);
  if (message == "interrupted") return MakeError(kInterrupted, "");
  // Nesting the storage cannot read is a statement too complex for the host.
  if (message.find("parser stack overflow") != std::string::npos ||
      message.find("Expression tree is too large") != std::string::npos)
    return MakeError(sqlcode::kTooComplex, "");
  auto after = [&message](const std::string& prefix) -> std::optional<std::string> {
    size_t at = message.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    return message.substr(at + prefix.size());
  };
  if (auto column = after("no such column: ")) return MakeError(sqlcode::kColumnNotFound, *column);
  if (auto table = after("no such table: ")) {
    // The file's table is "LIB.FILE": the host names the file, its library
    // and the type.
    const size_t dot = table->find('.');
    if (dot == std::string::npos) return MakeError(sqlcode::kObjectNotFound, *table);
    return MakeError(
        sqlcode::kObjectNotFound,
        std::vector<std::string>{table->substr(dot + 1), table->substr(0, dot), "FILE"});
  }
  if (auto function = after("no such function: "))
    return MakeError(sqlcode::kObjectNotFound, std::vector<std::string>{*function, "*LIBL", "N"});
  if (message.find("not authorized") != std::string::npos)
    return MakeError(sqlcode::kNotAuthorised, "");
  if (auto near = after("near \"")) {
    size_t quote = near->find('"');
    return MakeError(sqlcode::kSyntax, near->substr(0, quote));
  }
  return MakeError(sqlcode::kSyntax, message);
}

}  // namespace qx::hostsim
