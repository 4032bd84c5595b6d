// The thread hammer: many threads drive the driver at once, each on a
// connection of its own and several on one shared connection, over both
// query paths, through the driver directly (dlopen) or through unixODBC.
// Every query must read all its rows; anything else is counted as a failure.
// Built into every tree; under ThreadSanitizer (scripts/tsan.sh) it is the
// driver's race test.
//
//   thread_hammer (direct|odbc) DSN[,DSN...] USER PASSWORD [THREADS] [ROUNDS]
//
// With several data sources, the threads take them in turn (thread t the
// (t mod n)-th) and the shared connection is the first one's; each thread
// prints "thread <id> <data source>" (its system thread id, as the trace's
// call lines show it) before its first call. Beside the threads of each
// phase, one thread per data source runs a query the host refuses and reads
// its diagnostics with SQLError, again and again until the phase ends.
//
// Exit status: 0 every query read every row, 1 a failure, 64 usage.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/direct_client.h"

namespace {

// The ODBC 2.x calls the hammer makes, from the driver or from libodbc.
struct Calls {
  SQLRETURN (*AllocEnv)(SQLHENV*);
  SQLRETURN (*FreeEnv)(SQLHENV);
  SQLRETURN (*AllocConnect)(SQLHENV, SQLHDBC*);
  SQLRETURN (*FreeConnect)(SQLHDBC);
  SQLRETURN (*Connect)
  (SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT);
  SQLRETURN (*Disconnect)(SQLHDBC);
  SQLRETURN (*AllocStmt)(SQLHDBC, SQLHSTMT*);
  SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
  SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN (*NumResultCols)(SQLHSTMT, SQLSMALLINT*);
  SQLRETURN (*Fetch)(SQLHSTMT);
  SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*Error)
  (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
};

Calls FromDriverManager() {
  return Calls{&SQLAllocEnv,   &SQLFreeEnv,   &SQLAllocConnect, &SQLFreeConnect, &SQLConnect,
               &SQLDisconnect, &SQLAllocStmt, &SQLFreeStmt,     &SQLExecDirect,  &SQLNumResultCols,
               &SQLFetch,      &SQLGetData,   &SQLError};
}

Calls FromDriver(const qx::testing::DirectClient& d) {
  Calls c{};
  c.AllocEnv = d.AllocEnv;
  c.FreeEnv = d.FreeEnv;
  c.AllocConnect = d.AllocConnect;
  c.FreeConnect = d.FreeConnect;
  c.Connect = d.Connect;
  c.Disconnect = d.Disconnect;
  c.AllocStmt = d.AllocStmt;
  c.FreeStmt = d.FreeStmt;
  c.ExecDirect = d.Resolve<decltype(c.ExecDirect)>("SQLExecDirect");
  c.NumResultCols = d.Resolve<decltype(c.NumResultCols)>("SQLNumResultCols");
  c.Fetch = d.Fetch;
  c.GetData = d.Resolve<decltype(c.GetData)>("SQLGetData");
  c.Error = d.Error;
  return c;
}

// A query and the rows it must give. A WHERE clause sends a query over DRDA;
// without one it goes over the transfer function.
struct Query {
  const char* text;
  long rows;
};
constexpr Query kQueries[] = {
    {"SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 40", 40},
    {"SELECT CUSNUM, LSTNAM, CITY FROM QIWS.QCUSTCDT", -1},  // transfer: every row, any count
    {"SELECT CUSNUM, LSTNAM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0", -1},
};
// Queries the host refuses (a column it does not have), on each path.
constexpr const char* kRefusedQueries[] = {
    "SELECT NOSUCHCOLUMN FROM QIWS.QCUSTCDT WHERE CUSNUM > 0",
    "SELECT NOSUCHCOLUMN FROM QIWS.QCUSTCDT",
};

class Hammer {
 public:
  Hammer(const Calls& calls, std::string user, std::string password)
      : calls_(calls), user_(std::move(user)), password_(std::move(password)) {}

  bool Start() {
    if (calls_.AllocEnv(&env_) != SQL_SUCCESS)
      return Fail("SQLAllocEnv", nullptr, nullptr, nullptr);
    return true;
  }
  void Stop() {
    if (env_ != nullptr) calls_.FreeEnv(env_);
  }

  SQLHDBC Connect(const std::string& dsn) {
    SQLHDBC hdbc = nullptr;
    if (calls_.AllocConnect(env_, &hdbc) != SQL_SUCCESS) {
      Fail("SQLAllocConnect", env_, nullptr, nullptr);
      return nullptr;
    }
    const SQLRETURN rc =
        calls_.Connect(hdbc, Text(dsn), SQL_NTS, Text(user_), SQL_NTS, Text(password_), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      Fail("SQLConnect", nullptr, hdbc, nullptr);
      calls_.FreeConnect(hdbc);
      return nullptr;
    }
    return hdbc;
  }
  void Disconnect(SQLHDBC hdbc) {
    if (calls_.Disconnect(hdbc) != SQL_SUCCESS) Fail("SQLDisconnect", nullptr, hdbc, nullptr);
    calls_.FreeConnect(hdbc);
  }

  // Runs a query on its own statement and reads every value of every row.
  void Run(SQLHDBC hdbc, const Query& query) {
    SQLHSTMT hstmt = nullptr;
    if (calls_.AllocStmt(hdbc, &hstmt) != SQL_SUCCESS) {
      Fail("SQLAllocStmt", nullptr, hdbc, nullptr);
      return;
    }
    long rows = 0;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(calls_.ExecDirect(hstmt, Text(query.text), SQL_NTS))) {
      Fail(query.text, nullptr, nullptr, hstmt);
    } else if (calls_.NumResultCols(hstmt, &columns) != SQL_SUCCESS || columns <= 0) {
      Fail("SQLNumResultCols", nullptr, nullptr, hstmt);
    } else {
      SQLRETURN rc;
      while (SQL_SUCCEEDED(rc = calls_.Fetch(hstmt))) {
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
          char value[256];
          SQLLEN indicator = 0;
          if (!SQL_SUCCEEDED(calls_.GetData(hstmt, c, SQL_C_CHAR, value, sizeof value, &indicator)))
            Fail("SQLGetData", nullptr, nullptr, hstmt);
        }
        ++rows;
      }
      if (rc != SQL_NO_DATA_FOUND) {
        Fail("SQLFetch", nullptr, nullptr, hstmt);
      } else if ((query.rows >= 0 && rows != query.rows) || rows == 0) {
        Report(query.text, "rows " + std::to_string(rows));
      }
    }
    calls_.FreeStmt(hstmt, SQL_DROP);
    queries_.fetch_add(1);
  }

  // Runs a query the host refuses and reads every diagnostic it left with
  // SQLError, then asks the connection and the environment too (which have
  // none). The query must fail and leave at least one diagnostic.
  void Refused(SQLHDBC hdbc, const char* text) {
    SQLHSTMT hstmt = nullptr;
    if (calls_.AllocStmt(hdbc, &hstmt) != SQL_SUCCESS) {
      Fail("SQLAllocStmt", nullptr, hdbc, nullptr);
      return;
    }
    if (SQL_SUCCEEDED(calls_.ExecDirect(hstmt, Text(text), SQL_NTS))) {
      Report(text, "the host ran a query it must refuse");
    } else {
      int diagnostics = 0;
      for (int i = 0; i < 8 && ReadError(nullptr, nullptr, hstmt); ++i) ++diagnostics;
      if (diagnostics == 0) Report(text, "no diagnostic");
    }
    ReadError(nullptr, hdbc, nullptr);
    ReadError(env_, nullptr, nullptr);
    calls_.FreeStmt(hstmt, SQL_DROP);
    errors_.fetch_add(1);
  }

  // Which data source the calling thread works on, for a reader of its
  // trace lines.
  void Announce(const std::string& dsn) {
    const std::lock_guard lock(print_);
    std::printf("thread %ld %s\n", static_cast<long>(::gettid()), dsn.c_str());
    std::fflush(stdout);
  }

  long failures() const { return failures_.load(); }
  long queries() const { return queries_.load(); }
  long errors() const { return errors_.load(); }

 private:
  static SQLCHAR* Text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
  }
  static SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

  // One SQLError; true when it handed out a diagnostic.
  bool ReadError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
    SQLCHAR state[6] = {};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        calls_.Error(henv, hdbc, hstmt, state, &native, message, sizeof message, &length);
    if (rc == SQL_NO_DATA_FOUND) return false;
    if (!SQL_SUCCEEDED(rc)) Report("SQLError", "returned " + std::to_string(rc));
    return SQL_SUCCEEDED(rc);
  }

  bool Fail(const char* what, SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
    SQLCHAR state[6] = {};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    calls_.Error(henv, hdbc, hstmt, state, &native, message, sizeof message, &length);
    Report(what,
           std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message));
    return false;
  }
  void Report(const std::string& what, const std::string& detail) {
    failures_.fetch_add(1);
    const std::lock_guard lock(print_);
    std::fprintf(stderr, "failure: %s: %s\n", what.c_str(), detail.c_str());
  }

  Calls calls_;
  std::string user_, password_;
  SQLHENV env_ = nullptr;
  std::atomic<long> failures_{0};
  std::atomic<long> queries_{0};
  std::atomic<long> errors_{0};
  std::mutex print_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[1], "direct") != 0 && std::strcmp(argv[1], "odbc") != 0)) {
    std::fprintf(
        stderr,
        "usage: thread_hammer (direct|odbc) DSN[,DSN...] USER PASSWORD [THREADS] [ROUNDS]\n");
    return 64;
  }
  std::vector<std::string> dsns;
  for (std::string rest = argv[2];;) {
    const std::size_t comma = rest.find(',');
    dsns.push_back(rest.substr(0, comma));
    if (comma == std::string::npos) break;
    rest.erase(0, comma + 1);
  }
  const int threads = argc > 5 ? std::atoi(argv[5]) : 16;
  const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
  std::unique_ptr<qx::testing::DirectClient> driver;
  Calls calls{};
  if (std::strcmp(argv[1], "direct") == 0) {
    std::string error;
    driver = qx::testing::DirectClient::Load(&error);
    if (!driver) {
      std::fprintf(stderr, "cannot load the driver: %s\n", error.c_str());
      return 1;
    }
    calls = FromDriver(*driver);
  } else {
    calls = FromDriverManager();
  }
  Hammer hammer(calls, argv[3], argv[4]);
  if (!hammer.Start()) return 1;

  // One thread per data source that makes the host refuse queries and reads
  // the diagnostics, until `phase_over` is set (and at least once).
  std::atomic<bool> phase_over{false};
  const auto start_refusers = [&](std::vector<std::thread>& refusers) {
    phase_over = false;
    for (const std::string& dsn : dsns) {
      refusers.emplace_back([&hammer, &phase_over, dsn] {
        hammer.Announce(dsn);
        SQLHDBC hdbc = hammer.Connect(dsn);
        if (hdbc == nullptr) return;
        for (std::size_t n = 0; n == 0 || !phase_over; ++n)
          hammer.Refused(hdbc, kRefusedQueries[n % std::size(kRefusedQueries)]);
        hammer.Disconnect(hdbc);
      });
    }
  };
  const auto end_refusers = [&](std::vector<std::thread>& refusers) {
    phase_over = true;
    for (std::thread& r : refusers) r.join();
    refusers.clear();
  };

  // Threads with a connection of their own, each over both paths.
  std::vector<std::thread> workers, refusers;
  start_refusers(refusers);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const std::string& dsn = dsns[static_cast<std::size_t>(t) % dsns.size()];
      hammer.Announce(dsn);
      SQLHDBC hdbc = hammer.Connect(dsn);
      if (hdbc == nullptr) return;
      for (int r = 0; r < rounds; ++r) hammer.Run(hdbc, kQueries[(t + r) % std::size(kQueries)]);
      hammer.Disconnect(hdbc);
    });
  }
  for (std::thread& w : workers) w.join();
  workers.clear();
  end_refusers(refusers);

  // Threads sharing one connection, each on statements of its own.
  hammer.Announce(dsns.front());  // this thread connects and disconnects it
  if (SQLHDBC shared = hammer.Connect(dsns.front())) {
    start_refusers(refusers);
    const int sharing = threads / 2 > 1 ? threads / 2 : 2;
    for (int t = 0; t < sharing; ++t) {
      workers.emplace_back([&, t] {
        hammer.Announce(dsns.front());
        for (int r = 0; r < rounds; ++r)
          hammer.Run(shared, kQueries[(t + r) % std::size(kQueries)]);
      });
    }
    for (std::thread& w : workers) w.join();
    end_refusers(refusers);
    hammer.Disconnect(shared);
  }
  hammer.Stop();
  std::printf("queries %ld refused %ld failures %ld\n", hammer.queries(), hammer.errors(),
              hammer.failures());
  return hammer.failures() == 0 ? 0 : 1;
}
