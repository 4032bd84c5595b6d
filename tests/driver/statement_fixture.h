// A connected statement on the fake host, with helpers for the diagnostics
// that statement tests look at.
#pragma once

#include <string>

#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {

class StatementTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // A library list, so that queries take the transfer path with their
    // parameter values written into the text.
    WriteFile("user-odbc.ini", "[DSN]\nDriver = QX400\nSDK = 0\nDatabase = SALES\n");
    henv_ = NewEnv();
    hdbc_ = NewConnected(henv_);
    hstmt_ = NewStatement(hdbc_);
  }
  void TearDown() override {
    if (hdbc_ != nullptr) {
      SQLDisconnect(hdbc_);
      SQLFreeConnect(hdbc_);
    }
    if (henv_ != nullptr) SQLFreeEnv(henv_);
    DriverTest::TearDown();
  }
  std::string State(SQLHSTMT hstmt = nullptr) {
    return ErrorOf(nullptr, nullptr, hstmt != nullptr ? hstmt : hstmt_).state;
  }
  SQLRETURN Prepare(const char* text, SQLHSTMT hstmt = nullptr) {
    return SQLPrepare(hstmt != nullptr ? hstmt : hstmt_, U(text), SQL_NTS);
  }
  SQLRETURN ExecDirect(const char* text, SQLHSTMT hstmt = nullptr) {
    return SQLExecDirect(hstmt != nullptr ? hstmt : hstmt_, U(text), SQL_NTS);
  }
  CODBCStatement& Record(SQLHSTMT hstmt = nullptr) {
    return *RecordFromHandle<CODBCStatement>(hstmt != nullptr ? hstmt : hstmt_);
  }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
};

}  // namespace qx::driver::testing
