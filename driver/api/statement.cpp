#include "driver/api/statement.h"

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/info_store.h"
#include "driver/host/host_access.h"

namespace qx::driver {

CODBCStatement::CODBCStatement(CODBCConnection* connection)
    : CODBCRecord(RecordKind::kStatement), connection_(connection) {}

CODBCStatement::~CODBCStatement() {
  if (CHostAccess* host = GetHostAccess()) host->DeleteHostStatement(host_statement_);
  host_statement_ = nullptr;
}

void CODBCStatement::CloseCursor() {
  if (CHostAccess* host = GetHostAccess()) host->CloseCursor(*this);
}

void CODBCStatement::EndTransaction(SQLUSMALLINT type) {
  ArmError();
  CHandleRegistry* registry = GetRegistry();
  CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  if (type == SQL_COMMIT || type == SQL_ROLLBACK) {
    const auto behavior = store->GetNumber(type == SQL_COMMIT ? SQL_CURSOR_COMMIT_BEHAVIOR
                                                             : SQL_CURSOR_ROLLBACK_BEHAVIOR);
    if (behavior == SQL_CB_DELETE) {
      CloseCursor();
      ResetCursorName();
    }
  }
  ClearError();
}

void CODBCStatement::NotAvailable() {
  ArmError();
  Fail(diag::kNotCapable);
}

}  // namespace qx::driver
