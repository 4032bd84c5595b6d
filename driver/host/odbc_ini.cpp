// The data source's keys in "ODBC.INI": read through the ODBC installer
// library; written back by editing the file itself, since unixODBC's writer
// rewrites the whole file in place (truncate, then write) and without a
// lock, so that connects in parallel processes wipe each other's file and
// every comment.
#include "driver/host/odbc_ini.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_write.h"

// unixODBC's own choice of the user and the system odbc.ini (exported by
// libodbcinst since 2.3.1, declared only for its own sources): the file
// name in the buffer, checked for existence when `verify` is TRUE.
extern "C" {
BOOL _odbcinst_UserINI(char* file_name, BOOL verify);
BOOL _odbcinst_SystemINI(char* file_name, BOOL verify);
}

namespace qx::driver {

namespace {
constexpr const char* kOdbcIni = "ODBC.INI";
constexpr int kMaxIntValueLength = 100;
// Room for unixODBC's file names (it copies at most FILENAME_MAX characters
// and may leave them unterminated: the rest of the buffer stays zero).
constexpr std::size_t kFileNameBuffer = 2 * FILENAME_MAX + 64;
// An odbc.ini larger than this is left alone.
constexpr std::size_t kMaxOdbcIniFile = 16u << 20;
// How long the write-back waits for another process's write-back.
constexpr auto kLockWait = std::chrono::seconds(10);

// The decimal number at the start of a value, as the C library's atoi reads it
// but without its undefined overflow.
int LeadingInt(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::string ReadOdbcIni(const std::string& section, const char* key, std::size_t max_chars) {
  if (section.empty()) return {};
  std::vector<char> value(max_chars + 1, '\0');
  SQLGetPrivateProfileString(section.c_str(), key, "", value.data(), static_cast<int>(value.size()),
                             kOdbcIni);
  return std::string(value.data());
}

int ReadProfileInt(const char* section, const char* key, int def, const char* file) {
  char value[kMaxIntValueLength + 1] = {};
  SQLGetPrivateProfileString(section, key, "", value, sizeof value, file);
  if (value[0] == '\0') return def;
  return LeadingInt(value);
}

bool IsSafeIniValue(std::string_view value) {
  return value.size() <= kMaxOdbcIniValue && std::none_of(value.begin(), value.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u < 0x20 || u == 0x7F;
         });
}

namespace {

// White space as unixODBC's reader trims it.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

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

}  // namespace

OdbcIniEdit EditOdbcIniText(std::string_view text, std::string_view section,
                            std::span<const OdbcIniKey> keys) {
  OdbcIniEdit edit;
  const std::vector<IniLine> lines = ReadLines(text);
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == IniLine::kSection && SameName(lines[i].name, section)) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) return edit;
  edit.found = true;
  std::size_t end = header + 1;
  while (end < lines.size() && lines[end].kind != IniLine::kSection) ++end;
  std::size_t last_entry = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == IniLine::kEntry) last_entry = i;
  }

  std::vector<std::string> replaced(lines.size());
  std::vector<bool> is_replaced(lines.size(), false);
  std::string added;  // the new keys' lines, after the section's last key
  const bool crlf = text.find("\r\n") != std::string_view::npos;
  const std::string_view eol = crlf ? "\r\n" : "\n";
  for (const OdbcIniKey& key : keys) {
    const std::string_view value = Trim(key.value);
    std::size_t at = end;
    for (std::size_t i = header + 1; i < end; ++i) {
      if (lines[i].kind == IniLine::kEntry && SameName(lines[i].name, key.key)) {
        at = i;
        break;
      }
    }
    if (at == end) {
      // A missing key reads as empty.
      if (value.empty()) continue;
      added += NewEntry(last_entry != header ? &lines[last_entry] : nullptr, key.key, value, eol);
      continue;
    }
    const IniLine& line = lines[at];
    if (line.value() == value) continue;
    const std::string_view c = line.content;
    std::string content;
    if (line.equals == std::string_view::npos) {
      content = std::string(c.substr(0, c.find_first_not_of(" \t"))) + std::string(line.name) +
                "=" + std::string(value);
    } else {
      content = std::string(c.substr(0, line.value_begin)) + std::string(value) +
                std::string(c.substr(line.value_end));
    }
    replaced[at] = content + std::string(line.raw.substr(line.content.size()));
    is_replaced[at] = true;
  }
  if (added.empty() && std::find(is_replaced.begin(), is_replaced.end(), true) == is_replaced.end())
    return edit;

  edit.changed = true;
  edit.text.reserve(text.size() + added.size() + 64);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    edit.text += is_replaced[i] ? std::string_view(replaced[i]) : lines[i].raw;
    if (i == last_entry && !added.empty()) {
      // The last line of a file without a final line end gets one before
      // the new lines, and the last new line goes without.
      if (!edit.text.ends_with('\n')) {
        edit.text += eol;
        added.resize(added.size() - eol.size());
      }
      edit.text += added;
    }
  }
  return edit;
}

namespace {

// The whole file, or false when it cannot be read (or is too large to be
// an odbc.ini).
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = qx::platform::AboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  text.clear();
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxOdbcIniFile) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// A write the file-size limit refuses skips the write-back (the temporary
// file goes), and never ends the application.
bool WriteAll(int fd, std::string_view data) { return qx::platform::WriteAllBytes(fd, data); }

// An exclusive advisory lock on a directory, held while it lives: every
// write-back of every process into a file of that directory takes it.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::filesystem::path& dir) {
    fd_ = qx::platform::AboveStandardDescriptors(
        ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool locked() const { return locked_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// Replaces the file with `text` in one step: a temporary file beside it with
// the old file's mode (and owner, where allowed), flushed, renamed over it.
bool ReplaceFile(const std::filesystem::path& path, std::string_view text, int dir_fd) {
  std::string temp = path.string() + ".XXXXXX";
  const int fd = qx::platform::AboveStandardDescriptors(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd < 0) return false;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
    // Keeping the owner needs the right to give files away; without it the
    // file is the writer's own, as the old one was in the usual case.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
  }
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  ::fsync(dir_fd);  // the rename itself on disk
  return true;
}

// Sets the keys in the file at `path` under the lock; the file is read again
// once the lock is held, so that another process's write-back is kept.
bool WriteBackUnderLock(const std::filesystem::path& real, std::string_view section,
                        std::span<const OdbcIniKey> keys) {
  std::filesystem::path dir = real.parent_path();
  if (dir.empty()) dir = ".";
  const DirectoryLock lock(dir);
  if (!lock.locked()) return false;
  std::string text;
  if (!ReadWholeFile(real.string(), text)) return false;
  const OdbcIniEdit edit = EditOdbcIniText(text, section, keys);
  if (!edit.found) return false;
  return !edit.changed || ReplaceFile(real, edit.text, lock.fd());
}

// unixODBC answers a read of a key it read in the last 20 seconds (with the
// same buffer size) from memory, and forgets only when one of its writers
// succeeds: without this, this process's next connect would read the keys
// as they were before the write-back. A write of its own to a scratch file
// (never odbc.ini, which it would rewrite unlocked) makes it forget.
void ForgetUnixOdbcReads(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path places[] = {dir, std::filesystem::temp_directory_path(ec)};
  for (const std::filesystem::path& place : places) {
    std::string name = (place / ".qx400-forget-XXXXXX").string();
    // Only a full path names a file of its own (any other name stands for
    // the odbc.ini of the configuration mode), and one holding "odbcinst"
    // would be taken for its driver list.
    if (name.front() != '/' || name.find("odbcinst") != std::string::npos ||
        name.find("ODBCINST") != std::string::npos) {
      continue;
    }
    const int fd = qx::platform::AboveStandardDescriptors(::mkostemp(name.data(), O_CLOEXEC));
    if (fd < 0) continue;
    ::close(fd);
    SQLWritePrivateProfileString("QX400", "Forget", nullptr, name.c_str());
    ::unlink(name.c_str());
    return;
  }
}

std::string UnixOdbcFile(BOOL (*choose)(char*, BOOL)) {
  std::vector<char> name(kFileNameBuffer, '\0');
  if (!choose(name.data(), 0)) return {};  // not verified: the file need not exist
  return std::string(name.data());
}

}  // namespace

bool WriteBackOdbcIni(const std::string& section, std::span<const OdbcIniKey> all_keys) {
  if (section.empty() || !IsSafeIniValue(section)) return false;
  // A value that would change the file's structure is left out; the others
  // are written all the same.
  std::vector<OdbcIniKey> keys;
  for (const OdbcIniKey& key : all_keys) {
    if (IsSafeIniValue(key.value)) keys.push_back(key);
  }
  const bool all_safe = keys.size() == all_keys.size();
  if (keys.empty()) return false;
  // The user file first: a data source found there is the one unixODBC
  // connects to, also when the system file has one of the same name.
  for (auto choose : {&_odbcinst_UserINI, &_odbcinst_SystemINI}) {
    const std::string path = UnixOdbcFile(choose);
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text)) continue;
    const OdbcIniEdit edit = EditOdbcIniText(text, section, keys);
    if (!edit.found) continue;
    // Most connects change nothing: no lock, no write.
    if (!edit.changed) return all_safe;
    std::error_code ec;
    // A symbolic link stays one: the file it names is the one replaced.
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) real = path;
    const bool written = WriteBackUnderLock(real, section, keys);
    if (written) ForgetUnixOdbcReads(real.parent_path());
    return written && all_safe;
  }
  return false;
}

bool WriteOdbcIni(const std::string& section, const char* key, std::string_view value) {
  const OdbcIniKey keys[] = {{key, value}};
  return WriteBackOdbcIni(section, keys);
}

}  // namespace qx::driver
