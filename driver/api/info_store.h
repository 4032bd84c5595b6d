// The SQLGetInfo value store: numeric and text values by information type.
// The driver's transaction bodies read numeric values from it without a
// connection.
#pragma once

#include <sql.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qx::driver {

class CDriverInfoStore {
 public:
  void SetInfo16(SQLUSMALLINT type, std::uint16_t value) { numbers_[type] = value; }
  void SetInfo32(SQLUSMALLINT type, std::uint32_t value) { numbers_[type] = value; }
  void SetInfoString(SQLUSMALLINT type, std::string text) { texts_[type] = std::move(text); }

  // A numeric value without a connection; 0 for a type that holds none.
  std::uint32_t GetNumber(SQLUSMALLINT type) const {
    auto it = numbers_.find(type);
    return it == numbers_.end() ? 0 : it->second;
  }

 private:
  std::map<SQLUSMALLINT, std::uint32_t> numbers_;
  std::map<SQLUSMALLINT, std::string> texts_;
};

}  // namespace qx::driver
