// The connection record: the data source's identity, the host profile, its
// statements (in allocation order) and its error slot.
#pragma once

#include "driver/api/odbc_record.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace qx::driver {

class CODBCEnvironment;
class CODBCStatement;
class CDataSourceProfile;

class CODBCConnection : public CODBCRecord {
 public:
  explicit CODBCConnection(CODBCEnvironment* environment);
  ~CODBCConnection() override;

  CODBCEnvironment* environment() const { return environment_; }
  bool IsConnected() const { return connected_; }
  CODBCStatement* FindStatement(const void* hstmt) const;
  const std::vector<std::unique_ptr<CODBCStatement>>& statements() const { return statements_; }

  // Identity of the data source, filled by the connect functions.
  const std::string& dsn() const { return dsn_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  CDataSourceProfile* profile() const { return profile_; }
  void set_profile(CDataSourceProfile* profile) { profile_ = profile; }

  // Connect bodies.
  void Connect(SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* user, SQLSMALLINT user_length,
               SQLCHAR* password, SQLSMALLINT password_length);
  void DriverConnect(SQLHWND hwnd, SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out,
                     SQLSMALLINT out_max, SQLSMALLINT* out_length, SQLUSMALLINT completion);
  void BrowseConnect(SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out, SQLSMALLINT out_max,
                     SQLSMALLINT* out_length);

  // Bodies of SQLDisconnect, SQLAllocStmt, SQLFreeStmt and the connection's
  // part of SQLTransact.
  void Disconnect();
  void AllocStmt(SQLHSTMT* phstmt);
  void FreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option);
  void Transact(SQLUSMALLINT type);

  // Bodies whose host or option work is not available yet.
  void SetConnectOption(SQLUSMALLINT option, SQLULEN value);
  void GetConnectOption(SQLUSMALLINT option, SQLPOINTER value);
  void NativeSql(SQLCHAR* in, SQLINTEGER in_length, SQLCHAR* out, SQLINTEGER out_max,
                 SQLINTEGER* out_length);
  void GetInfo(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT value_max,
               SQLSMALLINT* value_length);
  // SQLGetFunctions, answered from the export table.
  void GetFunctions(SQLUSMALLINT function, SQLUSMALLINT* exists);

 private:
  // Arms the slot, refuses a connected connection, then signs on.
  void BeginConnect();
  void SignOn();
  void ResetAfterDisconnect();

  CODBCEnvironment* environment_;
  std::vector<std::unique_ptr<CODBCStatement>> statements_;
  std::string dsn_, user_, password_, server_, database_;
  CDataSourceProfile* profile_ = nullptr;
  bool browsing_ = false;
  bool connected_ = false;
};

}  // namespace qx::driver
