// Connection strings as ODBC applications write them: "KEY=value" attributes
// split at ';', braced values taken whole, and the writer of one entry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::driver {

struct ConnectionAttribute {
  std::string keyword;  // without the blanks around it, letter case as written
  std::string value;
};

// Splits `text` into its attributes, in the order written. An attribute is a
// keyword, '=' and a value, ended by ';' or the end of the text; blanks around
// the keyword and before the value are dropped, blanks at the end of an
// unbraced value stay. A value that begins with '{' runs to the matching '}'
// (";" and "=" inside are part of it, "}}" stands for one '}'); anything
// between that brace and the next ';' is dropped, and a brace never closed
// takes the rest of the text (the connect functions refuse both forms
// first: ConnectionStringIsWhole). A piece without '=' or without a keyword
// is no attribute.
std::vector<ConnectionAttribute> ParseConnectionString(std::string_view text);

// False when `text` cannot be read as its writer meant, and is refused: a
// braced value never closed (where the password ends is unknown), a closing
// brace followed by more than blanks before the next ';' (a '}' inside the
// value not doubled), or a NUL inside the text.
bool ConnectionStringIsWhole(std::string_view text);

// The value of the first attribute named `keyword` (compared whole, without
// regard to letter case); nullopt when no attribute has that name.
std::optional<std::string> FindConnectionAttribute(
    const std::vector<ConnectionAttribute>& attributes, std::string_view keyword);

// Appends "KEY=value;" to `out`; a value holding ';' or a brace, or one
// that begins with a blank, is written in braces (its '}' doubled) so that
// it parses back whole.
void AppendConnectionAttribute(std::string& out, std::string_view keyword, std::string_view value);

}  // namespace qx::driver
