// Exports of the statement functions.
#include <cstring>

#include "driver/api/async_gate.h"
#include "driver/api/export_frame.h"
#include "driver/api/odbc_exports.h"
#include "support/telsar32.h"

using namespace qx::driver;

namespace {
// The body of a statement function whose work is not available yet.
constexpr auto kNotAvailable = [](CODBCStatement& s) { s.NotAvailable(); };

// SQLExecute and SQLExecDirect pass the asynchronous gate first: a refused
// call posts nothing; a start only checks and answers SQL_STILL_EXECUTING; a
// collect runs the request the start kept. A failure in any mode leaves
// nothing pending.
void RunGated(CODBCStatement& s, SQLUSMALLINT function, SQLCHAR* text, SQLINTEGER length) {
  // A missing gate is handled like a refusal: either way SQL_ERROR is thrown before any statement
  // method runs, so nothing is started or left pending.
  CAsyncGate* gate = GetAsyncGate();
  // SelectAsyncMode writes through &code; the mode it selects is then read back with GetAsyncMode.
  SQLRETURN code = SQL_SUCCESS;
  if (gate == nullptr || !gate->SelectAsyncMode(&s, function, &code))
    throw CODBCException(SQL_ERROR);
  // direct picks the ExecDirect or the Execute variant in every mode. text and length are used
  // only by the direct variant, which is why SQLExecute passes nullptr and 0.
  const bool direct = function == SQL_API_SQLEXECDIRECT;
  try {
    switch (gate->GetAsyncMode()) {
      case AsyncMode::kStart:
        // In start mode the request is begun and the statement's error cleared. The break then
        // leads to the final throw, so the caller gets SQL_STILL_EXECUTING instead of a result.
        direct ? s.StartExecDirect(text, length) : s.StartExecute();
        s.ClearError();
        break;
      case AsyncMode::kCollect:
        // In collect mode the request kept by the start is finished here. The body returns without
        // throwing, so the outcome is the collect's own.
        direct ? s.CollectExecDirect() : s.CollectExecute();
        return;
      case AsyncMode::kAtOnce:
        // In at-once mode the request runs synchronously. The non-direct path uses
        // ExecuteParamSets, so the prepared statement runs over its parameter sets.
        direct ? s.ExecDirect(text, length) : s.ExecuteParamSets();
        return;
    }
  } catch (...) {
    // An exception from any mode ends the async state for this statement before it is rethrown
    // unchanged. This is what leaves nothing pending after a failure.
    gate->EndAsync(&s, function);
    throw;
  }
  // Reached after the kStart branch; the collect and at-once branches return before it.
  throw CODBCException(SQL_STILL_EXECUTING);
}

// SQLFetch and SQLGetData: no registry walk, an O(1) liveness test instead.
CODBCStatement& LiveStatementOf(SQLHSTMT hstmt) {
  CODBCStatement* statement = LiveStatement(hstmt);
  // LiveStatement answers null for a handle that is not live. That becomes SQL_INVALID_HANDLE
  // before any member is called.
  if (statement == nullptr) throw CODBCException(SQL_INVALID_HANDLE);
  return *statement;
}
}  // namespace

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
  // Freeing and cancelling go through their own export functions instead of RunExport.
  return FreeStmtExport(hstmt, fOption);
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) { return CancelExport(hstmt); }

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                                    SQLSMALLINT cbCursor) {
  // The cursor name is traced together with the handle, process and thread, using the inputs only.
  return RunExport<SQL_API_SQLSETCURSORNAME>(
      hstmt, [&](CODBCStatement& s) { s.SetCursorName(szCursor, cbCursor); },
      {.before = [&] { SetCursorTrace(hstmt, szCursor, cbCursor, Pid(), Tid()); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor,
                                                    SQLSMALLINT cbCursorMax,
                                                    SQLSMALLINT* pcbCursor) {
  // The in-trace has only the capacity; the out-trace reads szCursor and pcbCursor, which
  // GetCursorName fills.
  return RunExport<SQL_API_SQLGETCURSORNAME>(
      hstmt, [&](CODBCStatement& s) { s.GetCursorName(szCursor, cbCursorMax, pcbCursor); },
      {.before = [&] { GetCursorInTrace(hstmt, cbCursorMax, Pid(), Tid()); },
       .after = [&] { GetCursorOutTrace(szCursor, pcbCursor, cbCursorMax); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                              SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                              SQLLEN* pcbValue) {
  return RunExport<SQL_API_SQLBINDCOL>(
      hstmt, [&](CODBCStatement& s) { s.BindCol(icol, fCType, rgbValue, cbValueMax, pcbValue); },
      {.before = [&] {
        BindColTrace(hstmt, icol, fCType, rgbValue, cbValueMax, pcbValue, Pid(), Tid());
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                                    SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                                    SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                                    SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                                    SQLLEN cbValueMax, SQLLEN* pcbValue) {
  return RunExport<SQL_API_SQLBINDPARAMETER>(
      hstmt,
      [&](CODBCStatement& s) {
        s.BindParameter(ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                        pcbValue);
      },
      {.before = [&] {
        BindParamTrace(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue,
                       cbValueMax, pcbValue);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                    SQLULEN vParam) {
  return RunExport<SQL_API_SQLSETSTMTOPTION>(
      hstmt, [&](CODBCStatement& s) { s.SetStmtOption(fOption, vParam); },
      {.before = [&] { StmtOptionTrace(fOption, vParam); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption,
                                                    SQLPOINTER pvParam) {
  // The after hook traces the value the body wrote. On failure only fOption is traced, since
  // pvParam may hold nothing from this call.
  return RunExport<SQL_API_SQLGETSTMTOPTION>(
      hstmt, [&](CODBCStatement& s) { s.GetStmtOption(fOption, pvParam); },
      {.after =
           [&] {
             // pvParam is null-checked and then copied with memcpy into a SQLULEN, so the hook
             // makes no assumption about the alignment of the caller's buffer. The value then goes
             // through the same StmtOptionTrace that SQLSetStmtOption uses.
             if (pvParam != nullptr) {
               SQLULEN value = 0;
               std::memcpy(&value, pvParam, sizeof value);
               StmtOptionTrace(fOption, value);
             }
           },
       .failure = [&] { GetStmtOptionTrace(fOption); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
  return RunExport<SQL_API_SQLPARAMOPTIONS>(hstmt,
                                            [&](CODBCStatement& s) { s.ParamOptions(crow, pirow); },
                                            {.before = [&] { ParamOptionsTrace(crow, pirow); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency,
                                                       SQLLEN crowKeyset, SQLUSMALLINT crowRowset) {
  return RunExport<SQL_API_SQLSETSCROLLOPTIONS>(
      hstmt, [&](CODBCStatement& s) { s.SetScrollOptions(fConcurrency, crowKeyset, crowRowset); },
      {.before = [&] { SetScrollOptionsTrace(fConcurrency, crowKeyset, crowRowset); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr,
                                              SQLINTEGER cbSqlStr) {
  // The statement text and its length are traced with PrepareTrace, which SQLExecDirect also uses.
  return RunExport<SQL_API_SQLPREPARE>(hstmt,
                                       [&](CODBCStatement& s) { s.Prepare(szSqlStr, cbSqlStr); },
                                       {.before = [&] { PrepareTrace(szSqlStr, cbSqlStr); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                                    SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                                    SQLSMALLINT* pibScale,
                                                    SQLSMALLINT* pfNullable) {
  // The in-trace holds the parameter number; the out-trace holds the four values DescribeParam
  // writes through its pointers.
  return RunExport<SQL_API_SQLDESCRIBEPARAM>(
      hstmt,
      [&](CODBCStatement& s) { s.DescribeParam(ipar, pfSqlType, pcbColDef, pibScale, pfNullable); },
      {.before = [&] { DescribeParamInTrace(ipar); },
       .after = [&] { DescribeParamOutTrace(pfSqlType, pcbColDef, pibScale, pfNullable); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  // NumParams has no input to trace, so only the after hook records the count written to pcpar.
  return RunExport<SQL_API_SQLNUMPARAMS>(hstmt, [&](CODBCStatement& s) { s.NumParams(pcpar); },
                                         {.after = [&] { NumParamsTrace(pcpar); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  // There is no trace hook here; the gate decides whether this call starts, collects or runs the
  // execution at once.
  return RunExport<SQL_API_SQLEXECUTE>(
      hstmt, [&](CODBCStatement& s) { RunGated(s, SQL_API_SQLEXECUTE, nullptr, 0); });
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr,
                                                 SQLINTEGER cbSqlStr) {
  // The text is traced with PrepareTrace in every async mode, including a collect, where RunGated
  // does not read it.
  return RunExport<SQL_API_SQLEXECDIRECT>(
      hstmt, [&](CODBCStatement& s) { RunGated(s, SQL_API_SQLEXECDIRECT, szSqlStr, cbSqlStr); },
      {.before = [&] { PrepareTrace(szSqlStr, cbSqlStr); }});
}

// OutputsOn::kNeedData ties the output trace of prgbValue to the SQL_NEED_DATA answer.
QX_DRIVER_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
  // The token is handed out with SQL_NEED_DATA; with SQL_SUCCESS (every
  // value sent, the statement ran) prgbValue holds nothing the call returned.
  return RunExport<SQL_API_SQLPARAMDATA>(
      hstmt, [&](CODBCStatement& s) { s.ParamData(prgbValue); },
      {.after = [&] { ParamDataTrace(prgbValue); }, .outputs = OutputsOn::kNeedData});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  // rgbValue and cbValue are traced as given, before the chunk is sent.
  return RunExport<SQL_API_SQLPUTDATA>(hstmt,
                                       [&](CODBCStatement& s) { s.PutData(rgbValue, cbValue); },
                                       {.before = [&] { PutDataTrace(rgbValue, cbValue); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
  return RunExport<SQL_API_SQLROWCOUNT>(hstmt, [&](CODBCStatement& s) { s.RowCount(pcrow); },
                                        {.after = [&] { RowCountTrace(pcrow); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
  return RunExport<SQL_API_SQLNUMRESULTCOLS>(hstmt,
                                             [&](CODBCStatement& s) { s.NumResultCols(pccol); },
                                             {.after = [&] { NumResultColsTrace(pccol); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                                  SQLCHAR* szColName, SQLSMALLINT cbColNameMax,
                                                  SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                                  SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                                                  SQLSMALLINT* pfNullable) {
  // The in-trace records the column number and name capacity. The out-trace also receives
  // cbColNameMax, along with szColName and its written length.
  return RunExport<SQL_API_SQLDESCRIBECOL>(
      hstmt,
      [&](CODBCStatement& s) {
        s.DescribeCol(icol, szColName, cbColNameMax, pcbColName, pfSqlType, pcbColDef, pibScale,
                      pfNullable);
      },
      {.before = [&] { DescribeColInTrace(icol, cbColNameMax); },
       .after =
           [&] {
             DescribeColOutTrace(pcbColName, szColName, pfSqlType, pcbColDef, pibScale, pfNullable,
                                 cbColNameMax);
           }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                                    SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                                    SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                                    SQLLEN* pfDesc) {
  // As with SQLDescribeCol, the out-trace is given the buffer limit cbDescMax, along with rgbDesc,
  // the written length and the numeric answer pfDesc.
  return RunExport<SQL_API_SQLCOLATTRIBUTES>(
      hstmt,
      [&](CODBCStatement& s) {
        s.ColAttributes(icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
      },
      {.before = [&] { ColAttributesInTrace(icol, fDescType, cbDescMax); },
       .after = [&] { ColAttributesOutTrace(fDescType, rgbDesc, pcbDesc, pfDesc, cbDescMax); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  // There is no trace hook and no record parameter: the body resolves the statement itself through
  // LiveStatementOf, the O(1) test, instead of the frame's lookup.
  return RunExport<SQL_API_SQLFETCH>(hstmt, [&] { LiveStatementOf(hstmt).Fetch(); });
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                              SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                              SQLLEN* pcbValue) {
  // The statement is resolved the same way as in SQLFetch; the body only forwards the column,
  // target type and buffer to GetData.
  return RunExport<SQL_API_SQLGETDATA>(
      hstmt, [&] { LiveStatementOf(hstmt).GetData(icol, fCType, rgbValue, cbValueMax, pcbValue); });
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType,
                                                    SQLLEN irow, SQLULEN* pcrow,
                                                    SQLUSMALLINT* rgfRowStatus) {
  // The setting kSuccessOrNoData governs which return codes get the out-trace of pcrow and
  // rgfRowStatus.
  return RunExport<SQL_API_SQLEXTENDEDFETCH>(
      hstmt, [&](CODBCStatement& s) { s.ExtendedFetch(fFetchType, irow, pcrow, rgfRowStatus); },
      {.before = [&] { ExtendedFetchInTrace(fFetchType, irow); },
       .after = [&] { ExtendedFetchOutTrace(pcrow, rgfRowStatus); },
       .outputs = OutputsOn::kSuccessOrNoData});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow,
                                             SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  return RunExport<SQL_API_SQLSETPOS>(hstmt,
                                      [&](CODBCStatement& s) { s.SetPos(irow, fOption, fLock); },
                                      {.before = [&] { SetPosTrace(irow, fOption, fLock); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
  return RunExport<SQL_API_SQLGETTYPEINFO>(hstmt,
                                           [&](CODBCStatement& s) { s.GetTypeInfo(fSqlType); },
                                           {.before = [&] { GetTypeInfoTrace(fSqlType); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  return RunExport<SQL_API_SQLMORERESULTS>(hstmt, [&] {
    // A statement has one result at most. The answer that there is no
    // further one ends the result: its cursor closes, as the driver manager
    // then takes it to be (it refuses to close it again), so that a prepared
    // statement can be executed again.
    CHandleRegistry* registry = GetRegistry();
    // The body takes no record parameter, so the handle is checked against the registry here
    // before it is converted to a record.
    if (registry != nullptr && registry->IsValidStatement(hstmt)) {
      // RecordFromHandle is reached only after IsValidStatement, so the handle is known to belong
      // to a live statement of this process.
      CODBCStatement* statement = RecordFromHandle<CODBCStatement>(hstmt);
      // Only an open result is closed, so a second SQLMoreResults finds nothing to close and still
      // answers no data.
      if (statement->result_open()) statement->CloseCursor();
    }
    // Within this body the answer is the same for valid and invalid handles unless CloseCursor
    // throws first. For example, a handle that failed IsValidStatement still gets
    // SQL_NO_DATA_FOUND here, not SQL_INVALID_HANDLE.
    throw CODBCException(SQL_NO_DATA_FOUND);
  });
}
