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

class ClientSql;

struct PreparedQuery {
  sqlite3_stmt* stmt = nullptr;
  std::vector<HostColumn> columns;
  int parameter_count = 0;
  // Per parameter marker: what it is compared with, so that a value bound to
  // it is converted as the host converts an input value.
  std::vector<CompareAs> markers;
  StatementKind kind = StatementKind::kOther;
  PreparedQuery() = default;
  PreparedQuery(const PreparedQuery&) = delete;
  PreparedQuery& operator=(const PreparedQuery&) = delete;
  ~PreparedQuery();

  // sqlite3_step under the statement's own reading rights: SQLite prepares a
  // statement again inside a step (a LIKE whose pattern is a parameter, a
  // changed schema), and the guard then allows what it allowed at the first
  // prepare, and no more. Every step of a client statement goes through here.
  int Step();

 private:
  friend class ClientSql;
  ClientSql* owner_ = nullptr;
  std::set<std::string> reads_;  // SQLite table names the statement was checked for
};

// How a statement's text is read: as client SQL (the DRDA side), or as the
// file-transfer function reads its requests (see TranslateContext).
enum class SqlDialect { kClient, kTransfer };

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
  // The handle must outlive its statements.
  std::unique_ptr<PreparedQuery> Prepare(const std::string& hostSql, HostSqlError& error,
                                         SqlDialect dialect = SqlDialect::kClient);
  // A statement's work stops (its step fails as interrupted, SQLCODE -952)
  // once the partner on `fd` sends anything or goes away: the client has
  // then abandoned the request it was waiting for (a query timeout, a
  // cancel, a lost conversation), since it sends nothing while it waits.
  void StopWhenPartnerActs(int fd);

 private:
  static int Authorize(void* self, int action, const char* a, const char* b, const char* db,
                       const char* view);
  // The authority filter of the system files' rows: whether the user may see
  // the file that a row describes.
  static void Sees(sqlite3_context* context, int argc, sqlite3_value** argv);
  static int Progress(void* self);
  HostStore& store_;
  std::string user_;
  std::string server_;
  sqlite3* db_ = nullptr;
  friend struct PreparedQuery;
  // The tables the statement being prepared or stepped may read; none
  // between statements.
  const std::set<std::string>* allowed_ = nullptr;
  // What the cross-reference files show this user, read at the first
  // statement that names one of them.
  std::optional<std::set<FileName>> visible_;
  int watch_fd_ = -1;
};

}  // namespace qx::hostsim
