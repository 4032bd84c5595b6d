// Named shared memory (the Windows file mappings of the system): per-user object
// files in the private runtime directory, mapped shared.
#include "platform/shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/file_write.h"
#include "platform/posix_shm.h"

namespace qx::platform {

namespace {

class PosixSharedMemory final : public SharedMemory {
 public:
  PosixSharedMemory(void* view, std::size_t size) : view_(view), size_(size) {}
  ~PosixSharedMemory() override { ::munmap(view_, size_); }
  void* data() const override { return view_; }
  std::size_t size() const override { return size_; }

 private:
  void* view_;
  std::size_t size_;
};

// The view covers the object's real size (from fstat), never the size a
// caller assumed, so that bounded reads can never run past the object.
std::unique_ptr<SharedMemory> MapExisting(int fd, bool writable, const std::string& path) {
  const std::size_t size = detail::WaitForSize(fd, 1);
  if (size == 0 || !detail::Backed(fd, size, writable, path)) return nullptr;
  void* view = detail::MapShm(fd, size, writable);
  if (view == nullptr) return nullptr;
  return std::make_unique<PosixSharedMemory>(view, size);
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(std::string_view name, std::size_t size) {
  if (size == 0) return nullptr;
  const std::string shm_name = detail::ShmPath(name);
  detail::ShmFd fd;
  switch (detail::CreateOrOpenShm(shm_name, fd)) {
    case detail::ShmOpen::kFailed:
      return nullptr;
    case detail::ShmOpen::kOpened:
      return MapExisting(fd.get(), true, shm_name);
    case detail::ShmOpen::kCreated:
      break;
  }
  // A fresh object reads as zeros.
  void* view = nullptr;
  // A file-size limit below the size, or a full file system, refuses the
  // object (it is a file) before anything touches it.
  if (SetFileSize(fd.get(), static_cast<off_t>(size)))
    view = detail::MapShm(fd.get(), size, true);
  if (view == nullptr) {
    detail::UnlinkShm(shm_name);
    return nullptr;
  }
  return std::make_unique<PosixSharedMemory>(view, size);
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, bool writable) {
  detail::ShmFd fd;
  const std::string shm_name = detail::ShmPath(name);
  if (!detail::OpenShm(shm_name, writable, fd)) return nullptr;
  return MapExisting(fd.get(), writable, shm_name);
}

void SharedMemory::Unlink(std::string_view name) { detail::UnlinkShm(detail::ShmPath(name)); }

}  // namespace qx::platform
