// Client SQL runs on its own read-only SQLite handle, which refuses every change.
#include "hostsim/read_only_guard.h"

#include <poll.h>

#include "hostsim/cross_reference.h"
#include "hostsim/host_functions.h"
#include "platform/text_case.h"

namespace qx::hostsim {

using qx::platform::Upper;

PreparedQuery::~PreparedQuery() { sqlite3_finalize(stmt); }

int PreparedQuery::Step() {
  if (owner_ == nullptr) return sqlite3_step(stmt);
  // While a step runs, the authorizer admits reads of this statement's files. After a schema
  // change SQLite can compile the statement again during a step, and that runs the authorizer
  // anew.
  owner_->allowed_ = &reads_;
  int rc = sqlite3_step(stmt);
  owner_->allowed_ = nullptr;
  return rc;
}

ClientSql::ClientSql(HostStore& store, std::string user, std::string server)
    : store_(store), user_(std::move(user)), server_(std::move(server)) {}

ClientSql::~ClientSql() {
  if (db_ != nullptr) sqlite3_close(db_);
}

bool ClientSql::Open(std::string& error) {
  if (sqlite3_open_v2(store_.database_path().c_str(), &db_,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open the database";
    return false;
  }
  // A locked database is retried for up to 10 seconds before a call fails.
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // A name in double quotes is a name, never a string (SQLite's fallback
  // would answer an unknown column with its own name on every row).
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // No database can be attached, whatever the statement asks.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  if (!RegisterHostFunctions(db_, store_.ccsid())) {
    error = "cannot register host functions";
    return false;
  }
  // Sees gets this object as its user data, and SQLITE_DIRECTONLY keeps it out of triggers and
  // views stored in the schema.
  if (sqlite3_create_function(db_, kSeesFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                              &ClientSql::Sees, nullptr, nullptr) != SQLITE_OK) {
    error = "cannot register the authority filter";
    return false;
  }
  sqlite3_set_authorizer(db_, &ClientSql::Authorize, this);
  return true;
}

void ClientSql::StopWhenPartnerActs(int fd) {
  watch_fd_ = fd;
  // Often enough to stop within a few milliseconds, seldom enough to cost
  // nothing measurable.
  constexpr int kInstructions = 20000;
  // A period of 0 with a null handler removes the check, so a negative fd turns it off.
  sqlite3_progress_handler(db_, fd >= 0 ? kInstructions : 0,
                           fd >= 0 ? &ClientSql::Progress : nullptr, this);
}

int ClientSql::Progress(void* self) {
  auto* client = static_cast<ClientSql*>(self);
  pollfd watch{client->watch_fd_, POLLIN | POLLRDHUP, 0};
  // A zero timeout makes poll return at once. Any event on the socket, either incoming data or the
  // partner hanging up, returns 1, and that makes SQLite stop the statement with SQLITE_INTERRUPT.
  return poll(&watch, 1, 0) > 0 && watch.revents != 0 ? 1 : 0;
}

void ClientSql::Sees(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* client = static_cast<ClientSql*>(sqlite3_user_data(context));
  const unsigned char* lib = sqlite3_value_text(argv[0]);
  const unsigned char* file = sqlite3_value_text(argv[1]);
  // A row is hidden while no visible set has been loaded or when either argument is NULL;
  // otherwise the pair (library, file) must be in the set.
  bool seen = client->visible_ && lib != nullptr && file != nullptr &&
              client->visible_->count(
                  {reinterpret_cast<const char*>(lib), reinterpret_cast<const char*>(file)}) != 0;
  sqlite3_result_int(context, seen ? 1 : 0);
}

int ClientSql::Authorize(void* self, int action, const char* a, const char* b, const char*,
                         const char* view) {
  // Reads only: every other action (writes, PRAGMA, ATTACH, schema and
  // transaction statements) is denied.
  auto* client = static_cast<ClientSql*>(self);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ: {
      std::string table = a != nullptr ? a : "";
      // allowed_ is non-null only while Prepare compiles or Step runs a statement. Its entries
      // have the form LIB.NAME and are matched against the table name SQLite passes.
      if (client->allowed_ != nullptr && client->allowed_->count(table) != 0) return SQLITE_OK;
      // A view's own files: the view's authority was checked, as the host
      // does; catalog tables never qualify (their names carry no period).
      if (view != nullptr && table.find('.') != std::string::npos) return SQLITE_OK;
      return SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
      // For SQLITE_FUNCTION the function's name arrives in b. Sees itself must be let through as
      // well as the host functions.
      return (b != nullptr &&
              (IsAllowedFunction(b) || qx::platform::EqualNoAsciiCase(b, kSeesFunction)))
                 ? SQLITE_OK
                 : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

std::unique_ptr<PreparedQuery> ClientSql::Prepare(const std::string& hostSql, HostSqlError& error,
                                                  SqlDialect dialect) {
  TranslateContext context;
  context.transfer_naming = dialect == SqlDialect::kTransfer;
  context.default_library = user_;
  context.user = user_;
  context.server = server_;
  context.exists = [this](const std::string& lib, const std::string& name) {
    return store_.FindObject(lib, name).has_value() || store_.IsSystemFile(lib, name);
  };
  context.columns = [this](const std::string& lib, const std::string& name) {
    return store_.Columns(lib, name);
  };
  // The system files are read through their row filter.
  bool readsSystemFiles = false;
  // A library and name that are a system file rather than a stored object are replaced by the SQL
  // from SystemFileSource. The flag records that the statement then needs the visible set.
  context.source = [this, &readsSystemFiles](
                       const std::string& lib,
                       const std::string& name) -> std::optional<std::string> {
    if (store_.FindObject(lib, name).has_value() || !store_.IsSystemFile(lib, name))
      return std::nullopt;
    readsSystemFiles = true;
    return SystemFileSource(lib, name, store_.Columns(lib, name));
  };
  Translation translation;
  if (!Translate(hostSql, context, translation, error)) return nullptr;
  auto prepared = std::make_unique<PreparedQuery>();
  prepared->kind = translation.kind;
  if (translation.kind == StatementKind::kOther) {
    // A statement of no recognised kind is a syntax error that names its first word.
    error = MakeError(sqlcode::kSyntax, hostSql.substr(0, hostSql.find(' ')));
    return nullptr;
  }
  // Statements other than queries are returned with no SQLite statement and without the checks
  // below.
  if (translation.kind != StatementKind::kQuery) return prepared;
  // The visible set is loaded at most once per ClientSql and kept for later statements.
  if (readsSystemFiles && !visible_) visible_ = store_.VisibleFiles(user_);
  for (const TableRef& ref : translation.tables) {
    // Everyone reads the system files; their rows are filtered.
    bool system = !store_.FindObject(ref.lib, ref.name) && store_.IsSystemFile(ref.lib, ref.name);
    if (!system && !store_.CanSelect(user_, ref.lib, ref.name)) {
      error =
          MakeError(sqlcode::kNotAuthorised, std::vector<std::string>{ref.name, ref.lib, "FILE"});
      return nullptr;
    }
    // These names are what the authorizer admits while this statement is compiled and stepped.
    prepared->reads_.insert(ref.lib + "." + ref.name);
  }
  // FOR UPDATE OF names columns of the files read.
  for (const std::string& column : translation.update_columns) {
    // A FOR UPDATE column must belong to at least one of the files read; otherwise the prepare
    // fails with kColumnNotFound.
    bool known = false;
    for (const TableRef& ref : translation.tables)
      for (const HostColumn& c : store_.Columns(ref.lib, ref.name))
        known = known || c.name == column;
    if (!known) {
      error = MakeError(sqlcode::kColumnNotFound, column);
      return nullptr;
    }
  }
  const char* tail = nullptr;
  // allowed_ must point at reads_ during compilation, when SQLite calls the authorizer for each
  // table read. It is cleared right after, so other statements get no access.
  allowed_ = &prepared->reads_;
  int rc = sqlite3_prepare_v2(db_, translation.sql.c_str(), -1, &prepared->stmt, &tail);
  allowed_ = nullptr;
  // owner_ is set only now, so that Step grants these reads.
  prepared->owner_ = this;
  if (rc != SQLITE_OK || prepared->stmt == nullptr) {
    error = ErrorFromSqlite(sqlite3_errmsg(db_));
    return nullptr;
  }
  // Nothing may follow the one statement.
  if (tail != nullptr && std::string(tail).find_first_not_of(" \t\r\n") != std::string::npos) {
    error = MakeError(sqlcode::kSyntax, tail);
    return nullptr;
  }
  // Besides the authorizer, sqlite3_stmt_readonly refuses any statement that would write, with
  // kUpdateProhibited.
  if (!sqlite3_stmt_readonly(prepared->stmt)) {
    error = MakeError(sqlcode::kUpdateProhibited, "");
    return nullptr;
  }
  // The files marked optional in the translation are passed to DescribeResult by their LIB.NAME.
  std::set<std::string> optional;
  for (const TableRef& ref : translation.tables)
    if (ref.optional) optional.insert(ref.lib + "." + ref.name);
  prepared->columns = store_.DescribeResult(prepared->stmt, translation.result_types, optional,
                                            translation.compound_result);
  // A computed column keeps the name of what the statement wrote, not of
  // the SQLite text that stands for it.
  if (translation.result_names.size() == prepared->columns.size())
    for (size_t i = 0; i < prepared->columns.size(); ++i)
      if (translation.result_names[i]) prepared->columns[i].name = *translation.result_names[i];
  prepared->parameter_count = sqlite3_bind_parameter_count(prepared->stmt);
  prepared->markers = translation.markers;
  return prepared;
}

}  // namespace qx::hostsim
