// Statement inspection: the debug flags of a test-made shared area choose
// the statements that are shown; scripted answers edit them.
#include "driver/host/statement_viewer.h"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "driver/host/assistant_start.h"
#include "exchange/exchange_layout.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/window_presence.h"
#include "tests/driver/statement_fixture.h"
#include "ui/backend.h"

namespace qx::driver::testing {
namespace {

using L = qx::exchange::DsnRecordLayout;
constexpr std::size_t kAreaSize = qx::exchange::kDsnTableSize;
constexpr std::string_view kExchangeAreaName = qx::exchange::kDsnTableArea;

// An area image with one record per (name, verb mask, flags).
struct RecordSpec {
  const char* name;
  std::uint8_t mask;
  std::uint8_t flags;
};
std::vector<std::uint8_t> AreaImage(std::initializer_list<RecordSpec> records,
                                    std::size_t size = kAreaSize) {
  std::vector<std::uint8_t> area(size, 0);
  std::size_t offset = 0;
  for (const RecordSpec& r : records) {
    std::memcpy(area.data() + offset, r.name, std::strlen(r.name));
    area[offset + L::kVerbMask] = r.mask;
    area[offset + L::kInspectionFlags] = r.flags;
    offset += L::kSize;
  }
  return area;
}

TEST(DsnDebugEntry, LookupRules) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> area;
    std::size_t size;  // bytes the lookup may read
    const char* dsn;
    bool found;
    std::uint8_t mask;
  };
  auto image = AreaImage({{"FIRST", 0x02, 1}, {"Sales", 0x01, 1}, {"", 0, 0}, {"LATER", 0x04, 1}});
  const Case cases[] = {
      {"second record", image, image.size(), "Sales", true, 0x01},
      {"case matters", image, image.size(), "SALES", false, 0},
      {"after an empty name nothing is read", image, image.size(), "LATER", false, 0},
      {"a record past the area's end is not read", image, L::kSize + 100, "Sales", false, 0},
      {"no name", image, image.size(), "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lookup sees only `size` bytes, as the mapping would.
    std::vector<std::uint8_t> mapped(c.area.begin(), c.area.begin() + static_cast<long>(c.size));
    std::uint8_t bytes[2] = {9, 9};
    EXPECT_EQ(FindDsnDebugEntry(mapped.data(), mapped.size(), c.dsn, bytes), c.found);
    EXPECT_EQ(bytes[0], c.mask);
  }
}

TEST(DsnDebugEntry, VerbBits) {
  struct Case {
    const char* text;
    std::uint8_t bit;
  };
  for (const Case& c :
       {Case{"   select a from t", 0x01}, Case{"Insert into t", 0x02}, Case{"UPDATE t", 0x04},
        Case{"delete from t", 0x08}, Case{"create table", 0x10}, Case{"drop x", 0x20},
        Case{"{call p}", 0x40}, Case{"selected", 0x40}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VerbBit(c.text), c.bit);
  }
}

TEST(DsnDebugEntry, EditedTextLosesItsLineBreaks) {
  EXPECT_EQ(EditedHostText("SELECT A\r\nFROM T\n", false), "SELECT A  FROM T ");
  EXPECT_EQ(EditedHostText(std::string(5000, 'x'), true).size(), 4095u);
}

class QueryInspectTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    setenv("QX400_UI", "headless", 1);
  }
  void TearDown() override {
    window_.reset();
    area_.reset();
    qx::platform::SharedMemory::Unlink(kExchangeAreaName);
    unsetenv("QX400_UI_SCRIPT");
    unsetenv("QX400_UI_TRANSCRIPT");
    qx::ui::ResetBackend();
    StatementTest::TearDown();
  }
  // The area as an assistant fills it; the assistant that owns it runs
  // (its window taken and ready, as the assistant readies it once its areas
  // are loaded) unless `assistant` says otherwise.
  enum class Assistant { kRuns, kStarting, kGone };
  void MakeArea(std::initializer_list<RecordSpec> records, Assistant assistant = Assistant::kRuns) {
    const auto image = AreaImage(records);
    area_ = qx::platform::SharedMemory::CreateOrOpen(kExchangeAreaName, image.size());
    ASSERT_NE(area_, nullptr);
    std::memcpy(area_->data(), image.data(), image.size());
    window_.reset();
    if (assistant == Assistant::kGone) return;
    window_ = qx::platform::WindowPresence::Claim(qx::exchange::kAssistantWindowTitle,
                                                  qx::platform::Readiness::kLater);
    ASSERT_NE(window_, nullptr);
    if (assistant == Assistant::kRuns) {
      ASSERT_TRUE(window_->MarkReady());
    }
  }
  void Script(const std::string& script) {
    WriteFile("ui.script", script);
    std::filesystem::remove(dir_ / "ui.transcript");
    setenv("QX400_UI_SCRIPT", (dir_ / "ui.script").c_str(), 1);
    setenv("QX400_UI_TRANSCRIPT", (dir_ / "ui.transcript").c_str(), 1);
    qx::ui::ResetBackend();
  }
  std::string Transcript() const { return ReadFile("ui.transcript"); }

  std::unique_ptr<qx::platform::SharedMemory> area_;
  std::unique_ptr<qx::platform::WindowPresence> window_;
};

// SQLExecDirect shows the source and then the statement before its
// execution, named as the execute call: nothing is prepared on its own.
TEST_F(QueryInspectTest, EditedStatementReachesTheHostWithBlankedLineBreaks) {
  MakeArea({{"DSN", 0x01, 0x01}});
  Script(
      "dialog 113\nset 1008 \"typed\"\nescape\n"                             // the source view
      "dialog 113\nset 1008 \"SELECT B\\r\\nFROM SALES.T\\n\"\nclick 1\n");  // before execute
  ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS) << State();
  ASSERT_EQ(host_.executed().size(), 1u);
  EXPECT_EQ(host_.executed()[0], "SELECT B  FROM SALES.T ");
  EXPECT_TRUE(host_.prepared().empty());
  const std::string t = Transcript();
  EXPECT_NE(t.find("\"String To Parse\""), std::string::npos) << t;
  EXPECT_NE(t.find("readonly"), std::string::npos) << t;
  EXPECT_NE(t.find("refused"), std::string::npos) << t;  // the source view cannot be edited
  EXPECT_EQ(t.find("Function      :  SQLPrepare"), std::string::npos) << t;
  EXPECT_NE(t.find("Function      :  SQLExecute/SQLExecuteDirect"), std::string::npos) << t;
  EXPECT_NE(t.find("DataSource:  DSN"), std::string::npos) << t;
}

// SQLPrepare shows the statement under its own name before it is prepared.
TEST_F(QueryInspectTest, PrepareIsShownAsThePrepareCall) {
  MakeArea({{"DSN", 0x01, 0x01}});
  Script("dialog 113\nescape\ndialog 113\nescape\n");
  ASSERT_EQ(Prepare("select a from t"), SQL_SUCCESS) << State();
  ASSERT_EQ(host_.prepared().size(), 1u);
  const std::string t = Transcript();
  EXPECT_NE(t.find("Function      :  SQLPrepare"), std::string::npos) << t;
}

TEST_F(QueryInspectTest, OnlyTheSelectedVerbsAreShown) {
  MakeArea({{"DSN", 0x01, 0x01}});
  Script("");
  EXPECT_EQ(ExecDirect("   select a from t"), SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  const std::string shown = Transcript();
  EXPECT_NE(shown.find("dialog 113"), std::string::npos) << shown;
  Script("");
  Prepare("insert into t values (1)");
  EXPECT_EQ(Transcript().find("dialog 113"), std::string::npos) << Transcript();
}

TEST_F(QueryInspectTest, InspectionOffOrOtherDataSourceShowsNothing) {
  MakeArea({{"OTHER", 0x7F, 0x01}, {"DSN", 0x7F, 0x00}});
  Script("");
  EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
  EXPECT_EQ(Transcript().find("dialog 113"), std::string::npos) << Transcript();
}

// An assistant that was killed leaves its switches in the area: they count
// only while the assistant that owns the area runs, and an assistant that is
// still coming up owns it only once it has cleared and loaded it.
TEST_F(QueryInspectTest, SwitchesCountOnlyWhileTheAssistantRuns) {
  const struct {
    const char* what;
    Assistant assistant;
    bool shown;
  } cases[] = {
      {"the assistant runs", Assistant::kRuns, true},
      {"the assistant was killed, its switches left on", Assistant::kGone, false},
      {"a new assistant has not yet cleared the area", Assistant::kStarting, false},
      {"the assistant runs again", Assistant::kRuns, true},
  };
  std::size_t ran = 0;
  for (const auto& c : cases) {
    MakeArea({{"DSN", 0x01, 0x01}}, c.assistant);
    // Each case looks afresh (an answer is otherwise kept for a moment).
    host_.SetAssistantPresenceForTesting(qx::exchange::CAssistantPresence());
    Script("");
    EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS) << c.what;
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    EXPECT_EQ(Transcript().find("dialog 113") != std::string::npos, c.shown) << c.what << "\n"
                                                                             << Transcript();
    ASSERT_EQ(host_.executed().size(), ++ran) << c.what;  // the statement ran either way
  }
}

// Every statement passes the inspection check: the look for the assistant
// is made only when a switch would stop the statement, and then at most once
// per recheck period.
TEST_F(QueryInspectTest, TheAssistantIsLookedForOnlyWhenASwitchIsOn) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  int looks = 0;
  bool runs = true;
  host_.SetAssistantPresenceForTesting(qx::exchange::CAssistantPresence(
      [&] {
        ++looks;
        return runs;
      },
      [&] { return now; }));
  const auto run = [&](const char* text) {
    Script("");
    EXPECT_EQ(ExecDirect(text), SQL_SUCCESS) << text;
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return Transcript().find("dialog 113") != std::string::npos;
  };
  const struct {
    const char* what;
    RecordSpec record;
    const char* text;
    std::chrono::milliseconds advance;
    bool runs;
    bool shown;
    int looks;
  } steps[] = {
      {"inspection off", {"DSN", 0x7F, 0x00}, "select a from t", 0ms, true, false, 0},
      {"another source inspects", {"OTHER", 0x7F, 0x01}, "select a from t", 0ms, true, false, 0},
      {"a verb not chosen", {"DSN", 0x02, 0x01}, "select a from t", 0ms, true, false, 0},
      {"a chosen verb: one look", {"DSN", 0x01, 0x01}, "select a from t", 0ms, true, true, 1},
      {"soon after: the answer kept", {"DSN", 0x01, 0x01}, "select b from t", 50ms, false, true, 1},
      {"the period over: gone", {"DSN", 0x01, 0x01}, "select c from t", 200ms, false, false, 2},
      {"still gone, the answer kept", {"DSN", 0x01, 0x01}, "select d from t", 50ms, true, false, 2},
  };
  for (const auto& s : steps) {
    MakeArea({s.record});
    now += s.advance;
    runs = s.runs;
    EXPECT_EQ(run(s.text), s.shown) << s.what;
    EXPECT_EQ(looks, s.looks) << s.what;
  }
}

TEST_F(QueryInspectTest, AnAreaMadeAfterTheFirstCheckIsNeverSeen) {
  Script("");
  EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  MakeArea({{"DSN", 0x01, 0x01}});
  EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
  EXPECT_EQ(Transcript().find("dialog 113"), std::string::npos) << Transcript();
}

// The connect does not wait for an assistant that it starts, so the first
// statement may come before that assistant has made its area: while the
// assistant runs, the area is looked for again at the next check.
TEST_F(QueryInspectTest, AnAreaOfTheAssistantThisDriverStartedIsSeenWhenItComes) {
  // A program that stays up for the test, standing in for an assistant that
  // is still coming up.
  const auto assistant = qx::platform::SpawnProgram("/bin/sleep", {"60"});
  ASSERT_TRUE(assistant.has_value());
  AssistantProcess() = *assistant;
  Script("");
  EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  EXPECT_EQ(Transcript().find("dialog 113"), std::string::npos) << Transcript();

  MakeArea({{"DSN", 0x01, 0x01}});
  EXPECT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
  EXPECT_NE(Transcript().find("dialog 113"), std::string::npos) << Transcript();

  ::kill(*assistant, SIGKILL);
  for (int i = 0; i < 200 && !qx::platform::SpawnedProgramEnded(*assistant); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  AssistantProcess() = 0;
}

}  // namespace
}  // namespace qx::driver::testing
