// The handle registry: double frees, freed and foreign handles, handles used
// in a forked child, and the environment operations.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "driver/api/connection.h"
#include "driver/api/handle_registry.h"
#include "driver/host/assistant_start.h"
#include "platform/process.h"
#include "platform/window_presence.h"
#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

class RegistryTest : public DriverTest {};

TEST_F(RegistryTest, SecondFreeEnvAnswersErrorWithoutDiagnostic) {
  SQLHENV henv = NewEnv();
  ASSERT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_ERROR);
  EXPECT_EQ(SQLError(henv, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            SQL_INVALID_HANDLE);  // the record is gone: nothing to read
}

TEST_F(RegistryTest, FreeConnectOfConnectedConnectionKeepsItUsable) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "S1010");
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_ERROR);  // no environment holds it any more
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// Every handle check refuses a freed handle and an address the driver never
// issued, without reading either.
TEST_F(RegistryTest, FreedAndForeignHandlesAreRefusedByEveryCheck) {
  SQLHENV henv = NewEnv();
  SQLHDBC live_dbc = NewConnected(henv);
  SQLHDBC freed_dbc = NewConnection(henv);
  ASSERT_EQ(SQLFreeConnect(freed_dbc), SQL_SUCCESS);
  SQLHSTMT freed_stmt = NewStatement(live_dbc);
  ASSERT_EQ(SQLFreeStmt(freed_stmt, SQL_DROP), SQL_SUCCESS);
  long foreign[8] = {};

  struct Case {
    const char* what;
    void* freed;  // a freed handle of the kind the function takes
    std::function<SQLRETURN(void*)> call;
    SQLRETURN expected;
  };
  const Case cases[] = {
      {"SQLAllocStmt", freed_dbc,
       [](void* h) {
         SQLHSTMT o;
         return SQLAllocStmt(h, &o);
       },
       SQL_INVALID_HANDLE},
      {"SQLDisconnect", freed_dbc, [](void* h) { return SQLDisconnect(h); }, SQL_INVALID_HANDLE},
      {"SQLFreeConnect", freed_dbc, [](void* h) { return SQLFreeConnect(h); }, SQL_ERROR},
      {"SQLFreeStmt", freed_stmt, [](void* h) { return SQLFreeStmt(h, SQL_DROP); },
       SQL_INVALID_HANDLE},
      {"SQLCancel", freed_stmt, [](void* h) { return SQLCancel(h); }, SQL_INVALID_HANDLE},
      {"SQLPrepare", freed_stmt, [](void* h) { return SQLPrepare(h, U("SELECT 1"), SQL_NTS); },
       SQL_INVALID_HANDLE},
      {"SQLFetch", freed_stmt, [](void* h) { return SQLFetch(h); }, SQL_INVALID_HANDLE},
      {"SQLGetData", freed_stmt,
       [](void* h) {
         char b[4];
         SQLLEN n;
         return SQLGetData(h, 1, SQL_C_CHAR, b, 4, &n);
       },
       SQL_INVALID_HANDLE},
      {"SQLTables", freed_stmt,
       [](void* h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
       SQL_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(c.freed), c.expected);
    EXPECT_EQ(c.call(foreign), c.expected);
  }
  SQLHDBC out = nullptr;
  EXPECT_EQ(SQLAllocConnect(foreign, &out), SQL_INVALID_HANDLE);
  // A live record of the wrong kind is no better.
  EXPECT_EQ(SQLFetch(live_dbc), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLPrepare(henv, U("X"), SQL_NTS), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDisconnect(live_dbc), SQL_SUCCESS);
}

TEST_F(RegistryTest, ForkedChildDoesNotHonourItsParentsHandles) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each failed check is one bit of the exit status.
    int failures = 0;
    SQLHDBC dbc = nullptr;
    if (SQLAllocConnect(henv, &dbc) != SQL_INVALID_HANDLE) failures |= 1;
    if (SQLFreeEnv(henv) != SQL_INVALID_HANDLE) failures |= 2;
    if (SQLDisconnect(hdbc) != SQL_INVALID_HANDLE) failures |= 4;
    if (SQLFreeStmt(hstmt, SQL_CLOSE) != SQL_INVALID_HANDLE) failures |= 8;
    if (SQLFetch(hstmt) != SQL_INVALID_HANDLE) failures |= 16;
    if (SQLTransact(henv, nullptr, SQL_COMMIT) != SQL_INVALID_HANDLE) failures |= 32;
    // The child's own environment works.
    SQLHENV own = nullptr;
    if (SQLAllocEnv(&own) != SQL_SUCCESS || SQLFreeEnv(own) != SQL_SUCCESS) failures |= 64;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent still owns them.
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

TEST_F(RegistryTest, AllocEnvWithoutOutputPointerIsInvalidHandle) {
  EXPECT_EQ(SQLAllocEnv(nullptr), SQL_INVALID_HANDLE);
  SQLHENV henv = NewEnv();
  EXPECT_EQ(SQLAllocConnect(henv, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(henv, nullptr, nullptr).state, "S1009");
}

TEST_F(RegistryTest, TransactRules) {
  EXPECT_EQ(SQLTransact(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  SQLHENV henv = NewEnv();
  // An environment without connections: both succeed, nothing else happens.
  EXPECT_EQ(SQLTransact(henv, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(henv, nullptr, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(henv, nullptr, 7), SQL_ERROR);
  EXPECT_EQ(ErrorOf(henv, nullptr, nullptr).state, "S1012");
  // A connection that never connected has no profile: "08003" for both.
  SQLHDBC idle = NewConnection(henv);
  EXPECT_EQ(SQLTransact(nullptr, idle, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, idle, nullptr).state, "08003");
  // A connected connection has a profile without commitment control: a
  // commit needs no host work, a rollback cannot be done.
  SQLHDBC connected = NewConnected(henv);
  EXPECT_EQ(SQLTransact(henv, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, connected, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, connected, nullptr).state, "S1C00");
  EXPECT_EQ(SQLDisconnect(connected), SQL_SUCCESS);
}

TEST_F(RegistryTest, LastEnvironmentClosesTheAssistantThisDriverStarted) {
  AssistantProcess() = 4242;  // as if this driver had started the assistant
  // No assistant window: nothing is asked, and the process is kept for a
  // later try.
  SQLHENV henv = NewEnv();
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
  EXPECT_EQ(AssistantProcess(), 4242);

  auto window = qx::platform::WindowPresence::Claim("VL/Rovadu");
  ASSERT_NE(window, nullptr);
  SQLHENV first = NewEnv();
  SQLHENV second = NewEnv();
  EXPECT_EQ(SQLFreeEnv(first), SQL_SUCCESS);  // not the last one
  EXPECT_EQ(AssistantProcess(), 4242);
  EXPECT_EQ(SQLFreeEnv(second), SQL_SUCCESS);
  EXPECT_EQ(AssistantProcess(), 0);
  EXPECT_TRUE(window->TakeCloseRequest());
}

// The connect did not wait for the program: it runs, but cannot take a close
// request yet.
TEST_F(RegistryTest, LastEnvironmentEndsTheAssistantThisDriverStartedBeforeItHearsRequests) {
  const struct {
    const char* name;
    bool window_taken;  // its identity taken, its request socket not yet listening
  } kCases[] = {
      {"no window yet", false},
      {"window taken, not listening yet", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<qx::platform::WindowPresence> window;
    if (c.window_taken) {
      window = qx::platform::WindowPresence::Claim("VL/Rovadu");
      ASSERT_NE(window, nullptr);
      // Nobody listens: the socket goes, the descriptor number stays valid
      // for the window's own clean-up.
      const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(nothing, 0);
      ASSERT_EQ(::dup3(nothing, window->close_request_fd(), O_CLOEXEC), window->close_request_fd());
      ::close(nothing);
    }
    const auto started = qx::platform::SpawnProgram("/bin/sleep", {"60"});
    ASSERT_TRUE(started.has_value());
    AssistantProcess() = *started;
    SQLHENV henv = NewEnv();
    EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
    EXPECT_EQ(AssistantProcess(), 0);
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = qx::platform::SpawnedProgramEnded(*started);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the program was not asked to end";
    if (!ended) qx::platform::SignalSpawnedProgram(*started, SIGKILL);
  }
}

TEST_F(RegistryTest, KeywordLookupIsCaseBlindWithIdentifierFallback) {
  CHandleRegistry* registry = GetRegistry();
  EXPECT_EQ(registry->LookupKeyword("select"), -1);
  registry->AddKeyword("SELECT", 300);
  EXPECT_EQ(registry->LookupKeyword("select"), 300);
  EXPECT_EQ(registry->LookupKeyword("frobnicate"), -1);
  registry->AddKeyword("$EOT$", 258);
  EXPECT_EQ(registry->LookupKeyword("frobnicate"), 258);
}

TEST_F(RegistryTest, ExitWithRecordsRemainingDeletesThemAll) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  app_->ExitInstance();
  app_.reset();
  EXPECT_FALSE(CRecordLiveness::IsLive(henv, RecordKind::kEnvironment));
  EXPECT_FALSE(CRecordLiveness::IsLive(hdbc, RecordKind::kConnection));
  EXPECT_FALSE(CRecordLiveness::IsLive(hstmt, RecordKind::kStatement));
  // Without an initialised application object every export answers SQL_ERROR.
  SQLHENV again = nullptr;
  EXPECT_EQ(SQLAllocEnv(&again), SQL_ERROR);
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_ERROR);
}

}  // namespace
}  // namespace qx::driver::testing
