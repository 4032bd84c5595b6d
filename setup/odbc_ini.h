// Access to a data source's section of ODBC.INI, through unixODBC's installer
// library only (so that its choice of the user or system file holds).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::setup {

// Installer error codes (the ODBC_ERROR_* values) that the setup library posts.
inline constexpr int kInstallerErrorInvalidKeywordValue = 8;  // ODBC_ERROR_INVALID_KEYWORD_VALUE
inline constexpr int kInstallerErrorRequestFailed = 11;       // ODBC_ERROR_REQUEST_FAILED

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

bool WriteDataSourceKey(std::string_view dsn, std::string_view key, std::string_view value);
bool RemoveDataSourceKey(std::string_view dsn, std::string_view key);

// SQLWriteDSNToIni: (re)creates the section with only its Driver key.
bool RegisterDataSource(std::string_view dsn, std::string_view driver);

// SQLRemoveDSNFromIni.
bool RemoveDataSource(std::string_view dsn);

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
