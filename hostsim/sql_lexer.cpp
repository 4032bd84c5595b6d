// Tokens of host SQL, for the script runner and the translation of client statements.
#include "hostsim/sql_lexer.h"

#include <set>

#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

bool IsNameStart(char c) {
  return qx::platform::IsAsciiLetter(c) || c == '$' || c == '#' || c == '@' || c == '_';
}
bool IsNamePart(char c) { return IsNameStart(c) || qx::platform::IsAsciiDigit(c); }

// The bytes of the UTF-8 character at `at` (1 for a byte that starts none).
size_t CharacterLength(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (at + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// A national letter (one of Latin-1's, as client text holds it once
// decoded to UTF-8) that a name may hold: its bytes, else 0. No such name
// exists on this host, so a statement that names one is refused as naming
// something unknown, with the whole name.
size_t NationalLetter(std::string_view s, size_t at) {
  if (at + 1 >= s.size() || static_cast<unsigned char>(s[at]) != 0xC3) return 0;
  const auto second = static_cast<unsigned char>(s[at + 1]);
  // U+00C0 to U+00FF but the multiplication and division signs.
  if (second < 0x80 || second > 0xBF || second == 0x97 || second == 0xB7) return 0;
  return 2;
}

// A bracketed comment at `at` ("/* ... */", nested ones included): the
// position after it, or npos when it does not close.
size_t CommentEnd(std::string_view s, size_t at) {
  int depth = 0;
  for (size_t i = at; i + 1 < s.size(); ++i) {
    if (s[i] == '/' && s[i + 1] == '*') {
      ++depth;
      ++i;
    } else if (s[i] == '*' && s[i + 1] == '/') {
      ++i;
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

using qx::platform::AsciiUpper;

// Words of host SQL that join operands rather than end one.
bool IsOperatorWord(const Token& t) {
  static const std::set<std::string> kWords = {"AND",     "OR",   "NOT", "CONCAT",  "IS",
                                               "ISNOT",   "LIKE", "IN",  "BETWEEN", "ESCAPE",
                                               "CURRENT", "ALL",  "ANY", "SOME",    "DISTINCT"};
  return t.kind == TokenKind::kIdent && kWords.count(t.upper) != 0;
}

}  // namespace

bool Tokenize(std::string_view sql, std::vector<Token>& out, std::string& bad) {
  out.clear();
  size_t i = 0;
  const size_t n = sql.size();
  bool space = false;
  while (i < n) {
    char c = sql[i];
    if (qx::platform::IsAsciiSpace(c)) {
      ++i;
      space = true;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t after = CommentEnd(sql, i);
      if (after == std::string_view::npos) {
        bad = std::string(sql.substr(i, 20));
        return false;
      }
      i = after;
      space = true;
      continue;
    }
    Token t;
    t.space_before = space;
    space = false;
    size_t start = i;
    if ((c == 'X' || c == 'x') && i + 1 < n && sql[i + 1] == '\'') {
      size_t j = i + 2;
      while (j < n && sql[j] != '\'') ++j;
      if (j >= n) {
        bad = std::string(sql.substr(start, 20));
        return false;
      }
      t.kind = TokenKind::kHexString;
      i = j + 1;
    } else if (IsNameStart(c) || NationalLetter(sql, i) != 0) {
      while (i < n && (IsNamePart(sql[i]) || NationalLetter(sql, i) != 0))
        i += IsNamePart(sql[i]) ? 1 : NationalLetter(sql, i);
      t.kind = TokenKind::kIdent;
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      std::string inner;
      for (;;) {
        if (j >= n) {
          bad = std::string(sql.substr(start, 20));
          return false;
        }
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            inner += c;
            j += 2;
            continue;
          }
          break;
        }
        inner += sql[j++];
      }
      i = j + 1;
      t.kind = c == '\'' ? TokenKind::kString : TokenKind::kQuotedIdent;
      t.upper = inner;
    } else if (qx::platform::IsAsciiDigit(c) ||
               (c == '.' && i + 1 < n && qx::platform::IsAsciiDigit(sql[i + 1]))) {
      while (i < n && (qx::platform::IsAsciiDigit(sql[i]) || sql[i] == '.')) ++i;
      if (i < n && (sql[i] == 'E' || sql[i] == 'e')) {
        size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && qx::platform::IsAsciiDigit(sql[j])) {
          i = j;
          while (i < n && qx::platform::IsAsciiDigit(sql[i])) ++i;
        }
      }
      t.kind = TokenKind::kNumber;
    } else if (c == '?') {
      ++i;
      t.kind = TokenKind::kParam;
    } else {
      static const char* const kTwo[] = {"<>", "<=", ">=", "!=", "||", "^="};
      t.kind = TokenKind::kSymbol;
      bool two = false;
      for (const char* op : kTwo)
        if (sql.substr(i, 2) == op) two = true;
      if (two) {
        i += 2;
      } else if (sql.substr(i, kNotEqualSign.size()) == kNotEqualSign) {
        i += kNotEqualSign.size();  // the host's own "not equal", the not sign in UTF-8
      } else if (std::string_view("(),.*+-/=<>;:|%").find(c) != std::string_view::npos) {
        ++i;
      } else {
        bad = std::string(sql.substr(i, CharacterLength(sql, i)));
        return false;
      }
    }
    t.text = std::string(sql.substr(start, i - start));
    if (t.kind == TokenKind::kIdent) t.upper = AsciiUpper(t.text);
    out.push_back(std::move(t));
  }
  out.push_back(Token{});
  return true;
}

bool IsHostName(std::string_view name, size_t maxLength) {
  if (name.empty() || name.size() > maxLength) return false;
  if (qx::platform::IsAsciiDigit(name[0]) || name[0] == '_') return false;
  for (char c : name)
    if (!(qx::platform::IsAsciiAlnum(c) || c == '$' || c == '#' || c == '@' || c == '_'))
      return false;
  return true;
}

bool IsOperand(const Token& t) {
  switch (t.kind) {
    case TokenKind::kIdent:
      return !IsOperatorWord(t);
    case TokenKind::kQuotedIdent:
    case TokenKind::kString:
    case TokenKind::kHexString:
    case TokenKind::kNumber:
    case TokenKind::kParam:
      return true;
    default:
      return false;
  }
}

bool BeginsBlankListMember(const std::vector<Token>& tokens, size_t i) {
  const Token& prev = tokens[i - 1];
  const Token& t = tokens[i];
  if (!IsOperand(prev) && !prev.IsSymbol(")")) return false;
  if (IsOperand(t)) return true;
  if (t.IsSymbol("(")) return prev.kind != TokenKind::kIdent;
  if ((t.IsSymbol("-") || t.IsSymbol("+")) && t.space_before) {
    const Token& next = tokens[i + 1];
    return !next.space_before && (IsOperand(next) || next.IsSymbol("("));
  }
  return false;
}

std::vector<std::string> SplitStatements(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;  // a doubled quote reopens at once
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      current += '\n';
    } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
      // A bracketed comment stays in its statement (a semicolon in it ends
      // nothing); one that does not close runs to the end.
      size_t after = CommentEnd(script, i);
      if (after == std::string_view::npos) after = script.size();
      current.append(script.substr(i, after - i));
      i = after - 1;
    } else if (c == ';') {
      if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
  return out;
}

}  // namespace qx::hostsim
