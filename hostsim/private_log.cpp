// The host's log files, opened as the host user's own.
#include "hostsim/private_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::hostsim {

std::FILE* OpenPrivateLog(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  // Only a plain file is a log (a FIFO or device planted at the name is
  // not); emptied only once it is known to be one.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0 ||
      ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace qx::hostsim
