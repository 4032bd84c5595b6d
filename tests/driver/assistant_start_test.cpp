// Starting the assistant: single instance by window title, no descriptors
// leaked into it, and a connection that never waits for the program.
#include "driver/host/assistant_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/window_presence.h"
#include "tests/platform/process_locale.h"

namespace qx::driver {
namespace {

namespace fs = std::filesystem;

// Polls for a condition that another process brings about; false after a
// generous bound, so that a broken start fails the test instead of hanging it.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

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
    ::unsetenv("QX_FAKE_ASSISTANT_GO");
    ::setenv("QX_FAKE_ASSISTANT_FDS", (dir_ / "fds").c_str(), 1);
    AssistantProcess() = 0;
  }
  void TearDown() override {
    // Whatever a test held back may go on, and then close.
    std::ofstream(dir_ / "go").put('\n');
    Eventually([&] { return !OwnAssistantRuns() || qx::platform::WindowExists(title_); });
    qx::platform::RequestWindowClose(title_);
    qx::platform::RequestWindowClose(title_ + " other");
    Eventually([&] { return !OwnAssistantRuns(); });
    AssistantProcess() = 0;
    // The fake assistant removes its own socket as it closes, maybe while we
    // walk the directory: retry until the walk sees a settled directory.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      if (!ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The fake takes the window only once the test lets it.
  void HoldBack() { ::setenv("QX_FAKE_ASSISTANT_GO", (dir_ / "go").c_str(), 1); }
  void LetGo() { std::ofstream(dir_ / "go").put('\n'); }

  fs::path dir_;
  std::string title_;
};

TEST(ProgramNameOf, WindowsProgramNamesMapToOurs) {
  // The program's name is the same whatever locale the application chose
  // (under ISO-8859-9 the C library lower-cases 'I' to 0xFD).
  qx::testing::UnderEachProcessLocale([] {
    EXPECT_EQ(ProgramNameOf("KAVIRA32.EXE"), "kavira32");
    EXPECT_EQ(ProgramNameOf("Kavira32.exe"), "kavira32");
    EXPECT_EQ(ProgramNameOf("kavira32"), "kavira32");
    EXPECT_EQ(ProgramNameOf(".EXE"), ".exe");
  });
}

TEST_F(StartAssistantTest, ExistingWindowStartsNothing) {
  auto window = qx::platform::WindowPresence::Claim(title_);
  ASSERT_TRUE(window);
  pid_t process = 4242;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process);
  EXPECT_EQ(process, 4242);  // untouched
  EXPECT_FALSE(fs::exists(dir_ / "fds"));
}

TEST_F(StartAssistantTest, MissingProgramGivesZero) {
  pid_t process = 4242;
  StartAssistantProgram(title_, dir_ / "no-such-program", process);
  EXPECT_EQ(process, 0);
  process = 4242;
  StartAssistant(title_, "QXNOSUCH.EXE", process);  // looked for beside this module
  EXPECT_EQ(process, 0);
}

TEST_F(StartAssistantTest, TheProgramGetsOnlyTheStandardDescriptors) {
  // A descriptor of the application that a careless start would hand on.
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  ::setenv("QX_FAKE_ASSISTANT_TITLE", title_.c_str(), 1);
  pid_t process = 0;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process);
  ::close(leaked);
  EXPECT_GT(process, 0);
  ASSERT_TRUE(Eventually([&] { return qx::platform::WindowExists(title_); }));

  std::set<std::string> fds;
  std::ifstream in(dir_ / "fds");
  for (std::string line; std::getline(in, line);) fds.insert(line);
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
}

// Whatever the program does, the start comes back while it is still coming
// up: a program held back before its window has neither shown it nor ended
// when the start returns. (A start that waited for the window would never
// return here, since the program goes on only when the test lets it.)
TEST_F(StartAssistantTest, TheConnectionNeverWaitsForTheProgram) {
  const struct {
    const char* name;
    std::string title;  // the window the program will take
  } kCases[] = {
      {"takes the window late", title_},
      {"never takes this window", title_ + " other"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::setenv("QX_FAKE_ASSISTANT_TITLE", c.title.c_str(), 1);
    HoldBack();
    fs::remove(dir_ / "go");
    pid_t process = 0;
    StartAssistantProgram(title_, QX_FAKE_ASSISTANT, process);
    ASSERT_GT(process, 0);
    EXPECT_FALSE(qx::platform::WindowExists(c.title));
    EXPECT_FALSE(qx::platform::SpawnedProgramEnded(process));
    LetGo();
    EXPECT_TRUE(Eventually([&] { return qx::platform::WindowExists(c.title); }));
    qx::platform::RequestWindowClose(c.title);
    EXPECT_TRUE(Eventually([&] { return qx::platform::SpawnedProgramEnded(process); }));
  }
}

TEST_F(StartAssistantTest, AStartOfOursThatHasNoWindowYetIsNotRepeated) {
  ::setenv("QX_FAKE_ASSISTANT_TITLE", title_.c_str(), 1);
  HoldBack();
  pid_t first = 0;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, first);
  ASSERT_GT(first, 0);
  AssistantProcess() = first;  // as the connection start keeps it
  EXPECT_TRUE(OwnAssistantRuns());

  // The next connect comes before the program has taken its window.
  pid_t second = 4242;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, second);
  EXPECT_EQ(second, 4242);  // nothing started

  // Once that program has ended, a connect starts the assistant again.
  LetGo();
  ASSERT_TRUE(Eventually([&] { return qx::platform::WindowExists(title_); }));
  qx::platform::RequestWindowClose(title_);
  ASSERT_TRUE(Eventually([&] { return !OwnAssistantRuns(); }));
  ::unsetenv("QX_FAKE_ASSISTANT_GO");
  pid_t third = 0;
  StartAssistantProgram(title_, QX_FAKE_ASSISTANT, third);
  EXPECT_GT(third, 0);
  EXPECT_NE(third, first);
  AssistantProcess() = third;
}

}  // namespace
}  // namespace qx::driver
