// The asynchronous gate through the loaded driver library, as an
// application calls it without a driver manager: the driver signs on to the
// stand-in DRDA client library beside it, whose host runs no statements, so
// every collect answers the host's refusal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc_name.h"
#include "tests/harness/direct_client.h"

namespace {

namespace fs = std::filesystem;

// Lets string literals be passed where the ODBC prototypes take a non-const SQLCHAR*.
SQLCHAR* U(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Before each test, builds a private directory holding copies of the client libraries and the ini
// files, points the process environment at it, loads the driver library and connects to "DSN".
// TearDown disconnects and puts QX_BIN_DIR back.
class DirectAsyncGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qx-direct-async-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "bin");
    // An unset QX_BIN_DIR reads as empty here, so the assert below stops the test before any copy
    // is attempted.
    const std::string bin = std::getenv("QX_BIN_DIR") != nullptr ? std::getenv("QX_BIN_DIR") : "";
    ASSERT_FALSE(bin.empty());
    // The driver looks for the DRDA client library beside itself first.
    for (const char* name : {"libmorven32.so", "libtelsar32.so"})
      fs::copy_file(fs::path(bin) / name, dir_ / "bin" / name,
                    fs::copy_options::overwrite_existing);
    // The fake library is copied under the name the driver loads, beside the two real libraries
    // copied above.
    fs::copy_file(QX_FAKE_WENDOK, dir_ / "bin" / "libwendok32.so",
                  fs::copy_options::overwrite_existing);
    // The system ini files are left empty, so the user file below is the only place that defines
    // "DSN".
    std::ofstream(dir_ / "odbcinst.ini") << "";
    std::ofstream(dir_ / "odbc.ini") << "";
    std::ofstream(dir_ / "user-odbc.ini") << "[DSN]\nDriver = QX400\nSDK = 0\nDatabase = SALES\n";
    // setenv changes the variable for the whole process, so the original value is kept for
    // TearDown to restore.
    saved_bin_ = bin;
    setenv("QX_BIN_DIR", (dir_ / "bin").c_str(), 1);
    setenv("QX400_WINDIR", dir_.c_str(), 1);
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ / "user-odbc.ini").c_str(), 1);
    // A namespace tagged with the process id keeps this run's named objects, QX400Semaphore among
    // them, apart from those of other test processes.
    setenv("QX400_IPC_NAMESPACE", ("directasync" + std::to_string(getpid())).c_str(), 1);
    // The fake host accepts this logon, which matches the user and password that Connect passes
    // below.
    setenv("QX_FAKE_HOST_LOGON", "USER:PW", 1);
    std::string error;
    client_ = qx::testing::DirectClient::Load(&error);
    ASSERT_NE(client_, nullptr) << error;
    // These three entry points are called through pointers resolved by name from the loaded
    // library.
    exec_direct_ = client_->Resolve<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect");
    execute_ = client_->Resolve<SQLRETURN (*)(SQLHSTMT)>("SQLExecute");
    set_option_ =
        client_->Resolve<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLULEN)>("SQLSetStmtOption");
    ASSERT_EQ(client_->AllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(client_->AllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    // If the connect fails, the connection's SQLSTATE is streamed into the failure message.
    ASSERT_EQ(client_->Connect(hdbc_, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U("PW"), SQL_NTS),
              SQL_SUCCESS)
        << client_->GetError(nullptr, hdbc_, nullptr).state;
  }
  void TearDown() override {
    // client_ is null when SetUp stopped before the load, and the handles are then left alone.
    if (client_ != nullptr) {
      client_->Disconnect(hdbc_);
      client_->FreeConnect(hdbc_);
      client_->FreeEnv(henv_);
      client_.reset();
    }
    setenv("QX_BIN_DIR", saved_bin_.c_str(), 1);
    ::unlink(qx::platform::IpcObjectPath("QX400Semaphore").c_str());
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(dir_, ec);
  }
  // Allocates a statement on the fixture's connection and, when async is true, turns on
  // SQL_ASYNC_ENABLE for it.
  SQLHSTMT NewStatement(bool async) {
    SQLHSTMT hstmt = nullptr;
    EXPECT_EQ(client_->AllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
    if (async) {
      EXPECT_EQ(set_option_(hstmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
    }
    return hstmt;
  }

  fs::path dir_;
  std::string saved_bin_;
  std::unique_ptr<qx::testing::DirectClient> client_;
  SQLRETURN (*exec_direct_)(SQLHSTMT, SQLCHAR*, SQLINTEGER) = nullptr;
  SQLRETURN (*execute_)(SQLHSTMT) = nullptr;
  SQLRETURN (*set_option_)(SQLHSTMT, SQLUSMALLINT, SQLULEN) = nullptr;
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
};

TEST_F(DirectAsyncGateTest, Transitions) {
  // Statements 0, 1 and 3 are asynchronous and 2 is not. None is prepared here, which is why step
  // 9 fails with S1010 on 3.
  const SQLHSTMT s[] = {NewStatement(true), NewStatement(true), NewStatement(false),
                        NewStatement(true)};
  enum Call { kExecDirect, kExecute, kDrop };
  struct Step {
    const char* what;
    int statement;
    Call call;
    SQLRETURN rc;
    const char* state;  // "" when nothing was posted
  };
  const Step steps[] = {
      {"start on 0: no host work", 0, kExecDirect, SQL_STILL_EXECUTING, ""},
      {"another asynchronous statement is refused", 1, kExecDirect, SQL_ERROR, ""},
      {"the other function on 0 is refused", 0, kExecute, SQL_ERROR, ""},
      // The copied driver finds no transfer library: the host work fails.
      {"a statement without the option runs at once", 2, kExecDirect, SQL_ERROR, "S1000"},
      {"collect on 0 does the host work", 0, kExecDirect, SQL_ERROR, "S1000"},
      {"the failed collect left nothing pending", 1, kExecDirect, SQL_STILL_EXECUTING, ""},
      {"while 1 pends, SQLExecute on 0 is refused", 0, kExecute, SQL_ERROR, ""},
      {"dropping the pending 1 frees the gate", 1, kDrop, SQL_SUCCESS, ""},
      {"a start on a never-prepared 3 fails its check", 3, kExecute, SQL_ERROR, "S1010"},
      {"and leaves nothing pending", 3, kExecDirect, SQL_STILL_EXECUTING, ""},
      {"collect on 3", 3, kExecDirect, SQL_ERROR, "S1000"},
      // A direct execution is prepared before the host work that failed.
      {"0 stayed prepared: its start is accepted", 0, kExecute, SQL_STILL_EXECUTING, ""},
      {"and its collect runs it again", 0, kExecute, SQL_ERROR, "S1000"},
  };
  // The steps share the gate, so their order matters. For example, step 1 leaves 0 pending, steps
  // 2 and 3 are refused with nothing posted, step 4 runs at once on synchronous 2, and step 5
  // collects 0.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const SQLHSTMT h = s[step.statement];
    SQLRETURN rc = SQL_SUCCESS;
    if (step.call == kExecDirect) rc = exec_direct_(h, U("SELECT A FROM T"), SQL_NTS);
    if (step.call == kExecute) rc = execute_(h);
    if (step.call == kDrop) rc = client_->FreeStmt(h, SQL_DROP);
    EXPECT_EQ(rc, step.rc);
    // After SQL_DROP the handle is freed, so no diagnostic is read from it.
    if (step.call != kDrop) {
      EXPECT_EQ(client_->GetError(nullptr, nullptr, h).state, step.state);
    }
  }
}

}  // namespace
