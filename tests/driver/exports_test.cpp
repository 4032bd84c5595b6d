// The exported surface: the exact symbol list of the built library, the
// sign-on failure as an application sees it, and the rules that only single
// exports have.
#include <cstdio>
#include <functional>
#include <set>

#include "driver/api/export_table.h"
#include "driver/host/host_access.h"
#include "tests/driver/driver_fixture.h"
#include "tests/harness/direct_client.h"

namespace qx::driver::testing {
namespace {

// Runs `nm -D --defined-only` on the library through a shell pipe and keeps the last
// space-separated field of each output line, which is the symbol name. For example,
// "0000000000012340 T SQLFetch\n" becomes "SQLFetch". If the pipe cannot be opened, the set comes
// back empty, so the exact-list test fails instead of crashing.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // If a line has no space, rfind gives npos and npos + 1 wraps to 0, so the whole line is kept.
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  pclose(pipe);
  return names;
}

// Without QX_BIN_DIR the directory is empty, so the library paths become "/libmorven32.so" and the
// like, at the root.
std::string BinDir() {
  const char* dir = std::getenv("QX_BIN_DIR");
  return dir != nullptr ? dir : "";
}

// The expected set holds the 53 ODBC 2 functions plus the driver's four own entry points,
// LoadDebugVariables through AsyncWndProc.
TEST(ExportList, DriverExportsExactlyTheOdbc2FunctionsAndItsOwnEntries) {
  const std::set<std::string> expected = {"SQLAllocConnect",
                                          "SQLAllocEnv",
                                          "SQLAllocStmt",
                                          "SQLBindCol",
                                          "SQLCancel",
                                          "SQLColAttributes",
                                          "SQLConnect",
                                          "SQLDescribeCol",
                                          "SQLDisconnect",
                                          "SQLError",
                                          "SQLExecDirect",
                                          "SQLExecute",
                                          "SQLFetch",
                                          "SQLFreeConnect",
                                          "SQLFreeEnv",
                                          "SQLFreeStmt",
                                          "SQLGetCursorName",
                                          "SQLNumResultCols",
                                          "SQLPrepare",
                                          "SQLRowCount",
                                          "SQLSetCursorName",
                                          "SQLTransact",
                                          "SQLColumns",
                                          "SQLDriverConnect",
                                          "SQLGetConnectOption",
                                          "SQLGetData",
                                          "SQLGetFunctions",
                                          "SQLGetInfo",
                                          "SQLGetStmtOption",
                                          "SQLGetTypeInfo",
                                          "SQLParamData",
                                          "SQLPutData",
                                          "SQLSetConnectOption",
                                          "SQLSetStmtOption",
                                          "SQLSpecialColumns",
                                          "SQLStatistics",
                                          "SQLTables",
                                          "SQLBrowseConnect",
                                          "SQLColumnPrivileges",
                                          "SQLDescribeParam",
                                          "SQLExtendedFetch",
                                          "SQLForeignKeys",
                                          "SQLMoreResults",
                                          "SQLNativeSql",
                                          "SQLNumParams",
                                          "SQLParamOptions",
                                          "SQLPrimaryKeys",
                                          "SQLProcedureColumns",
                                          "SQLProcedures",
                                          "SQLSetPos",
                                          "SQLSetScrollOptions",
                                          "SQLTablePrivileges",
                                          "SQLBindParameter",
                                          "LoadDebugVariables",
                                          "FDriverConnectProc",
                                          "DoNothing",
                                          "AsyncWndProc"};
  // Guards the list itself: 53 functions + 4 own entries = 57, so a name added or dropped here by
  // mistake is caught before the library is read.
  ASSERT_EQ(expected.size(), 57u);
  ASSERT_EQ(kExportedFunctionCount, 53u);
  const auto actual = DefinedDynamicSymbols(BinDir() + "/libmorven32.so");
  // Set equality fails on any extra export as well as any missing one.
  EXPECT_EQ(actual, expected);
  // ODBC 3 entry points and these ODBC 2 names must stay out.
  for (const char* absent : {"SQLAllocHandle", "SQLGetDiagRec", "SQLSetParam", "SQLDataSources"})
    EXPECT_EQ(actual.count(absent), 0u) << absent;
  // No exported name ends in 'W', so the library has no wide-character variants.
  for (const auto& name : actual) EXPECT_NE(name.back(), 'W') << name;
}

// Unlike the driver's list, this only checks presence: a set holds each name at most once, so a
// count of 1 means present, and extra exports pass.
TEST(ExportList, SupportLibraryExportsWhatTheDriverCalls) {
  const auto actual = DefinedDynamicSymbols(BinDir() + "/libtelsar32.so");
  for (const char* name :
       {"IsGlobalTraceOn", "IsTraceOn", "IsTraceActive", "EndTrace", "ResetTraceFlags",
        "DoMapHdbc2Henv", "UndoMapHdbc2DSN", "APINameTrace", "FunctionReturn", "ConnectTrace",
        "ErrorInTrace", "ErrorOutTrace", "ErrorInExtTrace", "ErrorOutExtTrace",
        "ErrorRetcodeExtTrace", "GetDataInTrace", "GetDataOutTrace", "DownloadFile"})
    EXPECT_EQ(actual.count(name), 1u) << name;
}

// Through the loaded library, as an application sees it: the sign-on fails
// with the driver's own diagnostic, never a made-up success.
TEST(DirectClient, SignOnFailsWithTheDriversOwnDiagnostic) {
  // A directory and an IPC namespace unique to this process keep parallel runs apart. Both
  // environment variables are set before the library is loaded.
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx-direct-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("QX400_WINDIR", dir.c_str(), 1);
  setenv("QX400_IPC_NAMESPACE", ("direct" + std::to_string(getpid())).c_str(), 1);
  std::string error;
  auto client = qx::testing::DirectClient::Load(&error);
  ASSERT_NE(client, nullptr) << error;
  SQLHENV henv = nullptr;
  ASSERT_EQ(client->AllocEnv(&henv), SQL_SUCCESS);
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(client->AllocConnect(henv, &hdbc), SQL_SUCCESS);
  // The ODBC entry points take non-const SQLCHAR*, so literals are cast for the call.
  auto text = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
  EXPECT_EQ(client->Connect(hdbc, text("DSN"), SQL_NTS, text("U"), SQL_NTS, text("P"), SQL_NTS),
            SQL_ERROR);
  // Reading with only the connection handle returns that connection's diagnostic. The second read
  // at the check after it finds SQL_NO_DATA_FOUND because a diagnostic is handed out once.
  auto d = client->GetError(nullptr, hdbc, nullptr);
  EXPECT_EQ(d.rc, SQL_SUCCESS);
  EXPECT_EQ(d.state, "08004");
  // The DRDA client library beside the driver reports why: no router here.
  EXPECT_NE(d.native_error, 0);
  EXPECT_EQ(client->GetError(nullptr, hdbc, nullptr).rc, SQL_NO_DATA_FOUND);
  // Not connected: no statement can be had.
  SQLHSTMT hstmt = nullptr;
  // With no connection established, a statement cannot be allocated, and the connection reports
  // "08003".
  EXPECT_EQ(client->AllocStmt(hdbc, &hstmt), SQL_ERROR);
  EXPECT_EQ(client->GetError(nullptr, hdbc, nullptr).state, "08003");
  // A handle value that was never allocated gets SQL_NO_DATA_FOUND from SQLMoreResults.
  EXPECT_EQ(client->MoreResults(reinterpret_cast<SQLHSTMT>(0x1234)), SQL_NO_DATA_FOUND);
  EXPECT_EQ(client->FreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(client->FreeEnv(henv), SQL_SUCCESS);
  // The client is released before the semaphore's IPC object and the temporary directory are
  // removed.
  client.reset();
  ::unlink(qx::platform::IpcObjectPath("QX400Semaphore").c_str());
  std::filesystem::remove_all(dir);
}

// Gives these tests the DriverTest fixture, with its fake host (host_), the application object
// (app_) and the handle helpers.
class ExportRulesTest : public DriverTest {};

// A second sign-on on a connected handle is refused with "08002" both by SQLConnect and by
// SQLDriverConnect. host_.connects() stays at 1, so neither refusal reached the host. A second
// disconnect reports "08003".
TEST_F(ExportRulesTest, ConnectRefusesAConnectedConnection) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  EXPECT_EQ(SQLConnect(hdbc, U("D"), SQL_NTS, U("U"), SQL_NTS, U("P"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08002");
  SQLCHAR out[64];
  SQLSMALLINT out_length = 0;
  EXPECT_EQ(SQLDriverConnect(hdbc, nullptr, U("DSN=D;"), SQL_NTS, out, sizeof out, &out_length,
                             SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08002");
  EXPECT_EQ(host_.connects(), 1);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08003");
}

// -5 is negative and not SQL_NTS, so it is refused as a bad length ("S1090"). A null DSN gives
// "28000", and driver-completion value 9 gives "S1110". connects() of 0 shows that every case was
// refused before the host was asked.
TEST_F(ExportRulesTest, ConnectArgumentChecks) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  struct Case {
    SQLCHAR* dsn;
    SQLSMALLINT dsn_length;
    const char* state;
  };
  const Case cases[] = {{nullptr, SQL_NTS, "28000"}, {U("D"), -5, "S1090"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SQLConnect(hdbc, c.dsn, c.dsn_length, U("U"), SQL_NTS, U("P"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, c.state);
  }
  EXPECT_EQ(SQLDriverConnect(hdbc, nullptr, U("DSN=D"), SQL_NTS, nullptr, 0, nullptr, 9),
            SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1110");
  EXPECT_EQ(host_.connects(), 0);
}

// The fake host posts "S1000" with result 259 and empty text. The driver reports that to the
// application as "08004", keeping 259 as the native error and putting the DRDA library's prefix on
// the message.
TEST_F(ExportRulesTest, FailedSignOnPostsIntoTheConnection) {
  host_.set_fail_sign_on(true);
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  EXPECT_EQ(SQLConnect(hdbc, U("D"), SQL_NTS, U("U"), SQL_NTS, U("P"), SQL_NTS), SQL_ERROR);
  // The slot's bare result code becomes the connection-failure report.
  Diag d = ErrorOf(nullptr, hdbc, nullptr);
  EXPECT_EQ(d.state, "08004");
  EXPECT_EQ(d.native_error, FakeHostAccess::kRefusedResult);
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
  EXPECT_EQ(d.message.rfind("Zor Software DRDA Library - Error Message: ", 0), 0u) << d.message;
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);  // never connected
}

// A negative buffer length, called straight on the driver (a driver manager
// refuses it before), is refused with "S1090" and its diagnostic, and
// nothing is written (SQLGetData's, which needs a row: ScrollTest).
TEST_F(ExportRulesTest, NegativeBufferLengthsAreRefused) {
  // The executed statement is given one result column, so column 1 exists in each call and only
  // the -1 length is at fault.
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  ASSERT_EQ(SQLExecDirect(hstmt, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS);
  RecordFromHandle<CODBCStatement>(hstmt)->set_result_columns(1);
  char text[16] = "untouched";
  SQLSMALLINT short_length = -99;
  SQLLEN length = -99;
  // The -99 and "untouched" sentinels show whether a refused call wrote to any output.
  const auto untouched = [&] {
    return std::string(text) == "untouched" && short_length == -99 && length == -99;
  };
  struct Case {
    const char* what;
    std::function<SQLRETURN()> call;
    // Chooses whether the diagnostic is read from the statement or from the connection, which is
    // where SQLGetInfo posts.
    bool on_statement;
  };
  const Case cases[] = {
      {"SQLBindCol", [&] { return SQLBindCol(hstmt, 1, SQL_C_CHAR, text, -1, &length); }, true},
      {"SQLDescribeCol",
       [&] {
         return SQLDescribeCol(hstmt, 1, reinterpret_cast<SQLCHAR*>(text), -1, &short_length,
                               nullptr, nullptr, nullptr, nullptr);
       },
       true},
      {"SQLColAttributes",
       [&] {
         return SQLColAttributes(hstmt, 1, SQL_COLUMN_NAME, text, -1, &short_length, nullptr);
       },
       true},
      {"SQLGetInfo", [&] { return SQLGetInfo(hdbc, SQL_DRIVER_NAME, text, -1, &short_length); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), SQL_ERROR);
    const Diag d =
        c.on_statement ? ErrorOf(nullptr, nullptr, hstmt) : ErrorOf(nullptr, hdbc, nullptr);
    EXPECT_EQ(d.rc, SQL_SUCCESS);
    EXPECT_EQ(d.state, "S1090");
    EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Invalid string or buffer length");
    EXPECT_TRUE(untouched());
  }
  // The refused SQLBindCol left no binding behind.
  EXPECT_TRUE(RecordFromHandle<CODBCStatement>(hstmt)->bound_columns().empty());
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

// On a connection that never signed on, SQLGetFunctions is a sequence error ("S1010").
TEST_F(ExportRulesTest, GetFunctionsAnswersFromTheExportList) {
  SQLHENV henv = NewEnv();
  SQLHDBC idle = NewConnection(henv);
  SQLUSMALLINT exists = 9;
  EXPECT_EQ(SQLGetFunctions(idle, SQL_API_SQLFETCH, &exists), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, idle, nullptr).state, "S1010");

  SQLHDBC hdbc = NewConnected(henv);
  struct Case {
    SQLUSMALLINT function;
    SQLRETURN rc;
    SQLUSMALLINT exists;
  };
  // 58 is answered SQL_FALSE with success. 24, 71 and 73 are refused with "S1095", and exists is
  // set to SQL_FALSE even though the previous case left SQL_TRUE there.
  const Case cases[] = {{1, SQL_SUCCESS, SQL_TRUE},  {22, SQL_SUCCESS, SQL_TRUE},
                        {57, SQL_SUCCESS, SQL_TRUE}, {58, SQL_SUCCESS, SQL_FALSE},
                        {72, SQL_SUCCESS, SQL_TRUE}, {24, SQL_ERROR, SQL_FALSE},
                        {71, SQL_ERROR, SQL_FALSE},  {73, SQL_ERROR, SQL_FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(SQLGetFunctions(hdbc, c.function, &exists), c.rc);
    EXPECT_EQ(exists, c.exists);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1095");
    }
  }
  SQLUSMALLINT all[100];
  // SQL_API_ALL_FUNCTIONS fills a 100-entry array, indexed by function number.
  ASSERT_EQ(SQLGetFunctions(hdbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  for (int f = 0; f < 100; ++f) {
    // Numbers 1–23 and 40–72 are on, except 58. For example, 30 and 58 read SQL_FALSE, and 72
    // reads SQL_TRUE.
    const bool on = ((f >= 1 && f <= 23) || (f >= 40 && f <= 72)) && f != 58;
    EXPECT_EQ(all[f], on ? SQL_TRUE : SQL_FALSE) << f;
  }
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

// Swaps in the product's host access, which has no host to reach here, and expects a reported
// failure.
TEST_F(ExportRulesTest, WorkNotYetAvailableIsReportedNotFaked) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  {
    // The product's host access cannot reach a host here: it reports the
    // failed transfer request, never a success.
    CHostAccess product;
    // Put back before the block ends, because `product` is destroyed at its closing brace.
    app_->SetHostAccess(&product);
    EXPECT_EQ(SQLExecDirect(hstmt, U("SELECT * FROM T"), SQL_NTS), SQL_ERROR);
    const Diag failed = ErrorOf(nullptr, nullptr, hstmt);
    EXPECT_EQ(failed.state, "S1000");
    EXPECT_NE(failed.native_error, 0);
    // The message must start with the driver's prefix followed by the transfer component's tag.
    EXPECT_EQ(failed.message.rfind("[Vorlane][VL/VLODBC][Transfer/400]", 0), 0u) << failed.message;
    app_->SetHostAccess(&host_);
  }
  // Nothing ran, so there is no result to fetch from.
  EXPECT_EQ(SQLFetch(hstmt), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, nullptr, hstmt).state, "S1010");
  EXPECT_EQ(SQLMoreResults(hstmt), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  // The disconnect deleted the statement.
  EXPECT_EQ(SQLFetch(hstmt), SQL_INVALID_HANDLE);
}

}  // namespace
}  // namespace qx::driver::testing
