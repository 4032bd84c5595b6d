// Text helpers shared by the driver and the support library. Blanks are the
// space character only: tabs and other white space are ordinary characters to
// every trim function here, because callers compare host names and values that
// may legitimately hold them.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::shared {

void TrimLeftBlanks(std::string& text);
void TrimRightBlanks(std::string& text);
// Leading and trailing blanks removed; a text of blanks becomes empty.
void TrimBlanks(std::string& text);

// Every "'" becomes "''" (so the text can stand inside a quoted SQL literal).
void DoubleSingleQuotes(std::string& text);

// When the text has at least two characters and begins with ' or ", that
// character is the delimiter: each doubled delimiter strictly inside the outer
// pair becomes single. The outer quotes stay.
void UndoubleQuotes(std::string& text);

// Catalog search patterns: each backslash is removed and the character after
// it kept as it is ("\\" leaves one "\"); a final lone backslash is dropped.
// Returns the new length.
std::size_t RemoveEscapeChars(std::string& pattern);

// The first part of a qualified host name: the text before the earliest ".",
// "/" or ",". A separator at the very start does not count on its own (the
// whole text comes back unless a later comma cuts it).
//   "LIB.FILE" -> "LIB", "LIB/FILE,X" -> "LIB", "NAME" -> "NAME", ",X" -> ",X"
void FirstNamePart(const std::string& text, std::string& out);

// The text of an ODBC text argument. A null length pointer or SQL_NTS means the
// text ends at its NUL; otherwise exactly *length bytes are taken and the
// result ends at the first NUL among them. A null text, or a negative length
// other than SQL_NTS, gives an empty text. The full length is honoured (no
// narrowing).
void AssignOdbcText(std::string& out, const char* text, const SQLLEN* length);

// Overwrites the text's bytes with NULs, then empties it: a secret (a
// password) does not stay behind in memory that is freed or reused. Copies
// that the text made of itself earlier (when it grew) are beyond its reach.
void WipeText(std::string& text);

// True for the digits 0 to 9.
bool IsDigitChar(std::uint16_t ch);

}  // namespace qx::shared
