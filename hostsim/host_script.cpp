#include "hostsim/host_script.h"

#include <string>
#include <vector>

#include "hostsim/sql_lexer.h"
#include "hostsim/sql_translate.h"

namespace qx::hostsim {
namespace {

std::string Joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

class StatementParser {
 public:
  StatementParser(const std::vector<Token>& tokens) : t_(tokens) {}

  const Token& Peek(size_t ahead = 0) const {
    size_t at = pos_ + ahead;
    return at < t_.size() ? t_[at] : t_.back();
  }
  size_t pos() const { return pos_; }
  size_t end() const { return t_.size() - 1; }
  bool AtEnd() const { return Peek().kind == TokenKind::kEnd; }
  bool Accept(std::string_view word) {
    if (!Peek().Is(word)) return false;
    ++pos_;
    return true;
  }
  bool AcceptSymbol(std::string_view s) {
    if (!Peek().IsSymbol(s)) return false;
    ++pos_;
    return true;
  }
  bool Name(std::string& out) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kQuotedIdent) return false;
    out = t.upper;
    ++pos_;
    return IsHostName(out, 128);
  }
  // LIB.FILE or LIB/FILE; both parts host names of at most 10 characters.
  bool Qualified(std::string& lib, std::string& name) {
    if (!Name(lib)) return false;
    if (!AcceptSymbol(".") && !AcceptSymbol("/")) return false;
    return Name(name) && IsHostName(lib) && IsHostName(name);
  }
  bool Integer(int& out) {
    const Token& t = Peek();
    if (t.kind != TokenKind::kNumber || t.text.find_first_not_of("0123456789") != std::string::npos ||
        t.text.size() > 5)
      return false;
    out = std::stoi(t.text);
    ++pos_;
    return true;
  }

 private:
  const std::vector<Token>& t_;
  size_t pos_ = 0;
};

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

bool CreateTable(HostStore& store, StatementParser& p, std::string& error) {
  std::string lib, name;
  if (!p.Qualified(lib, name) || !p.AcceptSymbol("(")) {
    error = "CREATE TABLE needs LIB.FILE and a column list";
    return false;
  }
  std::vector<HostColumn> columns;
  do {
    HostColumn column;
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
  if (!p.AcceptSymbol(")") || !p.AtEnd()) {
    error = "unexpected text after the column list: " + p.Peek().text;
    return false;
  }
  if (!store.LibraryExists(lib)) {
    error = "library " + lib + " not found";
    return false;
  }
  return store.CreateTable(lib, name, columns, error);
}

TranslateContext FullRights(HostStore& store) {
  TranslateContext context;
  context.user = "QSECOFR";
  context.server = "HOSTSIM";
  context.exists = [&store](const std::string& lib, const std::string& name) {
    return store.FindObject(lib, name).has_value();
  };
  return context;
}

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
  if (!names.empty()) {
    // Rename the columns by wrapping the query.
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i > 0 ? ", " : "") + ("\"" + names[i] + "\"");
    select = "WITH hs_v(" + list + ") AS (" + translation.sql + ") SELECT * FROM hs_v";
  }
  return store.CreateView(lib, name, select, error);
}

bool CreateIndex(HostStore& store, StatementParser& p, bool unique, std::string& error) {
  std::string lib, name, tableLib, table;
  if (!p.Qualified(lib, name) || !p.Accept("ON") || !p.Qualified(tableLib, table) ||
      !p.AcceptSymbol("(")) {
    error = "CREATE INDEX needs LIB.INDEX ON LIB.FILE (columns)";
    return false;
  }
  std::vector<std::string> keys;
  do {
    std::string column;
    if (!p.Name(column)) {
      error = "bad index key";
      return false;
    }
    std::string key = "\"" + column + "\"";
    if (p.Accept("DESC")) key += " DESC";
    else if (p.Accept("ASC")) key += " ASC";
    keys.push_back(key);
  } while (p.AcceptSymbol(","));
  if (!p.AcceptSymbol(")") || !p.AtEnd()) {
    error = "bad index key list";
    return false;
  }
  return store.CreateIndex(lib, name, tableLib, table, keys, unique, error);
}

// GRANT privileges ON [TABLE] f [, f] TO user [, user]; REVOKE ... FROM ...
bool GrantOrRevoke(HostStore& store, StatementParser& p, bool grant, std::string& error) {
  std::vector<std::string> privileges;
  if (p.Accept("ALL")) {
    p.Accept("PRIVILEGES");
    privileges = {"SELECT", "INSERT", "UPDATE", "DELETE"};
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
  if (!p.AtEnd()) {
    error = "unexpected text: " + p.Peek().text;
    return false;
  }
  for (const auto& [lib, name] : files)
    for (const auto& privilege : privileges)
      for (const auto& grantee : grantees) {
        bool ok = grant ? store.Grant(lib, name, privilege, grantee, error)
                        : store.Revoke(lib, name, privilege, grantee, error);
        if (!ok) return false;
      }
  return true;
}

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
      return store.CreateLibrary(lib, error);
    }
    if (p.Accept("TABLE")) return CreateTable(store, p, error);
    if (p.Accept("VIEW")) return CreateView(store, p, tokens, error);
    bool unique = p.Accept("UNIQUE");
    if (p.Accept("INDEX")) return CreateIndex(store, p, unique, error);
    error = "unsupported CREATE statement";
    return false;
  }
  if (p.Peek().Is("INSERT")) {
    Translation translation;
    HostSqlError sqlError;
    if (!TranslateTokens(tokens, 0, p.end(), FullRights(store), translation, sqlError)) {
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

}  // namespace qx::hostsim
