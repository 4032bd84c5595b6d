// Bound parameter values as the host side and the translation read them.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace qx::driver {

// One bound parameter of the current parameter set, as the application
// described it: value and length/indicator already point at this set's
// element (or at a value collected at execution time).
struct ParameterValue {
  SQLSMALLINT c_type = SQL_C_DEFAULT;
  SQLSMALLINT sql_type = 0;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
  const void* value = nullptr;
  SQLLEN buffer_length = 0;
  const SQLLEN* length_indicator = nullptr;
};

}  // namespace qx::driver
