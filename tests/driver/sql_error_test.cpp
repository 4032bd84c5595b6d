// SQLError: the record it reads, the copy rules and the hand-out-once rule.
#include <atomic>
#include <cstring>
#include <thread>

#include "driver/api/environment.h"
#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

class SqlErrorTest : public DriverTest {
 protected:
  // Puts a message of `length` characters into the environment's slot.
  void PostMessageOfLength(SQLHENV henv, std::size_t length) {
    message_.clear();
    for (std::size_t i = 0; i < length; ++i) message_.push_back(static_cast<char>('a' + i % 26));
    RecordFromHandle<CODBCEnvironment>(henv)->PostErrorText("S1000", 42, message_);
  }
  std::string message_;
};

struct CopyCase {
  std::size_t message_length;
  SQLSMALLINT buffer_max;
  SQLRETURN rc;
  std::size_t copied;  // characters before the terminator
};

TEST_F(SqlErrorTest, MessageCopyFollowsBufferSize) {
  const CopyCase cases[] = {
      {40, 0, SQL_SUCCESS, 0},                 // nothing copied, full length reported
      {40, 1, SQL_SUCCESS_WITH_INFO, 0},       // terminator only
      {40, 10, SQL_SUCCESS_WITH_INFO, 9},      // short buffer
      {40, 40, SQL_SUCCESS_WITH_INFO, 39},     // exact length: last character cut
      {40, 41, SQL_SUCCESS, 40},               // room for the terminator
      {40, 300, SQL_SUCCESS, 40},              // long buffer
      {600, 1000, SQL_SUCCESS, 511},           // never more than 511 characters, no warning
      {600, 600, SQL_SUCCESS_WITH_INFO, 511},  // the buffer itself is too short
      {600, 300, SQL_SUCCESS_WITH_INFO, 299},  // short buffer under the 511 limit
      {511, 512, SQL_SUCCESS, 511},            // the longest message that comes out whole
  };
  SQLHENV henv = NewEnv();
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.message_length << " max " << c.buffer_max);
    PostMessageOfLength(henv, c.message_length);
    std::vector<SQLCHAR> buffer(1100, '#');
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = -1;
    EXPECT_EQ(
        SQLError(henv, nullptr, nullptr, state, &native, buffer.data(), c.buffer_max, &length),
        c.rc);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1000");
    EXPECT_EQ(native, 42);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.message_length));
    if (c.buffer_max == 0) {
      EXPECT_EQ(buffer[0], '#');  // untouched
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), message_.substr(0, c.copied));
      EXPECT_EQ(buffer[c.copied + 1], '#');  // nothing written past the terminator
    }
  }
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

TEST_F(SqlErrorTest, NullOutputsAreLeftAloneAndTheDiagnosticIsStillTaken) {
  SQLHENV henv = NewEnv();
  PostMessageOfLength(henv, 20);
  EXPECT_EQ(SQLError(henv, nullptr, nullptr, nullptr, nullptr, nullptr, 100, nullptr), SQL_SUCCESS);
  EXPECT_EQ(ErrorOf(henv, nullptr, nullptr).rc, SQL_NO_DATA_FOUND);
}

TEST_F(SqlErrorTest, HandsOutOnceThenNoData) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_ERROR);  // connections remain: S1010
  Diag first = ErrorOf(henv, nullptr, nullptr);
  EXPECT_EQ(first.rc, SQL_SUCCESS);
  EXPECT_EQ(first.state, "S1010");
  EXPECT_EQ(first.message, "[Vorlane][VL/VLODBC] Function Sequence Error");
  EXPECT_EQ(first.length, static_cast<SQLSMALLINT>(first.message.size()));
  Diag second = ErrorOf(henv, nullptr, nullptr);
  EXPECT_EQ(second.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(second.state, "");
  EXPECT_EQ(second.length, 0);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

TEST_F(SqlErrorTest, AfterASuccessfulCallThereIsNothingToReport) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  Diag d = ErrorOf(henv, nullptr, nullptr);
  EXPECT_EQ(d.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(d.state, "");
  EXPECT_EQ(d.length, 0);
  SQLFreeConnect(hdbc);
  SQLFreeEnv(henv);
}

TEST_F(SqlErrorTest, StatementSlotWinsOverConnectionSlot) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnected(henv);
  SQLHSTMT hstmt = NewStatement(hdbc);
  EXPECT_EQ(SQLConnect(hdbc, U("D"), SQL_NTS, U("U"), SQL_NTS, U("P"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(SQLFreeStmt(hstmt, 4), SQL_ERROR);  // option out of range, on the statement
  Diag d = ErrorOf(henv, hdbc, hstmt);
  EXPECT_EQ(d.state, "S1092");
  d = ErrorOf(nullptr, hdbc, nullptr);
  EXPECT_EQ(d.state, "08002");
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Connection in use");
}

TEST_F(SqlErrorTest, HandlesThatAreNotLiveRecordsAreInvalid) {
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  int not_a_record = 0;
  struct Case {
    SQLHENV henv;
    SQLHDBC hdbc;
    SQLHSTMT hstmt;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr},        // all null
      {nullptr, hdbc, nullptr},           // freed connection
      {&not_a_record, nullptr, nullptr},  // never issued
      {nullptr, nullptr, henv},           // an environment given as statement
  };
  for (const Case& c : cases) {
    SQLCHAR state[6] = {'X', 'X', 'X', 'X', 'X', 0};
    SQLINTEGER native = 99;
    SQLSMALLINT length = 99;
    EXPECT_EQ(SQLError(c.henv, c.hdbc, c.hstmt, state, &native, nullptr, 0, &length),
              SQL_INVALID_HANDLE);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "");
    EXPECT_EQ(native, 0);
    EXPECT_EQ(length, 0);
  }
  SQLFreeEnv(henv);
}

// SQLError runs without the API lock, beside a call that frees the record it
// reads: it either reads the live record or answers SQL_INVALID_HANDLE, and
// never reads freed memory (the sanitizer build checks the latter).
TEST_F(SqlErrorTest, SQLErrorRacingAFreeNeverReadsFreedMemory) {
  SQLHENV henv = NewEnv();
  for (int round = 0; round < 200; ++round) {
    SQLHDBC hdbc = NewConnection(henv);
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_ERROR);  // something to read: 08003
    std::atomic<bool> freed{false};
    std::thread reader([&] {
      bool saw_invalid = false;
      while (!saw_invalid) {
        const SQLRETURN rc = ErrorOf(nullptr, hdbc, nullptr).rc;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA_FOUND || rc == SQL_INVALID_HANDLE);
        saw_invalid = rc == SQL_INVALID_HANDLE && freed;
      }
    });
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    freed = true;
    reader.join();
  }
}

TEST_F(SqlErrorTest, MemoryFailureInABodyReportsTheArmedDiagnostic) {
  SQLHENV henv = NewEnv();
  auto* environment = RecordFromHandle<CODBCEnvironment>(henv);
  environment->ArmError();  // what a body does first; then it runs out of memory
  Diag d = ErrorOf(henv, nullptr, nullptr);
  EXPECT_EQ(d.state, "S1001");
  EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Memory Allocation Failure");
}

}  // namespace
}  // namespace qx::driver::testing
