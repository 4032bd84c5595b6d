// The options dialog's save while another process holds the areas'
// semaphore (an application waiting in its statement inspection): one wait
// for the whole save, a box that says the running applications were not
// updated, and either the areas left exactly as they were (Cancel: only the
// settings file changes) or, once the holder lets go, the same areas and file
// as a save that never had to wait (Retry).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "assistant/trace_options_dialog.h"
#include "exchange/exchange_areas.h"
#include "exchange/memory_exchange.h"
#include "platform/named_semaphore.h"
#include "platform/shared_memory.h"
#include "platform/windows_dir.h"
#include "tests/assistant/odbc_sandbox.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::assistant {
namespace {

namespace fs = std::filesystem;
using qx::platform::testing::ReadWholeFile;
using qx::platform::testing::WriteWholeFile;

constexpr char kNotUpdated[] = "The running applications could not be updated";
// Statement inspection of SELECT for Sales, then OK.
constexpr char kSteps[] = "dblclick 1016 \"Sales\"\ncheck 1001 1\ncheck 1002 1\nclick 1\n";

// Another process that takes "QX400Semaphore" and holds it until told.
class SemaphoreHolder {
 public:
  SemaphoreHolder() {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      auto semaphore = platform::NamedSemaphore::CreateOrOpen(exchange::kExchangeSemaphore);
      const char held =
          semaphore != nullptr && semaphore->Wait(std::chrono::seconds(30)) ? 'y' : 'n';
      if (::write(from_child[1], &held, 1) != 1) ::_exit(1);
      char any = 0;
      // Until the parent says so, or goes.
      while (::read(to_child[0], &any, 1) < 0) {
      }
      if (held == 'y') semaphore->Release();
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    release_fd_ = to_child[1];
    char held = 'n';
    if (::read(from_child[0], &held, 1) == 1) held_ = held == 'y';
    ::close(from_child[0]);
  }
  ~SemaphoreHolder() { Release(); }
  SemaphoreHolder(const SemaphoreHolder&) = delete;
  SemaphoreHolder& operator=(const SemaphoreHolder&) = delete;

  bool held() const { return held_; }
  void Release() {
    if (release_fd_ < 0) return;
    const char go = 'x';
    if (::write(release_fd_, &go, 1) != 1) {
      // The child went already.
    }
    ::close(release_fd_);
    release_fd_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool held_ = false;
};

struct Areas {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> global;
  bool operator==(const Areas&) const = default;
};

Areas ReadAreas() {
  Areas areas;
  const auto table = exchange::OpenArea(exchange::kDsnTableArea, exchange::kDsnTableSize, false);
  const auto global =
      exchange::OpenArea(exchange::kGlobalBlockArea, exchange::kGlobalBlockSize, false);
  if (table) {
    const auto* bytes = static_cast<const std::uint8_t*>(table->data());
    areas.table.assign(bytes, bytes + exchange::kDsnTableSize);
  }
  if (global) {
    const auto* bytes = static_cast<const std::uint8_t*>(global->data());
    areas.global.assign(bytes, bytes + exchange::kGlobalBlockSize);
  }
  return areas;
}

class OptionsSaveWait : public ::testing::Test {
 protected:
  void SetUp() override {
    odbc_ = testing::StartOdbcSandbox("odbc-wait",
                                      "[Sales]\nDriver=VL/ODBC R/O\n[Stock]\nDriver=VL/ODBC R/O\n");
    ini_ = testing::SettingsFile();
  }
  void TearDown() override { testing::EndOdbcSandbox(); }

  // Runs the options dialog with the steps on the assistant's side of the
  // areas (made and loaded first, as at the assistant's start).
  void RunDialog(exchange::CMemoryExchange& memory, exchange::OptionState& state,
                 const std::string& steps) {
    WriteWholeFile(odbc_ / "script.txt", "dialog 103\n" + steps);
    ::setenv("QX400_UI_SCRIPT", (odbc_ / "script.txt").c_str(), 1);
    qx::ui::ResetBackend();
    CTraceOptionsDialog dialog(state, &memory);
    qx::ui::RunModalDialog(TraceOptionsTemplate(), dialog, nullptr);
  }

  std::string Transcript() const { return ReadWholeFile(odbc_ / "transcript.txt"); }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  // The file and areas of the same steps saved without anyone in the way.
  std::pair<std::string, Areas> Uncontended() {
    exchange::CMemoryExchange memory;
    exchange::OptionState state;
    exchange::LoadTraceSettings(memory, exchange::ListSystemDataSources(), state);
    RunDialog(memory, state, kSteps);
    EXPECT_EQ(Transcript().find("msgbox "), std::string::npos) << Transcript();
    std::pair<std::string, Areas> result{ReadWholeFile(ini_), ReadAreas()};
    fs::remove(ini_);
    fs::remove(odbc_ / "transcript.txt");
    return result;
  }

  fs::path odbc_;
  fs::path ini_;
};

TEST_F(OptionsSaveWait, AWaitThatGivesUpSaysSoAndLeavesTheAreasAsTheyWere) {
  const std::string uncontended_file = Uncontended().first;

  exchange::CMemoryExchange memory(std::chrono::milliseconds(200));
  exchange::OptionState state;
  exchange::LoadTraceSettings(memory, exchange::ListSystemDataSources(), state);
  const Areas before = ReadAreas();
  SemaphoreHolder holder;
  ASSERT_TRUE(holder.held());

  RunDialog(memory, state, std::string(kSteps) + "msgbox cancel\n");
  const std::string transcript = Transcript();
  // One box for the whole save, with the choice to wait again.
  EXPECT_EQ(Count(transcript, "msgbox "), 1u) << transcript;
  EXPECT_NE(transcript.find(std::string("msgbox caption=\"VL/Rovadu\" text=\"") + kNotUpdated),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("buttons=retry|cancel icon=exclamation owner=dialog 103 answer=cancel"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("closed result=1"), std::string::npos) << transcript;
  // The settings file has the change; the areas not a byte of it.
  EXPECT_EQ(ReadWholeFile(ini_), uncontended_file);
  EXPECT_NE(ReadWholeFile(ini_).find("DebugFlag=1"), std::string::npos);
  EXPECT_TRUE(ReadAreas() == before);
}

TEST_F(OptionsSaveWait, RetryOnceTheHolderLetsGoSavesAsIfNoOneHadWaited) {
  const auto [uncontended_file, uncontended_areas] = Uncontended();

  exchange::CMemoryExchange memory(std::chrono::seconds(3));
  exchange::OptionState state;
  exchange::LoadTraceSettings(memory, exchange::ListSystemDataSources(), state);
  SemaphoreHolder holder;
  ASSERT_TRUE(holder.held());
  // The holder lets go once the box has been shown.
  std::thread release([&] {
    for (int i = 0; i < 6000 && Transcript().find(kNotUpdated) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holder.Release();
  });
  RunDialog(memory, state, std::string(kSteps) + "msgbox retry\n");
  release.join();

  const std::string transcript = Transcript();
  EXPECT_EQ(Count(transcript, "msgbox "), 1u) << transcript;
  EXPECT_NE(transcript.find("answer=retry"), std::string::npos) << transcript;
  EXPECT_EQ(ReadWholeFile(ini_), uncontended_file);
  EXPECT_TRUE(ReadAreas() == uncontended_areas);
}

}  // namespace
}  // namespace qx::assistant
