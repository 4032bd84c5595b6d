// Creating and appending to trace files without following links: the one
// mechanism of every trace the system writes (the API trace, DRDA.TRC,
// TRANSFER.TRC).
#include "platform/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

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

bool TraceFileNameRefused(const std::filesystem::path& path) {
  return !path.empty() && !WhatStandsAt(path).empty();
}

std::string TraceFileRefusalText(const std::filesystem::path& path) {
  const int error = errno;
  std::string why = WhatStandsAt(path);
  if (why.empty() && error != 0) why = std::strerror(error);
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
  const int fd = AboveStandardDescriptors(::open(path.c_str(), kOpenFlags | O_CREAT, 0600));
  if (fd < 0) return false;
  bool ok = OursAndRegular(fd) && Empty(fd, opening);
  if (::close(fd) != 0) ok = false;
  return ok;
}

TraceStart TraceFileHold::Start(const std::filesystem::path& path, std::string_view opening) {
  Release();
  if (path.empty()) return TraceStart::kFailed;
  // Readable as well: a shared lock needs a descriptor open for reading.
  const int fd = AboveStandardDescriptors(
      ::open(path.c_str(), (kOpenFlags & ~O_WRONLY) | O_RDWR | O_CREAT, 0600));
  if (fd < 0) return TraceStart::kFailed;
  if (!OursAndRegular(fd)) {
    ::close(fd);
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
    ::close(fd);
    return TraceStart::kFailed;
  }
  fd_ = fd;
  return start;
}

bool TraceFileHold::Alone() {
  if (fd_ < 0) return true;
  return SetByteLock(fd_, F_WRLCK, kPresenceByte);
}

void TraceFileHold::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the hold's locks go with its descriptor
  fd_ = -1;
}

std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes, TraceAppend how) {
  if (path.empty()) return std::nullopt;
  const int fd = AboveStandardDescriptors(
      how == TraceAppend::kCreating ? ::open(path.c_str(), kOpenFlags | O_APPEND | O_CREAT, 0600)
                                    : ::open(path.c_str(), kOpenFlags | O_APPEND));
  if (fd < 0) return std::nullopt;
  std::optional<long long> size;
  if (OursAndRegular(fd) && LockTraceAppends(fd) && AppendWhole(fd, bytes)) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) size = static_cast<long long>(st.st_size);
  }
  ::close(fd);
  return size;
}

}  // namespace qx::platform
