// Shared ground of the named semaphore and the named shared memory: object
// files in the private runtime directory, mapped shared.
#include "platform/posix_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/c_messages.h"
#include "platform/descriptor.h"
#include "platform/file_write.h"
#include "platform/ipc_name.h"
#include "platform/runtime_dir.h"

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

// A symbolic link is never followed, and opening a FIFO or a device at the
// name neither waits nor touches a terminal: what is opened is checked first.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

void Say(std::string* why, const std::string& path, const std::string& reason) {
  if (why != nullptr) *why = path + ": " + reason;
}

// Ours alone: a regular file of this user, open to no one else, reached by
// this one name (or by none any more). An object that another user could write, or a second name
// that leads elsewhere, would let someone else steer this process.
bool OwnedByUs(int fd, const std::string& path, std::string* why) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Say(why, path, SystemErrorText(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Say(why, path, "it is not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    Say(why, path, "another user owns it");
  } else if ((st.st_mode & 077) != 0) {
    Say(why, path, "it is open to group or others");
  } else if (st.st_nlink > 1) {
    // (No link at all is a name removed just after this open, as its last
    // handle closed: the callers look again.)
    Say(why, path, "it has more than one link");
  } else {
    return true;
  }
  return false;
}

void SayOpenFailure(std::string* why, const std::string& path, int error) {
  switch (error) {
    case ELOOP:
      Say(why, path, "it is a symbolic link");
      break;
    case EISDIR:  // a directory
    case ENXIO:   // a socket, a FIFO or a device with no one behind it
      Say(why, path, "it is not a regular file");
      break;
    default:
      Say(why, path, SystemErrorText(error));
      break;
  }
}

}  // namespace

std::string ShmPath(std::string_view system_name, std::string* why) {
  if (RuntimeDirectory(why).empty()) return {};
  return IpcObjectPath(system_name);
}

ShmOpen CreateOrOpenShm(const std::string& path, ShmFd& fd, std::string* why) {
  if (path.empty()) return ShmOpen::kFailed;
  // Two rounds: the object may vanish between a failed exclusive create and
  // the open that follows it.
  for (int round = 0; round < 2; ++round) {
    const int created =
        AboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600));
    if (created >= 0) {
      fd = ShmFd(created);
      // The mode is given again because the umask may have narrowed it; it
      // must not be wider than 0600 in any case.
      ::fchmod(created, 0600);
      return ShmOpen::kCreated;
    }
    if (errno != EEXIST) {
      SayOpenFailure(why, path, errno);
      return ShmOpen::kFailed;
    }
    const int opened = AboveStandardDescriptors(::open(path.c_str(), O_RDWR | kOpenFlags));
    if (opened < 0) {
      if (errno == ENOENT) continue;
      SayOpenFailure(why, path, errno);
      return ShmOpen::kFailed;
    }
    fd = ShmFd(opened);
    if (!OwnedByUs(opened, path, why)) {
      fd = ShmFd();
      return ShmOpen::kFailed;
    }
    return ShmOpen::kOpened;
  }
  Say(why, path, "it keeps vanishing");
  return ShmOpen::kFailed;
}

bool OpenShm(const std::string& path, bool writable, ShmFd& fd, std::string* why) {
  if (path.empty()) return false;
  const int opened =
      AboveStandardDescriptors(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | kOpenFlags));
  if (opened < 0) {
    SayOpenFailure(why, path, errno);
    return false;
  }
  fd = ShmFd(opened);
  if (!OwnedByUs(opened, path, why)) {
    fd = ShmFd();
    return false;
  }
  return true;
}

void UnlinkShm(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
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

bool Backed(int fd, std::size_t size, bool writable, const std::string& path, std::string* why) {
  if (writable) {
    // Taking the blocks a hole lacks leaves the bytes already there as they
    // are, so an object in use is never disturbed.
    if (ReserveFileSpace(fd, static_cast<off_t>(size))) return true;
    Say(why, path, SystemErrorText(errno));
    return false;
  }
  // A reader may not take blocks: the object must have them already, as
  // many as its size needs (a hole has none; blocks reserved but never
  // written count, as they are the object's own).
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Say(why, path, SystemErrorText(errno));
    return false;
  }
  if (static_cast<std::size_t>(st.st_blocks) * 512 < size) {
    Say(why, path, "it has no space of its own on the file system");
    return false;
  }
  return true;
}

void* MapShm(int fd, std::size_t size, bool writable) {
  if (size == 0) return nullptr;
  void* view =
      ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

}  // namespace qx::platform::detail
