// Client SQL runs on its own read-only SQLite handle: opened read-only, no
// extension loading, no attached databases, and an authorizer that allows
// reading the host files the statement was checked for and nothing else.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostsim/host_store.h"
#include "hostsim/sql_translate.h"

namespace qx::hostsim {

struct PreparedQuery {
  sqlite3_stmt* stmt = nullptr;
  std::vector<HostColumn> columns;
  int parameter_count = 0;
  StatementKind kind = StatementKind::kOther;
  PreparedQuery() = default;
  PreparedQuery(const PreparedQuery&) = delete;
  PreparedQuery& operator=(const PreparedQuery&) = delete;
  ~PreparedQuery();
};

class ClientSql {
 public:
  ClientSql(HostStore& store, std::string user, std::string server);
  ~ClientSql();
  ClientSql(const ClientSql&) = delete;
  ClientSql& operator=(const ClientSql&) = delete;

  bool Open(std::string& error);
  // Translates, checks existence and authority, and prepares a query. A
  // statement that is not a query is prepared as nothing (kind set, no
  // statement) so that its execution can be refused.
  std::unique_ptr<PreparedQuery> Prepare(const std::string& hostSql, HostSqlError& error);

 private:
  static int Authorize(void* self, int action, const char* a, const char* b, const char* db,
                       const char* view);
  // The authority filter of the system files' rows: whether the user may see
  // the file that a row describes.
  static void Sees(sqlite3_context* context, int argc, sqlite3_value** argv);
  HostStore& store_;
  std::string user_;
  std::string server_;
  sqlite3* db_ = nullptr;
  std::set<std::string> allowed_;  // SQLite table names of the statement being prepared
  // What the cross-reference files show this user, read at the first
  // statement that names one of them.
  std::optional<std::set<FileName>> visible_;
};

}  // namespace qx::hostsim
