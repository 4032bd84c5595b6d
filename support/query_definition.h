// DOWNLOAD query definitions: a PC text file whose lines each carry one piece
// of a query clause behind a 12-character keyword ("SELECT      ",
// "FROM        ", "JOIN BY     ", "WHERE       ", "GROUP BY    ",
// "HAVING      ", "ORDER BY    "), assembled into one SELECT text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::support {

// Sections in the order the SELECT text is assembled.
enum DefinitionSection : int {
  kSectionSelect,
  kSectionFrom,
  kSectionJoinBy,
  kSectionWhere,
  kSectionGroupBy,
  kSectionHaving,
  kSectionOrderBy,
  kSectionCount
};

// The working state of one conversion: the clause texts of the recognised
// lines in file order, and per section the list positions of its first and
// last line.
struct DefinitionLines {
  std::vector<std::string> clauses;
  std::array<std::optional<std::size_t>, kSectionCount> first{};
  std::array<std::optional<std::size_t>, kSectionCount> last{};
};

// The name between the first apostrophe that stands five characters or more
// after the first "FILE" of the statement and the apostrophe that closes
// it, a doubled apostrophe inside being one of the name; nothing when the
// name is not closed.
std::optional<std::string> DefinitionFileName(std::string_view statement);

// Assigns one line to its section (keywords compared without letter case) and
// appends its clause text (from character 13 on). Nothing, and nothing
// appended, for a line whose first 12 characters are no keyword (a shorter
// line among them) or that holds a zero byte.
std::optional<DefinitionSection> ClassifyDefinitionLine(std::string_view line,
                                                        DefinitionLines& lines);

// A definition file's contents read: the SELECT text and the number of
// keyword lines, or the number (from 1) of the first line that is no keyword
// line.
struct DefinitionText {
  std::string select;
  std::size_t lines = 0;
  std::size_t refused_line = 0;  // 0: every line was read
};

// Lines end at each line feed, carriage return and line feed, or lone
// carriage return (empty lines carry nothing); each other line must be a
// keyword line, and the sections are emitted in order.
DefinitionText AssembleDefinition(std::string_view contents);

// Reads the named file (shorter than `capacity` bytes, not empty) and appends
// its SELECT text to the zero-terminated text in `out`, a buffer of `capacity`
// bytes. 1 on success; minus the line's number when a line of the file is
// no keyword line (a zero byte makes its line one); 0 when the file cannot
// be read, is too long or empty, holds no line, or when the text with its
// terminator would not fit. `out` is unchanged unless the result is 1.
int BuildSelectFromDefinition(const std::string& file_name, char* out, int capacity);

}  // namespace qx::support
