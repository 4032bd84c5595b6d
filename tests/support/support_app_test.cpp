// The support library's frame: starting it opens and maps nothing, and once
// it has exited every export is inert.
#include "support/support_app.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "exchange/memory_exchange.h"
#include "platform/window_presence.h"
#include "platform/windows_dir.h"
#include "support/telsar32.h"
#include "tests/platform/test_environment.h"

namespace qx::support {
namespace {

// The count also includes "." and ".." and the descriptor opendir itself holds; these extras are
// the same on every call, so only the difference between two counts is meaningful.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Counts the lines of /proc/self/maps whose path contains "/qx400.<euid>.", that is, the mappings
// of this user's shared memory areas.
std::size_t SharedMemoryMappings() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/qx400." + std::to_string(::geteuid()) + ".") != std::string::npos) ++count;
  }
  return count;
}

TEST(SupportApp, StartingOpensAndMapsNothing) {
  qx::platform::testing::SandboxDirectory();
  const std::size_t fds = OpenDescriptors();
  const std::size_t mappings = SharedMemoryMappings();
  {
    CSupportApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.app_name(), "telsar32.dll");
    EXPECT_EQ(CSupportApp::Current(), &app);
    EXPECT_NE(app.trace_manager(), nullptr);
    // Equal counts before and after InitInstance show that starting opened no descriptor and
    // mapped no shared memory.
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(SharedMemoryMappings(), mappings);
    app.ExitInstance();
  }
  // Once the object is destroyed, Current no longer returns its address.
  EXPECT_EQ(CSupportApp::Current(), nullptr);
}

TEST(SupportApp, AfterExitEveryExportIsInert) {
  qx::platform::testing::SandboxDirectory();
  const auto file = qx::platform::WindowsDirectory() / "frame.log";
  std::filesystem::remove(file);
  ::setenv("QX400_UI", "headless", 1);
  auto window = qx::platform::WindowPresence::Claim(qx::exchange::kAssistantWindowTitle);
  ASSERT_TRUE(window);
  qx::exchange::CMemoryExchange exchange;
  qx::exchange::GlobalSwitches on;
  on.master = on.global = on.start_global = true;
  // Master, global and start switches on, with the global trace file named "\frame.log", which is
  // read back under the Windows directory.
  ASSERT_TRUE(exchange.SetGlobalTraceBlock(on, "\\frame.log"));
  int connection = 0;
  {
    CSupportApp app;
    app.InitInstance();
    ASSERT_EQ(IsGlobalTraceOn(), 1);
    APINameTrace(2, 1, 1);
    FunctionReturn(0);  // the record goes in whole with its return line
    DoMapHdbc2Henv(&connection, &connection);
    const std::string before = qx::platform::testing::ReadWholeFile(file);
    ASSERT_NE(before.find("SQLAllocEnv"), std::string::npos) << before;

    app.ExitInstance();
    EXPECT_EQ(IsGlobalTraceOn(), 0);
    EXPECT_EQ(IsTraceOn(2, &connection, 1), 0);
    APINameTrace(2, 1, 1);
    FunctionReturn(0);
    EXPECT_EQ(UndoMapHdbc2Henv(&connection), 0);
    EXPECT_EQ(GetFlagsTraceHandle("x", 0), nullptr);
    // The trace file is unchanged byte for byte: none of the exports called after ExitInstance
    // wrote anything.
    EXPECT_EQ(qx::platform::testing::ReadWholeFile(file), before);
  }
  // Unlinks the shared areas the exchange made, so later tests do not find them.
  for (std::string_view name :
       {qx::exchange::kDsnTableArea, qx::exchange::kReservedArea, qx::exchange::kGlobalBlockArea}) {
    qx::platform::SharedMemory::Unlink(name);
  }
}

}  // namespace
}  // namespace qx::support
