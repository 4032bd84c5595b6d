// Starting the assistant: single instance by window title, no descriptors
// leaked into it, and a wait that always ends.
#include "driver/host/assistant_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/window_presence.h"

namespace qx::driver {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::milliseconds kGenerousWait{60000};

class StartAssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-shared-assistant-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string tag = std::to_string(::getpid());
    ::setenv("QX400_IPC_NAMESPACE", ("shared-assistant-" + tag).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    title_ = "VL/Rovadu test " + tag;
    ::unsetenv("QX_FAKE_ASSISTANT_TITLE");
    ::setenv("QX_FAKE_ASSISTANT_FDS", (dir_ / "fds").c_str(), 1);
  }
  void TearDown() override {
    qx::platform::RequestWindowClose(title_);
    qx::platform::RequestWindowClose(title_ + " other");
    // The fake assistant removes its own socket as it closes, maybe while we
    // walk the directory: retry until the walk sees a settled directory.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      if (!ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path dir_;
  std::string title_;
};

TEST(ProgramNameOf, WindowsProgramNamesMapToOurs) {
  EXPECT_EQ(ProgramNameOf("KAVIRA32.EXE"), "kavira32");
  EXPECT_EQ(ProgramNameOf("Kavira32.exe"), "kavira32");
  EXPECT_EQ(ProgramNameOf("kavira32"), "kavira32");
  EXPECT_EQ(ProgramNameOf(".EXE"), ".exe");
}

TEST_F(StartAssistantTest, ExistingWindowStartsNothing) {
  auto window = qx::platform::WindowPresence::Claim(title_);
  ASSERT_TRUE(window);
  pid_t process = 4242;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process, kGenerousWait);
  EXPECT_EQ(process, 4242);  // untouched
  EXPECT_FALSE(fs::exists(dir_ / "fds"));
}

TEST_F(StartAssistantTest, MissingProgramGivesZero) {
  pid_t process = 4242;
  StartAssistantProgram(title_, dir_ / "no-such-program", process, kGenerousWait);
  EXPECT_EQ(process, 0);
  process = 4242;
  StartAssistant(title_, "QXNOSUCH.EXE", process);  // looked for beside this module
  EXPECT_EQ(process, 0);
}

TEST_F(StartAssistantTest, WaitsForTheWindowWithOnlyStandardDescriptors) {
  // A descriptor of the application that a careless start would hand on.
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  ::setenv("QX_FAKE_ASSISTANT_TITLE", title_.c_str(), 1);
  pid_t process = 0;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process, kGenerousWait);
  ::close(leaked);
  EXPECT_GT(process, 0);
  EXPECT_TRUE(qx::platform::WindowExists(title_));

  std::set<std::string> fds;
  std::ifstream in(dir_ / "fds");
  for (std::string line; std::getline(in, line);) fds.insert(line);
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
}

TEST_F(StartAssistantTest, ProgramThatEndsWithoutWindowEndsTheWait) {
  pid_t process = 0;
  // The stand-in without a title ends at once; the wait must not run on to
  // its bound (or forever).
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process, std::chrono::hours(24));
  EXPECT_GT(process, 0);
  EXPECT_FALSE(qx::platform::WindowExists(title_));
}

TEST_F(StartAssistantTest, WaitIsBoundedWhenTheWindowNeverAppears) {
  // The program runs on but shows another title: the bound ends the wait.
  ::setenv("QX_FAKE_ASSISTANT_TITLE", (title_ + " other").c_str(), 1);
  pid_t process = 0;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process, std::chrono::milliseconds(300));
  EXPECT_GT(process, 0);
  EXPECT_FALSE(qx::platform::WindowExists(title_));
}

}  // namespace
}  // namespace qx::driver
