/*
 * Checks StringTable lookups over a two-entry table whose {0, nullptr} terminator lies outside the
 * count, and checks that kMorven32Strings repeats no id.
 */
#include "resources/string_table.h"

#include <gtest/gtest.h>

namespace qx::resources {
namespace {

const StringEntry kSample[] = {{7, "seven"}, {1, "one"}, {0, nullptr}};
const StringTable kTable{kSample, 2};

TEST(StringTable, LoadsByIdAndAnswersEmptyForUnknownIds) {
  EXPECT_EQ(kTable.Load(7), "seven");
  EXPECT_EQ(kTable.Load(1), "one");
  EXPECT_TRUE(kTable.Load(2).empty());
  EXPECT_TRUE(kTable.Contains(1));
  EXPECT_FALSE(kTable.Contains(0));
}

TEST(StringTable, GeneratedTablesHaveUniqueIds) {
  // Entries are compared by address, so an entry is never compared with itself; every other pair
  // is checked in both orders.
  for (const StringEntry& a : kMorven32Strings)
    for (const StringEntry& b : kMorven32Strings)
      if (&a != &b) {
        EXPECT_NE(a.id, b.id) << a.text;
      }
}

}  // namespace
}  // namespace qx::resources
