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

// The name between the first pair of apostrophes that starts five characters
// after the first "FILE" of the statement; nothing when there is no such pair.
std::optional<std::string> DefinitionFileName(std::string_view statement);

// Assigns one line to its section (keywords compared without letter case) and
// appends its clause text (from character 13 on); a line whose first 12
// characters are no keyword is ignored. Returns the section, or nothing.
std::optional<DefinitionSection> ClassifyDefinitionLine(std::string_view line,
                                                        DefinitionLines& lines);

// The SELECT text of a whole definition file's contents: lines cut at every
// run of carriage returns and line feeds, each classified, the sections
// emitted in order. Empty when no line was recognised.
std::string AssembleDefinition(std::string_view contents);

// Reads the named file (shorter than `capacity` bytes, not empty) and appends
// its SELECT text to the zero-terminated text in `out`, a buffer of `capacity`
// bytes. 1 on success; 0 when the file cannot be read, is too long or empty,
// holds a zero byte, or when the text with its terminator would not fit:
// `out` is then unchanged.
int BuildSelectFromDefinition(const std::string& file_name, char* out, int capacity);

}  // namespace qx::support
