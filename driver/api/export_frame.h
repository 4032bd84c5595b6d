// The common frame of every exported ODBC function but SQLError: trace
// question, API lock, call and argument lines, registry test, body, the
// body's exception turned into the return code, return line, lock release.
// An export is one call of RunExport (or RunConnectExport) with its body and
// the trace writers that only it has.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/environment.h"
#include "driver/api/export_table.h"
#include "driver/api/statement.h"
#include "platform/process.h"
#include "shared/password_mask.h"

namespace qx::driver {

// A non-owning reference to a callable; building one never allocates.
class LinesRef {
 public:
  LinesRef() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, LinesRef>>>
  LinesRef(F&& f)  // NOLINT: implicit on purpose, exports pass lambdas
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o) { (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
  void operator()() const {
    if (call_ != nullptr) call_(object_);
  }

 private:
  void* object_ = nullptr;
  void (*call_)(void*) = nullptr;
};

// The return codes after which a function's outputs hold what it returned,
// and are traced: a call that succeeded with a warning (a name or text cut
// short, 01004) returned them as surely as one without.
enum class OutputsOn : std::uint8_t {
  kSuccess,          // SQL_SUCCESS and SQL_SUCCESS_WITH_INFO
  kSuccessOrNoData,  // and SQL_NO_DATA_FOUND (SQLExtendedFetch: no rows, each status)
  kNeedData,         // SQL_NEED_DATA alone (SQLParamData's token)
};
constexpr bool HasOutputs(OutputsOn on, SQLRETURN code) {
  switch (on) {
    case OutputsOn::kSuccess:
      return SQL_SUCCEEDED(code);
    case OutputsOn::kSuccessOrNoData:
      return SQL_SUCCEEDED(code) || code == SQL_NO_DATA_FOUND;
    case OutputsOn::kNeedData:
      return code == SQL_NEED_DATA;
  }
  return false;
}

// The per-function lines and effects beside the body.
struct ExportLines {
  LinesRef before = {};   // argument lines after the call and handle lines (traced)
  LinesRef after = {};    // output lines of a call that returned its outputs (traced)
  LinesRef failure = {};  // lines in place of `after` on every other path (traced)
  LinesRef maps = {};     // support-library handle maps after a call that succeeded
  OutputsOn outputs = OutputsOn::kSuccess;
};

// One call's passage through the frame. Holds the lock it took and releases
// exactly that when it ends.
class CExportCall {
 public:
  CExportCall(const ExportDescriptor& row, void* handle);
  ~CExportCall();
  CExportCall(const CExportCall&) = delete;
  CExportCall& operator=(const CExportCall&) = delete;

  bool traced() const { return traced_; }
  // Takes the API lock; false when it cannot be had (the call then answers
  // SQL_ERROR and holds nothing). A wait that ran out posts "S1T00" on the
  // call's handle, so that the application can tell its user why.
  bool Enter();
  void WriteCallLine() const;  // APINameTrace and the row's handle line
  // The return line (when traced), the lock released; answers `code`.
  SQLRETURN Finish(SQLRETURN code);
  // The lock released without a return line; answers `code`.
  SQLRETURN Release(SQLRETURN code);
  // For a record written after the body by a call whose first question said
  // no: the named semaphore as well, which every traced call holds, so that
  // no traced call of another process writes into the record. False when it
  // cannot be had (the record is then not written).
  bool HoldForLateRecord();

  // Runs a body: SQL_SUCCESS when it returns, the thrown code otherwise.
  template <class Body>
  static SQLRETURN Guard(Body&& body) {
    try {
      body();
      return SQL_SUCCESS;
    } catch (const CODBCException& e) {
      return e.GetReturnCode();
    } catch (...) {
      // Memory and every other failure: the slot keeps what the body armed.
      return SQL_ERROR;
    }
  }

 private:
  const ExportDescriptor& row_;
  void* handle_;
  bool traced_ = false;
  CApiHold hold_;
};

bool AskTraceQuestion(const ExportDescriptor& row, void* handle);

// The record a registry test yields (null when the handle fails it).
template <RegistryTest Test>
auto ResolveHandle(void* handle) {
  CHandleRegistry* registry = GetRegistry();
  if constexpr (Test == RegistryTest::kEnvironment) {
    return registry->FindEnvironment(handle);
  } else if constexpr (Test == RegistryTest::kConnection) {
    return registry->IsValidConnection(handle) ? RecordFromHandle<CODBCConnection>(handle)
                                               : nullptr;
  } else if constexpr (Test == RegistryTest::kStatement) {
    return registry->IsValidStatement(handle) ? RecordFromHandle<CODBCStatement>(handle) : nullptr;
  } else if constexpr (Test == RegistryTest::kConnectionEnvironment) {
    return registry->FindConnectionEnvironment(handle);
  } else if constexpr (Test == RegistryTest::kStatementConnection) {
    return registry->FindStatementConnection(handle);
  } else {
    return static_cast<void*>(nullptr);
  }
}

template <SQLUSMALLINT Number, class Body>
SQLRETURN RunExport(void* handle, Body&& body, const ExportLines& lines = {}) {
  static constexpr ExportDescriptor kRow = Describe(Number);
  CExportCall call(kRow, handle);
  // A call that cannot have the lock writes no trace lines: another call
  // holds the lock while its own record is being written, and lines written
  // now would land inside that record.
  if (!call.Enter()) return call.Release(SQL_ERROR);
  if (call.traced()) {
    call.WriteCallLine();
    lines.before();
  }
  SQLRETURN code;
  if constexpr (kRow.test == RegistryTest::kNone) {
    code = CExportCall::Guard([&] { body(); });
  } else {
    auto* record = ResolveHandle<kRow.test>(handle);
    if (record == nullptr) {
      code = kRow.test == RegistryTest::kConnectionEnvironment ? SQL_ERROR : SQL_INVALID_HANDLE;
    } else {
      code = CExportCall::Guard([&] { body(*record); });
    }
  }
  if (call.traced()) (HasOutputs(lines.outputs, code) ? lines.after : lines.failure)();
  const SQLRETURN answer = call.Finish(code);
  if (SQL_SUCCEEDED(code)) lines.maps();
  return answer;
}

// SQLConnect, SQLDriverConnect and SQLBrowseConnect: the call writer comes
// after the body. A connection that signed on (also with a warning) is
// mapped to its data source, and only then a second trace question can find
// that data source's switch. The connection-string output is traced
// whenever the call returned it: on success, with or without a warning, and
// for SQLBrowseConnect also with SQL_NEED_DATA (the attributes still asked
// for).
struct ConnectLines {
  LinesRef call_writer = {};  // the function's call writer (with masked password)
  LinesRef output = {};       // the connection-string output line, if any
};
void MapConnectionToDataSource(CODBCConnection& connection);
bool AskSecondConnectQuestion(SQLUSMALLINT number, SQLHDBC hdbc);
void WriteReturnLine(SQLRETURN code);

template <SQLUSMALLINT Number, class Body>
SQLRETURN RunConnectExport(SQLHDBC hdbc, Body&& body, const ConnectLines& lines) {
  static constexpr ExportDescriptor kRow = Describe(Number);
  CExportCall call(kRow, hdbc);  // the first question: IsGlobalTraceOn
  if (!call.Enter()) return call.Release(SQL_ERROR);  // no lines, as in RunExport
  CODBCConnection* connection = ResolveHandle<RegistryTest::kConnection>(hdbc);
  const SQLRETURN code =
      connection == nullptr ? SQL_INVALID_HANDLE : CExportCall::Guard([&] { body(*connection); });
  if (!SQL_SUCCEEDED(code)) {
    if (call.traced()) {
      lines.call_writer();
      if (Number == SQL_API_SQLBROWSECONNECT && code == SQL_NEED_DATA) lines.output();
    }
    return call.Finish(code);
  }
  MapConnectionToDataSource(*connection);
  if (AskSecondConnectQuestion(Number, hdbc) && call.HoldForLateRecord()) {
    lines.call_writer();
    lines.output();
    WriteReturnLine(code);
  }
  return call.Release(code);
}

// Every statement export but SQLFetch and SQLGetData: the registry walk.
// Those two run on a live statement of this process, tested in O(1).
CODBCStatement* LiveStatement(void* hstmt);

// Bodies that live in the export rather than in a record.
void TransactBody(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type);
void GetInfoBody(CODBCConnection& connection, SQLUSMALLINT type, SQLPOINTER value,
                 SQLSMALLINT value_max, SQLSMALLINT* value_length);

// Trace helpers: a masked text as the writers take it, the connection-string
// output line with its password masked, SQLGetConnectOption's value line.
inline SQLCHAR* TraceText(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }
void TraceConnectionOut(SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length);
void TraceConnectOptionValue(SQLUSMALLINT option, SQLPOINTER value);

// The ids the trace writers take, read at call time.
inline std::uint32_t Pid() { return qx::platform::CurrentProcessId(); }
inline std::uint32_t Tid() { return qx::platform::CurrentThreadId(); }

// SQLCancel: touches the named semaphore, then runs SQLFreeStmt(SQL_CLOSE)
// as a complete export call and answers its code; the statement's pending
// asynchronous request (if any) ends with it.
SQLRETURN CancelExport(SQLHSTMT hstmt);

// SQLFreeStmt as a complete export call (SQLCancel makes one).
SQLRETURN FreeStmtExport(SQLHSTMT hstmt, SQLUSMALLINT option);

// The password masked for the trace, in a fixed width: the value of
// SQLConnect's password, and of every PWD attribute of a connection string.
//
// A connection string is masked twice over: every PWD attribute of the
// connection-string grammar, and the value that the connect code itself
// reads as the password (CODBCConnection::GetConnectKeyword takes the first
// "PWD=" anywhere, also inside "XPWD=" or inside another value). The second
// is the password this driver signs on with, so it never reaches the trace.
std::string MaskPassword(SQLCHAR* text, SQLSMALLINT length);
std::string MaskConnectionString(SQLCHAR* text, SQLSMALLINT length);
// Where the value the connect code reads for "PWD=" lies in `text`, if it
// reads a non-empty one.
std::optional<qx::shared::TextRange> PasswordAsTheDriverReadsIt(std::string_view text);

}  // namespace qx::driver
