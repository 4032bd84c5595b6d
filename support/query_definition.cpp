// Reading a DOWNLOAD query-definition file and assembling its SELECT text.
#include "support/query_definition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text_case.h"
#include "support/regular_file.h"

namespace qx::support {
namespace {

constexpr std::size_t kKeywordWidth = 12;

struct Keyword {
  const char* text;  // exactly 12 characters
  DefinitionSection section;
};

// In the order the lines are compared; no keyword is a prefix of another.
constexpr Keyword kKeywords[] = {
    {"FROM        ", kSectionFrom},   {"SELECT      ", kSectionSelect},
    {"WHERE       ", kSectionWhere},  {"ORDER BY    ", kSectionOrderBy},
    {"JOIN BY     ", kSectionJoinBy}, {"GROUP BY    ", kSectionGroupBy},
    {"HAVING      ", kSectionHaving},
};

constexpr const char* kOpenings[kSectionCount] = {
    "SELECT ", " FROM ", " WHERE ", " WHERE ", " GROUP BY ", " HAVING ", " ORDER BY ",
};

// The whole file, or nothing when it cannot be opened or read, is not a
// regular file (a pipe would block the caller), is empty or holds `limit`
// bytes or more.
std::optional<std::string> ReadDefinitionFile(const std::string& name, std::size_t limit) {
  RegularFile file(name);
  if (file.fd() < 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(file.size());
  if (file.size() <= 0 || size >= limit) return std::nullopt;
  std::string contents(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(file.fd(), contents.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(got);
  }
  if (done == 0) return std::nullopt;
  contents.resize(done);
  return contents;
}

}  // namespace

std::optional<std::string> DefinitionFileName(std::string_view statement) {
  const std::size_t file = statement.find("FILE");
  if (file == std::string_view::npos) return std::nullopt;
  // The scan starts five characters in: the character right behind FILE is
  // skipped, be it a blank or an apostrophe.
  const std::size_t from = file + 5;
  if (from >= statement.size()) return std::nullopt;
  const std::size_t open = statement.find('\'', from);
  if (open == std::string_view::npos) return std::nullopt;
  // The name is an SQL literal: a doubled apostrophe inside it is one
  // apostrophe of the name ('it''s.qry' names it's.qry), never its end.
  std::string name;
  for (std::size_t at = open + 1; at < statement.size(); ++at) {
    if (statement[at] != '\'') {
      name += statement[at];
    } else if (at + 1 < statement.size() && statement[at + 1] == '\'') {
      name += '\'';
      ++at;
    } else {
      return name;
    }
  }
  return std::nullopt;
}

std::optional<DefinitionSection> ClassifyDefinitionLine(std::string_view line,
                                                        DefinitionLines& lines) {
  if (line.size() < kKeywordWidth) return std::nullopt;
  // A zero byte is no character of a definition: read as a C text the line
  // would end there, and the query would run without what follows it.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  for (const Keyword& keyword : kKeywords) {
    if (!qx::platform::EqualNoAsciiCase(line.substr(0, kKeywordWidth), keyword.text)) continue;
    lines.clauses.emplace_back(line.substr(kKeywordWidth));
    const std::size_t position = lines.clauses.size() - 1;
    lines.last[keyword.section] = position;
    if (!lines.first[keyword.section]) lines.first[keyword.section] = position;
    return keyword.section;
  }
  return std::nullopt;
}

DefinitionText AssembleDefinition(std::string_view contents) {
  DefinitionText result;
  DefinitionLines lines;
  // Lines are numbered as an editor shows them: each line feed, carriage
  // return and line feed, or lone carriage return ends one. Empty lines
  // carry nothing; every other line is a keyword line or the definition is
  // refused, by the number of its first other line: a line the reader
  // skipped (a condition indented under WHERE, a keyword not padded to its
  // 12 characters) would run the query without it.
  std::size_t number = 1;
  for (std::size_t at = 0; at < contents.size();) {
    const std::size_t end = std::min(contents.find_first_of("\r\n", at), contents.size());
    if (end > at && !ClassifyDefinitionLine(contents.substr(at, end - at), lines)) {
      result.refused_line = number;
      return result;
    }
    at = end;
    if (at < contents.size()) {
      at += contents.compare(at, 2, "\r\n") == 0 ? 2 : 1;
      ++number;
    }
  }

  const bool joined = lines.first[kSectionJoinBy].has_value();
  for (int section = 0; section < kSectionCount; ++section) {
    if (!lines.first[section]) continue;
    const bool and_where = section == kSectionWhere && joined;
    result.select += and_where ? " AND (" : kOpenings[section];
    // Every entry between the section's first and last line is emitted,
    // whichever section it belongs to.
    for (std::size_t i = *lines.first[section]; i <= *lines.last[section]; ++i) {
      result.select += lines.clauses[i];
    }
    if (and_where) result.select += ") ";
  }
  result.lines = lines.clauses.size();
  return result;
}

int BuildSelectFromDefinition(const std::string& file_name, char* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  const auto size = static_cast<std::size_t>(capacity);
  const std::optional<std::string> contents = ReadDefinitionFile(file_name, size);
  if (!contents) return 0;
  const DefinitionText text = AssembleDefinition(*contents);
  if (text.refused_line != 0) {
    // The line's number as the result; a number beyond an int cannot come
    // from a file shorter than `capacity`.
    return -static_cast<int>(text.refused_line);
  }
  // A file of nothing but line ends defines no query: running its empty
  // text would be no answer to what was asked.
  if (text.lines == 0) return 0;
  // What is appended, with its terminator, must fit the room left; a buffer
  // without a terminator has no room at all.
  const std::size_t used = ::strnlen(out, size);
  if (used == size || text.select.size() + 1 > size - used) return 0;
  std::memcpy(out + used, text.select.c_str(), text.select.size() + 1);
  return 1;
}

}  // namespace qx::support
