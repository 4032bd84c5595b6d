// An initialised application object in the test process, with its own
// Windows directory and IPC namespace, a fake host and short lock waits.
#pragma once

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/odbc_exports.h"
#include "driver/api/statement.h"
#include "platform/ipc_name.h"
#include "tests/driver/fake_host_access.h"
#include "tests/driver/test_process.h"

namespace qx::driver::testing {

struct Diag {
  SQLRETURN rc = 0;
  std::string state;
  SQLINTEGER native_error = 0;
  std::string message;
  SQLSMALLINT length = 0;
};

inline Diag ErrorOf(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
  Diag d;
  SQLCHAR state[6] = {};
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
  d.rc = SQLError(henv, hdbc, hstmt, state, &d.native_error, message, sizeof message, &d.length);
  d.state = reinterpret_cast<const char*>(state);
  d.message = reinterpret_cast<const char*>(message);
  return d;
}

class DriverTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kShortWait{200};

  void SetUp() override {
    StartFreshIniReads();
    dir_ = std::filesystem::temp_directory_path() /
           ("qx-driver-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(dir_);
    setenv("QX400_WINDIR", dir_.c_str(), 1);
    // The installer library reads the test's own odbc.ini files only. It
    // takes the system files' directory once per process, so every test of
    // the program shares that one and starts it empty.
    WriteFile("odbcinst.ini", "");
    WriteFile("odbc.ini", "");
    WriteFile("user-odbc.ini", "[DSN]\nDriver = QX400\nSDK = 0\n");
    setenv("ODBCSYSINI", SystemIniDirectory().c_str(), 1);
    setenv("ODBCINI", (dir_ / "user-odbc.ini").c_str(), 1);
    namespace_ = "drvtest" + std::to_string(getpid()) + "x" + std::to_string(counter_);
    setenv("QX400_IPC_NAMESPACE", namespace_.c_str(), 1);
    app_ = std::make_unique<CDriverApp>();
    ASSERT_TRUE(app_->InitInstance());
    app_->GetApiLock()->SetWaitForTesting(kShortWait);
    app_->SetHostAccess(&host_);
  }

  void TearDown() override {
    if (app_) app_->ExitInstance();
    app_.reset();
    ::unlink(qx::platform::IpcObjectPath("QX400Semaphore").c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(PathOf(name)) << text;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The value of `key` in `section` of an odbc.ini as unixODBC reads it
  // (names without regard to case, blanks around "=" and the value not
  // counted); "<missing>" when the file has no such key.
  std::string IniValue(const std::string& file, const std::string& section,
                       const std::string& key) const {
    const auto trim = [](std::string s) {
      const auto first = s.find_first_not_of(" \t\r");
      if (first == std::string::npos) return std::string();
      return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
    };
    const auto same = [](const std::string& a, const std::string& b) {
      return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
    };
    std::istringstream in(ReadFile(file));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      line = trim(line);
      if (!line.empty() && line.front() == '[') {
        inside = same(trim(line.substr(1, line.find(']') - 1)), section);
      } else if (inside && line.find('=') != std::string::npos &&
                 same(trim(line.substr(0, line.find('='))), key)) {
        return trim(line.substr(line.find('=') + 1));
      }
    }
    return "<missing>";
  }

  SQLHENV NewEnv() {
    SQLHENV henv = nullptr;
    EXPECT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    return henv;
  }
  SQLHDBC NewConnection(SQLHENV henv) {
    SQLHDBC hdbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    return hdbc;
  }
  SQLHDBC NewConnected(SQLHENV henv) {
    SQLHDBC hdbc = NewConnection(henv);
    EXPECT_EQ(SQLConnect(hdbc, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U("PW"), SQL_NTS),
              SQL_SUCCESS);
    return hdbc;
  }
  SQLHSTMT NewStatement(SQLHDBC hdbc) {
    SQLHSTMT hstmt = nullptr;
    EXPECT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
    return hstmt;
  }
  static SQLCHAR* U(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
  }

  // The installer's system files live in the process's system directory;
  // every other file in the test's own.
  std::filesystem::path PathOf(const std::string& name) const {
    const bool system = name == "odbc.ini" || name == "odbcinst.ini";
    return (system ? SystemIniDirectory() : dir_) / name;
  }

  FakeHostAccess host_;  // outlives the application object
  std::unique_ptr<CDriverApp> app_;
  std::filesystem::path dir_;
  std::string namespace_;
  static inline int counter_ = 0;
};

}  // namespace qx::driver::testing
