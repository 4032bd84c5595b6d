// The statement record: its connection, its host statement and its error
// slot. The result, catalog and execution bodies answer as a host that cannot
// be reached does until the host paths exist: "S1C00" and SQL_ERROR.
#pragma once

#include "driver/api/odbc_record.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace qx::driver {

class CODBCConnection;
class CHostStatement;

class CODBCStatement : public CODBCRecord {
 public:
  explicit CODBCStatement(CODBCConnection* connection);
  ~CODBCStatement() override;

  CODBCConnection* connection() const { return connection_; }
  CHostStatement* host_statement() const { return host_statement_; }
  void set_host_statement(CHostStatement* host) { host_statement_ = host; }

  // Cursor and transaction steps used by SQLFreeStmt and SQLTransact.
  void CloseCursor();
  void UnbindColumns() {}
  void ResetParams() {}
  void ResetCursorName() { cursor_name_.clear(); }
  void EndTransaction(SQLUSMALLINT type);

  // Bodies not available yet: each posts "S1C00" and throws SQL_ERROR.
  [[noreturn]] void NotAvailable();

 private:
  CODBCConnection* connection_;
  CHostStatement* host_statement_ = nullptr;
  std::string cursor_name_;
};

}  // namespace qx::driver
