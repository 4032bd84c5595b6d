// SQLError: outside the frame and without the registry walk, and without the
// API lock unless it is traced (a traced call's record is written whole under
// the lock). The diagnostic of one record is handed out once and cleared.
#pragma once

#include <sql.h>

namespace qx::driver {

// Longest message text SQLError copies out, whatever the buffer.
inline constexpr SQLSMALLINT kMaxErrorMessageCopy = 511;

SQLRETURN ErrorExport(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                      SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                      SQLSMALLINT* pcbErrorMsg);

}  // namespace qx::driver
