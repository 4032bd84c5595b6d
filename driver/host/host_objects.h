// The host objects that the driver's records hold: one per environment, one
// per statement, and a connection's host profile.
#pragma once

#include "driver/api/data_source_profile.h"

#include <cstdint>

namespace qx::driver {

class CODBCEnvironment;

// Query paths of a statement.
enum QueryPath : std::uint16_t {
  kPathAutomatic = 0,
  kPathDRDA = 1,
  kPathTransfer = 2,
  kPathRemoteSql = 3,
};

class CHostEnvironment {
 public:
  explicit CHostEnvironment(CODBCEnvironment* owner) : owner_(owner) {}
  virtual ~CHostEnvironment() = default;
  CODBCEnvironment* owner() const { return owner_; }

 private:
  CODBCEnvironment* owner_;
  std::int32_t reserved_ = 0;
};

class CHostStatement {
 public:
  virtual ~CHostStatement() = default;

  // 1 with the configured path when that is 1, 2 or 3, else with the
  // run-time path; 0 with `path` untouched when the configured value is
  // outside 0 to 3.
  int GetQueryPath(std::uint16_t* path, std::uint16_t* unused = nullptr) const;

  bool not_sent = false;
  std::uint16_t configured_path = kPathAutomatic;
  std::uint16_t runtime_path = kPathAutomatic;
  std::int32_t drda_preference = 0;
  std::int32_t builtin_procedure = 0;
  std::uint16_t cursor_number = 0;
};

}  // namespace qx::driver
