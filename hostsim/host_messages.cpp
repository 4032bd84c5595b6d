// The host's messages for the SQL errors the simulator gives: id and first-level text.
#include "hostsim/host_messages.h"

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/host_values.h"

namespace qx::hostsim {

namespace {

struct MessageText {
  int sqlcode;
  const char* text;  // "&n": the n-th token
};

// Every SQLCODE of the simulator's errors; the tokens in the host's order
// (for an object: name, library, type).
constexpr MessageText kTexts[] = {
    {sqlcode::kEndOfData, "Row not found for &1."},
    {sqlcode::kUnacceptableStatement, "SQL statement not allowed."},
    {sqlcode::kSyntax, "Token &1 was not valid. Valid tokens: &2."},
    {sqlcode::kObjectNotFound, "&1 in &2 type *&3 not found."},
    {sqlcode::kColumnNotFound, "Column &1 not in specified tables."},
    {sqlcode::kNotAuthorised, "Not authorized to object &1 in &2 type *&3."},
    {sqlcode::kPackageNotFound, "SQL package &1 in &2 not found."},
    {sqlcode::kCursorNotOpen, "Cursor &1 not open."},
    {sqlcode::kStatementNotPrepared, "Prepared statement &1 not found."},
    {sqlcode::kUpdateProhibited, "Update operation not allowed."},
    {sqlcode::kBadParameters, "SQLDA not valid."},
    {sqlcode::kParameterCount, "Number of host variables not valid."},
    {kSubstrArgument, "Argument &1 of SUBSTR function not valid."},
    {kDateTimeSyntax, "Syntax of date, time, or timestamp value not valid."},
    {kDateTimeValue, "Value in date, time, or timestamp string not valid."},
    {kHostVariableValue, "Conversion error on input host variable &2."},
    {kNotComparable, "Comparison operator &1 operands not compatible."},
    {kCastArgument, "Character in CAST argument not valid."},
    {kInterrupted, "Processing of the SQL statement ended by ENDRDBRQS command."},
};

// The text with each "&n" replaced by the n-th token (nothing when the
// error has fewer).
std::string PutTokens(const char* text, const std::vector<std::string>& tokens) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '&' && p[1] >= '1' && p[1] <= '9') {
      const auto index = static_cast<size_t>(p[1] - '1');
      if (index < tokens.size()) out += tokens[index];
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

}  // namespace

std::string HostMessage(const HostSqlError& error) {
  char id[16];
  std::snprintf(id, sizeof id, "SQL%04d", error.sqlcode < 0 ? -error.sqlcode : error.sqlcode);
  for (const MessageText& m : kTexts) {
    if (m.sqlcode == error.sqlcode) return std::string(id) + " " + PutTokens(m.text, error.tokens);
  }
  // A code without a text here: its id and its tokens as they came.
  std::string text = id;
  for (const std::string& token : error.tokens) text += " " + token;
  return text;
}

}  // namespace qx::hostsim
