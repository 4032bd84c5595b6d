// The host's storage on SQLite: every library's files as tables and the host's catalog tables.
#include "hostsim/host_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "hostsim/cross_reference.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_functions.h"
#include "hostsim/password_hash.h"
#include "platform/c_messages.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

// The catalog: libraries, objects with kind T or V, columns by ordinal, indexes and their keys (a
// keyed file's keys too, under the file's name), users with password hashes, authorities, packages
// and their grants, view dependencies, label texts and system files. IF NOT EXISTS lets Open run
// it on every start against an existing database.
constexpr const char* kCatalogSchema = R"sql(
CREATE TABLE IF NOT EXISTS hs_library(name TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS hs_object(lib TEXT, name TEXT, kind TEXT,
  PRIMARY KEY(lib, name));
CREATE TABLE IF NOT EXISTS hs_column(lib TEXT, tbl TEXT, ordinal INTEGER, name TEXT,
  type TEXT, length INTEGER, precision INTEGER, scale INTEGER, nullable INTEGER,
  PRIMARY KEY(lib, tbl, ordinal));
CREATE TABLE IF NOT EXISTS hs_index(lib TEXT, name TEXT, tbl_lib TEXT, tbl TEXT,
  is_unique INTEGER, PRIMARY KEY(lib, name));
CREATE TABLE IF NOT EXISTS hs_user(name TEXT PRIMARY KEY, hash TEXT);
CREATE TABLE IF NOT EXISTS hs_authority(lib TEXT, tbl TEXT, privilege TEXT, grantee TEXT,
  PRIMARY KEY(lib, tbl, privilege, grantee));
CREATE TABLE IF NOT EXISTS hs_package(collection TEXT, name TEXT, token BLOB,
  sections INTEGER, owner TEXT, PRIMARY KEY(collection, name));
CREATE TABLE IF NOT EXISTS hs_package_grant(collection TEXT, name TEXT, grantee TEXT,
  PRIMARY KEY(collection, name, grantee));
CREATE TABLE IF NOT EXISTS hs_index_key(lib TEXT, name TEXT, position INTEGER, col TEXT,
  descending INTEGER, PRIMARY KEY(lib, name, position));
CREATE TABLE IF NOT EXISTS hs_dependency(lib TEXT, name TEXT, on_lib TEXT, on_name TEXT,
  PRIMARY KEY(lib, name, on_lib, on_name));
CREATE TABLE IF NOT EXISTS hs_text(lib TEXT, name TEXT, col TEXT, text TEXT,
  PRIMARY KEY(lib, name, col));
CREATE TABLE IF NOT EXISTS hs_system_file(lib TEXT, name TEXT, PRIMARY KEY(lib, name));
)sql";

using qx::platform::AsciiUpper;

// A prepared statement with bound text values; finalised on scope exit.
class Query {
 public:
  // A failed prepare leaves stmt_ null. ok() reports this, and Step then returns SQLITE_ERROR, so
  // Run gives false.
  Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so temporaries such as
  // AsciiUpper(name) can be bound within a chained call. The length is passed explicitly rather
  // than left to SQLite to find.
  Query& Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& Bind(int index, int value) {
    sqlite3_bind_int(stmt_, index, value);
    return *this;
  }
  Query& BindBlob(int index, const std::vector<uint8_t>& blob) {
    sqlite3_bind_blob(stmt_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  // A NULL column reads as the empty string, as does a missing row's column.
  std::string Text(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }
  int Int(int column) const { return sqlite3_column_int(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A name in SQLite's double quotes.
std::string QuotedName(const std::string& name) {
  // Doubles each embedded quote, so a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Builds an AFTER INSERT trigger that passes each CHAR column of positive length through HS_PAD
// with its length; a CHAR(10) column NAME gives "NAME" = HS_PAD("NAME", 10). It returns an empty
// string when the file has no such column, and CreateTable then creates no trigger. The trigger
// fires on inserts only.
std::string HostStore::PaddingTrigger(const std::string& lib, const std::string& name,
                                      const std::vector<HostColumn>& columns) {
  std::string sets;
  for (const HostColumn& c : columns) {
    if (c.type != HostType::kChar || c.length <= 0) continue;
    const std::string column = QuotedName(c.name);
    const std::string n = std::to_string(c.length);
    // Short values get blanks up to the length; longer ones stay whole, and
    // every byte stays (SQLite's own string functions stop at a NUL).
    sets += std::string(sets.empty() ? "" : ", ") + column + " = HS_PAD(" + column + ", " + n + ")";
  }
  if (sets.empty()) return std::string();
  const std::string table = SqliteName(lib, name);
  // The trigger is named "hs_pad.LIB.FILE" as one quoted name, and it updates only the row just
  // inserted, found by its rowid.
  return "CREATE TRIGGER " + QuotedName("hs_pad." + lib + "." + name) + " AFTER INSERT ON " +
         table + " BEGIN UPDATE " + table + " SET " + sets + " WHERE rowid = NEW.rowid; END";
}

// Builds the second AFTER INSERT trigger. FLOAT and REAL columns that arrive as a blob are cast to
// REAL, and DATE, TIME and TIMESTAMP columns pass through HS_HOST_DATE, HS_HOST_TIME or
// HS_HOST_TIMESTAMP; other columns are left alone. It returns an empty string when no column needs
// this.
std::string HostStore::FormTrigger(const std::string& lib, const std::string& name,
                                   const std::vector<HostColumn>& columns) {
  std::string sets;
  for (const HostColumn& c : columns) {
    const std::string column = QuotedName(c.name);
    if (c.type == HostType::kFloat || c.type == HostType::kReal) {
      // A constant of more digits than a double holds arrives as its text
      // (a blob): it is the double it writes.
      sets += std::string(sets.empty() ? "" : ", ") + column + " = CASE WHEN typeof(" + column +
              ") = 'blob' THEN CAST(" + column + " AS REAL) ELSE " + column + " END";
      continue;
    }
    const char* form = c.type == HostType::kDate        ? "HS_HOST_DATE"
                       : c.type == HostType::kTime      ? "HS_HOST_TIME"
                       : c.type == HostType::kTimestamp ? "HS_HOST_TIMESTAMP"
                                                        : nullptr;
    if (form == nullptr) continue;
    sets += std::string(sets.empty() ? "" : ", ") + column + " = " + form + "(" + column + ")";
  }
  if (sets.empty()) return std::string();
  const std::string table = SqliteName(lib, name);
  return "CREATE TRIGGER " + QuotedName("hs_form." + lib + "." + name) + " AFTER INSERT ON " +
         table + " BEGIN UPDATE " + table + " SET " + sets + " WHERE rowid = NEW.rowid; END";
}

HostStore::~HostStore() {
  if (db_ != nullptr) sqlite3_close(db_);
}

// Library and file form one quoted SQLite identifier, "LIB.FILE", rather than a schema-qualified
// name. DescribeResult relies on this when it splits a column's table name at its first dot.
std::string HostStore::SqliteName(const std::string& lib, const std::string& file) {
  std::string name = "\"";
  for (char c : lib + "." + file) {
    if (c == '"') name += '"';
    name += c;
  }
  return name + "\"";
}

bool HostStore::Exec(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

// Locks mutex_ itself, so it must not be called while the lock is held.
bool HostStore::ExecRaw(const std::string& sql, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Exec(sql.c_str(), error);
}

// Prepares without stepping, to learn the column names SQLite would give the result. A text that
// fails to prepare yields an empty list.
std::vector<std::string> HostStore::ResultNames(const std::string& sql) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt != nullptr)
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      names.push_back(name != nullptr ? name : "");
    }
  sqlite3_finalize(stmt);
  return names;
}

// Steps run in order: data directory, private database file, SQLite handle, configuration, host
// functions, journal settings, catalog. Any failing step returns false with a message. The ccsid
// is stored first and handed to RegisterHostFunctions.
bool HostStore::Open(const std::string& dataDir, std::string& error, uint16_t ccsid) {
  ccsid_ = ccsid;
  // An existing directory is accepted as it is, with its mode unchanged.
  if (mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create the data directory " + dataDir;
    return false;
  }
  path_ = dataDir + "/host.db";
  // It holds the password hashes: made 0600 before SQLite opens it (SQLite
  // would create it 0644 less the umask, and its journal files take the
  // database's mode), never reached through a link at its name.
  const int made = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) {
    error = "cannot open " + path_ + ": " + qx::platform::SystemErrorText(errno);
    return false;
  }
  const bool narrowed = fchmod(made, 0600) == 0;  // one found wider
  close(made);
  if (!narrowed) {
    error = "cannot make " + path_ + " private: " + qx::platform::SystemErrorText(errno);
    return false;
  }
  // FULLMUTEX opens the connection in serialized mode. mutex_ still serialises the store's own
  // multi-step work, such as the BEGIN/COMMIT sequences.
  if (sqlite3_open_v2(path_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open " + path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  // A database locked by another connection is retried for up to 10 seconds before a statement
  // fails as busy.
  sqlite3_busy_timeout(db_, 10000);
  // The host's own handle loads no extensions either.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Names in double quotes are names (a view's unknown column is refused).
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Registered before the catalog is touched; the triggers and rewritten queries call the HS_
  // functions, so they must exist on this handle.
  if (!RegisterHostFunctions(db_, ccsid_)) {
    error = "cannot register host functions";
    return false;
  }
  // A test host: a commit need not survive a power loss, but many small
  // ones (a generated library of a thousand files) must be quick.
  return Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) &&
         Exec(kCatalogSchema, error);
}

// Both name and password are uppercased, and CheckPassword does the same, so passwords match
// without regard to case. INSERT OR REPLACE gives an existing user the new hash.
bool HostStore::AddUser(const std::string& name, const std::string& password, std::string& error) {
  std::string hash = HashPassword(AsciiUpper(password));
  if (hash.empty()) {
    error = "cannot hash the password";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "INSERT OR REPLACE INTO hs_user(name, hash) VALUES(?1, ?2)");
  if (!q.Bind(1, AsciiUpper(name)).Bind(2, hash).Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// An unknown user gives false. The lock covers only the lookup, so verifying the hash does not
// hold up other store calls.
bool HostStore::CheckPassword(const std::string& name, const std::string& password) {
  std::string hash;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Query q(db_, "SELECT hash FROM hs_user WHERE name = ?1");
    if (q.Bind(1, AsciiUpper(name)).Step() != SQLITE_ROW) return false;
    hash = q.Text(0);
  }
  return VerifyPassword(AsciiUpper(password), hash);
}

// The library name is the table's primary key, so a second CREATE of the same name fails; any
// failure is reported as the library existing already.
bool HostStore::CreateLibrary(const std::string& lib, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "INSERT INTO hs_library(name) VALUES(?1)");
  if (!q.Bind(1, lib).Run()) {
    error = "library " + lib + " already exists";
    return false;
  }
  return true;
}

bool HostStore::LibraryExists(const std::string& lib) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "SELECT 1 FROM hs_library WHERE name = ?1");
  return q.Bind(1, lib).Step() == SQLITE_ROW;
}

// Column names are quoted and take the SQLite type SqliteTypeFor gives; NOT NULL is kept. For
// example, ID INTEGER NOT NULL keyed by ID gives CREATE TABLE "LIB.F" ("ID" <type> NOT NULL,
// PRIMARY KEY ("ID")).
bool HostStore::CreateTable(const std::string& lib, const std::string& name,
                            const std::vector<HostColumn>& columns, std::string& error,
                            const std::vector<std::string>& primary_key) {
  std::string ddl = "CREATE TABLE " + SqliteName(lib, name) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) ddl += ", ";
    ddl += "\"" + columns[i].name + "\" " + SqliteTypeFor(columns[i].type);
    if (!columns[i].nullable) ddl += " NOT NULL";
  }
  for (size_t i = 0; i < primary_key.size(); ++i)
    ddl += (i == 0 ? ", PRIMARY KEY (\"" : ", \"") + primary_key[i] + "\"";
  if (!primary_key.empty()) ddl += ")";
  ddl += ")";
  // The trigger texts need no database, so they are built before the lock is taken.
  std::string padding = PaddingTrigger(lib, name, columns);
  std::string form = FormTrigger(lib, name, columns);
  std::lock_guard<std::mutex> lock(mutex_);
  // One transaction covers the table, both triggers, the catalog rows and the key rows, so a
  // failure at any point rolls all of them back.
  if (!Exec("BEGIN", error)) return false;
  bool ok = Exec(ddl.c_str(), error) && (padding.empty() || Exec(padding.c_str(), error)) &&
            (form.empty() || Exec(form.c_str(), error)) && RecordObject(lib, name, "T", columns);
  // The key fields of a keyed file are kept as an index's are, under the
  // file's own name.
  for (size_t i = 0; ok && i < primary_key.size(); ++i) {
    Query q(db_,
            "INSERT INTO hs_index_key(lib, name, position, col, descending) "
            "VALUES(?1,?2,?3,?4,0)");
    ok =
        q.Bind(1, lib).Bind(2, name).Bind(3, static_cast<int>(i + 1)).Bind(4, primary_key[i]).Run();
  }
  if (!ok) {
    // RecordObject and the Query steps set no message, so SQLite's last message is used when error
    // is still empty.
    if (error.empty()) error = sqlite3_errmsg(db_);
    std::string ignored;
    Exec("ROLLBACK", ignored);
    return false;
  }
  return Exec("COMMIT", error);
}

// Creates the view first, then prepares SELECT * over it to learn its columns. DescribeResult
// merges SQLite's column origins with the translation's computed types, and the result is recorded
// in the catalog with the files the view depends on.
bool HostStore::CreateView(const std::string& lib, const std::string& name,
                           const std::string& selectSql, const std::vector<FileName>& basedOn,
                           std::string& error,
                           const std::vector<std::optional<HostColumn>>& computed,
                           bool computedFirst) {
  std::string ddl = "CREATE VIEW " + SqliteName(lib, name) + " AS " + selectSql;
  std::vector<HostColumn> columns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With double-quoted strings disabled, a view naming an unknown column fails here.
    if (!Exec(ddl.c_str(), error)) return false;
  }
  sqlite3_stmt* stmt = nullptr;
  std::string probe = "SELECT * FROM " + SqliteName(lib, name);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before DescribeResult, because DescribeResult calls Columns, which
    // locks mutex_ itself, and std::mutex is not recursive.
    sqlite3_prepare_v2(db_, probe.c_str(), -1, &stmt, nullptr);
  }
  if (stmt == nullptr) {
    error = "view cannot be read";
    return false;
  }
  columns = DescribeResult(stmt, computed, {}, computedFirst);
  sqlite3_finalize(stmt);
  std::lock_guard<std::mutex> lock(mutex_);
  bool ok = RecordObject(lib, name, "V", columns);
  // A file already recorded as a dependency is ignored. After the first failure, ok short-circuits
  // the remaining inserts.
  for (const auto& [onLib, onName] : basedOn) {
    Query q(db_,
            "INSERT OR IGNORE INTO hs_dependency(lib, name, on_lib, on_name) VALUES(?1,?2,?3,?4)");
    ok = ok && q.Bind(1, lib).Bind(2, name).Bind(3, onLib).Bind(4, onName).Run();
  }
  if (!ok) error = sqlite3_errmsg(db_);
  return ok;
}

// The caller must hold mutex_, and any transaction it wants the rows to share. A second object of
// the same library and name fails on the primary key. Ordinals count from 1, and the first failed
// insert returns false with no message of its own.
bool HostStore::RecordObject(const std::string& lib, const std::string& name, const char* kind,
                             const std::vector<HostColumn>& columns) {
  Query object(db_, "INSERT INTO hs_object(lib, name, kind) VALUES(?1, ?2, ?3)");
  if (!object.Bind(1, lib).Bind(2, name).Bind(3, std::string(kind)).Run()) return false;
  for (size_t i = 0; i < columns.size(); ++i) {
    const HostColumn& c = columns[i];
    Query q(db_,
            "INSERT INTO hs_column(lib, tbl, ordinal, name, type, length, precision, scale, "
            "nullable) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    const bool ok = q.Bind(1, lib)
                        .Bind(2, name)
                        .Bind(3, static_cast<int>(i + 1))
                        .Bind(4, c.name)
                        .Bind(5, std::string(HostTypeName(c.type)))
                        .Bind(6, c.length)
                        .Bind(7, c.precision)
                        .Bind(8, c.scale)
                        .Bind(9, c.nullable ? 1 : 0)
                        .Run();
    if (!ok) return false;
  }
  return true;
}

// Follows CreateTable's pattern: DDL, catalog row and key rows in one transaction, rolled back on
// any failure. A descending key is written DESC in the DDL and stored as 1, and key positions
// count from 1.
bool HostStore::CreateIndex(const std::string& lib, const std::string& name,
                            const std::string& tableLib, const std::string& table,
                            const std::vector<IndexKey>& keys, bool unique, std::string& error) {
  std::string ddl = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                    SqliteName(lib, name) + " ON " + SqliteName(tableLib, table) + " (";
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string quoted = "\"";
    for (char c : keys[i].column) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    ddl += (i > 0 ? ", " : "") + quoted + "\"" + (keys[i].descending ? " DESC" : "");
  }
  ddl += ")";
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Exec("BEGIN", error)) return false;
  bool ok = Exec(ddl.c_str(), error);
  if (ok) {
    Query q(db_, "INSERT INTO hs_index(lib, name, tbl_lib, tbl, is_unique) VALUES(?1,?2,?3,?4,?5)");
    ok =
        q.Bind(1, lib).Bind(2, name).Bind(3, tableLib).Bind(4, table).Bind(5, unique ? 1 : 0).Run();
  }
  for (size_t i = 0; ok && i < keys.size(); ++i) {
    Query q(
        db_,
        "INSERT INTO hs_index_key(lib, name, position, col, descending) VALUES(?1,?2,?3,?4,?5)");
    ok = q.Bind(1, lib)
             .Bind(2, name)
             .Bind(3, static_cast<int>(i + 1))
             .Bind(4, keys[i].column)
             .Bind(5, keys[i].descending ? 1 : 0)
             .Run();
  }
  if (!ok) {
    if (error.empty()) error = sqlite3_errmsg(db_);
    std::string ignored;
    Exec("ROLLBACK", ignored);
    return false;
  }
  return Exec("COMMIT", error);
}

// Files, views and indexes all count. UNION ALL may return two rows; only the first step is read.
bool HostStore::ObjectExists(const std::string& lib, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_,
          "SELECT 1 FROM hs_object WHERE lib = ?1 AND name = ?2 "
          "UNION ALL SELECT 1 FROM hs_index WHERE lib = ?1 AND name = ?2");
  return q.Bind(1, lib).Bind(2, name).Step() == SQLITE_ROW;
}

// There is one text per object and column, with an empty column for the object's own label. A new
// text replaces the old one, cut by FirstCharacters to 50 characters.
bool HostStore::SetText(const std::string& lib, const std::string& name, const std::string& column,
                        const std::string& text, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "INSERT OR REPLACE INTO hs_text(lib, name, col, text) VALUES(?1,?2,?3,?4)");
  if (!q.Bind(1, lib).Bind(2, name).Bind(3, column).Bind(4, FirstCharacters(text, 50)).Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// An object or column without a label gives the empty string.
std::string HostStore::Text(const std::string& lib, const std::string& name,
                            const std::string& column) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "SELECT text FROM hs_text WHERE lib = ?1 AND name = ?2 AND col = ?3");
  if (q.Bind(1, lib).Bind(2, name).Bind(3, column).Step() != SQLITE_ROW) return "";
  return q.Text(0);
}

// The lock is held for the whole generation, so no other store call runs against the database
// meanwhile.
bool HostStore::BuildCrossReference(int releaseIndex, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GenerateCrossReference(db_, releaseIndex, error);
}

bool HostStore::IsSystemFile(const std::string& lib, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "SELECT 1 FROM hs_system_file WHERE lib = ?1 AND name = ?2");
  return q.Bind(1, lib).Bind(2, name).Step() == SQLITE_ROW;
}

// A file is visible when the user or PUBLIC holds any privilege on it, not only SELECT. An index
// is visible when its file is.
std::set<FileName> HostStore::VisibleFiles(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<FileName> out;
  Query q(db_,
          "SELECT DISTINCT lib, tbl FROM hs_authority WHERE grantee IN (?1, 'PUBLIC') "
          "UNION SELECT i.lib, i.name FROM hs_index i JOIN hs_authority a "
          "ON a.lib = i.tbl_lib AND a.tbl = i.tbl WHERE a.grantee IN (?1, 'PUBLIC')");
  q.Bind(1, AsciiUpper(user));
  while (q.Step() == SQLITE_ROW) out.emplace(q.Text(0), q.Text(1));
  return out;
}

// Looks only at files and views: kind V is a view, and any other kind a table.
std::optional<ObjectKind> HostStore::FindObject(const std::string& lib, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "SELECT kind FROM hs_object WHERE lib = ?1 AND name = ?2");
  if (q.Bind(1, lib).Bind(2, name).Step() != SQLITE_ROW) return std::nullopt;
  return q.Text(0) == "V" ? ObjectKind::kView : ObjectKind::kTable;
}

// Columns come back in ordinal order. A type name the catalog holds but HostTypeFromName does not
// know is read as VARCHAR.
std::vector<HostColumn> HostStore::Columns(const std::string& lib, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HostColumn> out;
  Query q(db_,
          "SELECT name, type, length, precision, scale, nullable FROM hs_column "
          "WHERE lib = ?1 AND tbl = ?2 ORDER BY ordinal");
  q.Bind(1, lib).Bind(2, name);
  while (q.Step() == SQLITE_ROW) {
    HostColumn c;
    c.name = q.Text(0);
    c.type = HostTypeFromName(q.Text(1)).value_or(HostType::kVarchar);
    c.length = q.Int(2);
    c.precision = q.Int(3);
    c.scale = q.Int(4);
    c.nullable = q.Int(5) != 0;
    out.push_back(c);
  }
  return out;
}

// A grant held already is ignored and still reported as success. Only the grantee is uppercased;
// library, file and privilege are stored as given.
bool HostStore::Grant(const std::string& lib, const std::string& name, const std::string& privilege,
                      const std::string& grantee, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_,
          "INSERT OR IGNORE INTO hs_authority(lib, tbl, privilege, grantee) VALUES(?1,?2,?3,?4)");
  if (!q.Bind(1, lib).Bind(2, name).Bind(3, privilege).Bind(4, AsciiUpper(grantee)).Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// Revoking something never granted deletes no row and still succeeds.
bool HostStore::Revoke(const std::string& lib, const std::string& name,
                       const std::string& privilege, const std::string& grantee,
                       std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "DELETE FROM hs_authority WHERE lib=?1 AND tbl=?2 AND privilege=?3 AND grantee=?4");
  if (!q.Bind(1, lib).Bind(2, name).Bind(3, privilege).Bind(4, AsciiUpper(grantee)).Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// Only the SELECT privilege counts, held by the user or by PUBLIC.
bool HostStore::CanSelect(const std::string& user, const std::string& lib,
                          const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_,
          "SELECT 1 FROM hs_authority WHERE lib=?1 AND tbl=?2 AND privilege='SELECT' "
          "AND grantee IN (?3, 'PUBLIC')");
  return q.Bind(1, lib).Bind(2, name).Bind(3, AsciiUpper(user)).Step() == SQLITE_ROW;
}

// Returns the owner and section count, or nothing when no such package is stored.
std::optional<HostStore::Package> HostStore::FindPackage(const std::string& collection,
                                                         const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_, "SELECT owner, sections FROM hs_package WHERE collection=?1 AND name=?2");
  if (q.Bind(1, collection).Bind(2, name).Step() != SQLITE_ROW) return std::nullopt;
  return Package{q.Text(0), q.Int(1)};
}

// Storing under an existing collection and name replaces that package's token, sections and owner.
bool HostStore::StorePackage(const std::string& collection, const std::string& name,
                             const std::vector<uint8_t>& token, int sections,
                             const std::string& owner, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_,
          "INSERT OR REPLACE INTO hs_package(collection, name, token, sections, owner) "
          "VALUES(?1,?2,?3,?4,?5)");
  if (!q.Bind(1, collection)
           .Bind(2, name)
           .BindBlob(3, token)
           .Bind(4, sections)
           .Bind(5, owner)
           .Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool HostStore::GrantPackage(const std::string& collection, const std::string& name,
                             const std::string& grantee, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query q(db_,
          "INSERT OR IGNORE INTO hs_package_grant(collection, name, grantee) VALUES(?1,?2,?3)");
  if (!q.Bind(1, collection).Bind(2, name).Bind(3, AsciiUpper(grantee)).Run()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

// The owner may always run the package. Otherwise a grant to the user or to PUBLIC is needed. The
// user is uppercased before the comparison, while the owner is compared as StorePackage stored it.
bool HostStore::CanExecutePackage(const std::string& user, const std::string& collection,
                                  const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query owner(db_, "SELECT 1 FROM hs_package WHERE collection=?1 AND name=?2 AND owner=?3");
  if (owner.Bind(1, collection).Bind(2, name).Bind(3, AsciiUpper(user)).Step() == SQLITE_ROW)
    return true;
  Query q(db_,
          "SELECT 1 FROM hs_package_grant WHERE collection=?1 AND name=?2 "
          "AND grantee IN (?3, 'PUBLIC')");
  return q.Bind(1, collection).Bind(2, name).Bind(3, AsciiUpper(user)).Step() == SQLITE_ROW;
}

// Describes each result column of a prepared statement and must be called without mutex_ held,
// because Columns locks it. A column that comes straight from a file takes that file's catalog
// type under the name SQLite shows. A typed computed entry fills in or overrides that, and any
// remaining column falls back to SQLite's declared type.
std::vector<HostColumn> HostStore::DescribeResult(
    sqlite3_stmt* stmt, const std::vector<std::optional<HostColumn>>& computed,
    const std::set<std::string>& optionalFiles, bool computedFirst) {
  std::vector<HostColumn> out;
  int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    HostColumn column;
    const char* name = sqlite3_column_name(stmt, i);
    column.name = name != nullptr ? AsciiUpper(name) : "";
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    bool found = false;
    // SQLite's column metadata gives the table, such as LIB1.ORDERS, which is split at its first
    // dot. With origin AMT shown as AMOUNT, the catalog's AMT column is copied and keeps the name
    // AMOUNT.
    if (table != nullptr && origin != nullptr) {
      std::string qualified = table;
      size_t dot = qualified.find('.');
      if (dot != std::string::npos) {
        for (const HostColumn& c : Columns(qualified.substr(0, dot), qualified.substr(dot + 1))) {
          if (c.name == origin) {
            std::string shown = column.name;
            column = c;
            column.name = shown;
            found = true;
          }
        }
      }
    }
    // The computed types are used only when there is one entry for every result column.
    const bool typed = computed.size() == static_cast<size_t>(count) && computed[i].has_value();
    // A column of a file on an outer join's optional side is nullable: the
    // select list's reading says which side a column is of; without it, any
    // column of such a file is taken as nullable.
    if (found && typed && computed[i]->nullable) column.nullable = true;
    if (found && !typed && table != nullptr && optionalFiles.count(table) != 0)
      column.nullable = true;
    // With computedFirst, a computed type replaces even a type found in the catalog; otherwise it
    // fills in only columns no file describes.
    if ((!found || computedFirst) && typed) {
      std::string shown = column.name;
      column = *computed[i];
      column.name = shown;
      found = true;
    }
    // For example, a column SQLite declares REAL becomes FLOAT, and one with no declared type
    // becomes VARCHAR(256). All such columns are nullable.
    if (!found) {
      // Computed: a number type when SQLite declares one, else text.
      const char* decl = sqlite3_column_decltype(stmt, i);
      std::string d = decl != nullptr ? AsciiUpper(decl) : "";
      if (d == "INTEGER") {
        column.type = HostType::kInteger;
      } else if (d == "REAL") {
        column.type = HostType::kFloat;
      } else {
        column.type = HostType::kVarchar;
        column.length = 256;
      }
      column.nullable = true;
      CompleteColumn(column);
    }
    out.push_back(column);
  }
  return out;
}

}  // namespace qx::hostsim
