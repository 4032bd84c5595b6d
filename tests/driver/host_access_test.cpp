#include "driver/host/host_access.h"

#include <string>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "resources/string_table.h"

namespace qx::driver {
namespace {

// What each kind of failure the DRDA library names reads as: memory that ran
// out is the memory failure, never a general error or a lost link, and its
// message names memory whether or not the library could explain it; every
// kind that ended the conversation fails the connection's later calls.
TEST(DrdaReports, EachFailureKindReadsAsItsCause) {
  const auto& strings = qx::resources::kMorven32Strings;
  const std::string explanation = "Out of memory: (267) DRDA Fetch Error";
  const struct {
    bool warning;
    std::uint16_t kind;
    const char* text;
    const char* state;
    bool ends_link;
    bool names_memory;
  } cases[] = {
      {false, DRDA_FAILURE_MEMORY, "Out of memory: (267) DRDA Fetch Error", "S1001", true, true},
      {false, DRDA_FAILURE_MEMORY, "", "S1001", true, true},
      {false, DRDA_FAILURE_TIMEOUT, "reply did not come", "S1T00", true, false},
      {false, DRDA_FAILURE_LINK, "conversation lost", "08S01", true, false},
      {false, DRDA_FAILURE_NONE, "SQLCODE=-204", "S1000", false, false},
      {true, DRDA_FAILURE_NONE, "SQLCODE=466", "01000", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.warning ? " warning" : ""));
    const DrdaReport report = ComposeDrdaReport(c.warning, c.kind, c.text);
    EXPECT_EQ(strings.Load(report.state_id), c.state);
    EXPECT_EQ(report.ends_link, c.ends_link);
    // The library's explanation is always carried.
    EXPECT_NE(report.message.find(c.text), std::string::npos) << report.message;
    if (c.names_memory) {
      EXPECT_NE(report.message.find("Memory"), std::string::npos) << report.message;
    }
  }
}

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
