// The system's data sources as the ODBC driver manager lists them: every
// data source whose driver description is one of the system's.
#include <sql.h>
#include <sqlext.h>

#include "exchange/trace_settings.h"

namespace qx::exchange {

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
      list.complete = !cut;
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
