// Whole writes of the driver's own files under the application's file-size
// limit: SIGXFSZ blocked around the write, and the one it raised consumed.
#include "platform/file_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

bool ReserveFileSpace(int fd, off_t size) {
  int failure = 0;
  {
    const SizeSignalHeld held;
    while (size > 0) {
      const int rc = ::posix_fallocate(fd, 0, size);
      if (rc == EINTR) continue;
      failure = rc;
      break;
    }
  }
  if (failure == 0) return true;
  errno = failure;
  return false;
}

bool SetFileSize(int fd, off_t size) {
  int failure = 0;
  {
    const SizeSignalHeld held;
    while (::ftruncate(fd, size) != 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
  }
  if (failure != 0) {
    errno = failure;
    return false;
  }
  // The size alone leaves a hole, and a full file system answers the hole's
  // first touch through a mapping with SIGBUS: the blocks are taken now,
  // while a refusal is still an answer.
  return ReserveFileSpace(fd, size);
}

}  // namespace qx::platform
