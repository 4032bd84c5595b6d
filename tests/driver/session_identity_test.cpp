// The identity a statement's host work runs under is its own connection's:
// two connections to two data sources with different settings, their
// statements interleaved, each read their own data source's keys and are
// inspected under their own data source.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "driver/host/statement_viewer.h"
#include "exchange/exchange_layout.h"
#include "platform/shared_memory.h"
#include "platform/window_presence.h"
#include "tests/driver/driver_fixture.h"
#include "ui/backend.h"

namespace qx::driver::testing {
namespace {

// Two data sources that differ in every key a statement's identity leads to.
constexpr const char* kTwoDataSources =
    "[DSNA]\nDriver = QX400\nSDK = 0\nDatabase = SALES\nServer = SYSA\nCommitLevel = 2\n"
    "[DSNB]\nDriver = QX400\nSDK = 0\nDatabase = STOCK\nServer = SYSB\nCommitLevel = 5\n";

class SessionIdentityTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    WriteFile("user-odbc.ini", kTwoDataSources);
    henv_ = NewEnv();
  }
  void TearDown() override {
    for (SQLHDBC hdbc : {a_, b_}) {
      if (hdbc == nullptr) continue;
      SQLDisconnect(hdbc);
      SQLFreeConnect(hdbc);
    }
    if (henv_ != nullptr) SQLFreeEnv(henv_);
    DriverTest::TearDown();
  }
  SQLHDBC Connect(const char* dsn, const char* user, const char* password) {
    SQLHDBC hdbc = NewConnection(henv_);
    EXPECT_EQ(SQLConnect(hdbc, U(dsn), SQL_NTS, U(user), SQL_NTS, U(password), SQL_NTS),
              SQL_SUCCESS);
    return hdbc;
  }
  // The connection whose identity the statement's host work reads.
  static const HostConnectionRecord& Session(SQLHSTMT statement) {
    return *RecordFromHandle<CODBCStatement>(statement)->connection();
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC a_ = nullptr;
  SQLHDBC b_ = nullptr;
};

// Every host step of a statement works under the statement's own connection,
// whatever the other connection did last.
TEST_F(SessionIdentityTest, InterleavedStatementsEachUseTheirOwnDataSource) {
  a_ = Connect("DSNA", "alice", "pw-a");
  b_ = Connect("DSNB", "bob", "pw-b");
  SQLHSTMT sa = NewStatement(a_);
  SQLHSTMT sb = NewStatement(b_);
  struct Step {
    const char* what;
    SQLHSTMT* statement;
    std::function<void(SQLHSTMT)> run;
    const char* dsn;
    const char* user;
    const char* server;
    int commit_level;
  };
  auto prepare = [](SQLHSTMT s) { SQLPrepare(s, U("SELECT A FROM T WHERE A = 1"), SQL_NTS); };
  auto execute = [](SQLHSTMT s) { SQLExecute(s); };
  // The fetch finds no transfer library here; the identity moved before.
  auto fetch = [](SQLHSTMT s) { SQLFetch(s); };
  auto close = [](SQLHSTMT s) { SQLFreeStmt(s, SQL_CLOSE); };
  const Step steps[] = {
      {"prepare on A", &sa, prepare, "DSNA", "ALICE", "SYSA", 2},
      {"prepare on B", &sb, prepare, "DSNB", "BOB", "SYSB", 5},
      {"execute on A", &sa, execute, "DSNA", "ALICE", "SYSA", 2},
      {"execute on B", &sb, execute, "DSNB", "BOB", "SYSB", 5},
      {"fetch on A", &sa, fetch, "DSNA", "ALICE", "SYSA", 2},
      {"close on B", &sb, close, "DSNB", "BOB", "SYSB", 5},
      {"close on A", &sa, close, "DSNA", "ALICE", "SYSA", 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(*step.statement);
    const HostConnectionRecord& session = Session(*step.statement);
    EXPECT_EQ(session.dsn(), step.dsn);
    EXPECT_EQ(session.user(), step.user);
    EXPECT_EQ(session.server(), step.server);
    // The transfer path's commit level is read from the session's data source.
    EXPECT_EQ(CHostAccess::ReadDsnInt(session, "CommitLevel", 0), step.commit_level);
  }
}

// Two connections to one data source are still two identities: a statement
// of the second never works under the first one's user and password.
TEST_F(SessionIdentityTest, TwoConnectionsToOneDataSourceKeepTheirOwnUsers) {
  a_ = Connect("DSNA", "alice", "pw-a");
  b_ = Connect("DSNA", "bob", "pw-b");
  SQLHSTMT sa = NewStatement(a_);
  SQLHSTMT sb = NewStatement(b_);
  ASSERT_EQ(SQLPrepare(sa, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Session(sa).user(), "ALICE");
  ASSERT_EQ(SQLPrepare(sb, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Session(sb).user(), "BOB");
  EXPECT_EQ(Session(sb).password(), "PW-B");
  EXPECT_EQ(Session(sa).password(), "PW-A");
}

// The inspection dialog asks the flags of the statement's own data source:
// a statement of A executed after B's work is still shown as A's.
class SessionInspectionTest : public SessionIdentityTest {
 protected:
  void SetUp() override {
    SessionIdentityTest::SetUp();
    setenv("QX400_UI", "headless", 1);
    // A inspects SELECT statements, B inspects nothing.
    using L = qx::exchange::DsnRecordLayout;
    std::vector<std::uint8_t> image(qx::exchange::kDsnTableSize, 0);
    std::memcpy(image.data(), "DSNA", 4);
    image[L::kVerbMask] = qx::exchange::kVerbSelect;
    image[L::kInspectionFlags] = qx::exchange::kInspectionOn;
    area_ = qx::platform::SharedMemory::CreateOrOpen(qx::exchange::kDsnTableArea, image.size());
    ASSERT_NE(area_, nullptr);
    std::memcpy(area_->data(), image.data(), image.size());
    // The assistant that owns the area runs: its switches count.
    window_ = qx::platform::WindowPresence::Claim(qx::exchange::kAssistantWindowTitle);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    area_.reset();
    qx::platform::SharedMemory::Unlink(qx::exchange::kDsnTableArea);
    unsetenv("QX400_UI_SCRIPT");
    unsetenv("QX400_UI_TRANSCRIPT");
    qx::ui::ResetBackend();
    SessionIdentityTest::TearDown();
  }
  void Script(const std::string& script) {
    WriteFile("ui.script", script);
    setenv("QX400_UI_SCRIPT", (dir_ / "ui.script").c_str(), 1);
    setenv("QX400_UI_TRANSCRIPT", (dir_ / "ui.transcript").c_str(), 1);
    qx::ui::ResetBackend();
  }

  std::unique_ptr<qx::platform::SharedMemory> area_;
  std::unique_ptr<qx::platform::WindowPresence> window_;
};

TEST_F(SessionInspectionTest, AStatementIsInspectedUnderItsOwnDataSource) {
  a_ = Connect("DSNA", "alice", "pw-a");
  b_ = Connect("DSNB", "bob", "pw-b");
  SQLHSTMT sa = NewStatement(a_);
  SQLHSTMT sb = NewStatement(b_);
  Script(
      "dialog 113\nescape\n"                                              // A's text as written
      "dialog 113\nescape\n"                                              // A's prepare
      "dialog 113\nset 1008 \"SELECT EDITED FROM SALES.T\"\nclick 1\n");  // A's execution
  // A marker left unbound: the transfer path sends the statement when it runs.
  ASSERT_EQ(SQLPrepare(sa, U("SELECT A FROM T WHERE A = ?"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(sb, U("SELECT B FROM T"), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER value = 7;
  ASSERT_EQ(
      SQLBindParameter(sa, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(sa), SQL_SUCCESS);

  // B's statement went out as written; A's as edited in its own dialog.
  ASSERT_EQ(host_.executed().size(), 2u);
  EXPECT_NE(host_.executed()[0].find("SELECT B FROM"), std::string::npos) << host_.executed()[0];
  EXPECT_EQ(host_.executed()[1], "SELECT EDITED FROM SALES.T");
  const std::string t = ReadFile("ui.transcript");
  EXPECT_NE(t.find("Function      :  SQLExecute/SQLExecuteDirect"), std::string::npos) << t;
  EXPECT_EQ(t.find("DataSource:  DSNB"), std::string::npos) << t;
}

}  // namespace
}  // namespace qx::driver::testing
