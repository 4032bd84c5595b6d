// Creating and appending to trace files without following links.
#include "support/trace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

// Every writer of a trace file appends under the file's lock, so that what
// one of them takes back was written by it alone. A lock is held for one
// write; another process's is waited for no longer than this.
constexpr std::chrono::milliseconds kAppendLockWait{2000};

bool LockForAppend(int fd) {
  const auto until = std::chrono::steady_clock::now() + kAppendLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Appends `bytes` whole or not at all: a write that stops part way (a full
// disk, a file-size limit) is taken back to the size the file had, so that
// the file holds whole lines only and the next line never continues one cut
// short.
bool AppendWhole(int fd, std::string_view bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return false;
  if (WriteAll(fd, bytes)) return true;
  if (::ftruncate(fd, before.st_size) != 0) {
    // Nothing more can be done: the file keeps the cut line.
  }
  return false;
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
  bool ok = OursAndRegular(fd) && LockForAppend(fd) && ::ftruncate(fd, 0) == 0 &&
            ::fchmod(fd, 0600) == 0 && AppendWhole(fd, opening);
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), kOpenFlags | O_APPEND);
  if (fd < 0) return std::nullopt;
  std::optional<long long> size;
  if (OursAndRegular(fd) && LockForAppend(fd) && AppendWhole(fd, bytes)) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size = static_cast<long long>(st.st_size);
  }
  ::close(fd);
  return size;
}

}  // namespace qx::support
