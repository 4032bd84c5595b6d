// Profile files are small; every call reads the whole file, and every write
// rewrites it through a temporary file renamed over the old one, so that a
// reader never sees half a file. Writers of all processes are serialised by
// the writers' lock beside the file (platform/writers_lock.h), so two
// writers never lose each other's changes.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/c_messages.h"
#include "platform/descriptor.h"
#include "platform/file_write.h"
#include "platform/text_case.h"
#include "platform/windows_dir.h"
#include "platform/writers_lock.h"

namespace qx::platform {

namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the file, classified once; the raw text is kept so that a
// rewrite leaves comments and untouched lines exactly as they were.
struct Line {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string raw;
  std::string name;   // section name or key, trimmed
  std::string value;  // entry value, trimmed (and unquoted)
};

Line Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  std::string_view text = Trim(line.raw);
  if (text.empty() || text.front() == ';') return line;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      line.kind = Line::kSection;
      line.name = std::string(Trim(text.substr(1, close - 1)));
    }
    return line;
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return line;
  line.kind = Line::kEntry;
  line.name = std::string(Trim(text.substr(0, eq)));
  std::string_view value = Trim(text.substr(eq + 1));
  // A value enclosed in matching quotes is read without them.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = std::string(value);
  return line;
}

// What kept this thread's last read from reading its file; empty after a
// read, and after a file that does not exist (which reads as empty).
// (A plain array: a thread-local with a destructor would leave code to run
// at each thread's end in every library that holds this layer, after the
// library may have been unloaded.)
constexpr std::size_t kFaultSize = 4096;
thread_local char t_read_fault[kFaultSize];

void SayReadFault(const fs::path& path, int error) {
  std::snprintf(t_read_fault, kFaultSize, "%s cannot be read (%s)", path.c_str(),
                SystemErrorText(error).c_str());
}

// The file's bytes through a descriptor of its own that no program started
// meanwhile inherits (O_CLOEXEC). False, with the reason in t_read_fault,
// when the file is there (or may be) but cannot be read: a full descriptor
// table or a file this user may not read is never taken for an empty file.
bool ReadBytes(const fs::path& path, std::string& bytes) {
  t_read_fault[0] = '\0';
  bytes.clear();
  int fd = -1;
  do {
    fd = AboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    SayReadFault(path, errno);
    return false;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SayReadFault(path, errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The file's lines; false when it is there but cannot be read (above).
bool ReadLines(const fs::path& path, std::vector<Line>& lines) {
  lines.clear();
  std::string bytes;
  if (!ReadBytes(path, bytes)) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string raw = bytes.substr(at, end - at);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    lines.push_back(Classify(std::move(raw)));
    at = end + 1;
  }
  return true;
}

// For a reader: a file that cannot be read gives no lines (the fault is
// kept for LastProfileReadFault).
std::vector<Line> ReadLines(const fs::path& path) {
  std::vector<Line> lines;
  ReadLines(path, lines);
  return lines;
}

// Index of the first header of `section`, or lines.size().
std::size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection && EqualNoAsciiCase(lines[i].name, section)) return i;
  }
  return lines.size();
}

// One past the last line of the section that starts at `header`.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

const Line* FindEntry(const std::vector<Line>& lines, std::string_view section,
                      std::string_view key) {
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return nullptr;
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == Line::kEntry && EqualNoAsciiCase(lines[i].name, key)) return &lines[i];
  }
  return nullptr;
}

bool HasControlCharacter(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Names that would read back as something else once written: a section name
// holding ']' ends early, a key holding '=' splits, a key starting with '[' or
// ';' becomes a header or a comment. Blanks around a name are not kept.
bool ValidSectionName(std::string_view s) {
  return !s.empty() && !HasControlCharacter(s) && s.find(']') == std::string_view::npos &&
         Trim(s).size() == s.size();
}

bool ValidKeyName(std::string_view s) {
  return !s.empty() && !HasControlCharacter(s) && s.find('=') == std::string_view::npos &&
         s.front() != '[' && s.front() != ';' && Trim(s).size() == s.size();
}

// How long a write waits for another writer, of this process or another.
constexpr auto kLockWait = std::chrono::seconds(10);

// A write the file-size limit refuses leaves the file as it was (the
// temporary file goes), and never ends the application.
bool WriteAll(int fd, const std::string& data) { return WriteAllBytes(fd, data); }

// Replaces the file's contents in one step: a temporary file beside it,
// flushed to disk, then renamed over it. The old file's protection is kept
// (`old`, nullptr for a new file, which is private to its maker), and the
// temporary file is never open to more.
bool ReplaceFile(const fs::path& path, const std::vector<Line>& lines, const struct stat* old) {
  std::string data;
  for (const Line& line : lines) {
    data += line.raw;
    data += '\n';
  }
  std::string temp;
  const int fd = CreateReplacement(path, old, 0600, temp);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The directory that holds a profile file; the Windows directory itself is
// created on first write (it always exists on the system's own platform),
// with its directories that are missing, each private (0700) from its
// creation on.
bool EnsureDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (dir != WindowsDirectory()) return false;
  fs::path made;
  for (const fs::path& part : dir) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(dir, ec);
}

template <typename Edit>
bool EditFile(std::string_view file, Edit edit) {
  const fs::path path = ResolveWindowsPath(file);
  if (path.empty()) return false;
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (!EnsureDirectory(dir)) return false;
  // Writers take a lock only writers can open: a lock a reader could take
  // (the directory's, the file's) would let anyone who may read a shared
  // Windows directory keep every writer waiting.
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // The rename needs only the right to write the directory: a file this
  // process may not write itself is not replaced (another user's would
  // become this one's).
  if (existed && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const WritersLock lock(path.string(), existed ? &before : nullptr, kLockWait);
  if (!lock.locked()) return false;
  // A file that is there but cannot be read is not rewritten from nothing.
  std::vector<Line> lines;
  if (!ReadLines(path, lines)) return false;
  bool changed = false;
  if (!edit(lines, changed)) return false;
  struct stat old {};
  const bool present = ::stat(path.c_str(), &old) == 0;
  return !changed || ReplaceFile(path, lines, present ? &old : nullptr);
}

}  // namespace

std::string LastProfileReadFault() { return t_read_fault; }

std::string GetProfileString(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view def) {
  const std::vector<Line> lines = ReadLines(ResolveWindowsPath(file));
  if (const Line* entry = FindEntry(lines, Trim(section), Trim(key))) return entry->value;
  return std::string(def);
}

int GetProfileInt(std::string_view file, std::string_view section, std::string_view key, int def) {
  const std::vector<Line> lines = ReadLines(ResolveWindowsPath(file));
  const Line* entry = FindEntry(lines, Trim(section), Trim(key));
  if (entry == nullptr || entry->value.empty()) return def;
  std::string_view text = entry->value;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Leading digits only; a value too large for an int is held at the limit
  // rather than wrapped into a different number.
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value) {
  if (!ValidSectionName(section) || !ValidKeyName(key)) return false;
  if (value && HasControlCharacter(*value)) return false;
  return EditFile(file, [&](std::vector<Line>& lines, bool& changed) {
    std::size_t header = FindSection(lines, section);
    const std::string text = value ? std::string(key) + "=" + std::string(*value) : std::string();
    if (header == lines.size()) {
      if (!value) return true;  // nothing to delete
      if (!lines.empty() && !Trim(lines.back().raw).empty()) lines.push_back(Classify(""));
      lines.push_back(Classify("[" + std::string(section) + "]"));
      lines.push_back(Classify(text));
      changed = true;
      return true;
    }
    const std::size_t end = SectionEnd(lines, header);
    std::size_t last_entry = header;
    for (std::size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind != Line::kEntry) continue;
      last_entry = i;
      if (!EqualNoAsciiCase(lines[i].name, key)) continue;
      if (value) {
        // The key keeps the spelling it already has in the file.
        lines[i] = Classify(lines[i].name + "=" + std::string(*value));
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      }
      changed = true;
      return true;
    }
    if (!value) return true;
    // A new key goes after the section's last entry, before the blank lines
    // that separate it from the next section.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), Classify(text));
    changed = true;
    return true;
  });
}

bool DeleteProfileSection(std::string_view file, std::string_view section) {
  return EditFile(file, [&](std::vector<Line>& lines, bool& changed) {
    for (;;) {
      const std::size_t header = FindSection(lines, Trim(section));
      if (header == lines.size()) return true;
      const std::size_t end = SectionEnd(lines, header);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                  lines.begin() + static_cast<std::ptrdiff_t>(end));
      changed = true;
    }
  });
}

std::vector<std::string> GetProfileSectionNames(std::string_view file) {
  std::vector<std::string> names;
  for (const Line& line : ReadLines(ResolveWindowsPath(file))) {
    if (line.kind != Line::kSection) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || EqualNoAsciiCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view file,
                                                                   std::string_view section) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::vector<Line> lines = ReadLines(ResolveWindowsPath(file));
  const std::size_t header = FindSection(lines, Trim(section));
  if (header == lines.size()) return entries;
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == Line::kEntry) entries.emplace_back(lines[i].name, lines[i].value);
  }
  return entries;
}

}  // namespace qx::platform
