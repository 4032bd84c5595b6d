// The assistant's application object in-process, without a display: one
// copy per user, the areas filled from the settings file at start, the
// driver library's absence reported and survived, the exit step.
#include "assistant/assistant_app.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "exchange/exchange_areas.h"
#include "exchange/exchange_layout.h"
#include "exchange/memory_exchange.h"
#include "platform/ipc_name.h"
#include "platform/named_semaphore.h"
#include "platform/shared_memory.h"
#include "platform/window_presence.h"
#include "platform/windows_dir.h"
#include "tests/assistant/odbc_sandbox.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::assistant {
namespace {

namespace fs = std::filesystem;
using qx::platform::testing::ReadWholeFile;
using qx::platform::testing::WriteWholeFile;

bool SemaphoreNameExists() {
  const int fd = ::open(qx::platform::IpcObjectPath("QX400Semaphore").c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(AssistantAppTest, RunsOnceFillsTheAreasAndGivesEverythingBackAtItsEnd) {
  const fs::path dir = testing::StartOdbcSandbox("odbc-app", "[Sales]\nDriver=VL/ODBC R/O\n");
  WriteWholeFile(dir / "script.txt", "command 32785\nclose\n");
  ::setenv("QX400_UI_SCRIPT", (dir / "script.txt").c_str(), 1);
  qx::ui::ResetBackend();
  WriteWholeFile(testing::SettingsFile(),
                 "[GlobalTraceSection]\nGlobalTrace=1\n[Sales]\nTraceFlag=1\nTraceAll=1\n"
                 "SQLExecute=1\nDebugFlag=1\nSelect=1\n");

  {
    CAssistantApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(qx::platform::WindowExists(kMainWindowTitle));
    EXPECT_TRUE(qx::platform::WindowReady(kMainWindowTitle));
    {
      CAssistantApp second;
      EXPECT_FALSE(second.InitInstance());  // the first one holds the window
    }
    const auto global =
        exchange::OpenArea(exchange::kGlobalBlockArea, exchange::kGlobalBlockSize, false);
    ASSERT_TRUE(global);
    EXPECT_EQ(static_cast<const std::uint8_t*>(global->data())[0], exchange::kMasterSwitch);
    std::uint8_t bits[exchange::DsnRecordLayout::kFunctionBitsSize];
    std::uint8_t debug[exchange::DsnRecordLayout::kDebugBitsSize];
    ASSERT_TRUE(app.memory_exchange()->FindDsnTraceRecord("Sales", bits, debug, nullptr));
    EXPECT_EQ(bits[9], exchange::kRecordTraceOn | exchange::kRecordTraceAll);
    EXPECT_EQ(debug[0], exchange::kVerbSelect);
    EXPECT_EQ(debug[1], exchange::kInspectionOn);
    const auto table = exchange::OpenArea(exchange::kDsnTableArea, exchange::kDsnTableSize, false);
    ASSERT_TRUE(table);
    EXPECT_EQ(app.options().dataSources, std::vector<std::string>{"Sales"});
    // The driver library is not beside this test program.
    EXPECT_FALSE(app.driver_loaded());
    EXPECT_TRUE(SemaphoreNameExists());
    app.Run();
    app.ExitInstance();
    EXPECT_FALSE(qx::platform::WindowExists(kMainWindowTitle));
    EXPECT_FALSE(qx::platform::WindowReady(kMainWindowTitle));
    // A clean end leaves every switch off in the areas that outlive it:
    // applications started later find nothing on and pay for no question,
    // and no statement of theirs is stopped for an inspection nobody
    // answers.
    EXPECT_EQ(static_cast<const std::uint8_t*>(global->data())[0], 0);
    exchange::DsnTableView view(static_cast<std::uint8_t*>(table->data()), table->size());
    const std::uint8_t* sales = view.Find("Sales");
    ASSERT_NE(sales, nullptr);
    const exchange::DsnRecord left = exchange::DsnTableView::Read(sales);
    for (const std::uint8_t b : left.function_bits) EXPECT_EQ(b, 0) << "a trace switch is on";
    for (const std::uint8_t b : left.debug_bits) EXPECT_EQ(b, 0) << "an inspection switch is on";
    // The semaphore it made goes with its last handle, the program's own.
    EXPECT_FALSE(SemaphoreNameExists());
  }
  const std::string t = ReadWholeFile(dir / "transcript.txt");
  EXPECT_NE(
      t.find(
          "msgbox caption=\"VL/Rovadu Error!\" text=\"Tried unsuccessfully to load MORVEN32.DLL\" "
          "buttons=ok icon=none owner=none"),
      std::string::npos)
      << t;
  EXPECT_NE(t.find("step command 32785\nframe \"VL/Rovadu\" stays on top\nstep close\nframe "
                   "\"VL/Rovadu\" closed\n"),
            std::string::npos)
      << t;
  testing::EndOdbcSandbox();
}

// An assistant that was killed leaves its switches in the areas, which the
// next one takes over. Applications honour the areas once the assistant's
// window is ready: whoever finds it ready finds the old switches gone.
TEST(AssistantAppTest, AStartingAssistantIsReadyOnlyOnceItHasClearedTheAreas) {
  testing::StartOdbcSandbox("odbc-restart", "[Sales]\nDriver=VL/ODBC R/O\n");
  // The settings turn nothing on.
  WriteWholeFile(testing::SettingsFile(), "[Sales]\nDebugFlag=0\n");
  using L = exchange::DsnRecordLayout;
  {
    // What the killed assistant left: Sales inspects its SELECT statements,
    // the global trace is on.
    const auto table =
        qx::platform::SharedMemory::CreateOrOpen(exchange::kDsnTableArea, exchange::kDsnTableSize);
    const auto global = qx::platform::SharedMemory::CreateOrOpen(exchange::kGlobalBlockArea,
                                                                 exchange::kGlobalBlockSize);
    ASSERT_TRUE(table && global);
    auto* record = static_cast<std::uint8_t*>(table->data());
    std::memcpy(record, "Sales", 5);
    record[L::kVerbMask] = exchange::kVerbSelect;
    record[L::kInspectionFlags] = exchange::kInspectionOn;
    static_cast<std::uint8_t*>(global->data())[0] =
        exchange::kMasterSwitch | exchange::kGlobalSelected;
  }
  const auto table =
      qx::platform::SharedMemory::CreateOrOpen(exchange::kDsnTableArea, exchange::kDsnTableSize);
  const auto global = qx::platform::SharedMemory::CreateOrOpen(exchange::kGlobalBlockArea,
                                                               exchange::kGlobalBlockSize);
  ASSERT_TRUE(table && global);
  ASSERT_FALSE(qx::platform::WindowReady(kMainWindowTitle));

  // An application looks from another thread while the assistant starts.
  // It holds the semaphore at first, so the assistant, its window's identity
  // taken, waits to load its settings: it is caught mid-start.
  std::atomic<bool> held{false};
  bool caught = false, ready_mid_start = true, saw_ready = false;
  std::uint8_t inspection = 0xFF, flags = 0xFF;
  std::thread application([&] {
    const auto semaphore = qx::platform::NamedSemaphore::CreateOrOpen(exchange::kExchangeSemaphore);
    const bool have = semaphore && semaphore->Wait(std::chrono::seconds(5));
    held.store(true);
    if (!have) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!qx::platform::WindowExists(kMainWindowTitle) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caught = qx::platform::WindowExists(kMainWindowTitle);
    ready_mid_start = qx::platform::WindowReady(kMainWindowTitle);
    semaphore->Release();
    // Once ready, the old switches are gone.
    while (!qx::platform::WindowReady(kMainWindowTitle) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saw_ready = qx::platform::WindowReady(kMainWindowTitle);
    inspection =
        exchange::LoadFlags(static_cast<std::uint8_t*>(table->data()) + L::kInspectionFlags);
    flags = exchange::LoadFlags(static_cast<std::uint8_t*>(global->data()));
  });
  while (!held.load()) std::this_thread::yield();
  {
    CAssistantApp app;
    const bool started = app.InitInstance();
    application.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(caught) << "the assistant did not take its window";
    EXPECT_FALSE(ready_mid_start) << "ready before its areas were cleared and loaded";
    ASSERT_TRUE(saw_ready);
    EXPECT_EQ(inspection, 0) << "an old inspection switch was readable once the window was ready";
    EXPECT_EQ(flags, 0) << "an old global flag was readable once the window was ready";
    app.ExitInstance();
  }
  testing::EndOdbcSandbox();
}

TEST(AssistantAppTest, TheStarterIsTakenFromItsArgumentOnly) {
  const struct {
    const char* name;
    std::vector<const char*> argv;
    pid_t starter;
  } kCases[] = {
      {"started by hand", {"kavira32"}, 0},
      {"started by a driver", {"kavira32", "--starter=4242"}, 4242},
      {"among other arguments", {"kavira32", "-x", "--starter=77"}, 77},
      {"not a number", {"kavira32", "--starter=12ab"}, 0},
      {"empty", {"kavira32", "--starter="}, 0},
      {"init is no starter", {"kavira32", "--starter=1"}, 0},
      {"negative", {"kavira32", "--starter=-5"}, 0},
      {"too large", {"kavira32", "--starter=99999999999999999999"}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StarterFromArguments(static_cast<int>(c.argv.size()), c.argv.data()), c.starter);
  }
}

}  // namespace
}  // namespace qx::assistant
