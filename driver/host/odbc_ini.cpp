// The data source's keys in "ODBC.INI": read through the ODBC installer
// library; written back through the system's one odbc.ini writer
// (platform/odbc_ini_file.h), since unixODBC's writer rewrites the whole
// file in place (truncate, then write) and without a lock, so that connects
// in parallel processes wipe each other's file and every comment.
#include "driver/host/odbc_ini.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/c_locale.h"
#include "platform/c_messages.h"
#include "platform/descriptor.h"
#include "platform/odbc_ini_file.h"
#include "platform/text_case.h"
#include "platform/writers_lock.h"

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

// The decimal number at the start of a value, as the C library's atoi reads it
// but without its undefined overflow.
int LeadingInt(const char* text) {
  while (qx::platform::IsAsciiSpace(*text)) ++text;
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
  const platform::CLocaleScope c_locale;  // its names compared as ASCII, as ours are
  SQLGetPrivateProfileString(section.c_str(), key, "", value.data(), static_cast<int>(value.size()),
                             kOdbcIni);
  return std::string(value.data());
}

int ReadProfileInt(const char* section, const char* key, int def, const char* file) {
  char value[kMaxIntValueLength + 1] = {};
  const platform::CLocaleScope c_locale;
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

// Sets the keys in the file at `real`; the file is read again once its
// writers' lock is held, so that another process's write-back is kept.
platform::OdbcIniUpdate WriteBackUnderLock(const std::string& real, std::string_view section,
                                           std::span<const OdbcIniKey> keys) {
  const platform::OdbcIniUpdate update =
      platform::UpdateOdbcIniFile(real, false, [&](std::string_view text, bool& declined) {
        OdbcIniEdit edit = EditOdbcIniText(text, section, keys);
        declined = !edit.found;
        return edit.changed ? std::optional<std::string>(std::move(edit.text)) : std::nullopt;
      });
  return update;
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
    // unixODBC opens the file again by its name, following a link and
    // truncating what it finds: only where no other user can put a link in
    // its place.
    if (!platform::KeepsOurNames(place)) continue;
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
    const platform::CLocaleScope c_locale;
    SQLWritePrivateProfileString("QX400", "Forget", nullptr, name.c_str());
    ::unlink(name.c_str());
    return;
  }
}

std::string UnixOdbcFile(BOOL (*choose)(char*, BOOL)) {
  std::vector<char> name(kFileNameBuffer, '\0');
  const platform::CLocaleScope c_locale;
  if (!choose(name.data(), 0)) return {};  // not verified: the file need not exist
  return std::string(name.data());
}

}  // namespace

bool WriteBackOdbcIni(const std::string& section, std::span<const OdbcIniKey> all_keys,
                      std::string* refused) {
  if (section.empty() || !IsSafeIniValue(section)) return false;
  // A value that would change the file's structure is left out; the others
  // are written all the same.
  std::vector<OdbcIniKey> keys;
  for (const OdbcIniKey& key : all_keys) {
    if (IsSafeIniValue(key.value)) keys.push_back(key);
  }
  const bool all_safe = keys.size() == all_keys.size();
  if (keys.empty()) return false;
  // The file unixODBC read: the user file first (a data source found there
  // is the one it connects to, also when the system file has one of the
  // same name), unless it passed over that file, which it does when it
  // cannot open it for reading and writing; then the system file.
  for (auto choose : {&_odbcinst_UserINI, &_odbcinst_SystemINI}) {
    const std::string path = UnixOdbcFile(choose);
    std::string text;
    if (choose == &_odbcinst_UserINI && OdbcIniOpenFault(path)) continue;
    if (path.empty() || !platform::ReadOdbcIniFile(path, text)) continue;
    const OdbcIniEdit edit = EditOdbcIniText(text, section, keys);
    if (!edit.found) continue;
    // Most connects change nothing: no lock, no write.
    if (!edit.changed) return all_safe;
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) real = path;
    const platform::OdbcIniUpdate update = WriteBackUnderLock(path, section, keys);
    if (update.written) ForgetUnixOdbcReads(real.parent_path());
    // Declined: another process removed the data source meanwhile; there is
    // nothing of it left to keep the keys in.
    if (!update.ok() && update.failure != platform::OdbcIniFailure::kDeclined &&
        refused != nullptr) {
      *refused = platform::DescribeOdbcIniFailure(path, update);
    }
    return update.ok() && all_safe;
  }
  return false;
}

bool WriteOdbcIni(const std::string& section, const char* key, std::string_view value,
                  std::string* refused) {
  const OdbcIniKey keys[] = {{key, value}};
  return WriteBackOdbcIni(section, keys, refused);
}

std::optional<std::string> OdbcIniOpenFault(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  auto reason = [](int error) { return platform::SystemErrorText(error); };
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    // Absent: unixODBC reads nothing from it, and there is nothing to name.
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    return reason(error);
  }
  if (S_ISDIR(st.st_mode)) return reason(EISDIR);
  // Asked of the effective ids, as an open is checked; asking is enough (an
  // open for writing, even one that writes nothing, can block on a FIFO and
  // wakes every watcher of the file).
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return reason(errno);
  return std::nullopt;
}

std::optional<UnopenedOdbcIni> UnopenedUserOdbcIni() {
  std::string path = UnixOdbcFile(&_odbcinst_UserINI);
  std::optional<std::string> reason = OdbcIniOpenFault(path);
  if (!reason) return std::nullopt;
  return UnopenedOdbcIni{std::move(path), std::move(*reason)};
}

}  // namespace qx::driver
