// SQLError: outside the frame, without the API lock and without the registry
// walk. The diagnostic of one record is handed out once and cleared.
#pragma once

#include <sql.h>

namespace qx::driver {

// Longest message text SQLError copies out, whatever the buffer.
inline constexpr SQLSMALLINT kMaxErrorMessageCopy = 511;

SQLRETURN ErrorExport(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                      SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                      SQLSMALLINT* pcbErrorMsg);

}  // namespace qx::driver
