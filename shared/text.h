// Text helpers shared by the driver and the support library. Blanks are the
// space character only: tabs and other white space are ordinary characters to
// every trim function here, because callers compare host names and values that
// may legitimately hold them.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A host library (or file) name: 1 to 10 characters, a letter, "$", "#" or
// "@" first, then letters, digits, "$", "#", "@" and "_" (either letter case;
// the connection upper-cases what it keeps).
bool IsHostLibraryName(std::string_view name);

// A connection's library list (its "Database"): host library names separated
// by ",", each of which may be followed by "." or "/" and a file name by the
// same rule ("LIB/FILE", as the connect dialog takes it). Nothing else: the
// list's first library is written into the text of every query that names a
// table without one, so a blank, a quote or a ";" must never get there. An
// empty list names no library and is one.
bool IsHostLibraryList(std::string_view list);

// The library that a list IsHostLibraryList accepts names first: the text
// before its first ",", "." or "/" (the whole list when it has none), as
// FirstNamePart reads it. Every user of the list takes this one reading.
std::string FirstLibraryOfList(std::string_view list);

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

// A message's mark ("&1") at its first place takes the value; a text without
// it stays as it is. Fill the marks of one text from the highest down when a
// value may itself hold a mark.
void ReplaceMark(std::string& text, std::string_view mark, std::string_view value);

}  // namespace qx::shared
