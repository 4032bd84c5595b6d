// Shared ground of the named semaphore and the named shared memory: opening a
// per-user POSIX shm object so that another user's object is never used.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qx::platform::detail {

// A shm descriptor that closes itself.
class ShmFd {
 public:
  ShmFd() = default;
  explicit ShmFd(int fd) : fd_(fd) {}
  ~ShmFd();
  ShmFd(ShmFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ShmFd& operator=(ShmFd&& other) noexcept;
  ShmFd(const ShmFd&) = delete;
  ShmFd& operator=(const ShmFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class ShmOpen { kCreated, kOpened, kFailed };

// Creates `name` exclusively (mode 0600) or, when it exists, opens it; an
// object owned by another user, or open to group or others, is refused.
ShmOpen CreateOrOpenShm(const std::string& name, ShmFd& fd);

// Opens an existing object; refuses one owned by another user or open to
// group or others.
bool OpenShm(const std::string& name, bool writable, ShmFd& fd);

// The object's current size, waiting briefly (a few hundred milliseconds) for
// its creator to give it at least `min_size` bytes; 0 when it never does.
std::size_t WaitForSize(int fd, std::size_t min_size);

// Maps `size` bytes of the object; nullptr on failure.
void* MapShm(int fd, std::size_t size, bool writable);

}  // namespace qx::platform::detail
