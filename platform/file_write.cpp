// Whole writes of the driver's own files under the application's file-size
// limit: SIGXFSZ blocked around the write, and the one it raised consumed.
#include "platform/file_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qx::platform {

namespace {

// Blocks SIGXFSZ for the calling thread while it lives. A signal the
// writes raised meanwhile (it is sent to the writing thread) is consumed at
// the end; one that was pending before the first write is the
// application's, and stays.
class SizeSignalHeld {
 public:
  SizeSignalHeld() {
    sigemptyset(&only_);
    sigaddset(&only_, SIGXFSZ);
    sigset_t before;
    held_ = ::pthread_sigmask(SIG_BLOCK, &only_, &before) == 0;
    was_blocked_ = held_ && sigismember(&before, SIGXFSZ) == 1;
    sigset_t pending;
    pending_before_ = held_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  }
  ~SizeSignalHeld() {
    if (!held_) return;
    sigset_t pending;
    if (!pending_before_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec now{};
      while (::sigtimedwait(&only_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    if (!was_blocked_) ::pthread_sigmask(SIG_UNBLOCK, &only_, nullptr);
  }
  SizeSignalHeld(const SizeSignalHeld&) = delete;
  SizeSignalHeld& operator=(const SizeSignalHeld&) = delete;

 private:
  sigset_t only_{};
  bool held_ = false;
  bool was_blocked_ = false;
  bool pending_before_ = false;
};

}  // namespace

bool WriteAllBytes(int fd, std::string_view bytes) {
  if (bytes.empty()) return true;
  int failure = 0;
  {
    const SizeSignalHeld held;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n == 0 ? EIO : errno;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (failure == 0) return true;
  errno = failure;  // the refusal, not what the signal's clean-up left
  return false;
}

namespace {

// fallocate(2) itself, never glibc's posix_fallocate: where a file system
// cannot reserve blocks, that one writes a zero byte into each block that
// reads as zero, which could undo what another process just wrote through
// its mapping. 0, or the error.
int Allocate(int fd, off_t size) {
  if (size <= 0) return 0;
  const SizeSignalHeld held;
  while (::fallocate(fd, 0, 0, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

bool ReserveFileSpace(int fd, off_t size) {
  int failure = Allocate(fd, size);
  if (failure == EOPNOTSUPP) {
    // Nothing can be reserved on this file system: the blocks the file has
    // must do, and a hole is refused.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    failure = st.st_size >= size && static_cast<off_t>(st.st_blocks) * 512 >= size ? 0 : ENOSPC;
  }
  if (failure == 0) return true;
  errno = failure;
  return false;
}

bool SetFileSize(int fd, off_t size) {
  // The size alone (ftruncate) would leave a hole, and a full file system
  // answers the hole's first touch through a mapping with SIGBUS: the
  // blocks are taken with the size, or, where the file system cannot take
  // them ahead, the zeros are written.
  const int failure = Allocate(fd, size);
  if (failure == 0) return true;
  if (failure != EOPNOTSUPP) {
    errno = failure;
    return false;
  }
  return WriteAllBytes(fd, std::string(static_cast<std::size_t>(size), '\0'));
}

}  // namespace qx::platform
