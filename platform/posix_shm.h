// Shared ground of the named semaphore and the named shared memory: a per-user
// object file in the private runtime directory, mapped shared, so that no other
// user can make or hold the name first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::platform::detail {

// A descriptor that closes itself.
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

// The object file of a system name ("QX400Semaphore") in the runtime
// directory; empty, with the reason in `why`, when that directory cannot be had.
std::string ShmPath(std::string_view system_name, std::string* why = nullptr);

// Creates `path` exclusively (mode 0600) or, when it exists, opens it. What is
// there is used only when it is a regular file of this user, open to no one
// else, with a single link; otherwise kFailed and the reason in `why`.
ShmOpen CreateOrOpenShm(const std::string& path, ShmFd& fd, std::string* why = nullptr);

// Opens an existing object under the same checks.
bool OpenShm(const std::string& path, bool writable, ShmFd& fd, std::string* why = nullptr);

// Removes the name; mappings stay valid.
void UnlinkShm(const std::string& path);

// The object's current size, waiting briefly (a few hundred milliseconds) for
// its creator to give it at least `min_size` bytes; 0 when it never does.
std::size_t WaitForSize(int fd, std::size_t min_size);

// Whether the object's first `size` bytes have their blocks, so that a
// mapping of them never meets a hole a full file system cannot fill
// (SIGBUS): a writer takes the blocks a hole lacks (false on a full file
// system), a reader refuses an object with fewer blocks than its size needs.
// The reason goes to `why`.
bool Backed(int fd, std::size_t size, bool writable, const std::string& path,
            std::string* why = nullptr);

// Maps `size` bytes of the object; nullptr on failure.
void* MapShm(int fd, std::size_t size, bool writable);

}  // namespace qx::platform::detail
