// Hiding passwords in connection strings before they are shown or written
// anywhere: the value of every PWD attribute becomes asterisks. Used by the
// driver before it hands a connection string to the trace, and by the
// support library's trace writers, which mask again whatever they are given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::shared {

enum class PasswordMask {
  kEachCharacter,  // one asterisk per character of the value
  kFixedWidth,     // a non-empty value becomes "********", whatever its length
};

inline constexpr std::string_view kFixedPasswordMask = "********";

// `text` read as "KEY=value;KEY=value...". An attribute is a PWD attribute
// when its keyword, without surrounding blanks, is "PWD" in any letter case
// ("XPWD" or "PWDX" are other keywords). A value runs to the next ";", or,
// when it begins with "{", to the matching "}" ("}}" inside stands for one
// brace) and on to the next ";" after it; an unclosed brace runs to the end
// of the text. The values masked are those of the PWD attributes and, since
// a reader less strict than this rule would take them for the password, the
// value after every other "PWD=" (any letter case, blanks before "=") in the
// text: inside another attribute's value, braced or not, or ending a longer
// keyword such as "XPWD". Everything else stays as it was.
std::string MaskConnectionPasswords(std::string_view text, PasswordMask style);

// The attributes of `text` by the rule above, in order: each one's keyword
// as written (blanks included) and where its value lies, [value_begin,
// value_end), blanks before it and a braced value's braces included. Words
// without a value are left out.
struct ConnectionEntry {
  std::string_view keyword;
  std::size_t value_begin;
  std::size_t value_end;
};
std::vector<ConnectionEntry> ConnectionEntries(std::string_view text);

// Where the values to mask of `text` lie, by the rule above: [begin, end)
// each (the attributes' first, in order; they may overlap), empty values
// left out.
struct TextRange {
  std::size_t begin;
  std::size_t end;
};
std::vector<TextRange> PasswordValueRanges(std::string_view text);

// `text` with each of `ranges` masked; overlapping or touching ranges are
// masked as one value, and a range is cut at the end of the text.
std::string MaskRanges(std::string_view text, std::vector<TextRange> ranges, PasswordMask style);

// A password argument of its own: every character masked, or the fixed mask.
std::string MaskPassword(std::string_view password, PasswordMask style);

}  // namespace qx::shared
