// The trace writer exports. Each traced call's record is built in memory
// from its call line (APINameTrace, or a writer that begins with it) to its
// return line (FunctionReturn, or SQLError's closing writers) and appended
// to the current trace file with one write, so that another call's lines
// never come into it and a write that fails leaves none of it. Lines
// written outside a record go in as they come, each writer's with one
// write.
#include "support/function_lines.h"
#include "support/support_app.h"
#include "support/telsar32.h"
#include "support/trace_format.h"
#include "support/value_lines.h"

namespace {

using namespace qx::support;

// A call's record: its call line begins it, its return line ends it, and
// it goes into the file with one write (CTraceManager::BeginRecord).
void Begin(const std::string& lines) {
  // The manager keeps one open record per thread id, so lines that two threads build at the same
  // time never mix; a record this thread left without its return line is appended first, as it
  // stands, and the new call line replaces it.
  WithTraceManager([&](CTraceManager& m) { m.BeginRecord(lines); });
}
// These lines join this thread's open record; with no record open, they go into this thread's
// chosen file at once, as one append.
void Write(const std::string& lines) {
  WithTraceManager([&](CTraceManager& m) { m.WriteLine(lines); });
}
// The open record is taken out of the per-thread map, these lines are added, and the whole record
// goes into the file with one append; with no record open, only these lines are appended.
void End(const std::string& lines) {
  WithTraceManager([&](CTraceManager& m) { m.EndRecord(lines); });
}

// A string_view made from a null pointer is undefined, so a missing caption becomes an empty one
// before any line builder sees it.
std::string_view CaptionText(const char* caption) { return caption != nullptr ? caption : ""; }

}  // namespace

// The call line opens the record, so every parameter and output line written until FunctionReturn
// lands inside this one record.
void APINameTrace(SQLUSMALLINT function_number, TelsarPid pid, TelsarTid tid) {
  Begin(ApiLine(function_number, pid, tid));
}

// The return line closes the record that APINameTrace or a beginning writer opened, and the record
// is written out whole at this point.
void FunctionReturn(SQLSMALLINT return_code) { End(ReturnLine(return_code)); }

// Handle lines are parameter lines: they go into the open record, or straight to the file when
// this thread has none open.
void HENVTrace(SQLHENV henv) { Write(HandleLine(Caption("henv"), henv)); }
void HDBCTrace(SQLHDBC hdbc) { Write(HandleLine(Caption("hdbc"), hdbc)); }
void HSTMTTrace(SQLHSTMT hstmt) { Write(HandleLine(Caption("hstmt"), hstmt)); }

// The length goes on unchanged, so StringLine alone decides what a negative or oversized length
// means for the text.
void StringTrace(const char* caption, const char* text, SQLSMALLINT length) {
  Write(StringLine(CaptionText(caption), text, length));
}

void LPCSTRTrace(const char* caption, const void* pointer) {
  Write(LpcstrLine(CaptionText(caption), pointer));
}

// The value is passed on whole; the caption is made safe first, as in every writer that takes one.
void DWORDTrace(const char* caption, SQLUINTEGER value) {
  Write(DwordLine(CaptionText(caption), value));
}

// The cast below reads the caller's value as a uint32_t, which is only the same object when both
// types have the same width; this check stops the build otherwise.
static_assert(sizeof(SQLUINTEGER) == sizeof(std::uint32_t), "a DWORD is 32 bits");

void DWORDPTRTrace(const char* caption, const SQLUINTEGER* pointer) {
  Write(DwordPtrLine(CaptionText(caption), reinterpret_cast<const std::uint32_t*>(pointer)));
}

void WORDTrace(const char* caption, SQLSMALLINT value) {
  Write(WordLine(CaptionText(caption), value));
}

void WORDPTRTrace(const char* caption, const SQLUSMALLINT* pointer) {
  Write(WordPtrLine(CaptionText(caption), pointer));
}

void SQLTypeTrace(SQLSMALLINT sql_type) { Write(SqlTypeLine(sql_type)); }

void CTypeTrace(SQLSMALLINT c_type) { Write(CTypeLine(c_type)); }

// Connecting opens a record of its own, with the connect lines in place of a plain call line, so
// FunctionReturn must follow to write it out.
void ConnectTrace(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                  SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr, TelsarPid pid,
                  TelsarTid tid) {
  Begin(lines::Connect(hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr, pid, tid));
}

// The input half of the call opens the record; DriverCompletionTrace and DriverConnectOutTrace add
// to it later, before the return line closes it.
void DriverConnectInTrace(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                          SQLSMALLINT cbConnStrOutMax, SQLUSMALLINT fDriverCompletion,
                          TelsarPid pid, TelsarTid tid) {
  Begin(lines::DriverConnectIn(hdbc, hwnd, szConnStrIn, cbConnStrIn, cbConnStrOutMax,
                               fDriverCompletion, pid, tid));
}

// Like the driver connect, this starts the record with the input arguments, and the return line
// closes it.
void BrowseConnectInTrace(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                          SQLSMALLINT cbConnStrOutMax, TelsarPid pid, TelsarTid tid) {
  Begin(lines::BrowseConnectIn(hdbc, szConnStrIn, cbConnStrIn, cbConnStrOutMax, pid, tid));
}

// Freeing a statement begins a record, so its lines come before any later handle-map changes are
// traced.
void FreeStmtTrace(SQLHSTMT hstmt, SQLUSMALLINT fOption, TelsarPid pid, TelsarTid tid) {
  Begin(lines::FreeStmt(hstmt, fOption, pid, tid));
}

void SetCursorTrace(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor, TelsarPid pid,
                    TelsarTid tid) {
  Begin(lines::SetCursor(hstmt, szCursor, cbCursor, pid, tid));
}

// The input half opens the record; GetCursorOutTrace adds the returned name to the same record.
void GetCursorInTrace(SQLHSTMT hstmt, SQLSMALLINT cbCursorMax, TelsarPid pid, TelsarTid tid) {
  Begin(lines::GetCursorIn(hstmt, cbCursorMax, pid, tid));
}

// Binding a column begins a record with every argument in the call line; the pointers themselves
// are traced, not what they point to.
void BindColTrace(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                  SQLLEN cbValueMax, SQLLEN* pcbValue, TelsarPid pid, TelsarTid tid) {
  Begin(lines::BindCol(hstmt, icol, fCType, rgbValue, cbValueMax, pcbValue, pid, tid));
}

void DriverCompletionTrace(SQLUSMALLINT fDriverCompletion) {
  Write(lines::DriverCompletion(fDriverCompletion));
}

// The output connection string is added to the record that DriverConnectInTrace began.
void DriverConnectOutTrace(SQLCHAR* szConnStrOut, SQLSMALLINT* pcbConnStrOut) {
  Write(lines::DriverConnectOut(szConnStrOut, pcbConnStrOut));
}

void GetCursorOutTrace(SQLCHAR* szCursor, SQLSMALLINT* pcbCursor, SQLSMALLINT cbCursorMax) {
  Write(lines::GetCursorOut(szCursor, pcbCursor, cbCursorMax));
}

// Unlike BindParamTrace, this writer does not begin a record: its lines go into whichever record
// is open on this thread.
void SetParamTrace(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                   SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
  Write(lines::SetParam(hstmt, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue, 0));
}

void BindParamTrace(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                    SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale,
                    SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
  Write(lines::BindParam(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue,
                         cbValueMax, pcbValue));
}

// ConnectOptionLines picks how the value is shown from the option, so a single writer serves every
// connection option.
void ConnectOptionTrace(SQLUSMALLINT fOption, SQLULEN value) {
  Write(ConnectOptionLines(fOption, value));
}

void GetConnectOptionTrace(SQLUSMALLINT fOption) { Write(lines::GetConnectOption(fOption)); }

void StmtOptionTrace(SQLUSMALLINT fOption, SQLULEN value) {
  Write(StmtOptionLines(fOption, value));
}

void GetStmtOptionTrace(SQLUSMALLINT fOption) { Write(lines::GetStmtOption(fOption)); }

void GetInfoInTrace(SQLUSMALLINT fInfoType, SQLSMALLINT cbInfoValueMax) {
  Write(lines::GetInfoIn(fInfoType, cbInfoValueMax));
}

// The value's form depends on fInfoType; InfoValueLines reads rgbInfoValue through pcbInfoValue
// and cbInfoValueMax.
void GetInfoOutTrace(SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT* pcbInfoValue,
                     SQLSMALLINT cbInfoValueMax) {
  Write(InfoValueLines(fInfoType, rgbInfoValue, pcbInfoValue, cbInfoValueMax));
}

void ParamOptionsTrace(SQLULEN crow, SQLULEN* pirow) { Write(lines::ParamOptions(crow, pirow)); }

void SetScrollOptionsTrace(SQLUSMALLINT fConcurrency, SQLLEN crowKeyset, SQLUSMALLINT crowRowset) {
  Write(lines::SetScrollOptions(fConcurrency, crowKeyset, crowRowset));
}

void PrepareTrace(SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  Write(lines::Prepare(szSqlStr, cbSqlStr));
}

void DescribeParamInTrace(SQLUSMALLINT ipar) { Write(lines::DescribeParamIn(ipar)); }

// The four out-pointers are passed through as they are, so DescribeParamOut reads the values the
// driver stored.
void DescribeParamOutTrace(SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                           SQLSMALLINT* pfNullable) {
  Write(lines::DescribeParamOut(pfSqlType, pcbColDef, pibScale, pfNullable));
}

void NumParamsTrace(SQLSMALLINT* pcpar) { Write(lines::NumParams(pcpar)); }

void GetTypeInfoTrace(SQLSMALLINT fSqlType) { Write(lines::GetTypeInfo(fSqlType)); }

void GetFunctionsInTrace(SQLUSMALLINT fFunction) { Write(lines::GetFunctionsIn(fFunction)); }

void GetFunctionsOutTrace(SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
  Write(lines::GetFunctionsOut(fFunction, pfExists));
}

void NativeSqlInTrace(SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLINTEGER cbSqlStrMax) {
  Write(lines::NativeSqlIn(szSqlStrIn, cbSqlStrIn, cbSqlStrMax));
}

void NativeSqlOutTrace(SQLCHAR* szSqlStr, SQLINTEGER* pcbSqlStr, SQLINTEGER cbSqlStrMax) {
  Write(lines::NativeSqlOut(szSqlStr, pcbSqlStr, cbSqlStrMax));
}

void RowCountTrace(SQLLEN* pcrow) { Write(lines::RowCount(pcrow)); }

void NumResultColsTrace(SQLSMALLINT* pccol) { Write(lines::NumResultCols(pccol)); }

void DescribeColInTrace(SQLUSMALLINT icol, SQLSMALLINT cbColNameMax) {
  Write(lines::DescribeColIn(icol, cbColNameMax));
}

// The arguments reach DescribeColOut in a different order from this export's own: the name comes
// before its length there.
void DescribeColOutTrace(SQLSMALLINT* pcbColName, SQLCHAR* szColName, SQLSMALLINT* pfSqlType,
                         SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable,
                         SQLSMALLINT cbColNameMax) {
  Write(lines::DescribeColOut(szColName, pcbColName, pfSqlType, pcbColDef, pibScale, pfNullable,
                              cbColNameMax));
}

void ColAttributesInTrace(SQLUSMALLINT icol, SQLUSMALLINT fDescType, SQLSMALLINT cbDescMax) {
  Write(lines::ColAttributesIn(icol, fDescType, cbDescMax));
}

void ColAttributesOutTrace(SQLUSMALLINT fDescType, SQLPOINTER rgbDesc, SQLSMALLINT* pcbDesc,
                           SQLLEN* pfDesc, SQLSMALLINT cbDescMax) {
  Write(ColumnAttributeLines(fDescType, rgbDesc, pcbDesc, pfDesc, cbDescMax));
}

void GetDataInTrace(SQLUSMALLINT icol, SQLSMALLINT fCType, SQLLEN cbValueMax) {
  Write(lines::GetDataIn(icol, fCType, cbValueMax));
}

// DataValueLines gets both the SQL type and the C type, so it can choose how to show the fetched
// bytes.
void GetDataOutTrace(SQLSMALLINT fSqlType, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                     SQLLEN* pcbValue, SQLLEN cbValueMax) {
  Write(DataValueLines(fSqlType, fCType, rgbValue, pcbValue, cbValueMax));
}

void ParamDataTrace(SQLPOINTER* prgbValue) { Write(lines::ParamData(prgbValue)); }

void PutDataTrace(SQLPOINTER rgbValue, SQLLEN cbValue) { Write(lines::PutData(rgbValue, cbValue)); }

void ExtendedFetchInTrace(SQLUSMALLINT fFetchType, SQLLEN irow) {
  Write(lines::ExtendedFetchIn(fFetchType, irow));
}

// The row count and the row status array go on together, since the statuses are read by the count.
void ExtendedFetchOutTrace(SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus) {
  Write(lines::ExtendedFetchOut(pcrow, rgfRowStatus));
}

void SetPosTrace(SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  Write(lines::SetPos(irow, fOption, fLock));
}

void TransactTrace(SQLUSMALLINT fType) { Write(lines::Transact(fType)); }

void Catalog1Trace(SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                   SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
  // The captions pair up with the arguments in order, a name and then its length, three times;
  // CatalogNames takes them in that order.
  static constexpr const char* kCaptions[6] = {"szTableQualifier", "cbTableQualifier",
                                               "szTableOwner",     "cbTableOwner",
                                               "szTableName",      "cbTableName"};
  Write(lines::CatalogNames(kCaptions, szTableQualifier, cbTableQualifier, szTableOwner,
                            cbTableOwner, szTableName, cbTableName));
}

void Catalog2Trace(SQLCHAR* szProcQualifier, SQLSMALLINT cbProcQualifier, SQLCHAR* szProcOwner,
                   SQLSMALLINT cbProcOwner, SQLCHAR* szProcName, SQLSMALLINT cbProcName) {
  static constexpr const char* kCaptions[6] = {"szProcQualifier", "cbProcQualifier", "szProcOwner",
                                               "cbProcOwner",     "szProcName",      "cbProcName"};
  Write(lines::CatalogNames(kCaptions, szProcQualifier, cbProcQualifier, szProcOwner, cbProcOwner,
                            szProcName, cbProcName));
}

void ForeignKeysTrace(SQLCHAR* szPkTableQualifier, SQLSMALLINT cbPkTableQualifier,
                      SQLCHAR* szPkTableOwner, SQLSMALLINT cbPkTableOwner, SQLCHAR* szPkTableName,
                      SQLSMALLINT cbPkTableName, SQLCHAR* szFkTableQualifier,
                      SQLSMALLINT cbFkTableQualifier, SQLCHAR* szFkTableOwner,
                      SQLSMALLINT cbFkTableOwner, SQLCHAR* szFkTableName,
                      SQLSMALLINT cbFkTableName) {
  static constexpr const char* kPrimary[6] = {"szPkTableQualifier", "cbPkTableQualifier",
                                              "szPkTableOwner",     "cbPkTableOwner",
                                              "szPkTableName",      "cbPkTableName"};
  static constexpr const char* kForeign[6] = {"szFkTableQualifier", "cbFkTableQualifier",
                                              "szFkTableOwner",     "cbFkTableOwner",
                                              "szFkTableName",      "cbFkTableName"};
  // Joining both halves into one string makes them a single Write, so with no record open they
  // still reach the file as one append.
  Write(lines::CatalogNames(kPrimary, szPkTableQualifier, cbPkTableQualifier, szPkTableOwner,
                            cbPkTableOwner, szPkTableName, cbPkTableName) +
        lines::CatalogNames(kForeign, szFkTableQualifier, cbFkTableQualifier, szFkTableOwner,
                            cbFkTableOwner, szFkTableName, cbFkTableName));
}

// Catalog writers with a single name use the shared name-and-length form, each with its own
// captions.
void Tables_Cat(SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
  Write(lines::NameAndLength("szTableType", "cbTableType", szTableType, cbTableType));
}

void Col_Cat(SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  Write(lines::NameAndLength("szColumnName", "cbColumnName", szColumnName, cbColumnName));
}

// Only the two option values are traced here; the table names come from Catalog1Trace.
void Statistics_Cat(SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  Write(lines::Statistics(fUnique, fAccuracy));
}

void SpecialColumns1_Cat(SQLUSMALLINT fColType) { Write(lines::SpecialColumnsType(fColType)); }

void SpecialColumns2_Cat(SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  Write(lines::SpecialColumnsScope(fScope, fNullable));
}

void ProcedureColumns_Cat(SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  Write(lines::NameAndLength("szColumnName", "cbColumnName", szColumnName, cbColumnName));
}

// This form begins a record unconditionally, leaving the question to its caller; the Ext forms
// below ask it themselves.
void ErrorInTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLSMALLINT cbErrorMsgMax,
                  TelsarPid pid, TelsarTid tid) {
  Begin(lines::ErrorIn(henv, hdbc, hstmt, cbErrorMsgMax, pid, tid));
}

// The error's state, native code and message are added to the record that ErrorInTrace began.
void ErrorOutTrace(SQLCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLSMALLINT* pcbErrorMsg,
                   SQLCHAR* szErrorMsg, SQLSMALLINT message_length) {
  Write(lines::ErrorOut(szSqlState, pfNativeError, pcbErrorMsg, szErrorMsg, message_length));
}

// IsErrorTraced picks the question: with a statement it is that statement's trace of SQLError,
// with only a connection or environment it is the global trace, and with no handle nothing begins.
// It and BeginRecord each take the manager's lock on their own.
void ErrorInExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLSMALLINT cbErrorMsgMax,
                     TelsarPid pid, TelsarTid tid) {
  WithTraceManager([&](CTraceManager& m) {
    if (m.IsErrorTraced(henv, hdbc, hstmt))
      m.BeginRecord(lines::ErrorIn(henv, hdbc, hstmt, cbErrorMsgMax, pid, tid));
  });
}

// The question is asked again here, so a switch changed since ErrorInExtTrace can change the
// answer. When this side answers no, a record begun earlier stays open until this thread's next
// BeginRecord appends it as it stands; when it answers yes with no record open, only these lines
// are appended.
int ErrorOutExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                     SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT* pcbErrorMsg,
                     SQLSMALLINT message_length, SQLSMALLINT return_code) {
  return WithTraceManager(0, [&](CTraceManager& m) {
    if (!m.IsErrorTraced(henv, hdbc, hstmt)) return 0;
    // The error lines and the return line go in one EndRecord, so the record is closed and written
    // with a single append.
    m.EndRecord(
        lines::ErrorOut(szSqlState, pfNativeError, pcbErrorMsg, szErrorMsg, message_length) +
        ReturnLine(return_code));
    return 1;
  });
}

// This closes the error record with the return line alone, asking the same question as the other
// closing writer; 1 means it wrote, 0 that nothing was written.
int ErrorRetcodeExtTrace(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLSMALLINT return_code) {
  return WithTraceManager(0, [&](CTraceManager& m) {
    if (!m.IsErrorTraced(henv, hdbc, hstmt)) return 0;
    m.EndRecord(ReturnLine(return_code));
    return 1;
  });
}
