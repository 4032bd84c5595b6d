#include "driver/host/host_access.h"

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

TEST(HostStatement, QueryPathPrefersTheConfiguredPath) {
  struct Case {
    std::uint16_t configured;
    std::uint16_t runtime;
    int answer;
    std::uint16_t path;
  };
  const Case cases[] = {
      {kPathAutomatic, kPathTransfer, 1, kPathTransfer},
      {kPathAutomatic, kPathDRDA, 1, kPathDRDA},
      {kPathDRDA, kPathTransfer, 1, kPathDRDA},
      {kPathTransfer, kPathDRDA, 1, kPathTransfer},
      {kPathRemoteSql, kPathDRDA, 1, kPathRemoteSql},
      {4, kPathDRDA, 0, 999},  // outside 0 to 3: output untouched
  };
  for (const Case& c : cases) {
    CHostStatement statement;
    statement.configured_path = c.configured;
    statement.runtime_path = c.runtime;
    std::uint16_t path = 999;
    EXPECT_EQ(statement.GetQueryPath(&path), c.answer);
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
}  // namespace qx::driver
