// Shared ground of the named semaphore and the named shared memory over POSIX shm.
#include "platform/posix_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/descriptor.h"

namespace qx::platform::detail {

ShmFd::~ShmFd() {
  if (fd_ >= 0) ::close(fd_);
}

ShmFd& ShmFd::operator=(ShmFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Ours alone: owned by this user and open to no one else. An object that
// another user could write would let that user steer this process.
bool OwnedByUs(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

ShmOpen CreateOrOpenShm(const std::string& name, ShmFd& fd) {
  // Two rounds: the object may vanish between a failed exclusive create and
  // the open that follows it.
  for (int round = 0; round < 2; ++round) {
    const int created = AboveStandardDescriptors(
        ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (created >= 0) {
      fd = ShmFd(created);
      // The mode is given again because the umask may have narrowed it; it
      // must not be wider than 0600 in any case.
      ::fchmod(created, 0600);
      return ShmOpen::kCreated;
    }
    if (errno != EEXIST) return ShmOpen::kFailed;
    const int opened = AboveStandardDescriptors(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (opened < 0) {
      if (errno == ENOENT) continue;
      return ShmOpen::kFailed;
    }
    fd = ShmFd(opened);
    if (!OwnedByUs(opened)) {
      fd = ShmFd();
      return ShmOpen::kFailed;
    }
    return ShmOpen::kOpened;
  }
  return ShmOpen::kFailed;
}

bool OpenShm(const std::string& name, bool writable, ShmFd& fd) {
  const int opened = AboveStandardDescriptors(
      ::shm_open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0));
  if (opened < 0) return false;
  fd = ShmFd(opened);
  if (!OwnedByUs(opened)) {
    fd = ShmFd();
    return false;
  }
  return true;
}

std::size_t WaitForSize(int fd, std::size_t min_size) {
  // The creator sizes the object right after creating it; an opener that
  // comes in between waits for that instead of mapping a hole.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) >= min_size) {
      return static_cast<std::size_t>(st.st_size);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

void* MapShm(int fd, std::size_t size, bool writable) {
  if (size == 0) return nullptr;
  void* view =
      ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

}  // namespace qx::platform::detail
