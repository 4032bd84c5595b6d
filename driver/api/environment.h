// The environment record: its connections (in allocation order), its error
// slot and its host environment object.
#pragma once

#include <sql.h>

#include <memory>
#include <vector>

#include "driver/api/odbc_record.h"

namespace qx::driver {

class CODBCConnection;
class CHostEnvironment;

class CODBCEnvironment : public CODBCRecord {
 public:
  CODBCEnvironment();
  ~CODBCEnvironment() override;

  // hdbc when this environment holds it, else null; never dereferences hdbc.
  CODBCConnection* FindConnection(const void* hdbc) const;
  bool HasConnections() const { return !connections_.empty(); }
  const std::vector<std::unique_ptr<CODBCConnection>>& connections() const { return connections_; }

  // Bodies of SQLAllocConnect, SQLFreeConnect and SQLTransact.
  void AllocConnect(SQLHDBC* phdbc);
  void FreeConnect(SQLHDBC hdbc);
  void Transact(SQLUSMALLINT type);

 private:
  std::vector<std::unique_ptr<CODBCConnection>> connections_;
  CHostEnvironment* host_environment_ = nullptr;
};

}  // namespace qx::driver
