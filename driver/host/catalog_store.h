// Where catalog answers are kept: a statement's catalog rows (sorted by
// name), its table-privilege and special-column rows, and the per-server
// caches of the host's release index and of the index lists read from the
// host's cross-reference files.
//
// A cache belongs to one host server and one user: what a user may see of
// the host's catalog depends on its authorities, so one user never reads
// index metadata that was read under another's. An index list, once loaded,
// is never changed again; a statement holds its own reference to the list it
// asked for and its own position in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/host/catalog_values.h"

namespace qx::driver {

// ---- The rows of the SQLTables lists.

struct CCatalogRow {
  std::string name;
  std::optional<TableRowFacts> table;  // the table list's rows only
};

// Rows sorted by name; among equal names the later arrival comes first. A
// row is dropped when the row it would come before (the latest kept row of
// that name) has the same table facts (or, like it, none). Any number of
// rows may be held.
class CCatalogRowStore {
 public:
  // The name is trimmed of blanks and upper-cased.
  void Add(std::string name, std::optional<TableRowFacts> table = std::nullopt);
  void Clear();
  std::size_t size() const { return rows_.size(); }
  const CCatalogRow& at(std::size_t index) const;

 private:
  struct Entry {
    CCatalogRow row;
    std::size_t arrival;
  };
  // Kept in arrival order and sorted when first read: a list of many rows is
  // built in n log n, whatever order the host sends them in.
  mutable std::vector<Entry> rows_;
  mutable bool sorted_ = true;
  // name -> arrival number of its latest kept row (its index while unsorted)
  std::unordered_map<std::string, std::size_t> latest_;
};

// ---- The index catalog.

struct CIndexKeyColumn {
  std::string field;  // trimmed of blanks
  char order = ' ';
  std::int32_t position = 0;
};

struct CIndexEntry {
  std::string file;                   // 10 characters as received
  std::string identifier;             // decimal digits; older releases only
  std::string format;                 // record format; newer releases only
  char unique = ' ';                  // 'U': a unique index
  std::vector<CIndexKeyColumn> keys;  // ascending key position

  bool IsUnique() const { return unique == 'U'; }
  // Inserted before the first key column of a higher position.
  void AddKeyColumn(CIndexKeyColumn column);
  // The position of the key column with that field name, or -1.
  int FindKeyColumn(const std::string& field) const;
  // Unique entries first, then by file name: -1, 0 or 1.
  int CompareForOrder(const CIndexEntry& other) const;
};

// The row of a key column: which entry and which of its key columns.
struct CIndexRow {
  std::size_t entry = 0;
  std::size_t key = 0;
};

struct CIndexList {
  std::vector<CIndexEntry> entries;
  bool loaded = false;

  // The n-th key-column row (from 1) over every entry (`all`) or over the
  // unique entries only; nothing when the list is not loaded or has fewer.
  std::optional<CIndexRow> SeekRow(std::uint32_t n, bool all) const;
  std::optional<CIndexRow> SeekUniqueRow(std::uint32_t n) const { return SeekRow(n, false); }
  const CIndexKeyColumn& KeyAt(const CIndexRow& row) const {
    return entries.at(row.entry).keys.at(row.key);
  }
};

// The key of a table's index list: library and file, each trimmed of
// blanks, joined by "/" and upper-cased.
std::string IndexListKey(const std::string& library, const std::string& file);

struct CServerCatalogCache {
  std::int16_t release = 0;  // 0 until known
  std::map<std::string, std::shared_ptr<CIndexList>> lists;
  std::vector<std::string> loaded_libraries;

  bool IsLibraryLoaded(const std::string& library) const;
  // Drops every list of the library, so that the next call reads it again.
  void ForgetLibrary(const std::string& library);
};

// The caches of one process's catalog calls, by server and user.
class CCatalogCaches {
 public:
  CServerCatalogCache& For(const std::string& server, const std::string& user) {
    return caches_[{server, user}];
  }
  std::size_t size() const { return caches_.size(); }

 private:
  std::map<std::pair<std::string, std::string>, CServerCatalogCache> caches_;
};

// ---- Rows of SQLSpecialColumns and SQLTablePrivileges.

struct CSpecialColumnRow {
  std::string column;  // at most 10 characters
  std::string type_name;
  std::int16_t data_type = 0;
  std::int32_t precision = 0;
  std::int32_t length = 0;
  std::int16_t scale = 0;
  std::int16_t nullable = 0;
};

// 1 when the first row of that column is nullable, 0 when it is not, -1 when
// no row has that name.
int IsColumnNullable(const std::vector<CSpecialColumnRow>& rows, const std::string& column);

struct CTablePrivilegeRow {
  std::string qualifier;
  std::string table;
  std::string grantee;
  std::string privilege;
  std::string grantable;
};

}  // namespace qx::driver
