// A table of entry points of a host library that the host-procedure bridge
// calls for the data-queue operations (table A, 20 entries) and for the call
// that returns host messages (table B, 3 entries). No such library is named
// anywhere, so the loader binds nothing: every guarded call answers with the
// table's missing value (0 for table A, 20 for table B) without calling.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/library.h"

namespace qx::support {

class HostLibraryTable {
 public:
  HostLibraryTable(std::size_t entries, std::int32_t missing_value)
      : entries_(entries, nullptr), missing_value_(missing_value) {}

  // Entry k (from 1) with `args`, or the missing value when the library or
  // the entry is not there. Loads first while the library is not loaded.
  template <class... Args>
  std::int32_t Call(std::size_t k, Args... args) {
    if (!module_) Load();
    if (!module_ || k < 1 || k > entries_.size() || entries_[k - 1] == nullptr)
      return missing_value_;
    using Entry = std::int32_t (*)(Args...);
    return reinterpret_cast<Entry>(entries_[k - 1])(args...);
  }

  // Frees a loaded library and empties the entries.
  void Clear() {
    std::fill(entries_.begin(), entries_.end(), nullptr);
    module_.reset();
  }

  std::int32_t missing_value() const { return missing_value_; }

 private:
  // Binds nothing: the host libraries behind these tables are not part of
  // this system.
  void Load() {}

  std::unique_ptr<qx::platform::Library> module_;
  std::vector<void*> entries_;
  std::int32_t missing_value_;
};

}  // namespace qx::support
