// The emulation of asynchronous execution for SQLExecute and SQLExecDirect:
// no thread; the first call of an asynchronous statement only checks and
// records the request, the repeated call runs it. One request per process,
// read and written only under the API lock.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace qx::driver {

class CODBCStatement;

enum class AsyncMode { kAtOnce = 1, kStart = 2, kCollect = 4 };

class CAsyncGate {
 public:
  // Chooses the mode of a call of `function` on `statement` (null for a
  // connection function); false (with *code SQL_ERROR) when the call is
  // refused. Reading the statement's asynchronous option empties its slot.
  bool SelectAsyncMode(CODBCStatement* statement, SQLUSMALLINT function, SQLRETURN* code);
  AsyncMode GetAsyncMode() const { return mode_; }
  // Forgets the pending request when it is `statement`'s for `function`.
  void EndAsync(const CODBCStatement* statement, SQLUSMALLINT function);
  // A statement that ends takes its pending request with it.
  void ForgetStatement(const CODBCStatement* statement);

  const CODBCStatement* pending_statement() const { return pending_; }
  SQLUSMALLINT pending_function() const { return pending_function_; }

 private:
  const CODBCStatement* pending_ = nullptr;
  SQLUSMALLINT pending_function_ = 0;
  AsyncMode mode_ = AsyncMode::kAtOnce;
};

// The process's gate (the application object's), or null while the driver
// is not initialised.
CAsyncGate* GetAsyncGate();

}  // namespace qx::driver
