// ODBC.INI through unixODBC's installer library.
#include "setup/odbc_ini.h"

#include <odbcinst.h>
#include <sql.h>

#include <cstring>

namespace qx::setup {

namespace {

constexpr char kOdbcIni[] = "ODBC.INI";
// unixODBC holds no value longer than this; the key and section lists of a
// data source fit easily.
constexpr int kValueBuffer = 1024;
constexpr int kListBuffer = 16384;

// unixODBC keeps the answers of single-key reads for a while and forgets them
// only when one of its writers runs; SQLRemoveDSNFromIni is not one of them.
// Removing a key of a section that no longer exists writes nothing and makes
// it forget, so that a later read does not see the removed section.
void ForgetCachedReads(std::string_view dsn) {
  const std::string section(dsn);
  SQLWritePrivateProfileString(section.c_str(), "Driver", nullptr, kOdbcIni);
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

std::string ReadDataSourceKey(std::string_view dsn, std::string_view key) {
  if (dsn.empty()) return {};
  const std::string section(dsn), name(key);
  char buffer[kValueBuffer] = {};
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
  const int n =
      SQLGetPrivateProfileString(nullptr, nullptr, "", buffer.data(), kListBuffer - 1, kOdbcIni);
  return SplitList(buffer.data(), n);
}

bool WriteDataSourceKey(std::string_view dsn, std::string_view key, std::string_view value) {
  const std::string section(dsn), name(key), text(value);
  return SQLWritePrivateProfileString(section.c_str(), name.c_str(), text.c_str(), kOdbcIni);
}

bool RemoveDataSourceKey(std::string_view dsn, std::string_view key) {
  const std::string section(dsn), name(key);
  return SQLWritePrivateProfileString(section.c_str(), name.c_str(), nullptr, kOdbcIni);
}

bool RegisterDataSource(std::string_view dsn, std::string_view driver) {
  const std::string section(dsn), description(driver);
  return SQLWriteDSNToIni(section.c_str(), description.c_str());
}

bool RemoveDataSource(std::string_view dsn) {
  const std::string section(dsn);
  const bool removed = SQLRemoveDSNFromIni(section.c_str());
  if (removed) ForgetCachedReads(dsn);
  return removed;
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
