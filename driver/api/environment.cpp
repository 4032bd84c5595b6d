// The environment record: its connections, its error slot and its host environment object.
#include "driver/api/environment.h"

#include <sqlext.h>

#include <algorithm>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/info_store.h"
#include "driver/host/host_access.h"

namespace qx::driver {

// Without a host-access object the environment has no host environment, and host_environment_
// stays null.
CODBCEnvironment::CODBCEnvironment() : CODBCRecord(RecordKind::kEnvironment) {
  if (CHostAccess* host = GetHostAccess()) host_environment_ = host->CreateHostEnvironment(this);
}

// The host environment is deleted before the connections, which are destroyed when the vector is
// cleared.
CODBCEnvironment::~CODBCEnvironment() {
  if (CHostAccess* host = GetHostAccess()) host->DeleteHostEnvironment(host_environment_);
  host_environment_ = nullptr;
  connections_.clear();
}

CODBCConnection* CODBCEnvironment::FindConnection(const void* hdbc) const {
  for (const auto& connection : connections_) {
    if (connection->handle() == hdbc) return connection.get();
  }
  return nullptr;
}

// *phdbc is nulled before the allocation so that a throw from it leaves the caller's handle null.
// The error is cleared only after the handle has been handed out.
void CODBCEnvironment::AllocConnect(SQLHDBC* phdbc) {
  ArmError();
  if (phdbc == nullptr) Fail(diag::kInvalidArgument);
  *phdbc = nullptr;
  connections_.push_back(std::make_unique<CODBCConnection>(this));
  *phdbc = connections_.back()->handle();
  ClearError();
}

// An unknown handle answers SQL_INVALID_HANDLE. A connection still connected is refused with the
// diagnostic posted on that connection rather than on the environment. Erasing the entry destroys
// the connection.
void CODBCEnvironment::FreeConnect(SQLHDBC hdbc) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [hdbc](const auto& c) { return c->handle() == hdbc; });
  if (it == connections_.end()) throw CODBCException(SQL_INVALID_HANDLE);
  CODBCConnection& connection = **it;
  if (connection.IsConnected()) connection.Fail(diag::kFunctionSequence);
  connection.ClearError();
  connections_.erase(it);
}

// When the value store reports no transaction support, a commit succeeds as a no-op and any other
// type fails as not capable, before the type is checked. Otherwise each connected connection runs
// the transaction in allocation order, and connections that are not connected are skipped.
void CODBCEnvironment::Transact(SQLUSMALLINT type) {
  ArmError();
  CHandleRegistry* registry = GetRegistry();
  CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  if (store->GetNumber(SQL_TXN_CAPABLE) == SQL_TC_NONE) {
    if (type == SQL_COMMIT) {
      ClearError();
      return;
    }
    Fail(diag::kNotCapable);
  }
  if (type != SQL_COMMIT && type != SQL_ROLLBACK) Fail(diag::kInvalidTransactionCode);
  for (const auto& connection : connections_) {
    if (connection->IsConnected()) connection->Transact(type);
  }
  ClearError();
}

}  // namespace qx::driver
