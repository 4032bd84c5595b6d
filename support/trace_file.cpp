// Creating and appending to trace files without following links.
#include "support/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/windows_dir.h"

namespace qx::support {

namespace {

// O_NONBLOCK keeps an open of a FIFO planted under the name from waiting for
// a reader; the check after it refuses anything that is not a plain file.
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// This user's own regular file, and private: a file whose mode was widened
// after its trace started (it holds statement texts) is made 0600 again
// before another line goes into it.
bool OursAndRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path TraceFilePath(std::string_view name) {
  if (name.empty()) return {};
  return qx::platform::ResolveWindowsPath(name);
}

bool CreateTraceFile(const std::filesystem::path& path, std::string_view opening) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), kOpenFlags | O_CREAT, 0600);
  if (fd < 0) return false;
  bool ok = OursAndRegular(fd) && ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0 &&
            WriteAll(fd, opening);
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), kOpenFlags | O_APPEND);
  if (fd < 0) return std::nullopt;
  std::optional<long long> size;
  if (OursAndRegular(fd) && WriteAll(fd, bytes)) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size = static_cast<long long>(st.st_size);
  }
  ::close(fd);
  return size;
}

}  // namespace qx::support
