// Keeping the system's own descriptors off the standard numbers.
#include "platform/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qx::platform {

namespace {
constexpr int kFirstFree = 3;
}  // namespace

int AboveStandardDescriptors(int fd) {
  if (fd < 0 || fd >= kFirstFree) return fd;
  const int saved = errno;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
  const int failure = errno;
  ::close(fd);
  if (moved < 0) {
    errno = failure;
    return -1;
  }
  errno = saved;
  return moved;
}

bool StandardErrorOpen() { return ::fcntl(STDERR_FILENO, F_GETFD) >= 0; }

}  // namespace qx::platform
