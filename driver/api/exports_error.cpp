// SQLError and the driver's further exports.
#include <cstdint>

#include "driver/api/driver_app.h"
#include "driver/api/odbc_exports.h"
#include "driver/api/sql_error.h"
#include "driver/host/host_access.h"

using namespace qx::driver;

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                            SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                                            SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                            SQLSMALLINT* pcbErrorMsg) {
  return ErrorExport(henv, hdbc, hstmt, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax,
                     pcbErrorMsg);
}

// Has no effect: the host-access object's debug settings load is empty.
QX_DRIVER_EXPORT void LoadDebugVariables() {
  if (CHostAccess* host = GetHostAccess()) host->LoadDebugSettings();
}

// The connect dialog's procedure. Here the dialog layer drives the dialog's
// logic (CConnectDialog) itself and a window handle is never dereferenced,
// so a message handed in from outside is not handled.
QX_DRIVER_EXPORT std::intptr_t FDriverConnectProc(const void*, unsigned, std::uintptr_t,
                                                  std::intptr_t) {
  return 0;
}

// Sets the wait cursor last recorded at a sign-on; cursors are no-ops here.
QX_DRIVER_EXPORT int DoNothing() { return 1; }

// The window procedure of asynchronous requests: every message goes to the
// default handling, which has nothing to do here.
QX_DRIVER_EXPORT std::intptr_t AsyncWndProc(const void*, unsigned, std::uintptr_t, std::intptr_t) {
  return 0;
}
