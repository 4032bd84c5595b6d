// Catalog rows, index lists and the per-server, per-user catalog caches.
#include "driver/host/catalog_store.h"

#include <algorithm>

#include "driver/host/catalog_names.h"
#include "shared/text.h"

namespace qx::driver {

// Names are trimmed and upper-cased before anything else, so "abc " and "ABC" count as one name.
void CCatalogRowStore::Add(std::string name, std::optional<TableRowFacts> table) {
  qx::shared::TrimBlanks(name);
  name = UpperCased(std::move(name));
  if (sorted_ && !rows_.empty()) {
    // Rows added after a read: back to arrival order, where an arrival
    // number is an index.
    std::sort(rows_.begin(), rows_.end(),
              [](const Entry& a, const Entry& b) { return a.arrival < b.arrival; });
    sorted_ = false;
  }
  const std::size_t arrival = rows_.size();
  // The row it would be placed before is the latest kept row of that name.
  auto [latest, added] = latest_.try_emplace(name, arrival);
  // A name already seen is dropped when its latest row has the same table facts; with other facts
  // the row is kept and becomes that name's latest. Example: adding "A" with X, then "a " with X,
  // keeps one row; adding "A" with Y then adds a second.
  if (!added) {
    if (rows_[latest->second].row.table == table) return;
    latest->second = arrival;
  }
  rows_.push_back({{std::move(name), std::move(table)}, arrival});
  sorted_ = false;
}

void CCatalogRowStore::Clear() {
  rows_.clear();
  latest_.clear();
  sorted_ = true;
}

// Sorting happens lazily on the first read after an Add: by name, and for one name the latest
// arrival first. An index past the end throws from vector::at.
const CCatalogRow& CCatalogRowStore::at(std::size_t index) const {
  if (!sorted_) {
    std::sort(rows_.begin(), rows_.end(), [](const Entry& a, const Entry& b) {
      const int c = a.row.name.compare(b.row.name);
      return c != 0 ? c < 0 : a.arrival > b.arrival;
    });
    sorted_ = true;
  }
  return rows_.at(index).row;
}

// The key goes before the first key with a greater position, so keys stay in position order and
// equal positions keep their insertion order.
void CIndexEntry::AddKeyColumn(CIndexKeyColumn column) {
  auto at = std::find_if(keys.begin(), keys.end(),
                         [&](const CIndexKeyColumn& k) { return k.position > column.position; });
  keys.insert(at, std::move(column));
}

int CIndexEntry::FindKeyColumn(const std::string& field) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].field == field) return static_cast<int>(i);
  return -1;
}

int CIndexEntry::CompareForOrder(const CIndexEntry& other) const {
  // Unique indexes come before the rest; within each group, indexes are ordered by file name, and
  // the result is always -1, 0 or 1.
  if (IsUnique() && !other.IsUnique()) return -1;
  if (other.IsUnique() && !IsUnique()) return 1;
  const int c = file.compare(other.file);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// `n` counts key columns from 1 across the entries that qualify. Example: entries with 2 and 3
// keys and n = 4 give entry 1, key 1.
std::optional<CIndexRow> CIndexList::SeekRow(std::uint32_t n, bool all) const {
  if (!loaded || n == 0) return std::nullopt;
  std::uint32_t counted = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const CIndexEntry& entry = entries[e];
    if (!all && !entry.IsUnique()) continue;
    const auto through = counted + static_cast<std::uint32_t>(entry.keys.size());
    if (through >= n) return CIndexRow{e, n - counted - 1};
    counted = through;
  }
  return std::nullopt;
}

std::string IndexListKey(const std::string& library, const std::string& file) {
  std::string lib = library;
  qx::shared::TrimBlanks(lib);
  std::string key = lib + "/" + file;
  qx::shared::TrimBlanks(key);
  return UpperCased(std::move(key));
}

bool CServerCatalogCache::IsLibraryLoaded(const std::string& library) const {
  return std::find(loaded_libraries.begin(), loaded_libraries.end(), library) !=
         loaded_libraries.end();
}

// Keys are built as in IndexListKey, so every list of the library matches the prefix.
void CServerCatalogCache::ForgetLibrary(const std::string& library) {
  std::string prefix = library;
  qx::shared::TrimBlanks(prefix);
  prefix = UpperCased(std::move(prefix)) + "/";
  for (auto it = lists.begin(); it != lists.end();) {
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? lists.erase(it) : std::next(it);
  }
}

// Returns 1 or 0 for the first row of that column, and -1 when no row names it.
int IsColumnNullable(const std::vector<CSpecialColumnRow>& rows, const std::string& column) {
  for (const CSpecialColumnRow& row : rows)
    if (row.column == column) return row.nullable != 0 ? 1 : 0;
  return -1;
}

}  // namespace qx::driver
