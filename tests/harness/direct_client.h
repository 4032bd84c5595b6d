// A client that loads libmorven32.so itself (from $QX_BIN_DIR) and calls its
// exports by name, for the paths a driver manager hides: handles it never
// issued, handles used after fork, SQLError called directly.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

namespace qx::testing {

class DirectClient {
 public:
  // Loads the driver; null (with `error` set) when it cannot be loaded.
  static std::unique_ptr<DirectClient> Load(std::string* error = nullptr);
  ~DirectClient();
  DirectClient(const DirectClient&) = delete;
  DirectClient& operator=(const DirectClient&) = delete;

  // Any export by name, as the caller's function type; null when missing.
  void* Symbol(const char* name) const;
  template <class Fn>
  Fn Resolve(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

  // The exports most tests need, resolved at load.
  SQLRETURN (*AllocEnv)(SQLHENV*) = nullptr;
  SQLRETURN (*FreeEnv)(SQLHENV) = nullptr;
  SQLRETURN (*AllocConnect)(SQLHENV, SQLHDBC*) = nullptr;
  SQLRETURN (*FreeConnect)(SQLHDBC) = nullptr;
  SQLRETURN (*Connect)
  (SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) = nullptr;
  SQLRETURN (*Disconnect)(SQLHDBC) = nullptr;
  SQLRETURN (*AllocStmt)(SQLHDBC, SQLHSTMT*) = nullptr;
  SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT) = nullptr;
  SQLRETURN (*Fetch)(SQLHSTMT) = nullptr;
  SQLRETURN (*MoreResults)(SQLHSTMT) = nullptr;
  SQLRETURN (*Cancel)(SQLHSTMT) = nullptr;
  SQLRETURN (*Transact)(SQLHENV, SQLHDBC, SQLUSMALLINT) = nullptr;
  SQLRETURN (*Error)
  (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
   SQLSMALLINT*) = nullptr;

  // SQLError's outputs in one value.
  struct Diagnostic {
    SQLRETURN rc = 0;
    std::string state;
    SQLINTEGER native_error = 0;
    std::string message;
    SQLSMALLINT length = 0;
  };
  Diagnostic GetError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) const;

 private:
  explicit DirectClient(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace qx::testing
