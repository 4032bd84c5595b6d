// The API lock: one call at a time per process, traced calls also under the
// named semaphore, and a caller that cannot have the lock answers SQL_ERROR
// without touching its record.
#include "driver/api/api_lock.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

using std::chrono::milliseconds;

class ApiLockTest : public DriverTest {
 protected:
  CApiLock& Lock() { return *app_->GetApiLock(); }
  // The assistant's view of "QX400Semaphore": the same object, opened by name.
  std::unique_ptr<qx::platform::NamedSemaphore> Assistant() {
    auto s = qx::platform::NamedSemaphore::CreateOrOpen("QX400Semaphore");
    EXPECT_NE(s, nullptr);
    return s;
  }
};

TEST_F(ApiLockTest, HeldLockMakesASecondCallFailWithATimeoutOnItsHandle) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  ASSERT_EQ(SQLFreeEnv(henv), SQL_ERROR);  // leaves S1010 in the environment

  host_.Hold();
  auto first = std::async(std::launch::async, [&] {
    return SQLConnect(hdbc, U("DSN"), SQL_NTS, U("U"), SQL_NTS, U("P"), SQL_NTS);
  });
  host_.WaitUntilInside();  // the first call now holds the lock

  SQLHDBC other = nullptr;
  EXPECT_EQ(SQLAllocConnect(henv, &other), SQL_ERROR);
  EXPECT_EQ(other, nullptr);  // no body ran
  host_.Release();
  EXPECT_EQ(first.get(), SQL_SUCCESS);

  // The waiting call says why it failed, in place of what the slot held.
  Diag d = ErrorOf(henv, nullptr, nullptr);
  EXPECT_EQ(d.state, "S1T00");
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Timeout expired");
  // The first call's release freed the lock: the next call proceeds.
  EXPECT_EQ(SQLAllocConnect(henv, &other), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

// The exit step under a call still running in another thread (a process
// that exits while a thread waits for the host) tears nothing down: the call
// finishes with its records, lock and libraries intact.
TEST_F(ApiLockTest, TheExitStepLeavesARunningCallItsLockAndRecords) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  host_.Hold();
  auto running = std::async(std::launch::async, [&] {
    return SQLConnect(hdbc, U("DSN"), SQL_NTS, U("U"), SQL_NTS, U("P"), SQL_NTS);
  });
  host_.WaitUntilInside();
  EXPECT_EQ(app_->ExitInstance(), 0);
  host_.Release();
  EXPECT_EQ(running.get(), SQL_SUCCESS);
  // With nothing running, the exit step takes the lock and tears down.
  EXPECT_EQ(app_->ExitInstance(), 0);
  app_.reset();
}

TEST_F(ApiLockTest, EachKindOfHandleThatWaitedInVainCarriesTheTimeout) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  struct Case {
    const char* name;
    std::function<SQLRETURN()> call;
    SQLHENV henv;
    SQLHDBC hdbc;
    SQLHSTMT hstmt;
  };
  SQLUINTEGER value = 0;
  const Case cases[] = {
      {"statement (SQLNumResultCols)",
       [&] {
         SQLSMALLINT n = 0;
         return SQLNumResultCols(hstmt, &n);
       },
       nullptr, nullptr, hstmt},
      {"statement without a registry walk (SQLFetch)", [&] { return SQLFetch(hstmt); }, nullptr,
       nullptr, hstmt},
      {"connection (SQLGetConnectOption)",
       [&] { return SQLGetConnectOption(hdbc, SQL_ACCESS_MODE, &value); }, nullptr, hdbc, nullptr},
      {"environment (SQLAllocConnect)",
       [&] {
         SQLHDBC other = nullptr;
         return SQLAllocConnect(henv, &other);
       },
       henv, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CApiHold held;
    ASSERT_FALSE(Lock().IsApiBusy(false, held));
    SQLRETURN rc = SQL_SUCCESS;
    std::thread([&] { rc = c.call(); }).join();
    Lock().LeaveApi(held);
    EXPECT_EQ(rc, SQL_ERROR);
    Diag d = ErrorOf(c.henv, c.hdbc, c.hstmt);
    EXPECT_EQ(d.rc, SQL_SUCCESS);
    EXPECT_EQ(d.state, "S1T00");
  }
  // A handle that is no record of the driver is not written to.
  CApiHold held;
  ASSERT_FALSE(Lock().IsApiBusy(false, held));
  int not_a_record[64] = {};
  std::thread([&] {
    EXPECT_EQ(SQLFreeEnv(reinterpret_cast<SQLHENV>(not_a_record)), SQL_ERROR);
  }).join();
  Lock().LeaveApi(held);
  for (int word : not_a_record) EXPECT_EQ(word, 0);
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

TEST_F(ApiLockTest, SQLErrorDoesNotWaitForTheLock) {
  SQLHENV henv = NewEnv();
  CApiHold held;
  ASSERT_FALSE(Lock().IsApiBusy(false, held));
  EXPECT_EQ(ErrorOf(henv, nullptr, nullptr).rc, SQL_NO_DATA_FOUND);
  Lock().LeaveApi(held);
}

TEST_F(ApiLockTest, TracedAndUntracedCallsNeverOverlap) {
  struct Case {
    bool first_traced;
    bool second_traced;
  };
  for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.first_traced << "/" << c.second_traced);
    CApiHold first;
    ASSERT_FALSE(Lock().IsApiBusy(c.first_traced, first));
    EXPECT_EQ(first.named, c.first_traced);
    std::thread([&] {
      CApiHold second;
      EXPECT_TRUE(Lock().IsApiBusy(c.second_traced, second));
      EXPECT_FALSE(second.process);
      EXPECT_FALSE(second.named);
    }).join();
    Lock().LeaveApi(first);
    EXPECT_FALSE(first.process || first.named);
  }
}

// Calls that find the lock taken wait for it and get it when it is left:
// none waits in vain (a lost wake-up would run out the long wait and answer
// busy), and no two are ever inside at once.
TEST_F(ApiLockTest, WaitingCallsEachGetTheLockInTurn) {
  Lock().SetWaitForTesting(milliseconds(60000));
  constexpr int kThreads = 4;
  constexpr int kCalls = 300;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> refused{0};
  int count = 0;  // guarded by the lock alone
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        CApiHold hold;
        if (Lock().IsApiBusy(false, hold)) {
          ++refused;
          continue;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++count;
        std::this_thread::yield();
        inside.fetch_sub(1);
        Lock().LeaveApi(hold);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(count, kThreads * kCalls);
}

TEST_F(ApiLockTest, TracedCallWaitsForTheAssistantAndReleasesAllOnTimeout) {
  auto assistant = Assistant();
  ASSERT_TRUE(assistant->Wait(milliseconds(1000)));

  CApiHold traced;
  EXPECT_TRUE(Lock().IsApiBusy(true, traced));
  EXPECT_FALSE(traced.process);  // the process lock was given back
  EXPECT_FALSE(traced.named);

  // An untraced call does not need the named semaphore.
  CApiHold untraced;
  EXPECT_FALSE(Lock().IsApiBusy(false, untraced));
  Lock().LeaveApi(untraced);

  assistant->Release();
  EXPECT_FALSE(Lock().IsApiBusy(true, traced));
  EXPECT_TRUE(traced.process && traced.named);
  // While a traced call holds it, the assistant waits.
  EXPECT_FALSE(assistant->Wait(milliseconds(100)));
  Lock().LeaveApi(traced);
  EXPECT_TRUE(assistant->Wait(milliseconds(1000)));
  assistant->Release();
}

// A call that took the lock untraced and writes a record after its body
// (a connect found traced once its data source is known) holds the named
// semaphore for it as a traced call does, or writes none.
TEST_F(ApiLockTest, ALateRecordTakesTheNamedSemaphoreToo) {
  Lock().SetWaitForTesting(milliseconds(100));
  auto assistant = Assistant();
  CApiHold call;
  ASSERT_FALSE(Lock().IsApiBusy(false, call));
  ASSERT_FALSE(call.named);

  ASSERT_TRUE(assistant->Wait(milliseconds(1000)));
  EXPECT_FALSE(Lock().AddNamedSemaphore(call));
  EXPECT_TRUE(call.process && !call.named) << "the process lock stays the call's";
  assistant->Release();

  EXPECT_TRUE(Lock().AddNamedSemaphore(call));
  EXPECT_TRUE(call.process && call.named);
  EXPECT_TRUE(Lock().AddNamedSemaphore(call)) << "held already";
  EXPECT_FALSE(assistant->Wait(milliseconds(50)));
  Lock().LeaveApi(call);
  EXPECT_FALSE(call.process || call.named);
  EXPECT_TRUE(assistant->Wait(milliseconds(1000)));
  assistant->Release();

  // Without the process lock there is no call to add it to.
  CApiHold none;
  EXPECT_FALSE(Lock().AddNamedSemaphore(none));
  EXPECT_FALSE(none.named);
}

TEST_F(ApiLockTest, CancelTouchesOnlyTheNamedSemaphore) {
  auto assistant = Assistant();
  // Free: had and given back at once.
  EXPECT_TRUE(Lock().TouchNamedSemaphore());
  EXPECT_TRUE(assistant->Wait(milliseconds(1000)));
  // Held by the assistant: not had, and the process lock is not needed.
  EXPECT_FALSE(Lock().TouchNamedSemaphore());
  assistant->Release();

  // SQLCancel answers what SQLFreeStmt(SQL_CLOSE) answers.
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  EXPECT_EQ(SQLCancel(hstmt), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLCancel(hstmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
}

}  // namespace
}  // namespace qx::driver::testing
