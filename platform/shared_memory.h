// Named shared memory (the Windows file mappings of the system): per-user object
// files in the private runtime directory, created mode 0600 and checked (owner,
// mode, type, single link) on open.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace qx::platform {

class SharedMemory {
 public:
  // Creates the area with `size` bytes (zero-filled), or opens the existing one
  // read-write. nullptr on failure.
  static std::unique_ptr<SharedMemory> CreateOrOpen(std::string_view name, std::size_t size);

  // Opens an existing area; nullptr when it does not exist (or is not ours).
  static std::unique_ptr<SharedMemory> Open(std::string_view name, bool writable);

  // Removes the name (the creator calls this when it ends); mappings stay valid.
  static void Unlink(std::string_view name);

  virtual ~SharedMemory() = default;
  virtual void* data() const = 0;
  // The mapped size; every read of the area must stay within it.
  virtual std::size_t size() const = 0;
};

}  // namespace qx::platform
