// The trace writer exports. The basic writers (the call line, handle lines,
// plain argument lines, the return line) write one whole line each into the
// current trace file; the writers that know one ODBC function's arguments
// are not built yet and write nothing, so a traced call of such a function
// shows only the lines the driver writes through the basic writers.
#include "support/support_app.h"
#include "support/telsar32.h"
#include "support/trace_format.h"

namespace {

using namespace qx::support;

void Write(const std::string& line) {
  WithTraceManager([&](CTraceManager& m) { m.WriteLine(line); });
}

std::string_view CaptionText(const char* caption) { return caption != nullptr ? caption : ""; }

}  // namespace

void APINameTrace(SQLUSMALLINT function_number, TelsarPid pid, TelsarTid tid) {
  Write(ApiLine(function_number, pid, tid));
}

void FunctionReturn(SQLSMALLINT return_code) { Write(ReturnLine(return_code)); }

void HENVTrace(SQLHENV henv) { Write(HandleLine(Caption("henv"), henv)); }
void HDBCTrace(SQLHDBC hdbc) { Write(HandleLine(Caption("hdbc"), hdbc)); }
void HSTMTTrace(SQLHSTMT hstmt) { Write(HandleLine(Caption("hstmt"), hstmt)); }

void StringTrace(const char* caption, const char* text, SQLSMALLINT length) {
  Write(StringLine(CaptionText(caption), text, length));
}

void LPCSTRTrace(const char* caption, const void* pointer) {
  Write(LpcstrLine(CaptionText(caption), pointer));
}

void DWORDTrace(const char* caption, SQLUINTEGER value) {
  Write(DwordLine(CaptionText(caption), value));
}

static_assert(sizeof(SQLUINTEGER) == sizeof(std::uint32_t), "a DWORD is 32 bits");

void DWORDPTRTrace(const char* caption, const SQLUINTEGER* pointer) {
  Write(DwordPtrLine(CaptionText(caption), reinterpret_cast<const std::uint32_t*>(pointer)));
}

void WORDTrace(const char* caption, SQLSMALLINT value) { Write(WordLine(CaptionText(caption), value)); }

void WORDPTRTrace(const char* caption, const SQLUSMALLINT* pointer) {
  Write(WordPtrLine(CaptionText(caption), pointer));
}

void SQLTypeTrace(SQLSMALLINT sql_type) { Write(SqlTypeLine(sql_type)); }

void CTypeTrace(SQLSMALLINT c_type) { Write(CTypeLine(c_type)); }

void ConnectTrace(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                  TelsarPid, TelsarTid) {}
void DriverConnectInTrace(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLSMALLINT, SQLUSMALLINT,
                          TelsarPid, TelsarTid) {}
void BrowseConnectInTrace(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLSMALLINT, TelsarPid, TelsarTid) {}
void FreeStmtTrace(SQLHSTMT, SQLUSMALLINT, TelsarPid, TelsarTid) {}
void SetCursorTrace(SQLHSTMT, SQLCHAR*, SQLSMALLINT, TelsarPid, TelsarTid) {}
void GetCursorInTrace(SQLHSTMT, SQLSMALLINT, TelsarPid, TelsarTid) {}
void BindColTrace(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*, TelsarPid,
                  TelsarTid) {}

void DriverConnectOutTrace(SQLCHAR*, SQLSMALLINT*) {}
void GetCursorOutTrace(SQLCHAR*, SQLSMALLINT*) {}
void BindParamTrace(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                    SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {}
void ConnectOptionTrace(SQLUSMALLINT, SQLULEN) {}
void GetConnectOptionTrace(SQLUSMALLINT) {}
void StmtOptionTrace(SQLUSMALLINT, SQLULEN) {}
void GetStmtOptionTrace(SQLUSMALLINT) {}
void GetInfoInTrace(SQLUSMALLINT, SQLSMALLINT) {}
void GetInfoOutTrace(SQLUSMALLINT, SQLPOINTER, SQLSMALLINT*) {}
void ParamOptionsTrace(SQLULEN, SQLULEN*) {}
void SetScrollOptionsTrace(SQLUSMALLINT, SQLLEN, SQLUSMALLINT) {}
void PrepareTrace(SQLCHAR*, SQLINTEGER) {}
void DescribeParamInTrace(SQLUSMALLINT) {}
void DescribeParamOutTrace(SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {}
void NumParamsTrace(SQLSMALLINT*) {}
void GetTypeInfoTrace(SQLSMALLINT) {}
void GetFunctionsInTrace(SQLUSMALLINT) {}
void GetFunctionsOutTrace(SQLUSMALLINT, SQLUSMALLINT*) {}
void NativeSqlInTrace(SQLCHAR*, SQLINTEGER, SQLINTEGER) {}
void NativeSqlOutTrace(SQLCHAR*, SQLINTEGER*) {}
void RowCountTrace(SQLLEN*) {}
void NumResultColsTrace(SQLSMALLINT*) {}
void DescribeColInTrace(SQLUSMALLINT, SQLSMALLINT) {}
void DescribeColOutTrace(SQLSMALLINT*, SQLCHAR*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                         SQLSMALLINT*) {}
void ColAttributesInTrace(SQLUSMALLINT, SQLUSMALLINT, SQLSMALLINT) {}
void ColAttributesOutTrace(SQLUSMALLINT, SQLPOINTER, SQLSMALLINT*, SQLLEN*) {}
void ParamDataTrace(SQLPOINTER*) {}
void PutDataTrace(SQLPOINTER, SQLLEN) {}
void ExtendedFetchInTrace(SQLUSMALLINT, SQLLEN) {}
void ExtendedFetchOutTrace(SQLULEN*, SQLUSMALLINT*) {}
void SetPosTrace(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) {}
void TransactTrace(SQLUSMALLINT) {}
void Catalog1Trace(SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {}
void Catalog2Trace(SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {}
void ForeignKeysTrace(SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                      SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {}
void Tables_Cat(SQLCHAR*, SQLSMALLINT) {}
void Col_Cat(SQLCHAR*, SQLSMALLINT) {}
void Statistics_Cat(SQLUSMALLINT, SQLUSMALLINT) {}
void SpecialColumns1_Cat(SQLUSMALLINT) {}
void SpecialColumns2_Cat(SQLUSMALLINT, SQLUSMALLINT) {}
void ProcedureColumns_Cat(SQLCHAR*, SQLSMALLINT) {}

// SQLError's writers decide for themselves whether to trace; they are among
// the writers not built yet, and write nothing.
void ErrorInExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLSMALLINT, TelsarPid, TelsarTid) {}
int ErrorOutExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT*,
                     SQLSMALLINT, SQLSMALLINT) {
  return 0;
}
int ErrorRetcodeExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLSMALLINT) { return 0; }
