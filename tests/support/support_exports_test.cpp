// The loaded support library: its trace questions answer "not traced" while
// no assistant has made the exchange areas, and the next global question
// finds them once they appear. Its DOWNLOAD conversion and the bridge answer
// at their exports.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "exchange/memory_exchange.h"
#include "platform/window_presence.h"
#include "platform/windows_dir.h"
#include "support/telsar32.h"
#include "tests/platform/test_environment.h"

namespace {

TEST(SupportLibrary, OffBeforeTheAreasExistAndOnOnceTheyAppear) {
  qx::platform::testing::SandboxDirectory();
  ::setenv("QX400_UI", "headless", 1);
  int connection = 0;
  int statement = 0;
  DoMapHdbc2DSN(&connection, "Sales");
  DoMapHstmt2Hdbc(&statement, &connection);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(IsGlobalTraceOn(), 0);
    for (SQLUSMALLINT kind : {0, 1, 2})
      EXPECT_EQ(IsTraceOn(SQL_API_SQLPREPARE, &statement, kind), 0);
    EXPECT_EQ(IsTraceActive(), 0);
  }

  // The assistant starts and switches Sales's trace on for every function.
  auto window = qx::platform::WindowPresence::Claim(qx::exchange::kAssistantWindowTitle);
  ASSERT_TRUE(window);
  auto exchange = std::make_unique<qx::exchange::CMemoryExchange>();
  std::uint8_t all[10] = {};
  all[9] = qx::exchange::kRecordTraceOn | qx::exchange::kRecordTraceAll;
  ASSERT_TRUE(exchange->AppendDsnTraceRecord("Sales", all, nullptr, "\\exports.log"));
  qx::exchange::GlobalSwitches master;
  master.master = true;
  ASSERT_TRUE(exchange->SetGlobalTraceBlock(master, std::nullopt));

  EXPECT_EQ(IsTraceOn(SQL_API_SQLPREPARE, &statement, 2), 0);  // not mapped yet
  EXPECT_EQ(IsGlobalTraceOn(), 0);                             // maps them
  EXPECT_EQ(IsTraceOn(SQL_API_SQLPREPARE, &statement, 2), 1);
  APINameTrace(SQL_API_SQLPREPARE, 10, 20);
  HSTMTTrace(&statement);
  FunctionReturn(SQL_SUCCESS);
  const std::string text =
      qx::platform::testing::ReadWholeFile(qx::platform::WindowsDirectory() / "exports.log");
  EXPECT_EQ(text.rfind("----QX*Senbrel - TRACE INIT----\r\nDSN = Sales\r\n\r\nSQLPrepare          "
                       "PID   10  THRD   20\r\n  hstmt            0x",
                       0),
            0u)
      << text;
  EXPECT_TRUE(text.ends_with("\r\n  SQL_SUCCESS\r\n")) << text;

  EXPECT_EQ(UndoMapHstmt2Hdbc(&statement), 1);
  EXPECT_EQ(UndoMapHdbc2DSN(&connection), 1);
  EXPECT_EQ(UndoMapHdbc2DSN(&connection), 0);
}

TEST(SupportLibrary, DownloadFileConvertsANamedDefinitionFile) {
  const auto path = qx::platform::testing::SandboxDirectory() / "exports.qry";
  qx::platform::testing::WriteWholeFile(path, "SELECT      *\nFROM        QIWS/QCUSTCDT\n");
  char out[64] = {};
  const std::string statement = "DOWNLOAD ( FILE ( '" + path.string() + "' ) )";
  EXPECT_EQ(DownloadFile(statement.c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "SELECT * FROM QIWS/QCUSTCDT");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(DownloadFile("DOWNLOAD FILE 'missing.qry'", out, sizeof out), 0);
  EXPECT_EQ(out[0], '#');
}

TEST(SupportLibrary, BridgeAnswersAtItsExports) {
  // DoNothing is the message call's wait callback: 1 lets the call go on.
  EXPECT_EQ(DoNothing(), 1);
  InitProcExt(20, "INVOKE ( PGM )", 0, "SYS", 1, "", "USER", "PW", 37, 4096);
  EXPECT_EQ(ExecProcExt(), -1) << "a procedure without a handler fails";
  const std::int32_t length = GetErrorLength();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(GetError(text.data(), length + 1), length);
  EXPECT_EQ(text.c_str(), std::string("[Vorlane][VL/VLODBC] Procedure not supported"));
  InitProcExt(19, " DQ_Stop ( ) ", 0, "SYS", 1, "", "USER", "PW", 37, 4096);
  EXPECT_EQ(ExecProcExt(), 0);
  EXPECT_EQ(GetErrorLength(), 0);
}

}  // namespace
