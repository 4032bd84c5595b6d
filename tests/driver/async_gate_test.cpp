// The asynchronous gate: one table of calls and what each returns, with the
// pending request after it.
#include <vector>

#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

// Table-driven fixture over three statements on one connection. Run issues each step's call and
// then checks the return code, the statement's SQLSTATE, which statement the gate holds as pending
// and how many executions the host has seen.
class AsyncGateTest : public StatementTest {
 protected:
  enum Call { kExecDirect, kExecute, kDrop };
  struct Step {
    const char* what;
    int statement;  // index into statements_
    Call call;
    SQLRETURN rc;
    const char* state;     // the statement's diagnostic afterwards
    int pending;           // statement pending afterwards, -1 none
    std::size_t executed;  // host executions so far
  };

  // statements_[0] is the base fixture's own statement; the other two are allocated here.
  void SetUp() override {
    StatementTest::SetUp();
    statements_ = {hstmt_, NewStatement(hdbc_), NewStatement(hdbc_)};
    // Statements 0 and 1 asynchronous, 2 not; 1 and 2 prepared.
    for (int i : {0, 1})
      ASSERT_EQ(SQLSetStmtOption(statements_[i], SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
    // Only 1 and 2 are prepared, so SQLExecute on statement 0 has nothing prepared to run.
    for (int i : {1, 2}) ASSERT_EQ(Prepare("SELECT A FROM T", statements_[i]), SQL_SUCCESS);
  }

  // A step's expectations describe the state after that step alone, so a failure names the step
  // through SCOPED_TRACE.
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      SQLHSTMT h = statements_[s.statement];
      SQLRETURN rc = SQL_SUCCESS;
      switch (s.call) {
        case kExecDirect:
          rc = SQLExecDirect(h, U("SELECT B FROM U"), SQL_NTS);
          break;
        case kExecute:
          rc = SQLExecute(h);
          break;
        case kDrop:
          rc = SQLFreeStmt(h, SQL_DROP);
          break;
      }
      EXPECT_EQ(rc, s.rc);
      if (s.call != kDrop) {
        EXPECT_EQ(State(h), s.state);
      }
      // The gate is compared by record address, and -1 in the table means no request is pending.
      const CODBCStatement* pending = app_->async_gate().pending_statement();
      EXPECT_EQ(pending, s.pending < 0 ? nullptr : &Record(statements_[s.pending]));
      EXPECT_EQ(host_.executed().size(), s.executed);
      // The cursor of a successful execution is closed, so the next step on that statement starts
      // from a closed statement.
      if (rc == SQL_SUCCESS && s.call != kDrop) SQLFreeStmt(h, SQL_CLOSE);
    }
  }

  std::vector<SQLHSTMT> statements_;
};

// The executed count shows when host work happens. For example, the start on 0 leaves it at 0, the
// synchronous run on 2 makes it 1, and the collect on 0 makes it 2.
TEST_F(AsyncGateTest, StartCollectAndRefusals) {
  Run({
      {"start on 0", 0, kExecDirect, SQL_STILL_EXECUTING, "", 0, 0},
      {"start on 1 is refused", 1, kExecute, SQL_ERROR, "", 0, 0},
      {"the other function on 0 is refused", 0, kExecute, SQL_ERROR, "", 0, 0},
      {"a statement without the option runs at once", 2, kExecute, SQL_SUCCESS, "", 0, 1},
      {"collect on 0 runs the kept text", 0, kExecDirect, SQL_SUCCESS, "", -1, 2},
      {"a third call starts anew", 0, kExecDirect, SQL_STILL_EXECUTING, "", 0, 2},
      {"collect again", 0, kExecDirect, SQL_SUCCESS, "", -1, 3},
      {"start by SQLExecute on 1", 1, kExecute, SQL_STILL_EXECUTING, "", 1, 3},
      {"SQLExecDirect on 1 is refused", 1, kExecDirect, SQL_ERROR, "", 1, 3},
      {"SQLExecute on 1 collects", 1, kExecute, SQL_SUCCESS, "", -1, 4},
  });
}

// A fourth statement is added as index 3, asynchronous but never prepared.
TEST_F(AsyncGateTest, FailuresAndDropLeaveNothingPending) {
  SQLHSTMT fresh = NewStatement(hdbc_);
  ASSERT_EQ(SQLSetStmtOption(fresh, SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
  statements_.push_back(fresh);
  Run({
      {"start on an unprepared statement", 3, kExecute, SQL_ERROR, "S1010", -1, 0},
      {"start on 1", 1, kExecute, SQL_STILL_EXECUTING, "", 1, 0},
      {"refused on 0 while 1 pends", 0, kExecDirect, SQL_ERROR, "", 1, 0},
      {"drop 1 takes its request", 1, kDrop, SQL_SUCCESS, "", -1, 0},
      {"start on 0 now succeeds", 0, kExecDirect, SQL_STILL_EXECUTING, "", 0, 0},
  });
  // With host execution set to fail, the collect answers S1C00. The count becomes 1 and pending
  // returns to -1, so a failed collect still ends the request.
  host_.set_fail_execute(true);
  Run({{"a failing collect ends the request", 0, kExecDirect, SQL_ERROR, "S1C00", -1, 1}});
}

// The second call carries different text, yet the host runs the text kept from the start.
TEST_F(AsyncGateTest, CollectRunsTheTextOfTheStart) {
  ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT KEPT FROM T"), SQL_NTS), SQL_STILL_EXECUTING);
  ASSERT_TRUE(host_.executed().empty());
  ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT OTHER FROM T"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(host_.executed().size(), 1u);
  EXPECT_NE(host_.executed()[0].find("KEPT"), std::string::npos) << host_.executed()[0];
}

// Connecting a second connection and closing the pending statement both leave its request with the
// gate, and the next call on it collects.
TEST_F(AsyncGateTest, DriverConnectAndCloseLeaveTheRequestPending) {
  ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT A FROM T"), SQL_NTS), SQL_STILL_EXECUTING);
  SQLHDBC second = NewConnection(henv_);
  SQLCHAR out[256];
  SQLSMALLINT out_length = 0;
  EXPECT_EQ(SQLDriverConnect(second, nullptr, U("DSN=DSN;UID=U;PWD=P;"), SQL_NTS, out, sizeof out,
                             &out_length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(app_->async_gate().pending_statement(), &Record());
  EXPECT_EQ(SQLExecDirect(hstmt_, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS);
  SQLDisconnect(second);
  SQLFreeConnect(second);
}

// A cancelled request is over: nothing of it runs later, and the next call
// starts a request of its own.
TEST_F(AsyncGateTest, CancelEndsThePendingRequest) {
  // Cancelling the pending start clears the gate, and only the later WANTED request reaches the
  // host.
  ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT CANCELLED FROM T"), SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(SQLCancel(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(app_->async_gate().pending_statement(), nullptr);
  EXPECT_EQ(SQLExecDirect(hstmt_, U("SELECT WANTED FROM T"), SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(SQLExecDirect(hstmt_, U("SELECT WANTED FROM T"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(host_.executed().size(), 1u);
  EXPECT_NE(host_.executed()[0].find("WANTED"), std::string::npos) << host_.executed()[0];
  // Cancelling another statement leaves this one's request alone.
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  SQLHSTMT other = NewStatement(hdbc_);
  // Statement 0 starts again, and a cancel on the other statement must not clear it.
  ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT KEPT FROM T"), SQL_NTS), SQL_STILL_EXECUTING);
  EXPECT_EQ(SQLCancel(other), SQL_SUCCESS);
  EXPECT_EQ(app_->async_gate().pending_statement(), &Record());
}

}  // namespace
}  // namespace qx::driver::testing
