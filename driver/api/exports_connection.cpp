// Exports of the connection functions.
#include "driver/api/export_frame.h"
#include "driver/api/odbc_exports.h"
#include "support/telsar32.h"

using namespace qx::driver;

// SQLConnect hands the DSN, user ID and authentication string, with the caller's lengths, straight
// to the connection record. The frame, keyed by SQL_API_SQLCONNECT, resolves hdbc to the
// CODBCConnection that the body lambda receives.
QX_DRIVER_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN,
                                              SQLCHAR* szUID, SQLSMALLINT cbUID, SQLCHAR* szAuthStr,
                                              SQLSMALLINT cbAuthStr) {
  return RunConnectExport<SQL_API_SQLCONNECT>(
      hdbc,
      [&](CODBCConnection& c) { c.Connect(szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr); },
      {.call_writer = [&] {
        // The authentication string reaches the trace only after MaskPassword, never as szAuthStr
        // itself. A null szAuthStr is traced as null. The masked copy is passed with SQL_NTS
        // because cbAuthStr describes the caller's buffer, not this copy.
        std::string masked = MaskPassword(szAuthStr, cbAuthStr);
        ConnectTrace(hdbc, szDSN, cbDSN, szUID, cbUID,
                     szAuthStr != nullptr ? TraceText(masked) : nullptr, SQL_NTS, Pid(), Tid());
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd,
                                                    SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                                    SQLCHAR* szConnStrOut,
                                                    SQLSMALLINT cbConnStrOutMax,
                                                    SQLSMALLINT* pcbConnStrOut,
                                                    SQLUSMALLINT fDriverCompletion) {
  // Unlike SQLConnect, this call has an output connection string. So besides the call writer it
  // sets an output hook that traces szConnStrOut, its capacity cbConnStrOutMax and the length
  // written to pcbConnStrOut.
  return RunConnectExport<SQL_API_SQLDRIVERCONNECT>(
      hdbc,
      [&](CODBCConnection& c) {
        c.DriverConnect(hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                        pcbConnStrOut, fDriverCompletion);
      },
      {.call_writer =
           [&] {
             // The whole connection string is masked, since it can carry a password keyword. A
             // null input is traced as null, and the masked text is passed with SQL_NTS.
             std::string masked = MaskConnectionString(szConnStrIn, cbConnStrIn);
             DriverConnectInTrace(hdbc, hwnd, szConnStrIn != nullptr ? TraceText(masked) : nullptr,
                                  SQL_NTS, cbConnStrOutMax, fDriverCompletion, Pid(), Tid());
           },
       .output = [&] { TraceConnectionOut(szConnStrOut, cbConnStrOutMax, pcbConnStrOut); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn,
                                                    SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                                    SQLSMALLINT cbConnStrOutMax,
                                                    SQLSMALLINT* pcbConnStrOut) {
  // This has the same shape as SQLDriverConnect, without the window handle and completion mode. A
  // browse can answer with a partial string, and the output hook traces whatever the body wrote to
  // szConnStrOut.
  return RunConnectExport<SQL_API_SQLBROWSECONNECT>(
      hdbc,
      [&](CODBCConnection& c) {
        c.BrowseConnect(szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
      },
      {.call_writer =
           [&] {
             std::string masked = MaskConnectionString(szConnStrIn, cbConnStrIn);
             BrowseConnectInTrace(hdbc, szConnStrIn != nullptr ? TraceText(masked) : nullptr,
                                  SQL_NTS, cbConnStrOutMax, Pid(), Tid());
           },
       .output = [&] { TraceConnectionOut(szConnStrOut, cbConnStrOutMax, pcbConnStrOut); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  // The maps hook removes the hdbc-to-DSN entry on disconnect. The connection handle stays
  // allocated until SQLFreeConnect removes its hdbc-to-henv entry.
  return RunExport<SQL_API_SQLDISCONNECT>(hdbc, [&](CODBCConnection& c) { c.Disconnect(); },
                                          {.maps = [&] { UndoMapHdbc2DSN(hdbc); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
  // Both hooks read *phstmt, so they depend on AllocStmt having written the new handle there. The
  // maps hook records which hdbc owns the statement.
  return RunExport<SQL_API_SQLALLOCSTMT>(
      hdbc, [&](CODBCConnection& c) { c.AllocStmt(phstmt); },
      {.after = [&] { HSTMTTrace(*phstmt); }, .maps = [&] { DoMapHstmt2Hdbc(*phstmt, hdbc); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                       SQLULEN vParam) {
  // The before hook uses only the input arguments, so it needs nothing that SetConnectOption
  // produces.
  return RunExport<SQL_API_SQLSETCONNECTOPTION>(
      hdbc, [&](CODBCConnection& c) { c.SetConnectOption(fOption, vParam); },
      {.before = [&] { ConnectOptionTrace(fOption, vParam); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption,
                                                       SQLPOINTER pvParam) {
  // The after hook reads pvParam, which holds a value only once GetConnectOption has filled it.
  // The failure hook therefore traces fOption alone.
  return RunExport<SQL_API_SQLGETCONNECTOPTION>(
      hdbc, [&](CODBCConnection& c) { c.GetConnectOption(fOption, pvParam); },
      {.after = [&] { TraceConnectOptionValue(fOption, pvParam); },
       .failure = [&] { GetConnectOptionTrace(fOption); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                              SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                              SQLSMALLINT* pcbInfoValue) {
  // The work is done by GetInfoBody, given the connection, rather than by a member. The in-trace
  // takes the type and buffer size; the out-trace takes the value, its written length and that
  // size.
  return RunExport<SQL_API_SQLGETINFO>(
      hdbc,
      [&](CODBCConnection& c) {
        GetInfoBody(c, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
      },
      {.before = [&] { GetInfoInTrace(fInfoType, cbInfoValueMax); },
       .after = [&] { GetInfoOutTrace(fInfoType, rgbInfoValue, pcbInfoValue, cbInfoValueMax); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction,
                                                   SQLUSMALLINT* pfExists) {
  return RunExport<SQL_API_SQLGETFUNCTIONS>(
      hdbc, [&](CODBCConnection& c) { c.GetFunctions(fFunction, pfExists); },
      {.before = [&] { GetFunctionsInTrace(fFunction); },
       .after = [&] { GetFunctionsOutTrace(fFunction, pfExists); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn,
                                                SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                                                SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  // Lengths here are SQLINTEGER, not SQLSMALLINT as in the connect calls. The in-trace records the
  // input text and output capacity; the out-trace records the translated text and its length.
  return RunExport<SQL_API_SQLNATIVESQL>(
      hdbc,
      [&](CODBCConnection& c) {
        c.NativeSql(szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
      },
      {.before = [&] { NativeSqlInTrace(szSqlStrIn, cbSqlStrIn, cbSqlStrMax); },
       .after = [&] { NativeSqlOutTrace(szSqlStr, pcbSqlStr, cbSqlStrMax); }});
}
