// A "window" is present while its program holds an open-file-description lock
// on a per-user lock file; the lock goes with the process, so a crashed holder
// leaves nothing that counts as present. Testing for presence uses F_OFD_GETLK,
// which never takes the lock and so never makes a concurrent Claim fail. The
// file's first byte is the window's identity, its second byte its readiness:
// two locks of one holder, each tested alone.
// Close requests travel over a Unix socket beside the lock file; only peers of
// the same user are heard.
#include "platform/window_presence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/deadline.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"

namespace qx::platform {

namespace {

// Every request is one line of the same length.
constexpr char kCloseRequest[] = "CLOSE\n";
constexpr char kRaiseRequest[] = "RAISE\n";
constexpr std::size_t kRequestLength = sizeof(kCloseRequest) - 1;
static_assert(sizeof(kRaiseRequest) - 1 == kRequestLength);
// How long the holder waits for the request line of a peer that connected.
constexpr int kRequestReadMs = 200;

struct Paths {
  std::string lock;
  std::string socket;
};

// File names from the title: readable, bounded in length (a socket path has
// a small limit), and unique through a hash of the exact title and namespace.
bool PathsFor(std::string_view title, Paths& paths) {
  const std::filesystem::path dir = RuntimeDirectory();
  if (dir.empty()) return false;
  std::string key;
  if (const char* space = std::getenv("QX400_IPC_NAMESPACE")) key = space;
  key += '\0';
  key.append(title);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  std::string readable;
  for (char c : title.substr(0, 32)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    readable += keep ? c : '_';
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", hash);
  const std::string base = (dir / ("win." + readable + suffix)).string();
  paths.lock = base + ".lock";
  paths.socket = base + ".sock";
  return paths.socket.size() < sizeof(sockaddr_un{}.sun_path);
}

// The bytes of the lock file that stand for the identity and the readiness.
constexpr off_t kIdentityByte = 0;
constexpr off_t kReadyByte = 1;

flock ByteLock(short type, off_t start, off_t length) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;
  return lock;
}

// Whether another open file description holds a lock on bytes
// [start, start + length) of the lock file of `title`.
bool LockHeld(std::string_view title, off_t start, off_t length) {
  Paths paths;
  if (!PathsFor(title, paths)) return false;
  const int fd =
      AboveStandardDescriptors(::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd < 0) return false;
  flock probe = ByteLock(F_WRLCK, start, length);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

class SocketWindowPresence final : public WindowPresence {
 public:
  SocketWindowPresence(int lock_fd, int listen_fd, std::string socket_path)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        owner_(CurrentProcessId()) {}
  ~SocketWindowPresence() override {
    // The socket goes first, while the lock still says it is ours; the lock
    // file stays so that its identity never changes under another claimer.
    // A child forked from the holder closes its copies only: the window and
    // its socket stay the holder's.
    if (owner_ == CurrentProcessId()) ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    ::close(lock_fd_);
  }
  int close_request_fd() const override { return listen_fd_; }

  bool MarkReady() override {
    flock lock = ByteLock(F_WRLCK, kReadyByte, 1);
    return ::fcntl(lock_fd_, F_OFD_SETLK, &lock) == 0;
  }

  WindowRequest TakeRequest() override {
    for (;;) {
      const int peer =
          AboveStandardDescriptors(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
      if (peer < 0) {
        if (errno == EINTR) continue;
        return WindowRequest::kNone;  // nothing pending
      }
      const WindowRequest asked = PeerIsUs(peer) ? ReadRequest(peer) : WindowRequest::kNone;
      ::close(peer);
      if (asked != WindowRequest::kNone) return asked;
    }
  }

 private:
  static WindowRequest ReadRequest(int peer) {
    char buffer[kRequestLength] = {};
    std::size_t have = 0;
    // One wait for the whole request, whatever signals come meanwhile.
    const Deadline deadline{std::chrono::milliseconds(kRequestReadMs)};
    while (have < kRequestLength) {
      pollfd p{peer, POLLIN, 0};
      if (PollUntil(&p, 1, deadline) <= 0) return WindowRequest::kNone;
      const ssize_t n =
          ResumeAfterSignal([&] { return ::read(peer, buffer + have, kRequestLength - have); });
      if (n <= 0) return WindowRequest::kNone;
      have += static_cast<std::size_t>(n);
    }
    if (std::memcmp(buffer, kCloseRequest, kRequestLength) == 0) return WindowRequest::kClose;
    if (std::memcmp(buffer, kRaiseRequest, kRequestLength) == 0) return WindowRequest::kRaise;
    return WindowRequest::kNone;
  }

  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
  std::uint32_t owner_;  // the process that claimed the window
};

bool SendRequest(std::string_view title, const char* request) {
  Paths paths;
  if (!PathsFor(title, paths) || !WindowExists(title)) return false;
  sockaddr_un address{};
  if (!FillAddress(paths.socket, address)) return false;
  const int fd = AboveStandardDescriptors(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0) return false;
  bool sent = false;
  // A connect that a signal interrupted may have been made meanwhile.
  const int connected = ResumeAfterSignal([&] {
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return rc != 0 && errno == EISCONN ? 0 : rc;
  });
  if (connected == 0 && PeerIsUs(fd)) {
    const ssize_t n =
        ResumeAfterSignal([&] { return ::send(fd, request, kRequestLength, MSG_NOSIGNAL); });
    sent = n == static_cast<ssize_t>(kRequestLength);
  }
  ::close(fd);
  return sent;
}

}  // namespace

bool WindowPresence::TakeCloseRequest() {
  for (;;) {
    const WindowRequest request = TakeRequest();
    if (request == WindowRequest::kNone) return false;
    if (request == WindowRequest::kClose) return true;
  }
}

std::unique_ptr<WindowPresence> WindowPresence::Claim(std::string_view title, Readiness readiness) {
  Paths paths;
  if (!PathsFor(title, paths)) return nullptr;
  const int lock_fd = AboveStandardDescriptors(
      ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock_fd < 0) return nullptr;
  // One lock over both bytes when the window is ready at once, so that it
  // never exists without being ready.
  flock lock = ByteLock(F_WRLCK, kIdentityByte, readiness == Readiness::kNow ? 2 : 1);
  if (::fcntl(lock_fd, F_OFD_SETLK, &lock) != 0) {
    ::close(lock_fd);  // a live holder has it
    return nullptr;
  }
  // Holding the lock, any socket file left here belongs to a dead holder.
  ::unlink(paths.socket.c_str());
  sockaddr_un address{};
  const int listen_fd =
      AboveStandardDescriptors(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listen_fd < 0 || !FillAddress(paths.socket, address) ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return nullptr;
  }
  return std::make_unique<SocketWindowPresence>(lock_fd, listen_fd, paths.socket);
}

bool WindowExists(std::string_view title) { return LockHeld(title, kIdentityByte, 1); }

bool WindowReady(std::string_view title) { return LockHeld(title, kReadyByte, 1); }

bool RequestWindowClose(std::string_view title) { return SendRequest(title, kCloseRequest); }

bool RequestWindowRaise(std::string_view title) { return SendRequest(title, kRaiseRequest); }

}  // namespace qx::platform
