// Edits of an odbc.ini's text and the file replaced whole under its
// writers' lock: unixODBC's own writer truncates and rewrites the file in
// place without a lock, so that writers in parallel processes wipe each
// other's sections, and a full disk or a signal part way leaves it cut.
#include "platform/odbc_ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/c_messages.h"
#include "platform/descriptor.h"
#include "platform/file_write.h"
#include "platform/text_case.h"
#include "platform/writers_lock.h"

namespace qx::platform {

namespace {

// How long an update waits for another process's update.
constexpr auto kLockWait = std::chrono::seconds(10);

// White space as unixODBC's reader trims it.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) { return EqualNoAsciiCase(a, b); }

// One line of the file as unixODBC reads it; `raw` keeps the line's bytes
// with its line end, so that a line that is not edited is written back as
// it was.
struct IniLine {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string_view raw;                         // with its "\n" (the last line may lack it)
  std::string_view content;                     // without the "\n"
  std::string_view name;                        // section name or key, trimmed
  std::size_t equals = std::string_view::npos;  // of an entry, in `content`
  std::size_t value_begin = 0;                  // of an entry's trimmed value
  std::size_t value_end = 0;
  std::string_view value() const { return content.substr(value_begin, value_end - value_begin); }
};

IniLine ReadLine(std::string_view raw) {
  IniLine line;
  line.raw = raw;
  line.content = raw.ends_with('\n') ? raw.substr(0, raw.size() - 1) : raw;
  const std::string_view c = line.content;
  std::size_t first = 0;
  while (first < c.size() && IsSpace(c[first])) ++first;
  if (first == c.size() || c[first] == '#' || c[first] == ';') return line;
  if (c[first] == '[') {
    const std::size_t close = c.find(']', first + 1);
    line.kind = IniLine::kSection;
    line.name = Trim(c.substr(
        first + 1, close == std::string_view::npos ? std::string_view::npos : close - first - 1));
    return line;
  }
  line.kind = IniLine::kEntry;
  line.equals = c.find('=', first);
  if (line.equals == std::string_view::npos) {
    // A key without "=" reads as the key with an empty value.
    line.name = Trim(c.substr(first));
    line.value_begin = line.value_end = c.size();
    return line;
  }
  line.name = Trim(c.substr(first, line.equals - first));
  std::size_t begin = line.equals + 1;
  while (begin < c.size() && IsSpace(c[begin])) ++begin;
  std::size_t end = c.size();
  while (end > begin && IsSpace(c[end - 1])) --end;
  line.value_begin = begin;
  line.value_end = end;
  return line;
}

std::vector<IniLine> ReadLines(std::string_view text) {
  std::vector<IniLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(ReadLine(text.substr(0, size)));
    text.remove_prefix(size);
  }
  return lines;
}

std::string_view LineEnd(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The first section named `section`: its header's index, or lines.size().
std::size_t FindSection(const std::vector<IniLine>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == IniLine::kSection && SameName(lines[i].name, section)) return i;
  }
  return lines.size();
}

std::size_t SectionEnd(const std::vector<IniLine>& lines, std::size_t header) {
  std::size_t end = header + 1;
  while (end < lines.size() && lines[end].kind != IniLine::kSection) ++end;
  return end;
}

// How a new key's line is written: the spacing around "=" and the line end
// of the section's last key (or of the file), so that it looks like its
// neighbours.
std::string NewEntry(const IniLine* model, std::string_view key, std::string_view value,
                     std::string_view eol) {
  std::string separator = "=";
  if (model != nullptr && model->equals != std::string_view::npos) {
    const std::string_view c = model->content;
    if (model->equals > 0 && (c[model->equals - 1] == ' ' || c[model->equals - 1] == '\t'))
      separator = " =";
    if (model->equals + 1 < c.size() &&
        (c[model->equals + 1] == ' ' || c[model->equals + 1] == '\t')) {
      separator += ' ';
    }
  }
  return std::string(key) + separator + std::string(value) + std::string(eol);
}

// The line of an entry with a new value, spelled and spaced as before.
std::string ReplacedEntry(const IniLine& line, std::string_view value) {
  const std::string_view c = line.content;
  std::string content;
  if (line.equals == std::string_view::npos) {
    content = std::string(c.substr(0, c.find_first_not_of(" \t"))) + std::string(line.name) + "=" +
              std::string(value);
  } else {
    content = std::string(c.substr(0, line.value_begin)) + std::string(value) +
              std::string(c.substr(line.value_end));
  }
  return content + std::string(line.raw.substr(line.content.size()));
}

}  // namespace

OdbcIniEdit EditOdbcIniText(std::string_view text, std::string_view section,
                            std::span<const OdbcIniKey> keys) {
  OdbcIniEdit edit;
  const std::vector<IniLine> lines = ReadLines(text);
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return edit;
  edit.found = true;
  const std::size_t end = SectionEnd(lines, header);
  std::size_t last_entry = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == IniLine::kEntry) last_entry = i;
  }

  enum class Fate : std::uint8_t { kKept, kReplaced, kDropped };
  std::vector<std::string> replaced(lines.size());
  std::vector<Fate> fate(lines.size(), Fate::kKept);
  std::string added;  // the new keys' lines, after the section's last key
  const std::string_view eol = LineEnd(text);
  bool changed = false;
  for (const OdbcIniKey& key : keys) {
    const std::string_view value = Trim(key.value);
    if (key.action == OdbcIniKey::Action::kRemove) {
      for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == IniLine::kEntry && fate[i] != Fate::kDropped &&
            SameName(lines[i].name, key.key)) {
          fate[i] = Fate::kDropped;
          changed = true;
        }
      }
      continue;
    }
    std::size_t at = end;
    for (std::size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == IniLine::kEntry && fate[i] != Fate::kDropped &&
          SameName(lines[i].name, key.key)) {
        at = i;
        break;
      }
    }
    if (at == end) {
      // A missing key reads as empty.
      if (value.empty() && key.action == OdbcIniKey::Action::kSet) continue;
      added += NewEntry(last_entry != header ? &lines[last_entry] : nullptr, key.key, value, eol);
      continue;
    }
    const IniLine& line = lines[at];
    if (line.value() == value) continue;
    replaced[at] = ReplacedEntry(line, value);
    fate[at] = Fate::kReplaced;
    changed = true;
  }
  if (added.empty() && !changed) return edit;

  edit.changed = true;
  edit.text.reserve(text.size() + added.size() + 64);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (fate[i] == Fate::kReplaced) edit.text += replaced[i];
    if (fate[i] == Fate::kKept) edit.text += lines[i].raw;
    if (i == last_entry && !added.empty()) {
      // The last line of a file without a final line end gets one before
      // the new lines, and the last new line goes without.
      if (!edit.text.empty() && !edit.text.ends_with('\n')) {
        edit.text += eol;
        added.resize(added.size() - eol.size());
      }
      edit.text += added;
    }
  }
  return edit;
}

std::optional<std::vector<std::pair<std::string, std::string>>> OdbcIniSectionKeys(
    std::string_view text, std::string_view section) {
  const std::vector<IniLine> lines = ReadLines(text);
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> keys;
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == IniLine::kEntry)
      keys.emplace_back(std::string(lines[i].name), std::string(lines[i].value()));
  }
  return keys;
}

std::vector<std::vector<std::pair<std::string, std::string>>> OdbcIniAllSectionKeys(
    std::string_view text, std::string_view section) {
  const std::vector<IniLine> lines = ReadLines(text);
  std::vector<std::vector<std::pair<std::string, std::string>>> sections;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != IniLine::kSection || !SameName(lines[i].name, section)) continue;
    auto& keys = sections.emplace_back();
    const std::size_t end = SectionEnd(lines, i);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (lines[k].kind == IniLine::kEntry)
        keys.emplace_back(std::string(lines[k].name), std::string(lines[k].value()));
    }
  }
  return sections;
}

std::vector<std::string> OdbcIniSectionNames(std::string_view text) {
  std::vector<std::string> names;
  for (const IniLine& line : ReadLines(text)) {
    if (line.kind == IniLine::kSection) names.emplace_back(line.name);
  }
  return names;
}

std::string RemoveOdbcIniSection(std::string_view text, std::string_view section, bool* removed) {
  const std::vector<IniLine> lines = ReadLines(text);
  std::string out;
  out.reserve(text.size());
  bool any = false;
  for (std::size_t i = 0; i < lines.size();) {
    if (lines[i].kind == IniLine::kSection && SameName(lines[i].name, section)) {
      any = true;
      i = SectionEnd(lines, i);
      continue;
    }
    out += lines[i].raw;
    ++i;
  }
  if (removed != nullptr) *removed = any;
  return any ? out : std::string(text);
}

std::string AppendOdbcIniSection(std::string_view text, std::string_view section,
                                 std::span<const std::pair<std::string, std::string>> keys) {
  const std::string_view eol = LineEnd(text);
  std::string out(text);
  if (!out.empty()) {
    // One empty line between the sections, as unixODBC writes them.
    if (!out.ends_with('\n')) out += eol;
    if (!out.ends_with(std::string(eol) + std::string(eol)) && out != eol) out += eol;
  }
  out += "[" + std::string(section) + "]" + std::string(eol);
  for (const auto& [key, value] : keys)
    out += key + "=" + std::string(Trim(value)) + std::string(eol);
  return out;
}

std::optional<std::string> OdbcIniMisreading(std::string_view text) {
  std::size_t number = 0;
  bool started = false;  // a section header has been read
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // unixODBC reads a line through a buffer of kUnixOdbcLinePiece bytes
    // and its end: the rest of a longer line is a line of its own, which
    // can be a section header or an entry this reader never sees.
    if (line.size() >= kUnixOdbcLinePiece) {
      return "line " + std::to_string(number) + " is " + std::to_string(line.size()) +
             " bytes long, and unixODBC reads a line of " + std::to_string(kUnixOdbcLinePiece) +
             " bytes or more in pieces";
    }
    if (started) continue;
    const IniLine read = ReadLine(line);
    if (read.kind == IniLine::kOther) continue;
    // Before its first section unixODBC takes only a header that starts the
    // line; anything else there makes it read nothing of the file.
    if (read.kind == IniLine::kEntry) {
      return "line " + std::to_string(number) +
             " holds an entry before the first section, and unixODBC reads nothing of the file";
    }
    if (line.front() != '[') {
      return "line " + std::to_string(number) +
             ", the first section's header, is indented, and unixODBC reads nothing of the file";
    }
    started = true;
  }
  return std::nullopt;
}

namespace {

// The whole file; false with errno when it cannot be read or is too large
// to be an odbc.ini.
bool ReadWholeFile(const std::string& path, std::string& text, struct stat* opened = nullptr) {
  const int fd = qx::platform::AboveStandardDescriptors(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (opened != nullptr) *opened = st;
  text.clear();
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (text.size() + static_cast<std::size_t>(n) > kMaxOdbcIniFile) {
      errno = EFBIG;
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// The one low-level write of the new file's bytes: all of them, or false
// with errno (a full disk, a file-size limit, which refuses the write rather
// than ends the application).
bool WriteAll(int fd, std::string_view data) {
  if (qx::platform::WriteAllBytes(fd, data)) return true;
  if (errno == 0) errno = ENOSPC;
  return false;
}

// Replaces the file with `text` in one step: a temporary file beside it with
// the old file's protection, flushed, renamed over it.
bool ReplaceFile(const std::filesystem::path& path, std::string_view text, const struct stat* old) {
  std::string temp;
  const int fd = CreateReplacement(path, old, 0666 & ~ProcessUmask(), temp);
  if (fd < 0) return false;
  bool stored = WriteAll(fd, text) && ::fsync(fd) == 0;
  int error = stored ? 0 : errno;
  if (::close(fd) != 0 && stored) {
    stored = false;
    error = errno;
  }
  if (stored && ::rename(temp.c_str(), path.c_str()) != 0) {
    stored = false;
    error = errno;
  }
  if (!stored) {
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  // The rename itself on disk.
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

OdbcIniUpdate Failed(OdbcIniFailure failure, int error, std::string detail = {}) {
  OdbcIniUpdate update;
  update.failure = failure;
  update.error = error;
  update.detail = std::move(detail);
  return update;
}

}  // namespace

bool ReadOdbcIniFile(const std::string& path, std::string& text) {
  return ReadWholeFile(path, text);
}

OdbcIniUpdate UpdateOdbcIniFile(const std::string& path, bool create, const OdbcIniEditor& edit) {
  if (path.empty()) return Failed(OdbcIniFailure::kMissing, ENOENT);
  std::error_code ec;
  // A symbolic link stays one: the file it names is the one replaced.
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) real = path;
  // The rename needs only the right to write the directory: a file this
  // process may not write itself is not replaced (asked of the effective
  // ids, as an open for writing is checked).
  struct stat before {};
  const bool existed = ::stat(real.c_str(), &before) == 0;
  if (existed && ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
    return Failed(OdbcIniFailure::kUnwritable, errno);
  const WritersLock lock(real.string(), existed ? &before : nullptr, kLockWait);
  if (!lock.locked()) {
    if (!lock.obstacle().empty())
      return Failed(OdbcIniFailure::kObstructed, lock.error(), lock.obstacle());
    return Failed(lock.error() == ETIMEDOUT ? OdbcIniFailure::kLocked : OdbcIniFailure::kUnstored,
                  lock.error());
  }
  // Read again under the lock, so that another process's update is kept.
  std::string text;
  struct stat old {};
  bool present = true;
  if (!ReadWholeFile(real.string(), text, &old)) {
    if (errno != ENOENT) return Failed(OdbcIniFailure::kUnread, errno);
    if (!create) return Failed(OdbcIniFailure::kMissing, ENOENT);
    text.clear();
    present = false;
  }
  // An edit of a file unixODBC reads otherwise would change what it reads
  // elsewhere (or nothing it reads at all).
  if (std::optional<std::string> misread = OdbcIniMisreading(text))
    return Failed(OdbcIniFailure::kMisread, 0, std::move(*misread));
  bool declined = false;
  const std::optional<std::string> next = edit(text, declined);
  if (declined) return Failed(OdbcIniFailure::kDeclined, 0);
  OdbcIniUpdate update;
  if (!next) return update;
  if (std::optional<std::string> misread = OdbcIniMisreading(*next))
    return Failed(OdbcIniFailure::kMisread, 0, "after the change, " + *misread);
  if (!ReplaceFile(real, *next, present ? &old : nullptr))
    return Failed(OdbcIniFailure::kUnstored, errno);
  update.written = true;
  return update;
}

std::string DescribeOdbcIniFailure(const std::string& file, const OdbcIniUpdate& update) {
  std::string text = file.empty() ? std::string("no odbc.ini is named") : file;
  switch (update.failure) {
    case OdbcIniFailure::kLocked:
      text += ": another program kept it locked";
      break;
    case OdbcIniFailure::kMisread:
    case OdbcIniFailure::kObstructed:
      text += ": " + update.detail;
      break;
    case OdbcIniFailure::kNone:
    case OdbcIniFailure::kDeclined:
      break;
    default:
      if (update.error != 0) text += std::string(": ") + SystemErrorText(update.error);
      break;
  }
  return text;
}

}  // namespace qx::platform
