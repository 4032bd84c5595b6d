// Runs host SQL scripts with full rights before the host serves.
#include "hostsim/host_script.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/host_forms.h"
#include "hostsim/sql_lexer.h"
#include "hostsim/sql_translate.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

using qx::platform::AsciiUpper;

// Joins with one blank between items and none at either end, so {"A", "B"} gives "A B". It is used
// to show a refused statement's error tokens inside a message.
std::string Joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

// A cursor over one statement's tokens. Each Accept step and the name and number readers advance
// only when the token fits, so callers can try alternatives in turn without backing up. It keeps a
// reference to the vector, so the tokens must outlive the parser.
class StatementParser {
 public:
  StatementParser(const std::vector<Token>& tokens) : t_(tokens) {}

  // Reading past the last token yields the last token, which AtEnd expects to be the end token, so
  // any lookahead stays in range.
  const Token& Peek(size_t ahead = 0) const {
    size_t at = pos_ + ahead;
    return at < t_.size() ? t_[at] : t_.back();
  }
  size_t pos() const { return pos_; }
  // Index of the last token, the end token. TranslateTokens takes it as the bound of the
  // statement's text.
  size_t end() const { return t_.size() - 1; }
  bool AtEnd() const { return Peek().kind == TokenKind::kEnd; }
  bool Accept(std::string_view word) {
    if (!Peek().Is(word)) return false;
    ++pos_;
    return true;
  }
  void Skip() { ++pos_; }
  bool AcceptSymbol(std::string_view s) {
    if (!Peek().IsSymbol(s)) return false;
    ++pos_;
    return true;
  }
  // Takes a plain or quoted identifier in its upper form. It advances even when the name then
  // fails the 128-character host name check, so a false result still leaves the cursor moved.
  bool Name(std::string& out) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kQuotedIdent) return false;
    out = t.upper;
    ++pos_;
    return IsHostName(out, 128);
  }
  // LIB.FILE or LIB/FILE; both parts host names of at most 10 characters.
  bool Qualified(std::string& lib, std::string& name) {
    // Name allows up to 128 characters, and then both parts are checked again with IsHostName's
    // default limit. Either separator is taken, so A.B and A/B parse alike.
    if (!Name(lib)) return false;
    if (!AcceptSymbol(".") && !AcceptSymbol("/")) return false;
    return Name(name) && IsHostName(lib) && IsHostName(name);
  }
  // Accepts only a token of plain digits, at most five of them, so std::stoi cannot overflow. For
  // example "32740" gives 32740, while "1E3", "-1" and "100000" are refused without advancing.
  bool Integer(int& out) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kNumber ||
        t.text.find_first_not_of("0123456789") != std::string::npos || t.text.size() > 5)
      return false;
    out = std::stoi(t.text);
    ++pos_;
    return true;
  }

 private:
  const std::vector<Token>& t_;
  size_t pos_ = 0;
};

// Reads a column type after its name. INT, DOUBLE and CHARACTER are looked up as INTEGER, FLOAT
// and CHAR. It returns false on an unknown type, a size out of range or an unclosed parenthesis.
bool ParseColumnType(StatementParser& p, HostColumn& column) {
  std::string word;
  if (!p.Name(word)) return false;
  if (word == "INT") word = "INTEGER";
  if (word == "DOUBLE") word = "FLOAT";
  if (word == "CHARACTER") word = "CHAR";
  auto type = HostTypeFromName(word);
  if (!type) return false;
  column.type = *type;
  switch (*type) {
    case HostType::kDecimal:
    case HostType::kNumeric:
      // Without a size, DECIMAL and NUMERIC are (5,0). DECIMAL(9) gives (9,0) and DECIMAL(9,2)
      // gives (9,2). A scale above the precision, such as (3,4), is refused; a negative scale
      // cannot be read, since Integer takes digits only.
      column.precision = 5;
      column.scale = 0;
      if (p.AcceptSymbol("(")) {
        if (!p.Integer(column.precision) || column.precision < 1 || column.precision > 31)
          return false;
        if (p.AcceptSymbol(",") && (!p.Integer(column.scale) || column.scale > column.precision))
          return false;
        if (!p.AcceptSymbol(")")) return false;
      }
      break;
    case HostType::kChar:
    case HostType::kVarchar:
      // CHAR alone is CHAR(1). A length must lie in 1..32740, so CHAR(0) and VARCHAR(40000) are
      // refused.
      column.length = 1;
      if (p.AcceptSymbol("(")) {
        if (!p.Integer(column.length) || column.length < 1 || column.length > 32740) return false;
        if (!p.AcceptSymbol(")")) return false;
      } else if (*type == HostType::kVarchar) {
        return false;  // VARCHAR needs its length
      }
      break;
    case HostType::kFloat:
      // FLOAT(n) with n <= 24 is the 4-byte form.
      if (p.AcceptSymbol("(")) {
        int bits = 0;
        if (!p.Integer(bits) || !p.AcceptSymbol(")")) return false;
        if (bits <= 24) column.type = HostType::kReal;
      }
      break;
    default:
      break;
  }
  CompleteColumn(column);
  return true;
}

// Parses CREATE TABLE LIB.FILE (...) to the end of the statement. Column definitions and the one
// PRIMARY KEY clause may come in any order, because the key columns are checked against the
// columns only after the whole list is read.
bool CreateTable(HostStore& store, StatementParser& p, std::string& error) {
  std::string lib, name;
  if (!p.Qualified(lib, name) || !p.AcceptSymbol("(")) {
    error = "CREATE TABLE needs LIB.FILE and a column list";
    return false;
  }
  std::vector<HostColumn> columns;
  std::vector<std::string> primary_key;
  do {
    // PRIMARY KEY (columns): the file becomes keyed by them, unique; each
    // must be a column of the list, NOT NULL.
    if (p.Accept("PRIMARY")) {
      // A second PRIMARY KEY clause is refused, and so is a column named twice within one clause.
      if (!primary_key.empty() || !p.Accept("KEY") || !p.AcceptSymbol("(")) {
        error = "PRIMARY KEY needs one column list";
        return false;
      }
      do {
        std::string key;
        if (!p.Name(key) ||
            std::find(primary_key.begin(), primary_key.end(), key) != primary_key.end()) {
          error = "bad primary key column";
          return false;
        }
        primary_key.push_back(key);
      } while (p.AcceptSymbol(","));
      if (!p.AcceptSymbol(")")) {
        error = "bad primary key column list";
        return false;
      }
      // In a do-while, continue jumps to the condition, so a comma must still follow the key
      // clause before another definition is read.
      continue;
    }
    HostColumn column;
    // Column names are held to 30 characters on top of Name's own check.
    if (!p.Name(column.name) || !IsHostName(column.name, 30) || !ParseColumnType(p, column)) {
      error = "bad column definition near " + p.Peek().text;
      return false;
    }
    if (p.Accept("NOT")) {
      if (!p.Accept("NULL")) {
        error = "NOT must be followed by NULL";
        return false;
      }
      column.nullable = false;
    }
    columns.push_back(column);
  } while (p.AcceptSymbol(","));
  // The statement must end at the closing parenthesis of the list.
  if (!p.AcceptSymbol(")") || !p.AtEnd()) {
    error = "unexpected text after the column list: " + p.Peek().text;
    return false;
  }
  // For example (ID INTEGER NOT NULL, PRIMARY KEY (ID)) passes. Leaving out NOT NULL, or keying an
  // undeclared column, is refused here before anything is created.
  for (const std::string& key : primary_key) {
    auto column = std::find_if(columns.begin(), columns.end(),
                               [&](const HostColumn& c) { return c.name == key; });
    if (column == columns.end() || column->nullable) {
      error = "primary key column " + key + " is no NOT NULL column of the table";
      return false;
    }
  }
  // Checked before the store is touched, so a missing library gets its own message rather than a
  // SQLite error.
  if (!store.LibraryExists(lib)) {
    error = "library " + lib + " not found";
    return false;
  }
  return store.CreateTable(lib, name, columns, error, primary_key);
}

// A translation context for script statements: the security officer as user, and existence and
// column lookups that read the store's catalog. Both lambdas capture the store by reference, so
// the context must not outlive it.
TranslateContext FullRights(HostStore& store) {
  TranslateContext context;
  context.user = "QSECOFR";
  context.server = "HOSTSIM";
  context.exists = [&store](const std::string& lib, const std::string& name) {
    return store.FindObject(lib, name).has_value();
  };
  context.columns = [&store](const std::string& lib, const std::string& name) {
    return store.Columns(lib, name);
  };
  return context;
}

// Parses the name and optional column list, then translates everything after AS with full rights.
// Only a query is accepted; on refusal, its SQLCODE and tokens go into the message.
bool CreateView(HostStore& store, StatementParser& p, const std::vector<Token>& tokens,
                std::string& error) {
  std::string lib, name;
  if (!p.Qualified(lib, name)) {
    error = "CREATE VIEW needs LIB.VIEW";
    return false;
  }
  std::vector<std::string> names;
  if (p.AcceptSymbol("(")) {
    do {
      std::string column;
      if (!p.Name(column)) {
        error = "bad view column list";
        return false;
      }
      names.push_back(column);
    } while (p.AcceptSymbol(","));
    if (!p.AcceptSymbol(")")) {
      error = "bad view column list";
      return false;
    }
  }
  if (!p.Accept("AS")) {
    error = "CREATE VIEW needs AS";
    return false;
  }
  Translation translation;
  HostSqlError sqlError;
  if (!TranslateTokens(tokens, p.pos(), p.end(), FullRights(store), translation, sqlError) ||
      translation.kind != StatementKind::kQuery) {
    error = "view query refused (SQLCODE " + std::to_string(sqlError.sqlcode) + " " +
            Joined(sqlError.tokens) + ")";
    return false;
  }
  std::string select = translation.sql;
  // Columns named after the host's functions by the rewrite keep the names
  // of what the view's query says.
  if (names.empty()) {
    // Only when no column list was given. If any SQLite result name contains HS_ in any case, the
    // rewrite named that column after a host function, and the untranslated query's names are used
    // instead, provided both give the same number of columns.
    std::vector<std::string> rewritten = store.ResultNames(translation.sql);
    bool renamed = false;
    for (const std::string& name : rewritten)
      renamed = renamed || AsciiUpper(name).find("HS_") != std::string::npos;
    if (renamed) {
      std::vector<std::string> plain = store.ResultNames(translation.plain_sql);
      if (plain.size() == rewritten.size()) names = plain;
    }
  }
  if (!names.empty()) {
    // Rename the columns by wrapping the query.
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string quoted = "\"";
      for (char c : names[i]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      list += (i > 0 ? ", " : "") + quoted + "\"";
    }
    select = "WITH hs_v(" + list + ") AS (" + translation.sql + ") SELECT * FROM hs_v";
  }
  // Each file the query reads is listed once, even when it is read twice as in a self join; the
  // store records these as what the view depends on.
  std::vector<FileName> basedOn;
  for (const TableRef& ref : translation.tables)
    if (std::find(basedOn.begin(), basedOn.end(), FileName{ref.lib, ref.name}) == basedOn.end())
      basedOn.emplace_back(ref.lib, ref.name);
  return store.CreateView(lib, name, select, basedOn, error, translation.result_types,
                          translation.compound_result);
}

// Parses LIB.INDEX ON LIB.FILE (col [ASC|DESC], ...) to the end. ASC is the default and may be
// written. The key columns are checked only by SQLite's CREATE INDEX in the store.
bool CreateIndex(HostStore& store, StatementParser& p, bool unique, std::string& error) {
  std::string lib, name, tableLib, table;
  if (!p.Qualified(lib, name) || !p.Accept("ON") || !p.Qualified(tableLib, table) ||
      !p.AcceptSymbol("(")) {
    error = "CREATE INDEX needs LIB.INDEX ON LIB.FILE (columns)";
    return false;
  }
  std::vector<IndexKey> keys;
  do {
    IndexKey key;
    if (!p.Name(key.column)) {
      error = "bad index key";
      return false;
    }
    key.descending = p.Accept("DESC");
    if (!key.descending) p.Accept("ASC");
    keys.push_back(key);
  } while (p.AcceptSymbol(","));
  if (!p.AcceptSymbol(")") || !p.AtEnd()) {
    error = "bad index key list";
    return false;
  }
  return store.CreateIndex(lib, name, tableLib, table, keys, unique, error);
}

// The authority that lets a user pass the others on: a grant WITH GRANT
// OPTION holds it (object management, in the host's terms).
constexpr const char* kGrantOption = "OBJMGT";

// GRANT privileges ON [TABLE] f [, f] TO user [, user] [WITH GRANT OPTION];
// REVOKE ... FROM ... (REVOKE ALL also takes the grant option away).
bool GrantOrRevoke(HostStore& store, StatementParser& p, bool grant, std::string& error) {
  // Every part is parsed, and every file looked up, before the store is changed, so a syntax error
  // or unknown file grants or revokes nothing. ALL stands for the four data privileges.
  std::vector<std::string> privileges;
  if (p.Accept("ALL")) {
    p.Accept("PRIVILEGES");
    privileges = {"SELECT", "INSERT", "UPDATE", "DELETE"};
    if (!grant) privileges.push_back(kGrantOption);
  } else {
    do {
      std::string privilege;
      if (!p.Name(privilege)) {
        error = "bad privilege list";
        return false;
      }
      privileges.push_back(privilege);
    } while (p.AcceptSymbol(","));
  }
  if (!p.Accept("ON")) {
    error = "GRANT and REVOKE need ON";
    return false;
  }
  p.Accept("TABLE");
  std::vector<std::pair<std::string, std::string>> files;
  do {
    std::string lib, name;
    // FindObject looks only at files and views, so an index name is refused here.
    if (!p.Qualified(lib, name) || !store.FindObject(lib, name)) {
      error = "file not found in GRANT or REVOKE";
      return false;
    }
    files.emplace_back(lib, name);
  } while (p.AcceptSymbol(","));
  if (!p.Accept(grant ? "TO" : "FROM")) {
    error = grant ? "GRANT needs TO" : "REVOKE needs FROM";
    return false;
  }
  std::vector<std::string> grantees;
  do {
    std::string grantee;
    if (!p.Name(grantee) || !IsHostName(grantee)) {
      error = "bad grantee";
      return false;
    }
    grantees.push_back(grantee);
  } while (p.AcceptSymbol(","));
  if (grant && p.Accept("WITH")) {
    if (!p.Accept("GRANT") || !p.Accept("OPTION")) {
      error = "WITH must be followed by GRANT OPTION";
      return false;
    }
    privileges.push_back(kGrantOption);
  }
  if (!p.AtEnd()) {
    error = "unexpected text: " + p.Peek().text;
    return false;
  }
  // One store call per file, privilege and grantee, so GRANT SELECT, INSERT ON A.F1, A.F2 TO U1
  // makes four calls. The first failing call ends the loop, and the calls before it stay done.
  for (const auto& [lib, name] : files)
    for (const auto& privilege : privileges)
      for (const auto& grantee : grantees) {
        bool ok = grant ? store.Grant(lib, name, privilege, grantee, error)
                        : store.Revoke(lib, name, privilege, grantee, error);
        if (!ok) return false;
      }
  return true;
}

// LABEL ON TABLE f IS 'text', LABEL ON INDEX i IS 'text',
// LABEL ON COLUMN f.c TEXT IS 'text': the texts the catalog shows.
bool Label(HostStore& store, StatementParser& p, std::string& error) {
  std::string lib, name, column;
  // TABLE and INDEX take the same form, and the word is not checked against the object's kind,
  // since ObjectExists looks at files, views and indexes alike.
  if (p.Accept("TABLE") || p.Accept("INDEX")) {
    if (!p.Qualified(lib, name) || !p.Accept("IS")) {
      error = "LABEL ON TABLE needs LIB.FILE IS 'text'";
      return false;
    }
  } else if (p.Accept("COLUMN")) {
    // Qualified reads LIB.FILE. A dot and a column name of at most 30 characters must follow, then
    // TEXT IS.
    if (!p.Qualified(lib, name) || !p.AcceptSymbol(".") || !p.Name(column) ||
        !IsHostName(column, 30) || !p.Accept("TEXT") || !p.Accept("IS")) {
      error = "LABEL ON COLUMN needs LIB.FILE.COLUMN TEXT IS 'text'";
      return false;
    }
  } else {
    error = "LABEL ON needs TABLE, INDEX or COLUMN";
    return false;
  }
  const Token& text = p.Peek();
  // Only a string constant is a label. Its upper field is what is measured here and what SetText
  // stores.
  if (text.kind != TokenKind::kString || CharacterCount(text.upper) > 50) {
    error = "a label is a string of at most 50 characters";
    return false;
  }
  p.Skip();
  if (!p.AtEnd()) {
    error = "unexpected text after the label: " + p.Peek().text;
    return false;
  }
  if (!store.ObjectExists(lib, name)) {
    error = "file not found in LABEL ON";
    return false;
  }
  // A column label needs the column in the catalog's list for that object. A table or index label
  // is stored under an empty column name.
  if (!column.empty()) {
    bool known = false;
    for (const HostColumn& c : store.Columns(lib, name)) known = known || c.name == column;
    if (!known) {
      error = "column " + column + " not found in LABEL ON";
      return false;
    }
  }
  return store.SetText(lib, name, column, text.upper, error);
}

// Tokenizes one statement and dispatches on its first word. Each branch checks that the statement
// ends where its syntax does, except INSERT, which hands all its tokens to the translator.
bool RunStatement(HostStore& store, const std::string& text, std::string& error) {
  std::vector<Token> tokens;
  std::string bad;
  if (!Tokenize(text, tokens, bad)) {
    error = "cannot read the statement near " + bad;
    return false;
  }
  StatementParser p(tokens);
  if (p.Accept("CREATE")) {
    if (p.Accept("COLLECTION") || p.Accept("SCHEMA")) {
      std::string lib;
      if (!p.Name(lib) || !IsHostName(lib) || !p.AtEnd()) {
        error = "bad collection name";
        return false;
      }
      // The system library's name is refused even though it passes the name check.
      if (lib == "QSYS") {
        error = "QSYS is the system library";
        return false;
      }
      return store.CreateLibrary(lib, error);
    }
    if (p.Accept("TABLE")) return CreateTable(store, p, error);
    if (p.Accept("VIEW")) return CreateView(store, p, tokens, error);
    // UNIQUE is accepted only before INDEX; CREATE UNIQUE TABLE falls through to unsupported.
    bool unique = p.Accept("UNIQUE");
    if (p.Accept("INDEX")) return CreateIndex(store, p, unique, error);
    error = "unsupported CREATE statement";
    return false;
  }
  if (p.Accept("LABEL")) {
    if (!p.Accept("ON")) {
      error = "LABEL needs ON";
      return false;
    }
    return Label(store, p, error);
  }
  // Peek rather than Accept, because the translator must read the INSERT from token 0. The
  // full-rights context gets exact_numbers set, and the SQL it yields runs through ExecRaw under
  // the store's lock.
  if (p.Peek().Is("INSERT")) {
    Translation translation;
    HostSqlError sqlError;
    TranslateContext context = FullRights(store);
    context.exact_numbers = true;
    if (!TranslateTokens(tokens, 0, p.end(), context, translation, sqlError)) {
      error = "INSERT refused (SQLCODE " + std::to_string(sqlError.sqlcode) + " " +
              Joined(sqlError.tokens) + ")";
      return false;
    }
    return store.ExecRaw(translation.sql, error);
  }
  if (p.Accept("GRANT")) return GrantOrRevoke(store, p, true, error);
  if (p.Accept("REVOKE")) return GrantOrRevoke(store, p, false, error);
  error = "unsupported statement";
  return false;
}

}  // namespace

// Statements run in order, and those before a failure stay done. On failure the message gets the
// failing statement without leading blanks, cut to 80 characters plus "...".
bool RunHostScript(HostStore& store, const std::string& script, std::string& error) {
  for (const std::string& statement : SplitStatements(script)) {
    if (!RunStatement(store, statement, error)) {
      std::string shown = statement.substr(statement.find_first_not_of(" \t\r\n"));
      if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
      error += " in: " + shown;
      return false;
    }
  }
  return true;
}

bool GenerateLibrary(HostStore& store, const std::string& lib, int files, int columns,
                     std::string& error) {
  // An existing library counts as success and is left untouched, so repeated runs do not
  // regenerate or grow it.
  if (store.LibraryExists(lib)) return true;
  if (!store.CreateLibrary(lib, error)) return false;
  struct ColumnKind {
    HostType type;
    int size;  // length, or precision of the decimal types
    int scale;
  };
  static constexpr ColumnKind kKinds[] = {
      {HostType::kInteger, 0, 0},  {HostType::kChar, 10, 0}, {HostType::kDecimal, 9, 2},
      {HostType::kVarchar, 30, 0}, {HostType::kDate, 0, 0},  {HostType::kSmallint, 0, 0},
      {HostType::kNumeric, 7, 0},  {HostType::kTime, 0, 0},  {HostType::kTimestamp, 0, 0},
  };
  for (int f = 1; f <= files; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", f);
    std::vector<HostColumn> list;
    for (int c = 1; c <= columns; ++c) {
      // The nine kinds cycle. With 11 columns, COL0010 is INTEGER again and COL0011 is CHAR(10).
      const ColumnKind& kind = kKinds[(c - 1) % (sizeof kKinds / sizeof kKinds[0])];
      HostColumn column;
      char columnName[16];
      std::snprintf(columnName, sizeof columnName, "COL%04d", c);
      column.name = columnName;
      column.type = kind.type;
      // size is the precision for the decimal types and the length otherwise. Types listed with no
      // size get length 0.
      if (kind.type == HostType::kDecimal || kind.type == HostType::kNumeric) {
        column.precision = kind.size;
        column.scale = kind.scale;
      } else {
        column.length = kind.size;
      }
      // The first column of each file is NOT NULL; the others are nullable.
      column.nullable = c > 1;
      CompleteColumn(column);
      list.push_back(column);
    }
    // Each file is made readable by PUBLIC as it is created. The first failure stops the loop,
    // leaving the library and the files made so far.
    if (!store.CreateTable(lib, name, list, error) ||
        !store.Grant(lib, name, "SELECT", "PUBLIC", error))
      return false;
  }
  return true;
}

}  // namespace qx::hostsim
