// Connection options, SQLTransact and SQLDisconnect on the connection record.
#include <cstring>

#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

// Each test starts from a user data source file whose DSN section holds Database = OLD, plus one
// environment; every test makes its own connections from it.
class ConnectionOptionsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The qualifier test reads Database back from this file, so a written qualifier shows as a
    // change from OLD.
    WriteFile("user-odbc.ini", "[DSN]\nDriver = QX400\nSDK = 0\nDatabase = OLD\n");
    henv_ = NewEnv();
  }
  SQLHENV henv_ = nullptr;
};

TEST_F(ConnectionOptionsTest, DefaultsAnsweredOnlyWhenConnected) {
  SQLHDBC idle = NewConnection(henv_);
  // As wide as the widest option (the quiet mode's window handle).
  SQLULEN value = 0xDEAD;
  // Unconnected, the login timeout get returns SQL_SUCCESS yet leaves the variable at 0xDEAD and
  // posts nothing, so SQLError then answers SQL_NO_DATA_FOUND.
  EXPECT_EQ(SQLGetConnectOption(idle, SQL_LOGIN_TIMEOUT, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 0xDEADu);
  EXPECT_EQ(ErrorOf(nullptr, idle, nullptr).rc, SQL_NO_DATA_FOUND);
  // The translation options need a connection: both get and set are refused with 08003 while idle.
  EXPECT_EQ(SQLGetConnectOption(idle, SQL_TRANSLATE_DLL, &value), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, idle, nullptr).state, "08003");
  EXPECT_EQ(SQLSetConnectOption(idle, SQL_TRANSLATE_OPTION, 1), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, idle, nullptr).state, "08003");

  SQLHDBC hdbc = NewConnected(henv_);
  struct Case {
    SQLUSMALLINT option;
    std::uint32_t value;
  };
  // Values read from a fresh connection; each is compared through the full SQLULEN, so a get
  // writing stray upper bytes fails too.
  const Case defaults[] = {{SQL_ACCESS_MODE, 0}, {SQL_AUTOCOMMIT, 1},    {SQL_LOGIN_TIMEOUT, 15},
                           {SQL_OPT_TRACE, 0},   {SQL_TXN_ISOLATION, 1}, {SQL_ODBC_CURSORS, 2},
                           {SQL_QUIET_MODE, 0},  {SQL_PACKET_SIZE, 0},   {SQL_TRANSLATE_OPTION, 0}};
  for (const Case& c : defaults) {
    SCOPED_TRACE(c.option);
    // Reset before every get, so an option that writes nothing cannot pass on the previous round's
    // value.
    value = 0xDEAD;
    EXPECT_EQ(SQLGetConnectOption(hdbc, c.option, &value), SQL_SUCCESS);
    EXPECT_EQ(value, c.value);
  }
  char text[SQL_MAX_OPTION_STRING_LENGTH];
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_OPT_TRACEFILE, text), SQL_SUCCESS);
  EXPECT_STREQ(text, "\\SQL.LOG");
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_TRANSLATE_DLL, text), SQL_ERROR);  // none loaded
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1000");
  // A null destination is refused with S1000 rather than written through.
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_AUTOCOMMIT, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1000");
}

TEST_F(ConnectionOptionsTest, SetAcceptsOnlyItsValues) {
  SQLHDBC hdbc = NewConnected(henv_);
  struct Case {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
  };
  // Only listed values pass: isolation 8 and 16 but not 3, access mode not 2, cursors not 3.
  // Option 1001 and option 500 are both refused but with different states, S1C00 and S1092.
  const Case cases[] = {
      {SQL_TXN_ISOLATION, 3, SQL_ERROR, "S1009"},
      {SQL_TXN_ISOLATION, 8, SQL_SUCCESS, ""},
      {SQL_TXN_ISOLATION, 16, SQL_SUCCESS, ""},
      {SQL_ACCESS_MODE, 2, SQL_ERROR, "S1009"},
      {SQL_AUTOCOMMIT, 0, SQL_SUCCESS, ""},
      {SQL_ODBC_CURSORS, 3, SQL_ERROR, "S1009"},
      {SQL_LOGIN_TIMEOUT, 99, SQL_SUCCESS, ""},
      {SQL_OPT_TRACEFILE, 0, SQL_ERROR, "S1009"},
      {1001, 0, SQL_ERROR, "S1C00"},
      {500, 0, SQL_ERROR, "S1092"},
      {SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>("NOSUCHXL.DLL"), SQL_ERROR, "IM009"},
      // A 32-bit option would read back another value: refused, not cut.
      {SQL_LOGIN_TIMEOUT, (SQLULEN{1} << 32) + 5, SQL_ERROR, "S1009"},
      {SQL_PACKET_SIZE, SQLULEN{1} << 32, SQL_ERROR, "S1009"},
      {SQL_TRANSLATE_OPTION, ~SQLULEN{0}, SQL_ERROR, "S1009"},
      {SQL_AUTOCOMMIT, (SQLULEN{1} << 32) + 1, SQL_ERROR, "S1009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Only refusals are checked here; the accepted values are read back after the loop.
    EXPECT_EQ(SQLSetConnectOption(hdbc, c.option, c.value), c.rc);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, c.state);
    }
  }
  // The last accepted values stick: isolation 16 and timeout 99, not (1 << 32) + 5, which was
  // refused later without touching the stored 99.
  std::uint32_t value = 0;
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_TXN_ISOLATION, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 16u);
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 99u);
  // An option the set refuses with S1092 is refused the same way on get.
  EXPECT_EQ(SQLGetConnectOption(hdbc, 500, &value), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1092");
}

// The quiet mode is a window handle: kept and handed back as wide as a
// pointer, every byte of the application's variable written.
TEST_F(ConnectionOptionsTest, QuietModeKeepsTheWholeWindowHandle) {
  SQLHDBC hdbc = NewConnected(henv_);
  // The handles cover bits above 32, all ones, zero and a small value.
  for (const SQLULEN handle : {SQLULEN{0x7f0012345678}, ~SQLULEN{0}, SQLULEN{0}, SQLULEN{5}}) {
    SCOPED_TRACE(handle);
    ASSERT_EQ(SQLSetConnectOption(hdbc, SQL_QUIET_MODE, handle), SQL_SUCCESS);
    // Starting from the complement means the comparison only holds if every bit of the variable
    // was written.
    SQLULEN value = ~handle;
    ASSERT_EQ(SQLGetConnectOption(hdbc, SQL_QUIET_MODE, &value), SQL_SUCCESS);
    EXPECT_EQ(value, handle);
  }
}

TEST_F(ConnectionOptionsTest, CurrentQualifierIsOnlyAHostLibraryName) {
  SQLHDBC hdbc = NewConnected(henv_);
  // Option 65000 is accepted like SQL_CURRENT_QUALIFIER: its value reads back through
  // SQL_CURRENT_QUALIFIER and is written to the DSN section's Database key.
  for (SQLUSMALLINT option : {SQLUSMALLINT{SQL_CURRENT_QUALIFIER}, SQLUSMALLINT{65000}}) {
    SCOPED_TRACE(option);
    const std::string name = option == 65000 ? "OWNLIB" : "NEWLIB";
    EXPECT_EQ(SQLSetConnectOption(hdbc, option, reinterpret_cast<SQLULEN>(name.c_str())),
              SQL_SUCCESS);
    char text[SQL_MAX_OPTION_STRING_LENGTH];
    EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, text), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), name);
    EXPECT_EQ(IniValue("user-odbc.ini", "DSN", "Database"), name) << ReadFile("user-odbc.ini");
  }
  // Taken after both accepted names are written, so each refusal below can be shown to leave the
  // file byte for byte unchanged.
  const std::string before = ReadFile("user-odbc.ini");
  // Only a host library name is a qualifier; nothing else reaches the file.
  const std::string padded_keys = "LIB" + std::string(990, ' ') + "TPN=EVIL";
  const struct {
    const char* name;
    std::string value;
  } refused[] = {
      {"line break and a key", "LIB\nDriver=/tmp/evil.so"},
      {"long enough to be split into a second line", padded_keys},
      {"eleven characters", "ABCDEFGHIJK"},
      {"empty", ""},
      {"begins with a digit", "1LIB"},
      {"begins with an underscore", "_LIB"},
      {"a blank inside", "MY LIB"},
      {"a separator", "LIB;SDK=1"},
      {"a quoted name", "\"lib\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SQLSetConnectOption(hdbc, SQL_CURRENT_QUALIFIER,
                                  reinterpret_cast<SQLULEN>(c.value.c_str())),
              SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1009");
  }
  // No refused value reached the file, neither in part nor cut.
  EXPECT_EQ(ReadFile("user-odbc.ini"), before);
  char text[SQL_MAX_OPTION_STRING_LENGTH];
  EXPECT_EQ(SQLGetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, text), SQL_SUCCESS);
  // Still the name set through option 65000, the last one accepted.
  EXPECT_STREQ(text, "OWNLIB");
  // The longest names and the host's special characters pass.
  for (const char* name : {"ABCDEFGHIJ", "$SYS#1", "@lib_2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SQLSetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(name)),
              SQL_SUCCESS);
  }
}

TEST_F(ConnectionOptionsTest, TransactAndDisconnect) {
  // A connection that never signed on: SQLTransact on it is refused with 08003.
  SQLHDBC never = NewConnection(henv_);
  EXPECT_EQ(SQLTransact(nullptr, never, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, never, nullptr).state, "08003");

  SQLHDBC hdbc = NewConnected(henv_);
  // Commit succeeds both connected and after the disconnect; rollback is refused with S1C00 each
  // time.
  for (int round = 0; round < 2; ++round) {  // connected, then after disconnect
    SCOPED_TRACE(round);
    EXPECT_EQ(SQLTransact(nullptr, hdbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(nullptr, hdbc, SQL_ROLLBACK), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1C00");
    if (round == 0) {
      EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    }
  }
  // The host saw exactly one disconnect; a second SQLDisconnect on the now unconnected handle is
  // refused with 08003.
  EXPECT_EQ(host_.disconnects(), 1);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08003");
}

TEST_F(ConnectionOptionsTest, FreeStmtWithAnUnknownOption) {
  SQLHDBC hdbc = NewConnected(henv_);
  SQLHSTMT hstmt = NewStatement(hdbc);
  // Option 4 is unknown to SQLFreeStmt and refused with S1092, leaving the handle valid for the
  // SQL_DROP that follows.
  EXPECT_EQ(SQLFreeStmt(hstmt, 4), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, nullptr, hstmt).state, "S1092");
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);  // still allocated until now
}

}  // namespace
}  // namespace qx::driver::testing
