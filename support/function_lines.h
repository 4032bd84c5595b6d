// The trace lines of each ODBC function's own arguments, built whole for one
// writer export: which lines, in which order, with which captions and which
// names for enumerated values. The exports of trace_writers.cpp append what
// these return to the current trace file.
//
// Passwords never pass through here in the clear: SQLConnect's password line
// shows an asterisk per character it is given, and the connection-string
// lines mask the value of every PWD attribute.
//
// Texts are read only within their lengths: a length the application gave,
// or, for the buffers the driver filled, the buffer's capacity (`..._max`).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace qx::support::lines {

using Pid = std::uint32_t;
using Tid = std::uint32_t;

// Writers that begin with the call line.
std::string Connect(SQLHDBC hdbc, const SQLCHAR* dsn, SQLSMALLINT dsn_length, const SQLCHAR* uid,
                    SQLSMALLINT uid_length, const SQLCHAR* password, SQLSMALLINT password_length,
                    Pid pid, Tid tid);
std::string DriverConnectIn(SQLHDBC hdbc, SQLHWND hwnd, const SQLCHAR* in, SQLSMALLINT in_length,
                            SQLSMALLINT out_max, SQLUSMALLINT completion, Pid pid, Tid tid);
std::string BrowseConnectIn(SQLHDBC hdbc, const SQLCHAR* in, SQLSMALLINT in_length,
                            SQLSMALLINT out_max, Pid pid, Tid tid);
std::string FreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option, Pid pid, Tid tid);
std::string SetCursor(SQLHSTMT hstmt, const SQLCHAR* cursor, SQLSMALLINT cursor_length, Pid pid,
                      Tid tid);
std::string GetCursorIn(SQLHSTMT hstmt, SQLSMALLINT cursor_max, Pid pid, Tid tid);
std::string BindCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type, const void* value,
                    SQLLEN value_max, const SQLLEN* length, Pid pid, Tid tid);
std::string ErrorIn(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLSMALLINT message_max, Pid pid,
                    Tid tid);

// Writers that follow the call and handle lines.
std::string DriverCompletion(SQLUSMALLINT completion);
std::string DriverConnectOut(const SQLCHAR* out, const SQLSMALLINT* out_length);
std::string GetCursorOut(const SQLCHAR* cursor, const SQLSMALLINT* cursor_length,
                         SQLSMALLINT cursor_max);
// `message_length`: how many characters of the message szErrorMsg holds.
std::string ErrorOut(const SQLCHAR* state, const SQLINTEGER* native_error,
                     const SQLSMALLINT* message_length_out, const SQLCHAR* message,
                     SQLSMALLINT message_length);
// `value_max` (0: not given) bounds what is read of a text or binary value.
std::string SetParam(SQLHSTMT hstmt, SQLUSMALLINT parameter, SQLSMALLINT c_type,
                     SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT scale,
                     const void* value, const SQLLEN* length, SQLLEN value_max);
std::string BindParam(SQLHSTMT hstmt, SQLUSMALLINT parameter, SQLSMALLINT parameter_type,
                      SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                      SQLSMALLINT scale, const void* value, SQLLEN value_max, const SQLLEN* length);
std::string GetConnectOption(SQLUSMALLINT option);
std::string GetStmtOption(SQLUSMALLINT option);
std::string GetInfoIn(SQLUSMALLINT info_type, SQLSMALLINT value_max);
std::string ParamOptions(SQLULEN rows, const SQLULEN* row_index);
std::string SetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset);
std::string Prepare(const SQLCHAR* text, SQLINTEGER text_length);
std::string DescribeParamIn(SQLUSMALLINT parameter);
std::string DescribeParamOut(const SQLSMALLINT* sql_type, const SQLULEN* column_size,
                             const SQLSMALLINT* scale, const SQLSMALLINT* nullable);
std::string NumParams(const SQLSMALLINT* count);
std::string GetTypeInfo(SQLSMALLINT sql_type);
std::string GetFunctionsIn(SQLUSMALLINT function);
std::string GetFunctionsOut(SQLUSMALLINT function, const SQLUSMALLINT* exists);
std::string NativeSqlIn(const SQLCHAR* text, SQLINTEGER text_length, SQLINTEGER out_max);
std::string NativeSqlOut(const SQLCHAR* out, const SQLINTEGER* out_length, SQLINTEGER out_max);
std::string RowCount(const SQLLEN* count);
std::string NumResultCols(const SQLSMALLINT* count);
std::string DescribeColIn(SQLUSMALLINT column, SQLSMALLINT name_max);
std::string DescribeColOut(const SQLCHAR* name, const SQLSMALLINT* name_length,
                           const SQLSMALLINT* sql_type, const SQLULEN* column_size,
                           const SQLSMALLINT* scale, const SQLSMALLINT* nullable,
                           SQLSMALLINT name_max);
std::string ColAttributesIn(SQLUSMALLINT column, SQLUSMALLINT attribute, SQLSMALLINT text_max);
std::string GetDataIn(SQLUSMALLINT column, SQLSMALLINT c_type, SQLLEN value_max);
std::string ParamData(const SQLPOINTER* token);
std::string PutData(const void* value, SQLLEN length);
std::string ExtendedFetchIn(SQLUSMALLINT fetch_type, SQLLEN row);
std::string ExtendedFetchOut(const SQLULEN* rows, const SQLUSMALLINT* row_status);
std::string SetPos(SQLSETPOSIROW row, SQLUSMALLINT option, SQLUSMALLINT lock);
std::string Transact(SQLUSMALLINT type);
// Qualifier, owner and name with their lengths; `captions` names the six lines.
std::string CatalogNames(const char* const (&captions)[6], const SQLCHAR* qualifier,
                         SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                         SQLSMALLINT owner_length, const SQLCHAR* name, SQLSMALLINT name_length);
std::string NameAndLength(const char* name_caption, const char* length_caption, const SQLCHAR* text,
                          SQLSMALLINT length);
std::string SpecialColumnsType(SQLUSMALLINT column_type);
std::string SpecialColumnsScope(SQLUSMALLINT scope, SQLUSMALLINT nullable);
std::string Statistics(SQLUSMALLINT unique, SQLUSMALLINT accuracy);

}  // namespace qx::support::lines
