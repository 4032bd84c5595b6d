// Tokens of host SQL, shared by the script runner and the translation of
// client statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx::hostsim {

// kRaw is never read from a text: the statement rewrite writes SQLite text
// that goes out as it stands.
enum class TokenKind {
  kIdent,
  kQuotedIdent,
  kString,
  kHexString,
  kNumber,
  kParam,
  kSymbol,
  kRaw,
  kEnd
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;           // as written (strings and quoted names with their quotes)
  std::string upper;          // identifiers upper-cased; the name inside quotes for kQuotedIdent
  bool space_before = false;  // white space (or a comment) stands right before it
  bool Is(std::string_view word) const { return kind == TokenKind::kIdent && upper == word; }
  bool IsSymbol(std::string_view s) const { return kind == TokenKind::kSymbol && text == s; }
};

// The host's "not equal" written with the not sign (U+00AC), as client text
// holds it once decoded to UTF-8; a symbol token of its own.
inline constexpr std::string_view kNotEqualSign = "\xC2\xAC=";

// Splits text into tokens; comments ("--" to the end of the line, "/* */",
// which may nest) stand as white space. False (with the offending text) on
// an unclosed string, quoted name or comment, or a character that host SQL
// does not use. A name may hold Latin-1's national letters.
bool Tokenize(std::string_view sql, std::vector<Token>& out, std::string& bad);

// A host name (library, file, column): letters, digits, $ # @ _, at most
// `maxLength` characters, not starting with a digit or _.
bool IsHostName(std::string_view name, size_t maxLength = 10);

// Whether a token can stand as an operand by itself: a name that is no
// word joining operands (AND, LIKE, IN, ...), a literal, a marker.
bool IsOperand(const Token& t);

// In an IN list whose members are separated by blanks (the file-transfer
// function's reading): whether tokens[i] begins a new member after the
// member that tokens[i - 1] ends. A member ends with an operand (or a
// closing bracket); the next begins with an operand, a bracket that is no
// function's, or a sign that a blank stands before and nothing after.
bool BeginsBlankListMember(const std::vector<Token>& tokens, size_t i);

// Splits a script into statements at semicolons outside strings, names and
// comments; "--" comments run to the end of the line.
std::vector<std::string> SplitStatements(std::string_view script);

}  // namespace qx::hostsim
