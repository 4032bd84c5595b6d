// ODBC.INI: read through unixODBC's installer library, written through the
// system's one odbc.ini writer into the file unixODBC would write.
#include "setup/odbc_ini.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <sql.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/c_locale.h"
#include "platform/odbc_ini_file.h"
#include "platform/text_case.h"
#include "platform/writers_lock.h"

// unixODBC's own choice of the user and the system odbc.ini (exported by
// libodbcinst since 2.3.1, declared only for its own sources): the file
// name in the buffer, checked for existence (and created) when `verify` is
// TRUE.
extern "C" {
BOOL _odbcinst_UserINI(char* file_name, BOOL verify);
BOOL _odbcinst_SystemINI(char* file_name, BOOL verify);
}

namespace qx::setup {

namespace {

constexpr char kOdbcIni[] = "ODBC.INI";
// unixODBC holds no value longer than this; the key and section lists of a
// data source fit easily.
constexpr int kValueBuffer = 1024;
constexpr int kListBuffer = 16384;
// Room for unixODBC's file names (it copies at most FILENAME_MAX characters
// and may leave them unterminated: the rest of the buffer stays zero).
constexpr std::size_t kFileNameBuffer = 2 * FILENAME_MAX + 64;

// unixODBC answers a read of a key it read in the last 20 seconds (with the
// same buffer size) from memory, and forgets only when one of its writers
// succeeds: without this, the next read of this process would see the keys
// as they were. A write of its own to a scratch file beside the file written
// (never odbc.ini, which it would rewrite unlocked) makes it forget.
void ForgetCachedReads(const std::string& written) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(written, ec);
  const std::filesystem::path places[] = {
      ec ? std::filesystem::path(written).parent_path() : real.parent_path(),
      std::filesystem::temp_directory_path(ec)};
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
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    const qx::platform::CLocaleScope c_locale;
    SQLWritePrivateProfileString("QX400", "Forget", nullptr, name.c_str());
    ::unlink(name.c_str());
    return;
  }
}

std::vector<std::string> SplitList(const char* buffer, int length) {
  std::vector<std::string> items;
  if (length <= 0) return items;
  const char* end = buffer + length;
  for (const char* p = buffer; p < end && *p != '\0'; p += std::strlen(p) + 1)
    items.emplace_back(p);
  return items;
}

}  // namespace

void ForgetCachedProfileReads(const std::string& written) { ForgetCachedReads(written); }

std::string ReadDataSourceKey(std::string_view dsn, std::string_view key) {
  if (dsn.empty()) return {};
  const std::string section(dsn), name(key);
  char buffer[kValueBuffer] = {};
  const qx::platform::CLocaleScope c_locale;  // unixODBC's names compared as ASCII, as ours are
  const int n = SQLGetPrivateProfileString(section.c_str(), name.c_str(), "", buffer, sizeof buffer,
                                           kOdbcIni);
  return n > 0 ? std::string(buffer) : std::string();
}

namespace {
// The key names of a section; unixODBC answers these lists from the file
// itself, never from its cache.
std::vector<std::string> KeyNames(std::string_view dsn) {
  if (dsn.empty()) return {};
  const std::string section(dsn);
  std::vector<char> buffer(kListBuffer, '\0');
  const qx::platform::CLocaleScope c_locale;
  const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                           kListBuffer - 1, kOdbcIni);
  return SplitList(buffer.data(), n);
}
}  // namespace

bool DataSourceExists(std::string_view dsn) { return !KeyNames(dsn).empty(); }

std::vector<std::pair<std::string, std::string>> ReadDataSourceSection(std::string_view dsn) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::string& key : KeyNames(dsn)) {
    std::string value = ReadDataSourceKey(dsn, key);
    keys.emplace_back(std::move(key), std::move(value));
  }
  return keys;
}

std::vector<std::string> DataSourceNames() {
  std::vector<char> buffer(kListBuffer, '\0');
  const qx::platform::CLocaleScope c_locale;
  const int n =
      SQLGetPrivateProfileString(nullptr, nullptr, "", buffer.data(), kListBuffer - 1, kOdbcIni);
  return SplitList(buffer.data(), n);
}

namespace {

// The odbc.ini unixODBC's configuration mode names: the system file for a
// system data source, the user file otherwise (a "both" mode writes there).
std::string ConfiguredFile() {
  UWORD mode = ODBC_USER_DSN;
  if (!SQLGetConfigMode(&mode)) mode = ODBC_USER_DSN;
  std::vector<char> name(kFileNameBuffer, '\0');
  const qx::platform::CLocaleScope c_locale;
  // Not verified: unixODBC would create the file to see that it can.
  const BOOL named = mode == ODBC_SYSTEM_DSN ? _odbcinst_SystemINI(name.data(), 0)
                                             : _odbcinst_UserINI(name.data(), 0);
  return named ? std::string(name.data()) : std::string();
}

bool SameKey(std::string_view a, std::string_view b) {
  return qx::platform::EqualNoAsciiCase(a, b);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using KeyList = std::vector<std::pair<std::string, std::string>>;

const std::string* Find(const KeyList& keys, std::string_view key) {
  for (const auto& entry : keys) {
    if (SameKey(entry.first, key)) return &entry.second;
  }
  return nullptr;
}

// The section made afresh: Driver, the carried keys, then the change's keys.
KeyList FreshSection(const DataSourceChange& change, const KeyList& carried) {
  KeyList keys{{"Driver", change.driver}};
  for (const auto& entry : carried) {
    if (!SameKey(entry.first, "Driver")) keys.push_back(entry);
  }
  for (const DataSourceKey& key : change.keys) {
    if (key.remove) {
      std::erase_if(keys, [&key](const auto& entry) { return SameKey(entry.first, key.key); });
      continue;
    }
    auto at = std::find_if(keys.begin(), keys.end(),
                           [&key](const auto& entry) { return SameKey(entry.first, key.key); });
    if (at != keys.end()) {
      at->second = key.value;
    } else {
      keys.emplace_back(key.key, key.value);
    }
  }
  return keys;
}

// The text holds the change: the section with its driver and every key as
// written, no removed key, and no old section left behind.
bool Holds(std::string_view text, const DataSourceChange& change) {
  const auto keys = platform::OdbcIniSectionKeys(text, change.name);
  if (!keys) return false;
  const std::string* driver = Find(*keys, "Driver");
  if (driver == nullptr || *driver != Trimmed(change.driver)) return false;
  KeyList last;  // each key's last step wins
  for (const DataSourceKey& key : change.keys) {
    std::erase_if(last, [&key](const auto& entry) { return SameKey(entry.first, key.key); });
    last.emplace_back(key.key, key.remove ? std::string("\x01") : key.value);
  }
  for (const auto& [key, value] : last) {
    const std::string* found = Find(*keys, key);
    if (value == "\x01") {
      if (found != nullptr) return false;
    } else if (found == nullptr || *found != Trimmed(value)) {
      return false;
    }
  }
  return !change.remove_old || !platform::OdbcIniSectionKeys(text, change.old_name);
}

// The change made to the text read under the lock: nullopt when it is there
// already; `outcome` says why it is declined.
std::optional<std::string> Apply(std::string_view text, const DataSourceChange& change,
                                 DataSourceWrite& outcome, bool& declined) {
  const auto present = platform::OdbcIniSectionKeys(text, change.name);
  const bool exists = present && !present->empty();
  if (exists) {
    const std::string* driver = Find(*present, "Driver");
    if (driver == nullptr || *driver != Trimmed(change.driver)) {
      outcome = DataSourceWrite::kAnotherDriver;
      declined = true;
      return std::nullopt;
    }
  }
  std::string next;
  if (change.fresh || !exists) {
    KeyList carried;
    if (!change.old_name.empty()) {
      if (auto old = platform::OdbcIniSectionKeys(text, change.old_name)) carried = std::move(*old);
    }
    next = platform::AppendOdbcIniSection(platform::RemoveOdbcIniSection(text, change.name),
                                          change.name, FreshSection(change, carried));
  } else {
    std::vector<platform::OdbcIniKey> keys;
    for (const DataSourceKey& key : change.keys) {
      keys.push_back({key.key, key.value,
                      key.remove ? platform::OdbcIniKey::Action::kRemove
                                 : platform::OdbcIniKey::Action::kStore});
    }
    platform::OdbcIniEdit edit = platform::EditOdbcIniText(text, change.name, keys);
    next = edit.changed ? std::move(edit.text) : std::string(text);
  }
  if (change.remove_old) next = platform::RemoveOdbcIniSection(next, change.old_name);
  if (!Holds(next, change)) {
    declined = true;
    return std::nullopt;
  }
  outcome = DataSourceWrite::kStored;
  if (next == text) return std::nullopt;
  return next;
}

}  // namespace

DataSourceWriteResult WriteDataSourceChange(const DataSourceChange& change) {
  DataSourceWriteResult result;
  const std::string file = ConfiguredFile();
  DataSourceWrite outcome = DataSourceWrite::kFailed;
  const platform::OdbcIniUpdate update =
      platform::UpdateOdbcIniFile(file, true, [&](std::string_view text, bool& declined) {
        return Apply(text, change, outcome, declined);
      });
  if (update.written) ForgetCachedReads(file);
  // The edit's word counts only when it declined: it found the text right
  // before the file was stored.
  if (update.ok()) {
    result.outcome = DataSourceWrite::kStored;
  } else if (update.failure == platform::OdbcIniFailure::kDeclined) {
    result.outcome =
        outcome == DataSourceWrite::kAnotherDriver ? outcome : DataSourceWrite::kFailed;
  }
  if (!update.ok()) result.reason = platform::DescribeOdbcIniFailure(file, update);
  return result;
}

DataSourceRemoval RemoveDataSource(std::string_view dsn, std::string_view driver,
                                   std::string* reason) {
  const std::string file = ConfiguredFile();
  const std::string name(dsn);
  bool another = false;
  const platform::OdbcIniUpdate update =
      platform::UpdateOdbcIniFile(file, false, [&](std::string_view text, bool& declined) {
        // Every section of the name is this driver's (or holds no key at
        // all), or none goes: another driver's data source is not ours to
        // remove, as it is not ours to change.
        const auto sections = platform::OdbcIniAllSectionKeys(text, name);
        for (const KeyList& keys : sections) {
          const std::string* owner = Find(keys, "Driver");
          if (!keys.empty() && (owner == nullptr || *owner != Trimmed(driver))) {
            another = declined = true;
            if (reason != nullptr) *reason = owner != nullptr ? *owner : std::string();
            return std::optional<std::string>();
          }
        }
        if (sections.empty()) return std::optional<std::string>();
        return std::optional<std::string>(platform::RemoveOdbcIniSection(text, name));
      });
  if (update.written) ForgetCachedReads(file);
  if (another) return DataSourceRemoval::kAnotherDriver;
  // A file that does not exist holds no data source to remove.
  if (update.ok() || update.failure == platform::OdbcIniFailure::kMissing)
    return DataSourceRemoval::kRemoved;
  if (reason != nullptr) *reason = platform::DescribeOdbcIniFailure(file, update);
  return DataSourceRemoval::kFailed;
}

void PostInstallerError(int code, std::string_view text) {
  const std::string message(text);
  SQLPostInstallerError(static_cast<DWORD>(code), message.c_str());
}

ConfigModeScope::ConfigModeScope() {
  UWORD mode = ODBC_BOTH_DSN;
  if (SQLGetConfigMode(&mode) && mode == ODBC_BOTH_DSN) {
    saved_ = mode;
    narrowed_ = SQLSetConfigMode(ODBC_USER_DSN);
  }
}

ConfigModeScope::~ConfigModeScope() {
  if (narrowed_) SQLSetConfigMode(saved_);
}

}  // namespace qx::setup
