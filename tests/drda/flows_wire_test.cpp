// The data stream of a whole session, as the host's wire log captured it,
// read by a standard protocol analyser: every DSS is DRDA, none malformed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/drda/flows_support.h"

extern char** environ;

namespace qx::drda::flows {
namespace {

constexpr char kTshark[] = "/usr/bin/tshark";

class WireLog : public FlowsTest {
 protected:
  // Runs the analyser on the wire log with these arguments; its standard
  // output, or nullopt when it failed or did not end within a minute. It
  // gets a home of its own, so no settings of the machine are read or written.
  std::optional<std::string> Analyse(const std::vector<std::string>& extra) {
    std::string home = data_root_->path() + "/home";
    std::string out = data_root_->path() + "/tshark.out";
    ::mkdir(home.c_str(), 0700);
    std::vector<std::string> args = {kTshark, "-n", "-r", WireLogPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kTshark, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(WireLog, WholeSessionDecodesAsDrda) {
  if (access(kTshark, X_OK) != 0) GTEST_SKIP() << "tshark is not installed";

  // A session that sends and receives every kind of object: the bind and
  // grant, prepares with descriptions, opens with and without parameters,
  // continued and closed queries, host errors, commit and rollback.
  ConnectNames names;
  names.buffer_length = 2048;
  int32_t h = ConnectOrFail(names);
  uint16_t cursor = 0, count = 0;
  ASSERT_EQ(
      DRDA_PrepareSelect(h, "SELECT * FROM TESTLIB.BIGTABLE WHERE ROWNUM <= ?", &cursor, &count),
      0);
  int32_t limit = 700;
  DRDAParameter p{4, 4, 0, 0, 0, &limit};
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(DRDA_Fetch(h, cursor, nullptr, nullptr), 0);
  EXPECT_EQ(DRDA_Close(h, cursor, 0), 0);
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0);
  while (DRDA_Fetch(h, cursor, nullptr, nullptr) == 0) {
  }
  EXPECT_EQ(DRDA_Close(h, cursor, 1), 0);
  ASSERT_EQ(DRDA_PrepareSelect(h, "SELECT * FROM TESTLIB.ALLTYPES", &cursor, &count), 0);
  ASSERT_EQ(DRDA_Select(h, cursor), 0);
  while (DRDA_Fetch(h, cursor, nullptr, nullptr) == 0) {
  }
  EXPECT_EQ(DRDA_PrepareSelect(h, "SELECT * FROM TESTLIB.NOSUCH", &cursor, &count), 262);
  EXPECT_EQ(DRDA_ExecDirect(h, "DELETE FROM TESTLIB.ALLTYPES", 1, nullptr), 267);
  EXPECT_EQ(DRDA_Commit(h), 0);
  EXPECT_EQ(DRDA_Rollback(h), 0);
  EXPECT_EQ(DRDA_Disconnect(h), 0);
  open_handles_.clear();
  ConnectOrFail(names);  // finds the package
  StopHost();

  // Our own count of the DSSs in the capture.
  size_t dssCount = 0;
  for (const auto& turns : ReadWireLog(WireLogPath()))
    for (const Turn& t : turns) {
      bool ok = false;
      dssCount += SplitDss(t.bytes, &ok).size();
      EXPECT_TRUE(ok);
    }
  ASSERT_GT(dssCount, 100u);

  // The analyser finds the same DSSs, all of them DRDA.
  std::optional<std::string> lengths = Analyse({"-T", "fields", "-e", "drda.ddm.length"});
  ASSERT_TRUE(lengths.has_value());
  size_t seen = 0;
  std::istringstream lines(*lengths);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    seen += 1 + static_cast<size_t>(std::count(line.begin(), line.end(), ','));
  }
  EXPECT_EQ(seen, dssCount);

  // Nothing malformed, no expert findings of note.
  std::optional<std::string> bad =
      Analyse({"-Y", "_ws.malformed || _ws.expert.severity >= \"warning\""});
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(*bad, "");
  std::optional<std::string> experts = Analyse({"-q", "-z", "expert,note"});
  ASSERT_TRUE(experts.has_value());
  EXPECT_EQ(experts->find("Malformed"), std::string::npos) << *experts;
  EXPECT_EQ(experts->find("Errors"), std::string::npos) << *experts;
  EXPECT_EQ(experts->find("Warns"), std::string::npos) << *experts;
}

QX_FLOWS_OVER_EVERY_ROUTER(WireLog);

}  // namespace
}  // namespace qx::drda::flows
