// SQLError, outside the frame: each record's diagnostic handed out once.
#include "driver/api/sql_error.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "driver/api/driver_app.h"
#include "driver/api/handle_registry.h"
#include "driver/convert/text_out.h"
#include "platform/process.h"
#include "support/telsar32.h"

namespace qx::driver {

namespace {
constexpr std::size_t kSqlStateLength = 5;

// How many characters of the message go into szErrorMsg.
std::size_t CopiedLength(const CODBCError::Diagnostic& d, const SQLCHAR* szErrorMsg,
                         SQLSMALLINT cbErrorMsgMax) {
  if (cbErrorMsgMax <= 0 || szErrorMsg == nullptr) return 0;
  return std::min<std::size_t>({d.message.size(), static_cast<std::size_t>(cbErrorMsgMax - 1),
                                static_cast<std::size_t>(kMaxErrorMessageCopy)});
}

// Copies the diagnostic into the caller's arguments; a null pointer is left
// alone (the only test of "writable memory" this platform can make).
void CopyOut(const CODBCError::Diagnostic& d, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
             SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
  if (szSqlState != nullptr) {
    const std::size_t n = std::min(d.state.size(), kSqlStateLength);
    std::memcpy(szSqlState, d.state.data(), n);
    szSqlState[n] = '\0';
  }
  if (pfNativeError != nullptr) *pfNativeError = d.native_error;
  // At most 511 characters of the message, whatever the buffer.
  const std::string_view shown(d.message.data(),
                               std::min<std::size_t>(d.message.size(), kMaxErrorMessageCopy));
  CopyTextOut(shown, szErrorMsg, cbErrorMsgMax);
  // Slot texts are kept short enough for the 16-bit length.
  if (pcbErrorMsg != nullptr) *pcbErrorMsg = static_cast<SQLSMALLINT>(d.message.size());
}

// Whether this SQLError is traced, asked once for the whole call: by the
// statement's question when a statement is named, by the global trace when
// only a connection or an environment is, not at all without a handle.
bool ErrorTraced(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
  if (hstmt != nullptr) return IsTraceOn(SQL_API_SQLERROR, hstmt, 2) != 0;
  if (hdbc != nullptr || henv != nullptr) return IsGlobalTraceOn() != 0;
  return false;
}

// A traced SQLError holds the API lock, as every other traced call does,
// from its call line to its return line: its lines then never land inside
// another call's record, nor another call's inside its own. An untraced
// SQLError takes no lock at all. When the lock cannot be had its lines are
// not written (they could only split the record of the call that holds
// it); the diagnostic is handed out all the same.
class ErrorTraceHold {
 public:
  ErrorTraceHold(CDriverApp& app, bool traced) : app_(app) {
    traced_ = traced && !app_.IsApiBusy(true, hold_);
  }
  ~ErrorTraceHold() {
    if (hold_.process || hold_.named) app_.LeaveApi(hold_);
  }
  ErrorTraceHold(const ErrorTraceHold&) = delete;
  ErrorTraceHold& operator=(const ErrorTraceHold&) = delete;
  bool traced() const { return traced_; }

 private:
  CDriverApp& app_;
  CApiHold hold_;
  bool traced_ = false;
};
}  // namespace

SQLRETURN ErrorExport(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                      SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                      SQLSMALLINT* pcbErrorMsg) {
  CDriverApp* app = GetDriverApp();
  if (app == nullptr) return SQL_ERROR;
  const ErrorTraceHold trace(*app, ErrorTraced(henv, hdbc, hstmt));
  if (trace.traced())
    ErrorInTrace(henv, hdbc, hstmt, cbErrorMsgMax, qx::platform::CurrentProcessId(),
                 qx::platform::CurrentThreadId());
  SQLRETURN code = SQL_ERROR;
  try {
    CODBCError::Diagnostic d;
    code = CHandleRegistry::GetError(henv, hdbc, hstmt, d);
    CopyOut(d, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
    const auto length = static_cast<SQLSMALLINT>(d.message.size());
    // The warning says that the caller's buffer was too short. A message
    // over 511 characters is cut to 511 even in a larger buffer without a
    // warning; the length output still carries its whole length.
    if (code == SQL_SUCCESS && cbErrorMsgMax != 0 && length >= cbErrorMsgMax)
      code = SQL_SUCCESS_WITH_INFO;
    // The trace reads the message from the application's buffer: only as
    // much of it as was copied there.
    if (trace.traced())
      ErrorOutTrace(szSqlState, pfNativeError, pcbErrorMsg, szErrorMsg,
                    static_cast<SQLSMALLINT>(CopiedLength(d, szErrorMsg, cbErrorMsgMax)));
  } catch (...) {
    code = SQL_ERROR;
  }
  if (trace.traced()) FunctionReturn(code);
  return code;
}

}  // namespace qx::driver
