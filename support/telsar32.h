// The exports of TELSAR32: the API trace (questions, call lines, argument
// lines, return lines), the handle maps that relate statements, connections,
// data sources and environments, and the conversion of a query-definition
// file into SELECT text, as the driver calls them; and the host-procedure
// bridge, which the driver does not call.
//
// Every writer takes the ODBC function's own arguments unchanged; the last two
// arguments of the call writers are the process and thread ids. The writers
// of a buffer the driver filled also take the buffer's length, the one
// argument that tells how far its text may be read.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#define QX_TELSAR_API extern "C" __attribute__((visibility("default")))

using TelsarPid = std::uint32_t;
using TelsarTid = std::uint32_t;

// Trace questions and state.
QX_TELSAR_API int IsGlobalTraceOn();
QX_TELSAR_API int IsTraceOn(SQLUSMALLINT function_number, void* handle, SQLUSMALLINT handle_kind);
QX_TELSAR_API int IsTraceActive();
QX_TELSAR_API void EndTrace();
QX_TELSAR_API void ResetTraceFlags();

// Trace switching that no caller of the system uses.
QX_TELSAR_API void StartGlobalTracePost();
QX_TELSAR_API void StopGlobalTrace();
QX_TELSAR_API void StartTracePost(int);
QX_TELSAR_API void StopTrace();
QX_TELSAR_API void LoadTraceVariables(int);
QX_TELSAR_API void SaveTraceVariables(int, int);
QX_TELSAR_API void* GetFlagsTraceHandle(const char* name, int reuse);
QX_TELSAR_API int UpdatebTraceFlags(int companion, int flag);

// Handle maps, keyed by the whole handle. The Undo calls answer 1 when they
// removed an entry.
QX_TELSAR_API void DoMapHdbc2Henv(SQLHDBC hdbc, SQLHENV henv);
QX_TELSAR_API int UndoMapHdbc2Henv(SQLHDBC hdbc);
QX_TELSAR_API void DoMapHstmt2Hdbc(SQLHSTMT hstmt, SQLHDBC hdbc);
QX_TELSAR_API int UndoMapHstmt2Hdbc(SQLHSTMT hstmt);
QX_TELSAR_API void DoMapHdbc2DSN(SQLHDBC hdbc, const char* dsn);
QX_TELSAR_API int UndoMapHdbc2DSN(SQLHDBC hdbc);

// Call line, return line and handle lines.
QX_TELSAR_API void APINameTrace(SQLUSMALLINT function_number, TelsarPid pid, TelsarTid tid);
QX_TELSAR_API void FunctionReturn(SQLSMALLINT return_code);
QX_TELSAR_API void HENVTrace(SQLHENV henv);
QX_TELSAR_API void HDBCTrace(SQLHDBC hdbc);
QX_TELSAR_API void HSTMTTrace(SQLHSTMT hstmt);

// Argument lines by kind, each after a 19-character caption.
QX_TELSAR_API void StringTrace(const char* caption, const char* text, SQLSMALLINT length);
QX_TELSAR_API void LPCSTRTrace(const char* caption, const void* pointer);
QX_TELSAR_API void DWORDTrace(const char* caption, SQLUINTEGER value);
QX_TELSAR_API void DWORDPTRTrace(const char* caption, const SQLUINTEGER* pointer);
QX_TELSAR_API void WORDTrace(const char* caption, SQLSMALLINT value);
QX_TELSAR_API void WORDPTRTrace(const char* caption, const SQLUSMALLINT* pointer);
QX_TELSAR_API void SQLTypeTrace(SQLSMALLINT sql_type);
QX_TELSAR_API void CTypeTrace(SQLSMALLINT c_type);

// Call writers: they write the call line themselves.
QX_TELSAR_API void ConnectTrace(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                                SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr,
                                TelsarPid pid, TelsarTid tid);
QX_TELSAR_API void DriverConnectInTrace(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                        SQLSMALLINT cbConnStrIn, SQLSMALLINT cbConnStrOutMax,
                                        SQLUSMALLINT fDriverCompletion, TelsarPid pid,
                                        TelsarTid tid);
QX_TELSAR_API void BrowseConnectInTrace(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                        SQLSMALLINT cbConnStrOutMax, TelsarPid pid, TelsarTid tid);
QX_TELSAR_API void FreeStmtTrace(SQLHSTMT hstmt, SQLUSMALLINT fOption, TelsarPid pid,
                                 TelsarTid tid);
QX_TELSAR_API void SetCursorTrace(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor,
                                  TelsarPid pid, TelsarTid tid);
QX_TELSAR_API void GetCursorInTrace(SQLHSTMT hstmt, SQLSMALLINT cbCursorMax, TelsarPid pid,
                                    TelsarTid tid);
QX_TELSAR_API void BindColTrace(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue,
                                TelsarPid pid, TelsarTid tid);

// Argument and result writers: one caption line per argument, no call line.
QX_TELSAR_API void DriverConnectOutTrace(SQLCHAR* szConnStrOut, SQLSMALLINT* pcbConnStrOut);
QX_TELSAR_API void DriverCompletionTrace(SQLUSMALLINT fDriverCompletion);
QX_TELSAR_API void GetCursorOutTrace(SQLCHAR* szCursor, SQLSMALLINT* pcbCursor,
                                     SQLSMALLINT cbCursorMax);
QX_TELSAR_API void SetParamTrace(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType,
                                 SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale,
                                 SQLPOINTER rgbValue, SQLLEN* pcbValue);
QX_TELSAR_API void BindParamTrace(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                  SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                  SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                  SQLLEN* pcbValue);
QX_TELSAR_API void ConnectOptionTrace(SQLUSMALLINT fOption, SQLULEN value);
QX_TELSAR_API void GetConnectOptionTrace(SQLUSMALLINT fOption);
QX_TELSAR_API void StmtOptionTrace(SQLUSMALLINT fOption, SQLULEN value);
QX_TELSAR_API void GetStmtOptionTrace(SQLUSMALLINT fOption);
QX_TELSAR_API void GetInfoInTrace(SQLUSMALLINT fInfoType, SQLSMALLINT cbInfoValueMax);
QX_TELSAR_API void GetInfoOutTrace(SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                   SQLSMALLINT* pcbInfoValue, SQLSMALLINT cbInfoValueMax);
QX_TELSAR_API void ParamOptionsTrace(SQLULEN crow, SQLULEN* pirow);
QX_TELSAR_API void SetScrollOptionsTrace(SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                         SQLUSMALLINT crowRowset);
QX_TELSAR_API void PrepareTrace(SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr);
QX_TELSAR_API void DescribeParamInTrace(SQLUSMALLINT ipar);
QX_TELSAR_API void DescribeParamOutTrace(SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                         SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable);
QX_TELSAR_API void NumParamsTrace(SQLSMALLINT* pcpar);
QX_TELSAR_API void GetTypeInfoTrace(SQLSMALLINT fSqlType);
QX_TELSAR_API void GetFunctionsInTrace(SQLUSMALLINT fFunction);
QX_TELSAR_API void GetFunctionsOutTrace(SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists);
QX_TELSAR_API void NativeSqlInTrace(SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                    SQLINTEGER cbSqlStrMax);
QX_TELSAR_API void NativeSqlOutTrace(SQLCHAR* szSqlStr, SQLINTEGER* pcbSqlStr,
                                     SQLINTEGER cbSqlStrMax);
QX_TELSAR_API void RowCountTrace(SQLLEN* pcrow);
QX_TELSAR_API void NumResultColsTrace(SQLSMALLINT* pccol);
QX_TELSAR_API void DescribeColInTrace(SQLUSMALLINT icol, SQLSMALLINT cbColNameMax);
// The driver passes pcbColName before szColName; the lines show the name first.
QX_TELSAR_API void DescribeColOutTrace(SQLSMALLINT* pcbColName, SQLCHAR* szColName,
                                       SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                       SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable,
                                       SQLSMALLINT cbColNameMax);
QX_TELSAR_API void ColAttributesInTrace(SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                        SQLSMALLINT cbDescMax);
QX_TELSAR_API void ColAttributesOutTrace(SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                         SQLSMALLINT* pcbDesc, SQLLEN* pfDesc,
                                         SQLSMALLINT cbDescMax);
// SQLGetData's lines, which the driver writes from the statement's GetData
// (also for each bound column of SQLFetch): the column's SQL type decides
// what SQL_C_DEFAULT means, and cbValueMax bounds what is read of the value.
QX_TELSAR_API void GetDataInTrace(SQLUSMALLINT icol, SQLSMALLINT fCType, SQLLEN cbValueMax);
QX_TELSAR_API void GetDataOutTrace(SQLSMALLINT fSqlType, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                                   SQLLEN* pcbValue, SQLLEN cbValueMax);
QX_TELSAR_API void ParamDataTrace(SQLPOINTER* prgbValue);
QX_TELSAR_API void PutDataTrace(SQLPOINTER rgbValue, SQLLEN cbValue);
QX_TELSAR_API void ExtendedFetchInTrace(SQLUSMALLINT fFetchType, SQLLEN irow);
QX_TELSAR_API void ExtendedFetchOutTrace(SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus);
QX_TELSAR_API void SetPosTrace(SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock);
QX_TELSAR_API void TransactTrace(SQLUSMALLINT fType);
QX_TELSAR_API void Catalog1Trace(SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                 SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner,
                                 SQLCHAR* szTableName, SQLSMALLINT cbTableName);
QX_TELSAR_API void Catalog2Trace(SQLCHAR* szProcQualifier, SQLSMALLINT cbProcQualifier,
                                 SQLCHAR* szProcOwner, SQLSMALLINT cbProcOwner, SQLCHAR* szProcName,
                                 SQLSMALLINT cbProcName);
QX_TELSAR_API void ForeignKeysTrace(SQLCHAR* szPkTableQualifier, SQLSMALLINT cbPkTableQualifier,
                                    SQLCHAR* szPkTableOwner, SQLSMALLINT cbPkTableOwner,
                                    SQLCHAR* szPkTableName, SQLSMALLINT cbPkTableName,
                                    SQLCHAR* szFkTableQualifier, SQLSMALLINT cbFkTableQualifier,
                                    SQLCHAR* szFkTableOwner, SQLSMALLINT cbFkTableOwner,
                                    SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName);
QX_TELSAR_API void Tables_Cat(SQLCHAR* szTableType, SQLSMALLINT cbTableType);
QX_TELSAR_API void Col_Cat(SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);
QX_TELSAR_API void Statistics_Cat(SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy);
QX_TELSAR_API void SpecialColumns1_Cat(SQLUSMALLINT fColType);
QX_TELSAR_API void SpecialColumns2_Cat(SQLUSMALLINT fScope, SQLUSMALLINT fNullable);
QX_TELSAR_API void ProcedureColumns_Cat(SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);

// SQLError's lines: the call line with the handles, and the answers, where
// `message_length` is how many characters of the message szErrorMsg holds.
QX_TELSAR_API void ErrorInTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                SQLSMALLINT cbErrorMsgMax, TelsarPid pid, TelsarTid tid);
QX_TELSAR_API void ErrorOutTrace(SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                                 SQLSMALLINT* pcbErrorMsg, SQLCHAR* szErrorMsg,
                                 SQLSMALLINT message_length);

// SQLError's three writers decide themselves whether SQLError is traced: by
// the statement's trace question when a statement is named, else by the
// global trace when a connection or environment is, else not at all.
QX_TELSAR_API void ErrorInExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                   SQLSMALLINT cbErrorMsgMax, TelsarPid pid, TelsarTid tid);
QX_TELSAR_API int ErrorOutExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                                   SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                                   SQLSMALLINT* pcbErrorMsg, SQLSMALLINT message_length,
                                   SQLSMALLINT return_code);
QX_TELSAR_API int ErrorRetcodeExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                       SQLSMALLINT return_code);

// DOWNLOAD: 1 when a SELECT built from the named query-definition file was
// written into `out` (capacity bytes); minus the line's number when a line of
// the file is no keyword line (the request fails naming it); 0 otherwise.
QX_TELSAR_API int DownloadFile(const char* statement, char* out, int capacity);

// The host-procedure bridge. One call: InitProcExt, SetParamProcExt once per
// "?" marker of the call text (an ODBC parameter binding), ExecProcExt, and
// when it is not 0 GetErrorLength and GetError.
QX_TELSAR_API void InitProcExt(std::uint16_t procedure_type, const char* call_text,
                               std::uint32_t host_handle, const char* system_name,
                               std::uint16_t router_index, const char* lu_alias,
                               const char* user_id, const char* password,
                               std::uint16_t host_code_page, std::uint16_t appc_buffer_length);
QX_TELSAR_API void SetParamProcExt(SQLSMALLINT fParamType, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                                   SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                   SQLLEN cbValueMax, SQLLEN* pcbValue);
QX_TELSAR_API std::int32_t ExecProcExt();
QX_TELSAR_API std::int32_t GetErrorLength();
QX_TELSAR_API std::int32_t GetError(char* buffer, std::int32_t size);
QX_TELSAR_API int DoNothing();
