// Texts of the string table of the library that holds the module.
#include "shared/resource_text.h"

#include <string>

#include <gtest/gtest.h>

namespace qx::shared {

namespace {
const std::string kLong(300, 'L');
const qx::resources::StringEntry kEntries[] = {
    {10, "S1000"},
    {11, ""},
    {12, kLong.c_str()},
};
const qx::resources::StringTable kTestStrings(kEntries, std::size(kEntries));
}  // namespace

// This test program stands in for the library that holds the module.
const qx::resources::StringTable& ModuleStringTable() { return kTestStrings; }

namespace {

TEST(LoadResString, EntriesOfTheModulesTable) {
  struct Case {
    unsigned id;
    bool found;
    std::string text;
  };
  const Case cases[] = {
      {10, true, "S1000"},
      {11, false, ""},                    // an empty entry counts as missing
      {13, false, ""},                    // no such entry
      {12, true, std::string(255, 'L')},  // at most 255 characters
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(LoadResString(c.id, out), c.found) << c.id;
    EXPECT_EQ(out, c.text) << c.id;
  }
}

}  // namespace
}  // namespace qx::shared
