// The driver's exception: a body reports every outcome other than plain
// success by throwing it with the ODBC return code that the export gives back.
// std::exception is the base of the whole exception family, so a memory or
// other library failure is caught by the same frame and answered SQL_ERROR.
#pragma once

#include <sql.h>

#include <exception>

namespace qx::driver {

class CODBCException : public std::exception {
 public:
  explicit CODBCException(SQLRETURN code) : code_(code) {}
  SQLRETURN GetReturnCode() const { return code_; }
  const char* what() const noexcept override { return "ODBC return code"; }

 private:
  SQLRETURN code_;
};

}  // namespace qx::driver
