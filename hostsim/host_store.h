// The host's storage on SQLite: one database file under the data directory
// holds every library's files as tables named "LIB.FILE", and the catalog
// tables (prefix hs_) with the host types of each column, indexes, user
// profiles (salted password hashes), object authorities and SQL packages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/host_types.h"

namespace qx::hostsim {

enum class ObjectKind { kTable, kView };

struct StoreError {
  std::string message;
};

// A key field of an index, in key order.
struct IndexKey {
  std::string column;
  bool descending = false;
};

// A library and a file name.
using FileName = std::pair<std::string, std::string>;

class HostStore {
 public:
  HostStore() = default;
  ~HostStore();
  HostStore(const HostStore&) = delete;
  HostStore& operator=(const HostStore&) = delete;

  // Opens or creates the data directory's database; false with a message.
  // `ccsid` is the host's code page: character values compare and sort in
  // the order of their bytes in it, on every handle (RegisterHostFunctions).
  bool Open(const std::string& dataDir, std::string& error, uint16_t ccsid = 37);
  const std::string& database_path() const { return path_; }
  uint16_t ccsid() const { return ccsid_; }

  // The SQLite table name of a host file.
  static std::string SqliteName(const std::string& lib, const std::string& file);
  // The host keeps a CHAR(n) value as n characters, blank-padded, as its
  // fixed-length records do: the trigger of a file that pads every value
  // inserted into its CHAR columns (empty when it has none).
  static std::string PaddingTrigger(const std::string& lib, const std::string& name,
                                    const std::vector<HostColumn>& columns);

  // The host keeps dates, times and timestamps in its own form whatever form
  // a value was written in (a script's '08:15:00' is 08.15.00): the trigger
  // of a file that puts every value inserted into such a column into host
  // form, and refuses one that is no date or time (empty when it has none).
  static std::string FormTrigger(const std::string& lib, const std::string& name,
                                 const std::vector<HostColumn>& columns);

  // User profiles: names and passwords compare in upper case.
  bool AddUser(const std::string& name, const std::string& password, std::string& error);
  bool CheckPassword(const std::string& name, const std::string& password);

  bool CreateLibrary(const std::string& lib, std::string& error);
  bool LibraryExists(const std::string& lib);
  // A table with a primary key is a keyed file: its key fields, in order,
  // are unique.
  bool CreateTable(const std::string& lib, const std::string& name,
                   const std::vector<HostColumn>& columns, std::string& error,
                   const std::vector<std::string>& primary_key = {});
  // `selectSql` is SQLite text already; the view's columns are described
  // from the statement. `basedOn` names the files the view reads (its
  // dependencies in the cross-reference files).
  bool CreateView(const std::string& lib, const std::string& name, const std::string& selectSql,
                  const std::vector<FileName>& basedOn, std::string& error,
                  const std::vector<std::optional<HostColumn>>& computed = {},
                  bool computedFirst = false);
  bool CreateIndex(const std::string& lib, const std::string& name, const std::string& tableLib,
                   const std::string& table, const std::vector<IndexKey>& keys, bool unique,
                   std::string& error);
  // Whether a file, view or index of that name exists in the library.
  bool ObjectExists(const std::string& lib, const std::string& name);
  std::optional<ObjectKind> FindObject(const std::string& lib, const std::string& name);
  // The columns of a file or view, or of one of the system files.
  std::vector<HostColumn> Columns(const std::string& lib, const std::string& name);
  // The text of an object (`column` empty) or of one of its columns; at
  // most 50 characters.
  bool SetText(const std::string& lib, const std::string& name, const std::string& column,
               const std::string& text, std::string& error);
  std::string Text(const std::string& lib, const std::string& name, const std::string& column);

  // The system cross-reference files (and each library's SQL catalog files
  // on the older releases), rebuilt from the catalog for a release index
  // 0 to 7; run once the scripts have run, before the host serves.
  bool BuildCrossReference(int releaseIndex, std::string& error);
  bool IsSystemFile(const std::string& lib, const std::string& name);
  // The files, views and indexes that `user` may see in the cross-reference
  // files: those on which the user or PUBLIC holds some authority, and the
  // indexes over them.
  std::set<FileName> VisibleFiles(const std::string& user);

  // Object authorities; the grantee "PUBLIC" stands for every user.
  bool Grant(const std::string& lib, const std::string& name, const std::string& privilege,
             const std::string& grantee, std::string& error);
  bool Revoke(const std::string& lib, const std::string& name, const std::string& privilege,
              const std::string& grantee, std::string& error);
  bool CanSelect(const std::string& user, const std::string& lib, const std::string& name);

  // SQL packages, kept across restarts.
  struct Package {
    std::string owner;
    int sections = 0;
  };
  std::optional<Package> FindPackage(const std::string& collection, const std::string& name);
  bool StorePackage(const std::string& collection, const std::string& name,
                    const std::vector<uint8_t>& token, int sections, const std::string& owner,
                    std::string& error);
  bool GrantPackage(const std::string& collection, const std::string& name,
                    const std::string& grantee, std::string& error);
  bool CanExecutePackage(const std::string& user, const std::string& collection,
                         const std::string& name);

  // Describes the result columns of a prepared statement (of any handle on
  // this database) in host terms: a column taken straight from a host table
  // keeps its catalog metadata; a computed one takes its type from
  // `computed` (the types the host SQL gives the query's select list, one per
  // column) where that knows it, else from SQLite's declared type, else a
  // wide VARCHAR. A column of one of `optionalFiles` ("LIB.FILE", the files on
  // an outer join's optional side) is nullable where `computed` does not
  // tell. With `computedFirst` (a UNION, whose columns SQLite takes from its
  // first operand) `computed` describes file columns too, where it knows them.
  std::vector<HostColumn> DescribeResult(
      sqlite3_stmt* stmt, const std::vector<std::optional<HostColumn>>& computed = {},
      const std::set<std::string>& optionalFiles = {}, bool computedFirst = false);

  // The names SQLite gives the result columns of a query (SQLite text);
  // empty when it does not prepare.
  std::vector<std::string> ResultNames(const std::string& sql);

  // Runs SQLite text with full rights (the script runner).
  bool ExecRaw(const std::string& sql, std::string& error);

 private:
  bool Exec(const char* sql, std::string& error);
  // Records a file or view ("T" or "V") and its columns' host metadata; the
  // caller holds the mutex.
  bool RecordObject(const std::string& lib, const std::string& name, const char* kind,
                    const std::vector<HostColumn>& columns);
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  uint16_t ccsid_ = 37;
};

}  // namespace qx::hostsim
