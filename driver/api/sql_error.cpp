// SQLError, outside the frame and the API lock: each record's diagnostic handed out once.
#include "driver/api/sql_error.h"

#include <algorithm>
#include <cstring>

#include "driver/api/driver_app.h"
#include "driver/api/handle_registry.h"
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
  if (cbErrorMsgMax > 0 && szErrorMsg != nullptr) {
    const std::size_t n = CopiedLength(d, szErrorMsg, cbErrorMsgMax);
    std::memcpy(szErrorMsg, d.message.data(), n);
    szErrorMsg[n] = '\0';
  }
  // Slot texts are kept short enough for the 16-bit length.
  if (pcbErrorMsg != nullptr) *pcbErrorMsg = static_cast<SQLSMALLINT>(d.message.size());
}
}  // namespace

SQLRETURN ErrorExport(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                      SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                      SQLSMALLINT* pcbErrorMsg) {
  if (GetDriverApp() == nullptr) return SQL_ERROR;
  ErrorInExtTrace(henv, hdbc, hstmt, cbErrorMsgMax, qx::platform::CurrentProcessId(),
                  qx::platform::CurrentThreadId());
  try {
    CODBCError::Diagnostic d;
    SQLRETURN code = CHandleRegistry::GetError(henv, hdbc, hstmt, d);
    CopyOut(d, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
    const auto length = static_cast<SQLSMALLINT>(d.message.size());
    // The warning says that the caller's buffer was too short. A message
    // over 511 characters is cut to 511 even in a larger buffer without a
    // warning; the length output still carries its whole length.
    if (code == SQL_SUCCESS && cbErrorMsgMax != 0 && length >= cbErrorMsgMax)
      code = SQL_SUCCESS_WITH_INFO;
    // The trace reads the message from the application's buffer: only as
    // much of it as was copied there.
    ErrorOutExtTrace(henv, hdbc, hstmt, szSqlState, pfNativeError, szErrorMsg, pcbErrorMsg,
                     static_cast<SQLSMALLINT>(CopiedLength(d, szErrorMsg, cbErrorMsgMax)), code);
    return code;
  } catch (...) {
    ErrorRetcodeExtTrace(henv, hdbc, hstmt, SQL_ERROR);
    return SQL_ERROR;
  }
}

}  // namespace qx::driver
