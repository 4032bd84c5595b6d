// The catalog's row store, index lists and caches.
#include "driver/host/catalog_store.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

// A table row of that library; the row shows as "NAME:LIBRARY".
TableRowFacts In(const char* library) { return TableRowFacts(library, "", "TABLE", ""); }

// Each row shows as its name, plus a colon and its table's qualifier when the row carries table
// facts.
std::vector<std::string> Rows(const CCatalogRowStore& store) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < store.size(); ++i) {
    const CCatalogRow& row = store.at(i);
    out.push_back(row.name + (row.table ? ":" + std::string(row.table->qualifier()) : ""));
  }
  return out;
}

// Names are trimmed and upper-cased, and a new row goes before stored rows of its name. A row is
// dropped only when it equals the first stored row of its name. So the second ORDERS/SHOP is
// dropped, but ORDERS/TESTLIB, meeting ORDERS/SHOP first, is kept.
TEST(CatalogRowStore, SortedByNameWithEqualNamesInReverseArrival) {
  CCatalogRowStore store;
  store.Add(" orders ", In("TESTLIB"));
  store.Add("ALLTYPES", In("TESTLIB"));
  store.Add("ORDERS", In("SHOP"));
  store.Add("ORDERS", In("SHOP"));     // the same row again: dropped
  store.Add("ORDERS", In("TESTLIB"));  // equal to a stored row that is not the first of its name
  store.Add("BIG");
  EXPECT_EQ(Rows(store), (std::vector<std::string>{"ALLTYPES:TESTLIB", "BIG", "ORDERS:TESTLIB",
                                                   "ORDERS:SHOP", "ORDERS:TESTLIB"}));
  // Rows added after a read keep the same rules.
  store.Add("ORDERS", In("TESTLIB"));
  store.Add("AAA");
  EXPECT_EQ(Rows(store),
            (std::vector<std::string>{"AAA", "ALLTYPES:TESTLIB", "BIG", "ORDERS:TESTLIB",
                                      "ORDERS:SHOP", "ORDERS:TESTLIB"}));
  store.Clear();
  EXPECT_EQ(store.size(), 0u);
}

// A row is the same row again only when every part of its table facts is the
// same; a row without facts is never the same as one with them.
TEST(CatalogRowStore, SameRowOnlyWhenEveryPartIsTheSame) {
  const TableRowFacts base("LIB", "ORDERS", "TABLE", "Orders");
  struct Case {
    const char* what;
    std::optional<TableRowFacts> second;
    std::size_t rows;
  };
  // LIBO with RDERS joins to the same text as LIB with ORDERS, yet it counts as another row.
  const Case cases[] = {
      {"the same facts", base, 1},
      {"another library", TableRowFacts("LIB2", "ORDERS", "TABLE", "Orders"), 2},
      {"another name", TableRowFacts("LIB", "ORDERS2", "TABLE", "Orders"), 2},
      {"another type", TableRowFacts("LIB", "ORDERS", "VIEW", "Orders"), 2},
      {"another text", TableRowFacts("LIB", "ORDERS", "TABLE", "Order lines"), 2},
      {"the same text, parted otherwise", TableRowFacts("LIBO", "RDERS", "TABLE", "Orders"), 2},
      {"no facts", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    CCatalogRowStore store;
    store.Add("ORDERS", base);
    store.Add("ORDERS", c.second);
    EXPECT_EQ(store.size(), c.rows) << c.what;
  }
  // Two rows of one name without facts are the same row, so only one is kept.
  CCatalogRowStore store;
  store.Add("TABLE");
  store.Add("TABLE");
  EXPECT_EQ(store.size(), 1u);
}

// 40000 rows exceed the 32767 a signed sixteen-bit count holds. They arrive descending and come
// out ascending, and the offset of 100000 keeps every number six digits long, so text order is
// number order.
TEST(CatalogRowStore, HoldsMoreRowsThanASixteenBitCounter) {
  CCatalogRowStore store;
  constexpr int kRows = 40000;
  for (int i = kRows; i > 0; --i) store.Add("T" + std::to_string(100000 + i));
  ASSERT_EQ(store.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(store.at(0).name, "T100001");
  EXPECT_EQ(store.at(kRows - 1).name, "T140000");
}

CIndexEntry Entry(const char* file, char unique, std::vector<std::pair<const char*, int>> keys) {
  CIndexEntry entry;
  entry.file = file;
  entry.unique = unique;
  for (auto [field, position] : keys) entry.AddKeyColumn({field, 'A', position});
  return entry;
}

// Rows count from 1 over the keys of unique entries only, each entry's keys in key-position order.
// ORDNO/1 therefore precedes LINE/2, the 'D' entry's QTY is skipped, and row 3 is SKU/1.
// SeekRow(3, true) counts QTY as well.
TEST(IndexLists, RowsOfUniqueEntriesInListOrder) {
  CIndexList list;
  list.entries.push_back(Entry("ORDLINE   ", 'U', {{"LINE", 2}, {"ORDNO", 1}}));
  list.entries.push_back(Entry("ORDQTY    ", 'D', {{"QTY", 1}}));
  list.entries.push_back(Entry("ORDSKU    ", 'U', {{"SKU", 1}}));
  EXPECT_FALSE(list.SeekUniqueRow(1)) << "a list whose keys were not read has no rows";
  list.loaded = true;
  std::vector<std::string> rows;
  for (std::uint32_t n = 1; auto row = list.SeekUniqueRow(n); ++n)
    rows.push_back(list.KeyAt(*row).field + "/" + std::to_string(list.KeyAt(*row).position));
  EXPECT_EQ(rows, (std::vector<std::string>{"ORDNO/1", "LINE/2", "SKU/1"}));
  EXPECT_FALSE(list.SeekUniqueRow(0));
  ASSERT_TRUE(list.SeekRow(3, true));
  EXPECT_EQ(list.KeyAt(*list.SeekRow(3, true)).field, "QTY");
}

// A unique entry sorts before a non-unique one whatever the file names, and entries of one kind
// compare by file. Key B, added third with position 2, is found at index 1, so the index does not
// follow the order of adding.
TEST(IndexLists, OrderKeysAndNullability) {
  const CIndexEntry unique_b = Entry("B", 'U', {});
  const CIndexEntry unique_a = Entry("A", 'U', {});
  const CIndexEntry plain = Entry("0", 'D', {});
  EXPECT_EQ(unique_b.CompareForOrder(plain), -1);
  EXPECT_EQ(plain.CompareForOrder(unique_a), 1);
  EXPECT_EQ(unique_a.CompareForOrder(unique_b), -1);
  EXPECT_EQ(unique_a.CompareForOrder(unique_a), 0);

  const CIndexEntry keyed = Entry("K", 'U', {{"C", 3}, {"A", 1}, {"B", 2}});
  EXPECT_EQ(keyed.FindKeyColumn("B"), 1);
  EXPECT_EQ(keyed.FindKeyColumn("Z"), -1);

  // Each lookup gives 1 or 0 from the named row, and -1 when no row has that name.
  const std::vector<CSpecialColumnRow> rows = {{"SKU", "CHAR", 1, 8, 8, 0, 1},
                                               {"ORDNO", "INTEGER", 4, 10, 4, 0, 0}};
  EXPECT_EQ(IsColumnNullable(rows, "SKU"), 1);
  EXPECT_EQ(IsColumnNullable(rows, "ORDNO"), 0);
  EXPECT_EQ(IsColumnNullable(rows, "NONE"), -1);
}

// For makes a cache the first time it sees a server and user pair, and a new cache has no lists
// and release 0. IndexListKey trims and upper-cases its parts into LIBRARY/FILE. ForgetLibrary
// drops only the lists under that library.
TEST(CatalogCaches, OneCachePerServerAndUser) {
  CCatalogCaches caches;
  CServerCatalogCache& quser = caches.For("HOSTSYS", "QUSER");
  quser.release = 7;
  quser.lists[IndexListKey(" testlib ", "orders")] = std::make_shared<CIndexList>();
  quser.lists[IndexListKey("QIWS", "QCUSTCDT")] = std::make_shared<CIndexList>();
  quser.loaded_libraries.push_back("TESTLIB");
  EXPECT_EQ(&caches.For("HOSTSYS", "QUSER"), &quser);
  EXPECT_TRUE(caches.For("HOSTSYS", "HRCLERK").lists.empty());
  EXPECT_EQ(caches.For("HOSTSYS", "HRCLERK").release, 0);
  EXPECT_TRUE(caches.For("OTHER", "QUSER").lists.empty());
  EXPECT_EQ(caches.size(), 3u);

  EXPECT_EQ(quser.lists.count("TESTLIB/ORDERS"), 1u);
  EXPECT_TRUE(quser.IsLibraryLoaded("TESTLIB"));
  quser.ForgetLibrary("TESTLIB");
  EXPECT_EQ(quser.lists.count("TESTLIB/ORDERS"), 0u);
  EXPECT_EQ(quser.lists.count("QIWS/QCUSTCDT"), 1u);
}

}  // namespace
}  // namespace qx::driver
