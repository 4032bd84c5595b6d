// The per-function trace writers. A writer is only ever called for a traced
// call, and no call is traced while the trace questions answer 0, so each
// writer writes nothing.
#include "support/telsar32.h"

void APINameTrace(SQLUSMALLINT, TelsarPid, TelsarTid) {}
void FunctionReturn(SQLSMALLINT) {}
void HENVTrace(SQLHENV) {}
void HDBCTrace(SQLHDBC) {}
void HSTMTTrace(SQLHSTMT) {}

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

// SQLError's writers: with no trace on, none of them writes.
void ErrorInExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLSMALLINT, TelsarPid, TelsarTid) {}
int ErrorOutExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT*,
                     SQLSMALLINT, SQLSMALLINT) {
  return 0;
}
int ErrorRetcodeExtTrace(SQLHENV, SQLHDBC, SQLHSTMT, SQLSMALLINT) { return 0; }
