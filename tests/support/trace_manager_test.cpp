// The trace manager against real exchange areas made as the assistant makes
// them: the questions, the global and per-data-source trace files, the
// restart request, the state bits written back, the handle maps, the
// assistant's presence, and the boxes shown.
#include "support/trace_manager.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/exchange_areas.h"
#include "exchange/memory_exchange.h"
#include "platform/trace_file.h"
#include "platform/window_presence.h"
#include "platform/windows_dir.h"
#include "support/trace_format.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::support {
namespace {

using namespace qx::exchange;
using qx::platform::testing::ReadWholeFile;

const std::string kInit = "----QX*Senbrel - TRACE INIT----\r\n";
const std::string kEnd = "----QX*Senbrel - TRACE END ----";

// Handles as the driver's would be: addresses above 4 GB whose low 16 bits
// can coincide.
const void* Handle(std::uint64_t value) { return reinterpret_cast<const void*>(value); }
const void* const kConnection = Handle(0x00007f3a12340010);
const void* const kTwin = Handle(0x00007f3b56780010);  // same low 16 bits
const void* const kStatement = Handle(0x00007f3a12350020);

class TraceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qx::platform::WindowsDirectory();
    transcript_ = qx::platform::testing::SandboxDirectory() / "ui.transcript";
    std::filesystem::remove(transcript_);
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_TRANSCRIPT", transcript_.c_str(), 1);
    ::unsetenv("QX400_UI_SCRIPT");
    qx::ui::ResetBackend();
    for (const char* f : {"g.log", "sales.log", "stock.log"}) std::filesystem::remove(dir_ / f);
  }
  void TearDown() override {
    manager_.reset();
    exchange_.reset();
    for (std::string_view name : {kDsnTableArea, kReservedArea, kGlobalBlockArea}) {
      qx::platform::SharedMemory::Unlink(name);
    }
    ::unsetenv("QX400_UI_TRANSCRIPT");
    qx::ui::ResetBackend();
  }

  // The assistant's areas with two data sources: "Sales" traces SQLConnect
  // (7) only, "Stock" is off.
  void MakeAreas() {
    exchange_ = std::make_unique<CMemoryExchange>();
    std::uint8_t sales[10] = {};
    SetFunctionBit(sales, 7);
    sales[9] = kRecordTraceOn;
    ASSERT_TRUE(exchange_->AppendDsnTraceRecord("Sales", sales, nullptr, "\\sales.log"));
    ASSERT_TRUE(exchange_->AppendDsnTraceRecord("Stock", nullptr, nullptr, "\\stock.log"));
  }
  void MakeManager() {
    manager_ = std::make_unique<CTraceManager>([this] { return assistant_present_.load(); });
  }
  void Global(GlobalSwitches switches, std::optional<std::string_view> name = std::nullopt) {
    ASSERT_TRUE(exchange_->SetGlobalTraceBlock(switches, name));
  }
  static GlobalSwitches Switches(std::uint8_t bits) {
    GlobalSwitches s;
    s.master = (bits & kMasterSwitch) != 0;
    s.global = (bits & kGlobalSelected) != 0;
    s.start_global = (bits & kGlobalStart) != 0;
    s.stop_global = (bits & kGlobalStop) != 0;
    s.start_dsn = (bits & kDsnStart) != 0;
    s.restart_dsn = (bits & kDsnRestart) != 0;
    return s;
  }
  std::uint8_t RecordFlags(std::string_view dsn) {
    std::uint8_t bits[10];
    exchange_->FindDsnTraceRecord(dsn, bits, nullptr, nullptr);
    return bits[9];
  }
  std::string File(const char* name) const { return ReadWholeFile(dir_ / name); }
  std::string Transcript() const { return ReadWholeFile(transcript_); }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  // A connection mapped to a data source, and a statement of it.
  void Connect(const void* connection, std::string_view dsn) {
    manager_->MapConnectionToDataSource(connection, dsn);
  }

  std::filesystem::path dir_;
  std::filesystem::path transcript_;
  std::atomic<bool> assistant_present_{true};
  std::unique_ptr<CMemoryExchange> exchange_;
  std::unique_ptr<CTraceManager> manager_;
};

TEST_F(TraceManagerTest, WithoutAreasEveryQuestionIsNoUntilAGlobalQuestionFindsThem) {
  MakeManager();
  manager_->MapConnectionToDataSource(kConnection, "Sales");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  EXPECT_FALSE(manager_->areas_mapped());

  MakeAreas();
  Global(Switches(kMasterSwitch));
  // Only the global question maps the areas.
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  EXPECT_FALSE(manager_->areas_mapped());
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  EXPECT_TRUE(manager_->areas_mapped());
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  EXPECT_EQ(Count(Transcript(), "msgbox"), 1u) << Transcript();  // the data source's start only
}

TEST_F(TraceManagerTest, GlobalTraceStartsWritesAndEnds) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  EXPECT_EQ(File("g.log"), kInit);
  // Every function of every handle is traced into the global file.
  EXPECT_EQ(manager_->IsTraceOn(13, kStatement, 2), 1);
  manager_->WriteLine(ApiLine(13, 42, 7));
  manager_->WriteLine(ReturnLine(0));
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);  // already open: not emptied again

  Global(Switches(kGlobalStop), std::nullopt);
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  EXPECT_EQ(File("g.log"),
            kInit + "SQLFetch            PID   42  THRD   7\r\n  SQL_SUCCESS\r\n" + kEnd);
  const std::string t = Transcript();
  EXPECT_NE(t.find("caption=\"VL/ODBC_32 Trace Warning\" text=\"Global Trace option is active\""),
            std::string::npos)
      << t;
  EXPECT_EQ(Count(t, "msgbox"), 1u) << t;

  // A global trace that recorded no call is not kept.
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  Global(Switches(kGlobalStop));
  EXPECT_EQ(manager_->IsTraceOn(13, kStatement, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "g.log"));
}

TEST_F(TraceManagerTest, GlobalSwitchAnswers) {
  MakeAreas();
  MakeManager();
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);  // maps the areas
  struct Case {
    const char* what;
    std::uint8_t flags;
    int traced;
    bool started;
  };
  const Case cases[] = {
      {"global selected without the master switch", kGlobalSelected | kGlobalStart, 0, false},
      {"master and global without the start request", kMasterSwitch | kGlobalSelected, 1, false},
      {"master, global and start", kMasterSwitch | kGlobalSelected | kGlobalStart, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "g.log");
    Global(Switches(c.flags), "\\g.log");
    EXPECT_EQ(manager_->IsTraceOn(54, kStatement, 2), c.traced);
    EXPECT_EQ(std::filesystem::exists(dir_ / "g.log"), c.started);
    EXPECT_EQ(manager_->IsTraceOn(54, kStatement, 0), 0);  // kind 0 never traced
  }
}

TEST_F(TraceManagerTest, DataSourceTraceByFunctionBitAndHeader) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  Connect(kTwin, "Stock");
  manager_->MapStatementToConnection(kStatement, kConnection);

  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n");
  EXPECT_EQ(RecordFlags("Sales") & kRecordFileOpen, kRecordFileOpen);
  // Not this function: no, but the data source's file is the current one.
  EXPECT_EQ(manager_->IsTraceOn(8, kStatement, 2), 0);
  EXPECT_EQ(manager_->current_file_name(), "\\sales.log");
  EXPECT_EQ(manager_->IsTraceOn(7, kStatement, 2), 1);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n");  // started once, not again

  struct Case {
    const char* what;
    unsigned function;
    const void* handle;
    unsigned kind;
  };
  const Case untraced[] = {
      {"a data source whose trace is off", 7, kTwin, 1},
      {"a statement never mapped to a connection", 7, Handle(0x00007f3a12350030), 2},
      {"a connection never connected", 7, Handle(0x00007f3a12990010), 1},
      {"a function number beyond 72", 7 + 72, kConnection, 1},
  };
  for (const Case& c : untraced) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager_->IsTraceOn(c.function, c.handle, c.kind), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stock.log"));
  const std::string t = Transcript();
  EXPECT_EQ(Count(t, "text=\"Single DSN Trace option is active\""), 1u) << t;

  // Trace every function of the data source.
  std::uint8_t all[10] = {};
  all[9] = kRecordTraceOn | kRecordTraceAll | kRecordFileOpen;
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Sales", all, nullptr, std::nullopt));
  EXPECT_EQ(manager_->IsTraceOn(13, kStatement, 2), 1);
}

TEST_F(TraceManagerTest, DataSourceNamesDifferingInCaseAreDifferentRecords) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "SALES");
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sales.log"));
}

TEST_F(TraceManagerTest, RestartRequestEndsTheFileAndTheNextQuestionStartsItAfresh) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  Connect(kTwin, "Stock");
  std::uint8_t all[10] = {};
  all[9] = kRecordTraceOn | kRecordTraceAll;
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Stock", all, nullptr, std::nullopt));
  ASSERT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  manager_->WriteLine(ApiLine(7, 1, 2));
  // The last question was about another data source: the closing line must
  // still go into this data source's file.
  EXPECT_EQ(manager_->IsTraceOn(7, kTwin, 1), 1);
  const std::string stock = File("stock.log");
  EXPECT_EQ(stock, kInit + "DSN = Stock\r\n\r\n");

  Global(Switches(kMasterSwitch | kDsnRestart));
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n" +
                                   "SQLConnect          PID   1  THRD   2\r\n" + kEnd + "\r\n\r\n");
  EXPECT_EQ(File("stock.log"), stock);
  EXPECT_EQ(exchange_->GlobalFlags(), kMasterSwitch);    // the request was taken
  EXPECT_EQ(RecordFlags("Sales") & kRecordFileOpen, 0);  // and the file is closed

  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n");
  EXPECT_EQ(RecordFlags("Sales") & kRecordFileOpen, kRecordFileOpen);

  // The start request restarts a running file as well, once.
  Global(Switches(kMasterSwitch | kDsnStart));
  manager_->WriteLine("a line\r\n");
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n");
  EXPECT_EQ(exchange_->GlobalFlags(), kMasterSwitch);
}

TEST_F(TraceManagerTest, AreasOfAnAssistantThatIsGoneReadAsOff) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected | kGlobalStart), "\\g.log");
  Connect(kConnection, "Sales");
  assistant_present_ = false;  // it crashed, leaving its switches on
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "g.log"));
  assistant_present_ = true;  // a new assistant owns them again
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
}

TEST_F(TraceManagerTest, PresenceIsTheAssistantsWindow) {
  MakeAreas();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  // The real probe, in managers of their own (each looks afresh at its
  // first question).
  manager_ = std::make_unique<CTraceManager>();
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  // An assistant that has taken its window but not yet cleared and loaded
  // the areas (its window not ready) does not own them yet.
  auto window =
      qx::platform::WindowPresence::Claim(kAssistantWindowTitle, qx::platform::Readiness::kLater);
  ASSERT_TRUE(window);
  manager_ = std::make_unique<CTraceManager>();
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  ASSERT_TRUE(window->MarkReady());
  manager_ = std::make_unique<CTraceManager>();
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
}

// Two threads on two data sources ask and write in turn, each asking before
// the other writes: every call's line goes into its own data source's file.
TEST_F(TraceManagerTest, EachThreadsLinesGoIntoTheFileItsQuestionChose) {
  MakeAreas();
  MakeManager();
  std::uint8_t all[10] = {};
  all[9] = kRecordTraceOn | kRecordTraceAll;
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Sales", all, nullptr, std::nullopt));
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Stock", all, nullptr, std::nullopt));
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  Connect(kTwin, "Stock");
  manager_->MapStatementToConnection(kStatement, kTwin);

  // One step at a time, in the order given, each on its thread.
  struct Turn {
    int thread;  // 0 works for Sales, 1 for Stock
    bool ask;    // else write the call line
  };
  const Turn turns[] = {{0, true}, {1, true}, {0, false}, {1, false},
                        {1, true}, {0, true}, {1, false}, {0, false}};
  std::mutex mutex;
  std::condition_variable turn_done;
  std::size_t next = 0;
  const auto worker = [&](int me) {
    for (;;) {
      std::unique_lock lock(mutex);
      turn_done.wait(lock, [&] { return next == std::size(turns) || turns[next].thread == me; });
      if (next == std::size(turns)) return;
      const Turn turn = turns[next];
      lock.unlock();
      if (turn.ask) {
        EXPECT_EQ(me == 0 ? manager_->IsTraceOn(7, kConnection, 1)
                          : manager_->IsTraceOn(11, kStatement, 2),
                  1);
      } else {
        manager_->WriteLine(ApiLine(me == 0 ? 7 : 11, 1, static_cast<std::uint32_t>(me)));
      }
      lock.lock();
      ++next;
      turn_done.notify_all();
    }
  };
  std::thread sales(worker, 0);
  std::thread stock(worker, 1);
  sales.join();
  stock.join();
  const std::string sales_call = ApiLine(7, 1, 0);
  const std::string stock_call = ApiLine(11, 1, 1);
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n" + sales_call + sales_call);
  EXPECT_EQ(File("stock.log"), kInit + "DSN = Stock\r\n\r\n" + stock_call + stock_call);
}

TEST_F(TraceManagerTest, FileThatCannotBeMadeIsReportedOncePerFile) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\no such dir\\g.log");
  for (int call = 0; call < 5; ++call) EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Sales", nullptr, nullptr, "\\no such dir\\s.log"));
  Global(Switches(kMasterSwitch), "");
  Connect(kConnection, "Sales");
  for (int call = 0; call < 3; ++call) manager_->IsTraceOn(7, kConnection, 1);
  const std::string t = Transcript();
  EXPECT_EQ(Count(t, "caption=\"QX*Senbrel Trace Utility Error\""), 2u) << t;
  EXPECT_EQ(Count(t, "text=\"Could not open Trace File:\\r\\n\\\\no such dir\\\\g.log\""), 1u) << t;
  EXPECT_EQ(Count(t, "text=\"Could not open Trace File:\\r\\n\\\\no such dir\\\\s.log\""), 1u) << t;
}

// What stands in the trace's way is said after the name: a link at a
// directory of the path, a link at the name; the file the link reaches keeps
// its bytes.
TEST_F(TraceManagerTest, TheBoxSaysWhatStandsInTheTracesWay) {
  const std::filesystem::path away = dir_ / "away";
  std::filesystem::remove_all(away);
  std::filesystem::remove(dir_ / "linked");
  std::filesystem::remove(dir_ / "s.log");
  std::filesystem::create_directory(away);
  {
    std::ofstream(away / "g.log") << "keep";
    std::ofstream(away / "s.log") << "keep";
  }
  std::filesystem::create_directory_symlink(away, dir_ / "linked");
  std::filesystem::create_symlink(away / "s.log", dir_ / "s.log");
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\linked\\g.log");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Sales", nullptr, nullptr, "\\s.log"));
  Global(Switches(kMasterSwitch), "");
  Connect(kConnection, "Sales");
  manager_->IsTraceOn(7, kConnection, 1);
  const std::string t = Transcript();
  EXPECT_EQ(Count(t,
                  "text=\"Could not open Trace File:\\r\\n\\\\linked\\\\g.log\\r\\n(a "
                  "symbolic link at " +
                      (dir_ / "linked").string() + ")\""),
            1u)
      << t;
  EXPECT_EQ(Count(t, "text=\"Could not open Trace File:\\r\\n\\\\s.log\\r\\n(a symbolic link)\""),
            1u)
      << t;
  EXPECT_EQ(ReadWholeFile(away / "g.log"), "keep");
  EXPECT_EQ(ReadWholeFile(away / "s.log"), "keep");
  std::filesystem::remove(dir_ / "linked");
  std::filesystem::remove(dir_ / "s.log");
  std::filesystem::remove_all(away);
}

TEST_F(TraceManagerTest, BoxesNeverWaitForAPersonWithoutADisplay) {
  // Inside an application without a display, a trace box is logged and
  // answered at once; the question returns.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"QX400_UI", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    ::unsetenv(name);
  }
  qx::ui::ResetBackend();
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  EXPECT_NE(Transcript().find("text=\"Global Trace option is active\""), std::string::npos);
  for (const Saved& s : saved) {
    if (s.value) ::setenv(s.name, s.value->c_str(), 1);
  }
}

TEST_F(TraceManagerTest, TraceFilesArePrivateAndReachedWithoutLinks) {
  MakeAreas();
  MakeManager();
  const mode_t old_mask = ::umask(0);  // the mode must not depend on the umask
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 1);
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "g.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A mode widened while the trace runs is narrowed again by the next line.
  ASSERT_EQ(::chmod((dir_ / "g.log").c_str(), 0644), 0);
  manager_->WriteLine("line\r\n");
  ASSERT_EQ(::stat((dir_ / "g.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(File("g.log").ends_with("line\r\n"));
  if (::geteuid() == 0) {
    // Another user's file under the name is never written, nor its mode
    // changed (only root can make one here).
    ASSERT_EQ(::chown((dir_ / "g.log").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir_ / "g.log").c_str(), 0666), 0);
    const std::string before = File("g.log");
    manager_->WriteLine("another line\r\n");
    EXPECT_EQ(File("g.log"), before);
    ASSERT_EQ(::stat((dir_ / "g.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    std::filesystem::remove(dir_ / "g.log");
  }

  // A link planted under a trace file's name is not followed: the file it
  // points to is neither emptied nor written.
  const auto victim = dir_ / "victim.txt";
  qx::platform::testing::WriteWholeFile(victim, "keep me");
  std::filesystem::remove(dir_ / "sales.log");
  std::filesystem::create_symlink(victim, dir_ / "sales.log");
  Global(Switches(kMasterSwitch));
  Connect(kConnection, "Sales");
  manager_->IsTraceOn(7, kConnection, 1);
  manager_->WriteLine("line\r\n");
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
  std::filesystem::remove(dir_ / "sales.log");
  std::filesystem::remove(victim);
}

// A file-size limit stands for a full disk: the real write path, no root
// needed. What does not fit is taken back whole, so that when room comes
// back the next line never continues a line cut short; the file holds whole
// lines only. The limit is lowered and raised again within the test (the
// soft limit may go back up to the hard one), SIGXFSZ ignored meanwhile.
TEST_F(TraceManagerTest, AFullDiskLeavesWholeLinesOnly) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 1);
  const std::string call = ApiLine(13, 42, 7);
  const std::string argument = Caption("rgfRowStatus") + "0x0000:1234 1\r\n";
  const std::string back = ReturnLine(0);
  const auto size_now = [this] { return std::filesystem::file_size(dir_ / "g.log"); };

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Room for the call line and a few bytes more: the argument line is cut.
  limited.rlim_cur = static_cast<rlim_t>(size_now() + call.size() + 5);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  manager_->WriteLine(call);
  manager_->WriteLine(argument);
  const auto full_size = size_now();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);  // room again
  std::signal(SIGXFSZ, old_handler);
  manager_->WriteLine(back);

  EXPECT_EQ(full_size, kInit.size() + call.size()) << "the cut argument line was taken back";
  EXPECT_EQ(File("g.log"), kInit + call + back);
}

// A record goes into the file whole with its return line, or not at all:
// under a file-size limit the record that does not fit is missing whole (no
// call line without its return, no return line of another call), and lines
// of another thread's record never come into it, whatever the order in
// which the two threads write their lines.
TEST_F(TraceManagerTest, RecordsGoInWholeOrNotAtAll) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 1);
  const auto record = [](unsigned function, std::uint32_t tid, SQLRETURN code) {
    return std::vector<std::string>{ApiLine(function, 42, tid),
                                    Caption("hstmt") + "0x0000:1234\r\n",
                                    Caption("pcrow") + "0x0000:5678 3\r\n", ReturnLine(code)};
  };
  const auto write = [this](const std::vector<std::string>& lines, std::size_t from,
                            std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i == 0) {
        manager_->BeginRecord(lines[i]);
      } else if (i + 1 == lines.size()) {
        manager_->EndRecord(lines[i]);
      } else {
        manager_->WriteLine(lines[i]);
      }
    }
  };
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l;
    return text;
  };
  const auto fetch = record(13, 7, SQL_SUCCESS);
  const auto row_count = record(20, 8, SQL_ERROR);

  // Two threads, their lines in turns: each record stays whole.
  struct Turn {
    int thread;
    std::size_t from, to;  // of its record's lines
  };
  const Turn turns[] = {{0, 0, 2}, {1, 0, 3}, {0, 2, 4}, {1, 3, 4}};
  std::mutex mutex;
  std::condition_variable turn_done;
  std::size_t next = 0;
  const auto worker = [&](int me) {
    for (;;) {
      std::unique_lock lock(mutex);
      turn_done.wait(lock, [&] { return next == std::size(turns) || turns[next].thread == me; });
      if (next == std::size(turns)) return;
      const Turn turn = turns[next];
      lock.unlock();
      write(me == 0 ? fetch : row_count, turn.from, turn.to);
      lock.lock();
      ++next;
      turn_done.notify_all();
    }
  };
  std::thread first(worker, 0);
  std::thread second(worker, 1);
  first.join();
  second.join();
  EXPECT_EQ(File("g.log"), kInit + joined(fetch) + joined(row_count));

  // A file-size limit with room for the call line and a little more: the
  // record is missing whole, and the next one that fits goes in whole.
  const auto size_now = [this] { return std::filesystem::file_size(dir_ / "g.log"); };
  const auto before = size_now();
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(before + fetch[0].size() + 5);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  write(fetch, 0, 4);
  const auto full_size = size_now();
  const std::vector<std::string> small = {ApiLine(9, 42, 7), ReturnLine(SQL_SUCCESS)};
  limited.rlim_cur = static_cast<rlim_t>(before + joined(small).size());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  write(small, 0, 2);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(full_size, before) << "nothing of the record that did not fit";
  EXPECT_EQ(File("g.log"), kInit + joined(fetch) + joined(row_count) + joined(small));
}

// Two processes tracing globally into one file (two managers, each with its
// own open file descriptions, as two processes have): the second to start
// joins the first's file and empties nothing; only the last to end closes
// the file; a start with nobody else tracing empties it again.
TEST_F(TraceManagerTest, AProcessThatStartsTracingNeverEmptiesAnotherProcesssFile) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 1);
  const std::string first = ApiLine(13, 1, 1) + ReturnLine(SQL_SUCCESS);
  manager_->BeginRecord(ApiLine(13, 1, 1));
  manager_->EndRecord(ReturnLine(SQL_SUCCESS));

  auto other = std::make_unique<CTraceManager>([] { return true; });
  ASSERT_EQ(other->IsGlobalTraceOn(), 1);
  EXPECT_EQ(File("g.log"), kInit + first) << "the second process emptied the first's file";
  const std::string second = ApiLine(13, 2, 2) + ReturnLine(SQL_NO_DATA_FOUND);
  other->BeginRecord(ApiLine(13, 2, 2));
  manager_->BeginRecord(ApiLine(20, 1, 1));  // this thread's own record, open meanwhile
  other->EndRecord(ReturnLine(SQL_NO_DATA_FOUND));
  manager_->EndRecord(ReturnLine(SQL_ERROR));
  const std::string third = ApiLine(20, 1, 1) + ReturnLine(SQL_ERROR);
  EXPECT_EQ(File("g.log"), kInit + first + second + third);

  // The first ends while the other still traces: no closing line yet.
  Global(Switches(kMasterSwitch | kGlobalStop));
  EXPECT_EQ(manager_->IsGlobalTraceOn(), 0);
  EXPECT_EQ(File("g.log"), kInit + first + second + third);
  EXPECT_EQ(other->IsGlobalTraceOn(), 0);
  EXPECT_EQ(File("g.log"), kInit + first + second + third + kEnd);

  // Nobody traces into it now: the next start empties it.
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(other->IsGlobalTraceOn(), 1);
  EXPECT_EQ(File("g.log"), kInit);
  // A process that ends (its library unloaded) lets go of the file.
  other.reset();
  Global(Switches(kMasterSwitch | kGlobalStop));
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 1);
  EXPECT_EQ(File("g.log"), kInit);
}

// Whether thread `tid` of this process sleeps (the trace file's lock waited
// for, a millisecond at a time).
bool Sleeping(pid_t tid) {
  const std::string text = ReadWholeFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
  const long number = std::strtol(text.c_str(), nullptr, 10);
  return !text.empty() && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

// A child forked while its parent traces globally, another thread of the
// parent in the middle of writing a record (it holds the manager's lock
// while it waits for the file's append lock, which this test holds as
// another process's record in flight would), leaves the parent's file
// alone: a stop seen in the child writes no closing line and removes
// nothing, and its end (the manager destroyed, as exit() does) never waits
// for the lock the parent's thread held.
TEST_F(TraceManagerTest, AForkedChildLeavesItsParentsTraceAlone) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 1);
  const std::string line = ApiLine(13, 1, 1) + ReturnLine(SQL_SUCCESS);
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "a record in flight at the fork" : "no record in flight");
    const std::string before = File("g.log");
    const int held = ::open((dir_ / "g.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::atomic<pid_t> tid{0};
    std::thread writer;
    if (writing) {
      ASSERT_TRUE(qx::platform::LockTraceAppends(held));
      writer = std::thread([&] {
        tid.store(static_cast<pid_t>(::gettid()));
        manager_->WriteLine(line);
      });
      for (int i = 0; i < 20000 && !(tid.load() != 0 && Sleeping(tid.load())); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      manager_->StartFreeInForkedChild();
      Global(Switches(kMasterSwitch | kGlobalStop));
      manager_->IsGlobalTraceOn();
      manager_.reset();
      ::_exit(0);
    }
    int status = -1;
    for (int i = 0; i < 2000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child did not end";
    }
    qx::platform::UnlockTraceAppends(held);
    ::close(held);
    if (writer.joinable()) writer.join();
    // The parent's record goes in once the file is free (or is left out
    // when its wait ran out first); the child added nothing.
    const std::string after = File("g.log");
    EXPECT_TRUE(after == before || (writing && after == before + line))
        << "the child changed its parent's trace: " << after;
    Global(Switches(kMasterSwitch | kGlobalSelected), "\\g.log");
  }
}

TEST_F(TraceManagerTest, HandleMapsAreKeyedByTheWholeHandle) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  // A statement allocated before its connection connects is traced once it has.
  manager_->MapStatementToConnection(kStatement, kConnection);
  EXPECT_EQ(manager_->IsTraceOn(7, kStatement, 2), 0);
  Connect(kConnection, "Sales");
  EXPECT_EQ(manager_->IsTraceOn(7, kStatement, 2), 1);
  // Handles that agree in their low 16 bits are different handles.
  EXPECT_EQ(manager_->IsTraceOn(7, kTwin, 1), 0);
  Connect(kTwin, "Stock");
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  // A second name for a connection replaces the first.
  Connect(kConnection, "Stock");
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 0);
  Connect(kConnection, "Sales");

  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // After the disconnect the statement, still mapped, is no longer traced.
  const Case cases[] = {
      {"data source removed", manager_->UnmapConnectionFromDataSource(kConnection), 1},
      {"statement then untraced", manager_->IsTraceOn(7, kStatement, 2), 0},
      {"data source removed twice", manager_->UnmapConnectionFromDataSource(kConnection), 0},
      {"statement dropped", manager_->UnmapStatement(kStatement), 1},
      {"statement dropped twice", manager_->UnmapStatement(kStatement), 0},
      {"connection never mapped to an environment", manager_->UnmapConnectionFromEnvironment(kTwin),
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  manager_->MapConnectionToEnvironment(kConnection, Handle(0x00007f3a00000010));
  EXPECT_EQ(manager_->UnmapConnectionFromEnvironment(kConnection), 1);
}

TEST_F(TraceManagerTest, QuestionsFromManyThreadsBesideMapChanges) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  std::atomic<bool> stop{false};
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&, t] {
      const void* statement = Handle(0x00007f3a12350000 + 0x10 * static_cast<unsigned>(t));
      while (!stop) manager_->IsTraceOn(7, statement, 2);
    });
  }
  for (std::uint64_t i = 0; i < 2000; ++i) {
    const void* statement = Handle(0x00007f3a12360000 + 0x10 * i);
    manager_->MapStatementToConnection(statement, kConnection);
    manager_->MapConnectionToDataSource(Handle(0x00007f3a20000000 + 0x10 * i), "Stock");
    manager_->UnmapStatement(statement);
  }
  stop = true;
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
}

TEST_F(TraceManagerTest, SqlErrorIsTracedByTheHandlesItNames) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  manager_->MapStatementToConnection(kStatement, kConnection);
  const void* const kEnvironment = Handle(0x00007f3a12360030);
  struct Case {
    const char* what;
    const void* henv;
    const void* hdbc;
    const void* hstmt;
    int data_source_only;  // SQLError's bit on for Sales, global trace off
    int global;            // global trace on
  };
  const Case cases[] = {
      {"statement", kEnvironment, kConnection, kStatement, 1, 1},
      {"connection", kEnvironment, kConnection, nullptr, 0, 1},
      {"environment alone", kEnvironment, nullptr, nullptr, 0, 1},
      {"no handle", nullptr, nullptr, nullptr, 0, 0},
  };
  // Sales traces SQLConnect only: not SQLError.
  for (const Case& c : cases)
    EXPECT_EQ(manager_->IsErrorTraced(c.henv, c.hdbc, c.hstmt), 0) << c.what;
  std::uint8_t bits[10] = {};
  SetFunctionBit(bits, 10);
  bits[9] = kRecordTraceOn;
  ASSERT_TRUE(exchange_->UpdateDsnTraceRecord("Sales", bits, nullptr, std::nullopt));
  for (const Case& c : cases) {
    EXPECT_EQ(manager_->IsErrorTraced(c.henv, c.hdbc, c.hstmt), c.data_source_only) << c.what;
  }
  Global(Switches(kMasterSwitch | kGlobalSelected | kGlobalStart), "\\g.log");
  for (const Case& c : cases)
    EXPECT_EQ(manager_->IsErrorTraced(c.henv, c.hdbc, c.hstmt), c.global) << c.what;
}

TEST_F(TraceManagerTest, SwitchingExports) {
  MakeAreas();
  MakeManager();
  Global(Switches(kMasterSwitch));
  ASSERT_EQ(manager_->IsGlobalTraceOn(), 0);
  Connect(kConnection, "Sales");
  ASSERT_EQ(manager_->IsTraceOn(7, kConnection, 1), 1);
  // Active only with the trace flag that only UpdatebTraceFlags sets.
  EXPECT_EQ(manager_->IsTraceActive(), 0);
  manager_->EndTrace();
  EXPECT_EQ(File("sales.log"), kInit + "DSN = Sales\r\n\r\n" + kEnd + "\r\n\r\n");

  void* first = manager_->GetFlagsTraceHandle("Sales", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::memcmp(first, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
  EXPECT_EQ(manager_->GetFlagsTraceHandle("Sales", 1), first);
  EXPECT_NE(manager_->GetFlagsTraceHandle("Sales", 0), first);
  EXPECT_EQ(manager_->UpdatebTraceFlags(0, 1), 1);

  manager_->StopTrace();
  EXPECT_EQ(manager_->current_file_name(), "");
}

TEST_F(TraceManagerTest, GlobalTraceFromTheSettingsFile) {
  qx::platform::testing::WriteWholeFile(
      dir_ / "QX400.INI", "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\g.log\n");
  MakeManager();
  manager_->StartGlobalTracePost();
  EXPECT_EQ(File("g.log"), kInit);
  EXPECT_EQ(manager_->current_file_name(), "\\g.log");
  manager_->WriteLine(ApiLine(2, 5, 6));
  manager_->StopGlobalTrace();
  EXPECT_EQ(File("g.log"), kInit + "SQLAllocEnv         PID   5  THRD   6\r\n" + kEnd);
  EXPECT_EQ(manager_->current_file_name(), "");
  std::filesystem::remove(dir_ / "QX400.INI");
}

}  // namespace
}  // namespace qx::support
