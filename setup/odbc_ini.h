// Access to a data source's section of ODBC.INI: read through unixODBC's
// installer library, written through the system's one odbc.ini writer into
// the file unixODBC's configuration mode names (so that its choice of the
// user or system file holds).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::setup {

// Installer error codes (the ODBC_ERROR_* values) that the setup library posts.
inline constexpr int kInstallerErrorInvalidKeywordValue = 8;  // ODBC_ERROR_INVALID_KEYWORD_VALUE
inline constexpr int kInstallerErrorRequestFailed = 11;       // ODBC_ERROR_REQUEST_FAILED
inline constexpr int kInstallerErrorWritingFailed = 19;       // ODBC_ERROR_WRITING_SYSINFO_FAILED

// The value of `key` in section `dsn`, or empty. An empty name names no
// section (unixODBC would answer from the file's first section).
std::string ReadDataSourceKey(std::string_view dsn, std::string_view key);

// The keys of section `dsn` with their values, in file order; empty when
// the section is missing or the name is empty.
std::vector<std::pair<std::string, std::string>> ReadDataSourceSection(std::string_view dsn);

// True when section `dsn` holds at least one key.
bool DataSourceExists(std::string_view dsn);

// The names of all sections of ODBC.INI, in file order.
std::vector<std::string> DataSourceNames();

// One key of a data source's write: its value stored (a line also for an
// empty value), or every line of it removed.
struct DataSourceKey {
  std::string key;
  std::string value;
  bool remove = false;
};

// Everything one request changes in the odbc.ini of the configuration mode,
// done in one replacement of the file (platform/odbc_ini_file.h).
struct DataSourceChange {
  std::string name;
  std::string driver;
  // The section is made afresh: its Driver key, the carried keys, then the
  // keys below (a section that is missing is always made afresh).
  bool fresh = false;
  // A renamed data source's old section: its keys are carried into the new
  // section, and it goes when `remove_old`.
  std::string old_name;
  bool remove_old = false;
  std::vector<DataSourceKey> keys;
};

enum class DataSourceWrite : unsigned char {
  kStored,         // the file holds the change whole
  kAnotherDriver,  // the name belongs to another driver's section (checked under the lock)
  kFailed,         // nothing changed: the file could not be read, locked or stored
};

struct DataSourceWriteResult {
  DataSourceWrite outcome = DataSourceWrite::kFailed;
  std::string reason;  // why it failed, for the person (the file and the system's word)
};

// Writes `change` into the odbc.ini that unixODBC's configuration mode names
// (the user file, or the system file for a system data source), creating the
// file when it is missing. Either the whole change is stored or the file is
// left as it was.
DataSourceWriteResult WriteDataSourceChange(const DataSourceChange& change);

enum class DataSourceRemoval : unsigned char {
  kRemoved,        // the file holds no section of the name (also when it held none)
  kAnotherDriver,  // a section of the name is another driver's (checked under the lock)
  kFailed,         // nothing changed: the file could not be read, locked or stored
};

// Removes every section named `dsn` from that file, when each is a data
// source of `driver` (or holds no key); a section of another driver leaves
// the file as it was (`reason`: that driver's name, empty when it names
// none; else why the file was not changed).
DataSourceRemoval RemoveDataSource(std::string_view dsn, std::string_view driver,
                                   std::string* reason = nullptr);

// Makes unixODBC's installer library forget the values it read lately (it
// answers a key read in the last 20 seconds from memory), after `written`,
// a file it reads, was replaced by another writer than its own.
void ForgetCachedProfileReads(const std::string& written);

// SQLPostInstallerError: the reason a request failed, for the caller's
// SQLInstallerError. Every installer call clears the queue, so this is the
// last one a request makes.
void PostInstallerError(int code, std::string_view text);

// While it lives, a caller-wide "both files" configuration mode is narrowed to
// the user file, so that what is read is what will be written: unixODBC reads
// both files in that mode but writes only the user one.
class ConfigModeScope {
 public:
  ConfigModeScope();
  ~ConfigModeScope();
  ConfigModeScope(const ConfigModeScope&) = delete;
  ConfigModeScope& operator=(const ConfigModeScope&) = delete;

 private:
  unsigned short saved_ = 0;
  bool narrowed_ = false;
};

}  // namespace qx::setup
