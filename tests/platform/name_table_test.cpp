// Looking a value's name up in a table of {value, name} entries.
#include "platform/name_table.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

struct Entry {
  std::int16_t value;
  const char* name;
};

// The value 1 appears twice, so a lookup that returns the first match can be told apart from one
// that returns the last.
constexpr Entry kCodes[] = {
    {0, "SUCCESS"}, {1, "WITH_INFO"}, {-1, "ERROR"}, {100, "NO_DATA"}, {1, "SECOND_ONE"},
};

TEST(NameInTable, GivesTheFirstEntrysNameOrNone) {
  struct Case {
    std::int16_t value;
    const char* name;  // nullptr: no entry
  };
  // 2, -2 and 99 have no entry; 1 must give WITH_INFO, the earlier of its two entries.
  const Case cases[] = {
      {0, "SUCCESS"}, {-1, "ERROR"}, {100, "NO_DATA"}, {1, "WITH_INFO"},
      {2, nullptr},   {-2, nullptr}, {99, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const char* name = NameInTable(kCodes, c.value);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(std::string(name), c.name);
    }
  }
}

TEST(NameInTable, ReadsListsAndPartsOfTables) {
  EXPECT_EQ(NameInTable(std::span<const Entry>(kCodes, 2), std::int16_t{-1}), nullptr);
  // This span starts at the third entry and skips WITH_INFO, so 1 now finds SECOND_ONE.
  EXPECT_STREQ(NameInTable(std::span<const Entry>(kCodes + 2, 3), std::int16_t{1}), "SECOND_ONE");
  const std::initializer_list<Entry> list = {{7, "SEVEN"}, {8, "EIGHT"}};
  EXPECT_STREQ(NameInTable(list, 8), "EIGHT");
  EXPECT_EQ(NameInTable(std::span<const Entry>(), 0), nullptr);
  // The static_assert requires NameInTable to work in constant expressions over the constexpr
  // table.
  static_assert(NameInTable(kCodes, 100) != nullptr && NameInTable(kCodes, 5) == nullptr);
}

}  // namespace
}  // namespace qx::platform
