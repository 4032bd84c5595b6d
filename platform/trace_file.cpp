// Creating and appending to trace files without following links: the one
// mechanism of every trace the system writes (the API trace, DRDA.TRC,
// TRANSFER.TRC).
#include "platform/trace_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/c_messages.h"
#include "platform/descriptor.h"
#include "platform/file_write.h"
#include "platform/windows_dir.h"

namespace qx::platform {

namespace {

// O_NONBLOCK keeps an open of a FIFO planted under the name from waiting for
// a reader; the check after it refuses anything that is not a plain file.
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The bytes the locks stand on: far beyond the end any trace reaches, so
// that neither lock ever covers text and the two never meet.
constexpr off_t kAppendByte = off_t{1} << 62;
constexpr off_t kPresenceByte = kAppendByte + 1;

// Opens `path` with no symbolic link followed anywhere on it: not at its
// last name (O_NOFOLLOW) and not at any directory on the way, where another
// user's link would send the trace (and its emptying and mode change) into
// a directory of someone else's choosing. One call where the kernel has
// openat2; else each directory is opened in turn, without following a link.
int OpenWithoutLinks(const std::filesystem::path& path, int flags, mode_t mode) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // (Without the call: an older kernel, or a filter that forbids it.)
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
#endif
  return OpenWalkingWithoutLinks(path, flags, mode);
}

// This user's own regular file with no other name, and private: a file
// whose mode was widened after its trace started (it holds statement texts)
// is made 0600 again before another line goes into it. A second link is
// refused as a symbolic link is: the name would write through to a file
// elsewhere, which emptying and the mode change would spoil.
bool OursAndRegular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         st.st_nlink == 1 && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
}

// A write the file-size limit refuses ends here as a failure, to be taken
// back, and never ends the application.
bool WriteAll(int fd, std::string_view bytes) { return WriteAllBytes(fd, bytes); }

// A lock of the open file description `fd` on one byte; F_UNLCK lets go.
bool SetByteLock(int fd, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Closes `fd` after letting go of every lock of its open file description.
// Closing alone is not enough: a child forked meanwhile (one that never
// execs keeps the descriptors) shares the description, and its locks would
// stay with the child for as long as it lives.
bool CloseUnlocked(int fd) {
  struct flock all {};
  all.l_type = F_UNLCK;
  all.l_whence = SEEK_SET;  // from byte 0 to any end (l_len 0)
  while (::fcntl(fd, F_OFD_SETLK, &all) != 0 && errno == EINTR) {
  }
  return ::close(fd) == 0;
}

// Every writer of a trace file appends under the file's lock, so that what
// one of them takes back was written by it alone. A lock is held for one
// write; another process's is waited for no longer than this.
constexpr std::chrono::milliseconds kLockWait{2000};

// Tries `take` until it succeeds or the wait is over.
template <class Take>
bool WithinTheWait(Take take) {
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (take()) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Appends `bytes` whole or not at all: a write that stops part way (a full
// disk, a file-size limit) is taken back to the size the file had, so that
// the file holds whole records only and the next one never continues one cut
// short.
bool AppendWhole(int fd, std::string_view bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return false;
  if (WriteAll(fd, bytes)) return true;
  if (::ftruncate(fd, before.st_size) != 0) {
    // Nothing more can be done: the file keeps the cut record.
  }
  return false;
}

}  // namespace

int OpenWalkingWithoutLinks(const std::filesystem::path& path, int flags, mode_t mode) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return -1;
  }
  int dir = AT_FDCWD;
  const auto leave = [&dir] {
    if (dir != AT_FDCWD) ::close(dir);
  };
  for (const std::filesystem::path& part : path.parent_path()) {
    const char* step = part == "/" ? "/" : part.c_str();
    // O_DIRECTORY with O_NOFOLLOW: a link at the name is refused (ENOTDIR
    // or ELOOP), never taken to the directory it names.
    const int next = ::openat(dir, step, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    leave();
    if (next < 0) {
      errno = error;
      return -1;
    }
    dir = next;
  }
  const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW, mode);
  const int error = errno;
  leave();
  errno = error;
  return fd;
}

bool LockTraceAppends(int fd) {
  return WithinTheWait([fd] { return SetByteLock(fd, F_WRLCK, kAppendByte); });
}

bool UnlockTraceAppends(int fd) { return SetByteLock(fd, F_UNLCK, kAppendByte); }

namespace {

// Empties the file (which the caller holds) and writes `opening`.
bool Empty(int fd, std::string_view opening) {
  return LockTraceAppends(fd) && ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0 &&
         AppendWhole(fd, opening);
}

}  // namespace

namespace {

// What stands at the name that no trace goes into; empty when nothing is
// there or this user's plain file with no other name. errno tells a name
// that cannot be looked at.
std::string WhatStandsAt(const std::filesystem::path& path) {
  struct stat st {};
  // A directory of the path first: the first link on the way is the one
  // that would have sent the trace elsewhere.
  std::filesystem::path on_the_way;
  for (const std::filesystem::path& part : path.parent_path()) {
    on_the_way /= part;
    if (part == "/" || part == "." || part == "..") continue;
    if (::lstat(on_the_way.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return "a symbolic link at " + on_the_way.string();
  }
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (!S_ISREG(st.st_mode)) return "not a plain file";
  if (st.st_uid != ::geteuid()) return "another user's file";
  if (st.st_nlink != 1) return "a file with another name (a hard link)";
  return {};
}

}  // namespace

std::string TraceFileObstacle(const std::filesystem::path& path) {
  return path.empty() ? std::string() : WhatStandsAt(path);
}

bool TraceFileNameRefused(const std::filesystem::path& path) {
  return !path.empty() && !WhatStandsAt(path).empty();
}

std::string TraceFileRefusalText(const std::filesystem::path& path) {
  const int error = errno;
  std::string why = WhatStandsAt(path);
  if (why.empty() && error != 0) why = SystemErrorText(error);
  std::string text = "Could not open Trace File:\r\n" + path.string();
  if (!why.empty()) text += "\r\n(" + why + ")";
  return text;
}

std::filesystem::path TraceFilePath(std::string_view name) {
  if (name.empty()) return {};
  return ResolveWindowsPath(name);
}

bool CreateTraceFile(const std::filesystem::path& path, std::string_view opening) {
  if (path.empty()) return false;
  const int fd = AboveStandardDescriptors(OpenWithoutLinks(path, kOpenFlags | O_CREAT, 0600));
  if (fd < 0) return false;
  bool ok = OursAndRegular(fd) && Empty(fd, opening);
  if (!CloseUnlocked(fd)) ok = false;
  return ok;
}

TraceStart TraceFileHold::Start(const std::filesystem::path& path, std::string_view opening) {
  Release();
  if (path.empty()) return TraceStart::kFailed;
  // Readable as well: a shared lock needs a descriptor open for reading.
  const int fd = AboveStandardDescriptors(
      OpenWithoutLinks(path, (kOpenFlags & ~O_WRONLY) | O_RDWR | O_CREAT, 0600));
  if (fd < 0) return TraceStart::kFailed;
  if (!OursAndRegular(fd)) {
    CloseUnlocked(fd);
    return TraceStart::kFailed;
  }
  // Alone (no other process's shared lock), the presence byte's exclusive
  // lock lets this process empty the file; it is then shared like the
  // others'. With others there, a shared lock joins them. A process in the
  // middle of its own start holds the exclusive lock only for that short
  // while, and is waited for.
  TraceStart start = TraceStart::kFailed;
  const bool held = WithinTheWait([&] {
    if (SetByteLock(fd, F_WRLCK, kPresenceByte)) {
      start = TraceStart::kCreated;
      return true;
    }
    if (errno != EAGAIN && errno != EACCES) return false;
    if (SetByteLock(fd, F_RDLCK, kPresenceByte)) {
      start = TraceStart::kJoined;
      return true;
    }
    return false;
  });
  // The append lock that emptying took goes at once: the hold keeps only
  // its presence.
  if (!held || (start == TraceStart::kCreated && (!Empty(fd, opening) || !UnlockTraceAppends(fd) ||
                                                  !SetByteLock(fd, F_RDLCK, kPresenceByte)))) {
    CloseUnlocked(fd);
    return TraceStart::kFailed;
  }
  fd_ = fd;
  owner_ = ::getpid();
  return start;
}

bool TraceFileHold::Alone() {
  if (fd_ < 0) return true;
  return SetByteLock(fd_, F_WRLCK, kPresenceByte);
}

void TraceFileHold::Release() {
  if (fd_ < 0) return;
  if (owner_ == ::getpid()) {
    CloseUnlocked(fd_);  // a child forked meanwhile keeps no presence of it
  } else {
    // A forked child's copy shares its parent's open file description and
    // locks: letting go of them here would end the parent's presence.
    ::close(fd_);
  }
  fd_ = -1;
}

std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes, TraceAppend how) {
  if (path.empty()) return std::nullopt;
  const int fd = AboveStandardDescriptors(
      how == TraceAppend::kCreating ? OpenWithoutLinks(path, kOpenFlags | O_APPEND | O_CREAT, 0600)
                                    : OpenWithoutLinks(path, kOpenFlags | O_APPEND, 0));
  if (fd < 0) return std::nullopt;
  std::optional<long long> size;
  if (OursAndRegular(fd) && LockTraceAppends(fd) && AppendWhole(fd, bytes)) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size = static_cast<long long>(st.st_size);
  }
  CloseUnlocked(fd);
  return size;
}

}  // namespace qx::platform
