// Reading a DOWNLOAD query-definition file and assembling its SELECT text.
#include "support/query_definition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// regular file (a pipe would block the caller), is empty, holds `limit`
// bytes or more, or holds a zero byte.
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
  // A zero byte is no character of a definition. Read as a C text the file
  // would end there, and the query would run without whatever followed it
  // (a condition, or the whole WHERE section), answering other rows.
  if (contents.find('\0') != std::string::npos) return std::nullopt;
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
  const std::size_t close = statement.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(statement.substr(open + 1, close - open - 1));
}

std::optional<DefinitionSection> ClassifyDefinitionLine(std::string_view line,
                                                        DefinitionLines& lines) {
  if (line.size() < kKeywordWidth) return std::nullopt;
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

std::string AssembleDefinition(std::string_view contents) {
  DefinitionLines lines;
  std::size_t at = 0;
  while (at < contents.size()) {
    const std::size_t end = contents.find_first_of("\r\n", at);
    const std::size_t stop = end == std::string_view::npos ? contents.size() : end;
    if (stop > at) ClassifyDefinitionLine(contents.substr(at, stop - at), lines);
    at = contents.find_first_not_of("\r\n", stop);
    if (at == std::string_view::npos) break;
  }

  std::string text;
  const bool joined = lines.first[kSectionJoinBy].has_value();
  for (int section = 0; section < kSectionCount; ++section) {
    if (!lines.first[section]) continue;
    const bool and_where = section == kSectionWhere && joined;
    text += and_where ? " AND (" : kOpenings[section];
    // Every entry between the section's first and last line is emitted,
    // whichever section it belongs to.
    for (std::size_t i = *lines.first[section]; i <= *lines.last[section]; ++i) {
      text += lines.clauses[i];
    }
    if (and_where) text += ") ";
  }
  return text;
}

int BuildSelectFromDefinition(const std::string& file_name, char* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  const auto size = static_cast<std::size_t>(capacity);
  const std::optional<std::string> contents = ReadDefinitionFile(file_name, size);
  if (!contents) return 0;
  const std::string text = AssembleDefinition(*contents);
  // What is appended, with its terminator, must fit the room left; a buffer
  // without a terminator has no room at all.
  const std::size_t used = ::strnlen(out, size);
  if (used == size || text.size() + 1 > size - used) return 0;
  std::memcpy(out + used, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace qx::support
