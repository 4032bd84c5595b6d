// A connection whose host link failed: every later call that needs the host
// reports "08S01" without asking it, until the application disconnects; the
// disconnect always frees the connection, and says so when the host's
// conversation could not be ended cleanly; a new connect works again.
#include <functional>

#include "driver/api/connection.h"
#include "driver/api/statement.h"
#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

constexpr char kLinkFailure[] = "08S01";
constexpr char kAdvice[] = "disconnect and connect again";

class LinkLostTest : public StatementTest {
 protected:
  CODBCConnection& Connection() { return *RecordFromHandle<CODBCConnection>(hdbc_); }
};

TEST_F(LinkLostTest, EveryCallThatNeedsTheHostReportsTheFailedLinkUntilTheDisconnect) {
  ASSERT_EQ(ExecDirect("SELECT A FROM T"), SQL_SUCCESS) << State();
  SQLHSTMT other = NewStatement(hdbc_);
  Connection().MarkLinkLost();
  const size_t prepared = host_.prepared().size();
  const size_t executed = host_.executed().size();
  struct Case {
    const char* name;
    SQLHSTMT on;
    std::function<SQLRETURN()> call;
  };
  const Case cases[] = {
      {"SQLFetch of the open result", hstmt_, [&] { return SQLFetch(hstmt_); }},
      {"SQLExtendedFetch", hstmt_,
       [&] { return SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, nullptr, nullptr); }},
      {"SQLPrepare", other, [&] { return Prepare("SELECT B FROM T", other); }},
      {"SQLExecDirect", other, [&] { return ExecDirect("SELECT C FROM T", other); }},
      {"SQLTables", other,
       [&] { return SQLTables(other, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, nullptr, 0); }},
      {"SQLColumns", other,
       [&] { return SQLColumns(other, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), SQL_ERROR);
    const Diag d = ErrorOf(nullptr, nullptr, c.on);
    EXPECT_EQ(d.state, kLinkFailure);
    EXPECT_NE(d.message.find(kAdvice), std::string::npos) << d.message;
  }
  // SQLGetInfo's answers about the session are no answers now (a pool or
  // PHP would take them for a live connection's); the driver's own are.
  for (const SQLUSMALLINT type : {SQL_DATA_SOURCE_NAME, SQL_SERVER_NAME, SQL_DATABASE_NAME,
                                  SQL_USER_NAME, SQL_DATA_SOURCE_READ_ONLY, SQL_TXN_CAPABLE}) {
    SCOPED_TRACE(type);
    char text[64] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(hdbc_, type, text, sizeof text, &length), SQL_ERROR);
    const Diag d = ErrorOf(nullptr, hdbc_, nullptr);
    EXPECT_EQ(d.state, kLinkFailure);
    EXPECT_NE(d.message.find(kAdvice), std::string::npos) << d.message;
  }
  char name[64] = {};
  SQLSMALLINT name_length = 0;
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_DRIVER_NAME, name, sizeof name, &name_length), SQL_SUCCESS);
  // Nothing more was asked of the host.
  EXPECT_EQ(host_.prepared().size(), prepared);
  EXPECT_EQ(host_.executed().size(), executed);
  // Closing and dropping statements still works.
  EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);

  // The disconnect frees the connection; a new connect on it works again.
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_FALSE(Connection().link_lost());
  ASSERT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U("PW"), SQL_NTS),
            SQL_SUCCESS);
  hstmt_ = NewStatement(hdbc_);
  EXPECT_EQ(ExecDirect("SELECT D FROM T"), SQL_SUCCESS) << State();
}

// SQL_ATTR_CONNECTION_DEAD, which connection pools ask through
// SQLGetConnectOption: dead when the link was lost or nothing is connected.
TEST_F(LinkLostTest, TheDeadConnectionOptionTellsALostLink) {
  constexpr SQLUSMALLINT kConnectionDead = 1209;
  auto dead = [&](SQLHDBC hdbc) {
    SQLULEN value = 99;
    EXPECT_EQ(SQLGetConnectOption(hdbc, kConnectionDead, &value), SQL_SUCCESS);
    return value;
  };
  EXPECT_EQ(dead(hdbc_), static_cast<SQLULEN>(SQL_CD_FALSE));
  Connection().MarkLinkLost();
  EXPECT_EQ(dead(hdbc_), static_cast<SQLULEN>(SQL_CD_TRUE));
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(dead(hdbc_), static_cast<SQLULEN>(SQL_CD_TRUE)) << "not connected";
  ASSERT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U("PW"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(dead(hdbc_), static_cast<SQLULEN>(SQL_CD_FALSE));
  hstmt_ = nullptr;
}

TEST_F(LinkLostTest, ADisconnectWhoseConversationCannotBeEndedStillFreesTheConnection) {
  host_.set_fail_disconnect(true);
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS_WITH_INFO);
  const Diag d = ErrorOf(nullptr, hdbc_, nullptr);
  EXPECT_EQ(d.state, "01002");
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Disconnect error");
  // Disconnected: a second disconnect finds no connection; a connect works.
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "08003");
  host_.set_fail_disconnect(false);
  EXPECT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U("PW"), SQL_NTS),
            SQL_SUCCESS);
  hstmt_ = nullptr;
}

}  // namespace
}  // namespace qx::driver::testing
