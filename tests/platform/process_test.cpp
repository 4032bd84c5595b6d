#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

// Waits (bounded) until the spawned child has ended and was reaped.
bool AwaitEnd(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (SpawnedProgramEnded(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessTest, SpawnedProgramInheritsOnlyTheStandardDescriptors) {
  const auto out = testing::SandboxDirectory() / "fds.txt";
  // Descriptors an application may have open without close-on-exec.
  const int leaky = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::pipe(leaky_pipe), 0);
  const auto pid = SpawnProgram(testing::TestBinDirectory() / "qx_fd_lister", {out.string()});
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(AwaitEnd(*pid));
  std::istringstream lines(testing::ReadWholeFile(out));
  std::set<int> fds;
  for (std::string line; std::getline(lines, line);) fds.insert(std::stoi(line));
  for (int fd : fds) EXPECT_LE(fd, 2) << "descriptor " << fd << " leaked into the child";
  ::close(leaky);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
}

TEST(ProcessTest, ReapsItsChildWithoutTakingOtherChildren) {
  testing::SandboxDirectory();
  const pid_t own = ::fork();
  if (own == 0) ::_exit(42);
  const auto pid = SpawnProgram("/bin/true", {});
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(AwaitEnd(*pid));
  // Already reaped: no zombie is left for anyone to collect.
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
  // The caller's own child keeps its exit status for the caller.
  int status = 0;
  ASSERT_EQ(::waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(ProcessTest, SignalsOnlyItsOwnChildWhileItRuns) {
  testing::SandboxDirectory();
  // Numbers that are not a running child of SpawnProgram get nothing.
  const pid_t own = ::fork();
  if (own == 0) {
    ::pause();
    ::_exit(0);
  }
  for (pid_t other : {::getpid(), ::getppid(), own}) {
    EXPECT_FALSE(SpawnedProgramRuns(other)) << other;
    EXPECT_FALSE(SignalSpawnedProgram(other, SIGTERM)) << other;
  }
  ::kill(own, SIGKILL);
  ::waitpid(own, nullptr, 0);

  const auto pid = SpawnProgram("/bin/sleep", {"60"});
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(SpawnedProgramRuns(*pid));
  EXPECT_TRUE(SignalSpawnedProgram(*pid, SIGTERM));
  ASSERT_TRUE(AwaitEnd(*pid));
  EXPECT_FALSE(SpawnedProgramRuns(*pid));
  EXPECT_FALSE(SignalSpawnedProgram(*pid, SIGTERM));  // reaped: the number may be another's
}

// An assistant started per connect, for as long as the application runs:
// what is kept of the ended ones does not grow with them.
TEST(ProcessTest, TheEndedChildrenKeptAreBounded) {
  testing::SandboxDirectory();
  constexpr int kStarted = 100;
  std::vector<pid_t> started;
  for (int i = 0; i < kStarted; ++i) {
    const auto pid = SpawnProgram("/bin/true", {});
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(AwaitEnd(*pid)) << i;
    started.push_back(*pid);
  }
  int known = 0;
  for (pid_t pid : started) known += SpawnedProgramEnded(pid) ? 1 : 0;
  EXPECT_LT(known, kStarted);
  EXPECT_GE(known, 1);
  // The latest are the ones still known.
  EXPECT_TRUE(SpawnedProgramEnded(started.back()));
}

// A process forked after a child was started inherits the parent's record;
// the children are not its own to signal, nor to wait for.
TEST(ProcessTest, AForkedProcessKnowsNoneOfItsParentsChildren) {
  testing::SandboxDirectory();
  const auto running = SpawnProgram("/bin/sleep", {"60"});
  ASSERT_TRUE(running.has_value());
  const auto ended = SpawnProgram("/bin/true", {});
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(AwaitEnd(*ended));
  ASSERT_TRUE(SpawnedProgramRuns(*running));
  const pid_t child = ::fork();
  if (child == 0) {
    const bool knows = SpawnedProgramRuns(*running) || SpawnedProgramEnded(*ended) ||
                       SignalSpawnedProgram(*running, SIGTERM);
    ::_exit(knows ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Still the parent's, still running.
  EXPECT_TRUE(SpawnedProgramRuns(*running));
  EXPECT_TRUE(SignalSpawnedProgram(*running, SIGKILL));
  EXPECT_TRUE(AwaitEnd(*running));
}

TEST(ProcessTest, ReportsAProgramThatCannotStart) {
  EXPECT_FALSE(SpawnProgram(testing::SandboxDirectory() / "no-such-program", {}).has_value());
}

TEST(ProcessTest, IdsAreTakenAtCallTime) {
  const std::uint32_t parent = CurrentProcessId();
  EXPECT_EQ(parent, static_cast<std::uint32_t>(::getpid()));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::uint32_t ids[2] = {CurrentProcessId(), static_cast<std::uint32_t>(::getpid())};
    (void)!::write(fds[1], ids, sizeof ids);
    ::_exit(0);
  }
  std::uint32_t ids[2] = {};
  ASSERT_EQ(::read(fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(ids[0], parent);
  EXPECT_EQ(ids[0], ids[1]);
  std::uint32_t other_thread = 0;
  std::thread([&] { other_thread = CurrentThreadId(); }).join();
  EXPECT_NE(other_thread, CurrentThreadId());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace qx::platform
