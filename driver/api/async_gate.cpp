// The emulation of asynchronous execution for SQLExecute and SQLExecDirect.
#include "driver/api/async_gate.h"

#include "driver/api/driver_app.h"
#include "driver/api/statement.h"

namespace qx::driver {

// The first asynchronous execute records its statement and function (kStart, SQL_STILL_EXECUTING).
// The same pair repeated clears the record and runs (kCollect). Any other asynchronous call while
// one is pending gets SQL_ERROR, and mode_ is left as it was.
bool CAsyncGate::SelectAsyncMode(CODBCStatement* statement, SQLUSMALLINT function,
                                 SQLRETURN* code) {
  auto at_once = [&] {
    mode_ = AsyncMode::kAtOnce;
    *code = SQL_SUCCESS;
    return true;
  };
  // Connection functions and SQLDriverConnect always run at once.
  if (function == SQL_API_SQLDRIVERCONNECT || statement == nullptr) return at_once();
  // Preset to 0, which is SQL_ASYNC_ENABLE_OFF, so an option the statement does not write runs the
  // call at once.
  SQLULEN async = 0;
  statement->GetStmtOption(SQL_ASYNC_ENABLE, &async);
  if (async == SQL_ASYNC_ENABLE_OFF ||
      (function != SQL_API_SQLEXECDIRECT && function != SQL_API_SQLEXECUTE))
    return at_once();
  if (pending_ == nullptr) {
    pending_ = statement;
    pending_function_ = function;
    mode_ = AsyncMode::kStart;
    *code = SQL_STILL_EXECUTING;
    return true;
  }
  // Example: SQLExecute on statement A returns SQL_STILL_EXECUTING; the next SQLExecute on A runs,
  // and the gate is free again.
  if (pending_ == statement && pending_function_ == function) {
    pending_ = nullptr;
    pending_function_ = 0;
    mode_ = AsyncMode::kCollect;
    *code = SQL_SUCCESS;
    return true;
  }
  *code = SQL_ERROR;
  return false;
}

void CAsyncGate::EndAsync(const CODBCStatement* statement, SQLUSMALLINT function) {
  // Matches on the function too, unlike ForgetStatement.
  if (pending_ != nullptr && pending_ == statement && pending_function_ == function) {
    pending_ = nullptr;
    pending_function_ = 0;
  }
}

void CAsyncGate::ForgetStatement(const CODBCStatement* statement) {
  if (pending_ == statement) {
    pending_ = nullptr;
    pending_function_ = 0;
  }
}

}  // namespace qx::driver
