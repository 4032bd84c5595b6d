// The system's data sources as the ODBC driver manager lists them: every
// data source whose driver description is one of the system's.
#include <pwd.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "exchange/trace_settings.h"
#include "platform/odbc_ini_file.h"

namespace qx::exchange {

namespace {

// Where unixODBC's system odbc.ini lives when ODBCSYSINI does not say.
constexpr char kDefaultSystemDir[] = "/etc";

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return {};
}

// The odbc.ini files unixODBC reads for this user under any ODBCINI: the
// system file, ODBCINI's, and the user's usual file, which another program
// of the user (started without this ODBCINI) reads.
std::vector<std::string> UsersOdbcIniFiles() {
  std::vector<std::string> files;
  const char* system_dir = std::getenv("ODBCSYSINI");
  files.push_back(std::string(system_dir != nullptr && *system_dir != '\0' ? system_dir
                                                                           : kDefaultSystemDir) +
                  "/odbc.ini");
  if (const char* user = std::getenv("ODBCINI"); user != nullptr && *user != '\0')
    files.emplace_back(user);
  if (const std::string home = HomeDirectory(); !home.empty()) files.push_back(home + "/.odbc.ini");
  return files;
}

// Adds the section names of every such file; false when one exists but
// cannot be read (its data sources are then unknown).
bool AddListedElsewhere(DataSourceList& list) {
  for (const std::string& file : UsersOdbcIniFiles()) {
    std::string text;
    if (!platform::ReadOdbcIniFile(file, text)) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return false;
    }
    for (std::string& name : platform::OdbcIniSectionNames(text))
      list.listed_elsewhere.push_back(std::move(name));
  }
  return true;
}

}  // namespace

DataSourceList ListSystemDataSources() {
  DataSourceList list;
  SQLHENV env = SQL_NULL_HENV;
  if (SQLAllocEnv(&env) != SQL_SUCCESS) return list;
  // Buffers far larger than a record's field: a name cut by the listing
  // would be another name, and its section would be lost to the clean-up.
  SQLCHAR name[1024];
  SQLCHAR description[1024];
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  bool cut = false;
  for (;;) {
    SQLSMALLINT name_length = 0;
    SQLSMALLINT description_length = 0;
    const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &name_length,
                                        description, sizeof description, &description_length);
    direction = SQL_FETCH_NEXT;
    if (rc == SQL_NO_DATA) {
      list.complete = !cut && AddListedElsewhere(list);
      break;
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    if (name_length < 0 || static_cast<std::size_t>(name_length) >= sizeof name ||
        description_length < 0 ||
        static_cast<std::size_t>(description_length) >= sizeof description) {
      // A cut name or description cannot be compared: the listing is not
      // complete, so the clean-up keeps every section.
      cut = true;
      continue;
    }
    if (IsSystemDriverDescription(reinterpret_cast<const char*>(description))) {
      list.names.emplace_back(reinterpret_cast<const char*>(name),
                              static_cast<std::size_t>(name_length));
    }
  }
  SQLFreeEnv(env);
  return list;
}

}  // namespace qx::exchange
