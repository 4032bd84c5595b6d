#include "platform/window_presence.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

TEST(WindowPresenceTest, ClaimExistsAndClose) {
  testing::SandboxDirectory();
  EXPECT_FALSE(WindowExists("VL/Rovadu"));
  EXPECT_FALSE(RequestWindowClose("VL/Rovadu"));
  auto window = WindowPresence::Claim("VL/Rovadu");
  ASSERT_TRUE(window);
  EXPECT_TRUE(WindowExists("VL/Rovadu"));
  EXPECT_FALSE(WindowExists("VL/Rovadu2"));
  EXPECT_FALSE(WindowPresence::Claim("VL/Rovadu"));  // one holder at a time
  EXPECT_FALSE(window->TakeCloseRequest());

  ASSERT_TRUE(RequestWindowClose("VL/Rovadu"));
  ASSERT_TRUE(Readable(window->close_request_fd()));
  EXPECT_TRUE(window->TakeCloseRequest());
  EXPECT_FALSE(window->TakeCloseRequest());  // once per request

  window.reset();
  EXPECT_FALSE(WindowExists("VL/Rovadu"));
  EXPECT_TRUE(WindowPresence::Claim("VL/Rovadu"));
}

// A program that takes its identity first and readies what it offers after:
// the window exists (a second copy refuses itself, a driver starts none) but
// is not ready until the program says so.
TEST(WindowPresenceTest, ReadyOnlyOnceMarked) {
  testing::SandboxDirectory();
  EXPECT_FALSE(WindowReady("Later"));
  auto window = WindowPresence::Claim("Later", Readiness::kLater);
  ASSERT_TRUE(window);
  EXPECT_TRUE(WindowExists("Later"));
  EXPECT_FALSE(WindowReady("Later"));
  EXPECT_FALSE(WindowPresence::Claim("Later"));  // still one holder at a time
  EXPECT_TRUE(RequestWindowRaise("Later"));      // it answers while not ready
  EXPECT_TRUE(window->MarkReady());
  EXPECT_TRUE(WindowReady("Later"));
  EXPECT_TRUE(WindowExists("Later"));
  window.reset();
  EXPECT_FALSE(WindowExists("Later"));
  EXPECT_FALSE(WindowReady("Later"));

  // Claimed plainly, a window is ready at once.
  window = WindowPresence::Claim("Later");
  ASSERT_TRUE(window);
  EXPECT_TRUE(WindowExists("Later"));
  EXPECT_TRUE(WindowReady("Later"));
}

TEST(WindowPresenceTest, RequestsArriveInOrderAndEachOnce) {
  testing::SandboxDirectory();
  EXPECT_FALSE(RequestWindowRaise("Raised"));  // nobody holds it
  auto window = WindowPresence::Claim("Raised");
  ASSERT_TRUE(window);
  ASSERT_TRUE(RequestWindowRaise("Raised"));
  ASSERT_TRUE(RequestWindowClose("Raised"));
  ASSERT_TRUE(Readable(window->close_request_fd()));
  EXPECT_EQ(window->TakeRequest(), WindowRequest::kRaise);
  EXPECT_EQ(window->TakeRequest(), WindowRequest::kClose);
  EXPECT_EQ(window->TakeRequest(), WindowRequest::kNone);
  // A close request is found behind others.
  ASSERT_TRUE(RequestWindowRaise("Raised"));
  ASSERT_TRUE(RequestWindowClose("Raised"));
  EXPECT_TRUE(window->TakeCloseRequest());
  EXPECT_FALSE(window->TakeCloseRequest());
}

TEST(WindowPresenceTest, DeadHolderLeavesNothingPresent) {
  testing::SandboxDirectory();
  const pid_t child = ::fork();
  if (child == 0) {
    auto window = WindowPresence::Claim("Crashing");
    ::_exit(window ? 0 : 1);  // dies holding it; its socket file stays behind
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(WindowExists("Crashing"));
  EXPECT_FALSE(WindowReady("Crashing"));
  EXPECT_FALSE(RequestWindowClose("Crashing"));
  auto window = WindowPresence::Claim("Crashing");
  ASSERT_TRUE(window);
  ASSERT_TRUE(RequestWindowClose("Crashing"));
  ASSERT_TRUE(Readable(window->close_request_fd()));
  EXPECT_TRUE(window->TakeCloseRequest());
}

TEST(WindowPresenceTest, RefusesARuntimeDirectoryOthersCanEnter) {
  const auto root = testing::SandboxDirectory() / "open-runtime";
  std::filesystem::create_directories(root / "qx400");
  ::chmod((root / "qx400").c_str(), 0777);
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  EXPECT_FALSE(WindowPresence::Claim("Exposed"));
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace qx::platform
