// The writers' lock of a shared file and the protection of the files made
// beside it.
//
// Only who may write the shared file can hold its lock: a lock on its
// directory or on the file itself can be taken through a descriptor opened
// for reading, so that any user who can read them would keep every writer
// waiting (a directory of mode 0755 is read by all). The lock is taken on a
// file beside it that only its writers can open: made by a writer (which
// needs the right to write the directory, as the rename of a replacement
// does) with the shared file's owner and group and none but its write
// rights, locked, and only then put at the lock's name, so that no writer
// ever finds it half made. A file at that name that no writer could have
// made so is not used: it is put aside and removed, or, where the directory
// does not let this process, the lock is refused naming it.
//
// It is an open-file-description lock, so that each thread's own opening
// excludes the others' (a process's record locks would not, and any close
// of the file anywhere in the process would drop them). A child forked
// meanwhile shares the description, and would keep the lock for as long as
// it lives: the child closes the descriptors it inherits of locks being
// taken or held at once (a fork handler), and the file is unlinked before
// the lock is let go, so that a description some other copy keeps names a
// file no writer waits for (a waiter whose file is unlinked opens the next).
#include "platform/writers_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/c_messages.h"
#include "platform/descriptor.h"

namespace qx::platform {

namespace {

// Names tried for a new file beside the shared one before giving up.
constexpr int kNameTries = 64;

std::string RandomSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return suffix;
}

// ---- the access ACL, as the kernel stores it: a version word, then
// entries of a tag, the rights and an id (little-endian)

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr std::uint16_t kAclUserObj = 0x01;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr std::uint16_t kAclWrite = 2;
constexpr std::size_t kMaxAcl = 64 * 1024;

struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void PutLittle(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

std::vector<AclEntry> AclEntries(const std::string& acl) {
  std::vector<AclEntry> entries;
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    entries.push_back({static_cast<std::uint16_t>(Little(acl, at, 2)),
                       static_cast<std::uint16_t>(Little(acl, at + 2, 2)), Little(acl, at + 4, 4)});
  }
  return entries;
}

// The file's access ACL; empty when it has none (its mode says all).
std::string ReadAcl(const char* path) {
  std::string acl(kMaxAcl, '\0');
  const ssize_t n = ::getxattr(path, kAccessAcl, acl.data(), acl.size());
  if (n < static_cast<ssize_t>(kAclHeader)) return {};
  acl.resize(static_cast<std::size_t>(n));
  return acl;
}

// `acl` with no class given more than `mode` gives it: the owner's, the
// mask's (the group class) and the others' rights cut to the mode's, so
// that named users and groups get no more than the mask lets through.
std::string NarrowedAcl(std::string acl, mode_t mode) {
  bool masked = false;
  for (const AclEntry& e : AclEntries(acl)) masked = masked || e.tag == kAclMask;
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    const auto tag = static_cast<std::uint16_t>(Little(acl, at, 2));
    std::uint32_t perm = Little(acl, at + 2, 2);
    if (tag == kAclUserObj) perm &= (mode >> 6) & 7;
    if (tag == kAclMask || (tag == kAclGroupObj && !masked)) perm &= (mode >> 3) & 7;
    if (tag == kAclOther) perm &= mode & 7;
    PutLittle(acl, at + 2, perm, 2);
  }
  return acl;
}

// A file made in a directory with a default ACL is given that ACL (and
// the named users and groups it lists) instead of its mode alone: gone
// before the file is opened to anyone.
void DropAcl(int fd) { (void)::fremovexattr(fd, kAccessAcl); }

// The protection of a file this process made in place of `old`, once its
// owner and group are what they could be made: the old mode; where the
// group could not be kept, the new group gets no more than every user had
// (it may hold users the old one did not); no set-id bit for a new owner.
mode_t KeptMode(const struct stat& old, const struct stat& now) {
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (now.st_gid != old.st_gid) {
    const mode_t others_as_group = (mode & S_IRWXO) << 3;
    mode = (mode & ~static_cast<mode_t>(S_IRWXG | S_ISGID)) | (mode & S_IRWXG & others_as_group);
  }
  return mode;
}

// Gives a file made (narrower) in place of `old` the old owner and group
// (both with the right to give files away, else the group alone, which an
// owner may give to a group of its own), then the old mode within `only`
// and `acl` (old's access ACL, or empty) within that mode: at no moment is
// it open to more than the old one was. A step the system refuses leaves
// it narrower.
void KeepProtection(int fd, const struct stat& old, mode_t only, const std::string& acl) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  DropAcl(fd);
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  const mode_t mode = KeptMode(old, now) & only;
  if (::fchmod(fd, mode) != 0 || acl.empty()) return;
  const std::string narrowed = NarrowedAcl(acl, mode);
  (void)::fsetxattr(fd, kAccessAcl, narrowed.data(), narrowed.size(), 0);
}

// ---- the lock descriptors a forked child must not keep

constexpr int kForkSlots = 32;
pthread_mutex_t g_fork_guard = PTHREAD_MUTEX_INITIALIZER;
// Each lock descriptor of this process + 1; 0 when free. Under g_fork_guard.
int g_lock_descriptors[kForkSlots] = {};

void BeforeFork() { ::pthread_mutex_lock(&g_fork_guard); }
void AfterForkInParent() { ::pthread_mutex_unlock(&g_fork_guard); }
void AfterForkInChild() {
  for (int& slot : g_lock_descriptors) {
    if (slot > 0) ::close(slot - 1);
    slot = 0;
  }
  ::pthread_mutex_unlock(&g_fork_guard);
}

// Opens a lock file, its descriptor known to the fork handler from the
// moment it exists (no fork falls between the open and the record).
int OpenLockFile(const char* name, int flags, mode_t mode, int& slot) {
  static std::once_flag watched;
  std::call_once(watched,
                 [] { ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
  ::pthread_mutex_lock(&g_fork_guard);
  const int fd = AboveStandardDescriptors(::open(name, flags, mode));
  const int error = errno;
  slot = -1;
  for (int i = 0; fd >= 0 && i < kForkSlots; ++i) {
    if (g_lock_descriptors[i] == 0) {
      g_lock_descriptors[i] = fd + 1;
      slot = i;
      break;
    }
  }
  ::pthread_mutex_unlock(&g_fork_guard);
  errno = error;
  return fd;
}

void CloseLockFile(int fd, int slot) {
  ::pthread_mutex_lock(&g_fork_guard);
  if (slot >= 0) g_lock_descriptors[slot] = 0;
  ::close(fd);
  ::pthread_mutex_unlock(&g_fork_guard);
}

// ---- who made the file at the lock's name

// `uid` belongs to `gid` by the group database.
bool InGroup(uid_t uid, gid_t gid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  if (pw.pw_gid == gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// The owner of a lock file `lock` may write the shared file `target` (whose
// access ACL is `acl`): its owner, root, this process's user, a member of a
// group with the right to write it (a file given the target's group by a
// user who is not root was given it by a member), or anyone where all may.
bool OwnerMayWrite(const struct stat& lock, const struct stat& target, const std::string& acl) {
  const uid_t uid = lock.st_uid;
  if (uid == 0 || uid == target.st_uid || uid == ::geteuid()) return true;
  if ((target.st_mode & S_IWOTH) != 0) return true;
  const bool group_writes = (target.st_mode & S_IWGRP) != 0;  // the mask, with an ACL
  if (group_writes && lock.st_gid == target.st_gid) return true;
  if (!group_writes) return false;
  for (const AclEntry& e : AclEntries(acl)) {
    if ((e.perm & kAclWrite) == 0) continue;
    if (e.tag == kAclUser && e.id == uid) return true;
    if ((e.tag == kAclGroup || e.tag == kAclGroupObj) &&
        InGroup(uid, e.tag == kAclGroup ? e.id : target.st_gid))
      return true;
  }
  return acl.empty() && InGroup(uid, target.st_gid);
}

// What stands at the lock's name when no writer of `target` could have
// made it; nullptr when a writer could have. Of a file still to be made
// (`target` nullptr), the writers are this process's user, root and the
// directory's owner (`maker`).
const char* Stranger(const struct stat& st, const struct stat* target, const std::string& acl,
                     uid_t maker) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (!S_ISREG(st.st_mode)) return "no regular file";
  if (st.st_nlink != 1) return "a file with more than one name";
  const mode_t writers = target != nullptr ? (target->st_mode & 0222) : S_IWUSR;
  if ((st.st_mode & 07777 & ~writers) != 0) return "open to more than the writers";
  if (target != nullptr ? !OwnerMayWrite(st, *target, acl)
                        : st.st_uid != 0 && st.st_uid != ::geteuid() && st.st_uid != maker) {
    return "a file of another user";
  }
  return nullptr;
}

}  // namespace

WritersLock::WritersLock(const std::string& target_path, const struct stat* target,
                         std::chrono::milliseconds wait)
    : name_(target_path + kWritersLockSuffix),
      target_acl_(target != nullptr ? ReadAcl(target_path.c_str()) : std::string()) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (target == nullptr) {
    std::filesystem::path dir = std::filesystem::path(target_path).parent_path();
    if (dir.empty()) dir = ".";
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) directory_owner_ = st.st_uid;
  }
  for (;;) {
    if (Try(target)) return;
    if (error_ != 0) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = ETIMEDOUT;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

WritersLock::~WritersLock() {
  // Unlinked while still held: no writer opens this file any more.
  struct stat mine {
  }, named{};
  if (locked_ && ::fstat(fd_, &mine) == 0 && ::lstat(name_.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    ::unlink(name_.c_str());
  }
  Close();
}

// One attempt: true when held; false with error_ set when it cannot be
// taken at all, without it to wait and try again.
bool WritersLock::Try(const struct stat* target) {
  struct stat seen {};
  if (::lstat(name_.c_str(), &seen) != 0) {
    if (errno != ENOENT) {
      error_ = errno;
      return false;
    }
    // Made whole and locked under a name of its own, then put in place
    // unless another writer's came first.
    const mode_t mode = target != nullptr ? (target->st_mode & S_IWUSR) : S_IWUSR;
    std::string made;
    int fd = -1;
    int slot = -1;
    for (int attempt = 0; fd < 0 && attempt < kNameTries; ++attempt) {
      made = name_ + RandomSuffix();
      fd = OpenLockFile(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode,
                        slot);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      error_ = errno;
      return false;
    }
    DropAcl(fd);
    if (target != nullptr) KeepProtection(fd, *target, 0222, {});
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0 &&
        ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) == 0) {
      fd_ = fd;
      slot_ = slot;
      locked_ = true;
      return true;
    }
    const int error = errno;
    ::unlink(made.c_str());
    CloseLockFile(fd, slot);
    if (error != EEXIST) error_ = error;
    return false;
  }
  if (const char* what = Stranger(seen, target, target_acl_, directory_owner_)) {
    RemoveStranger(seen, what);
    return false;
  }
  if (fd_ < 0) {
    constexpr int kOpen = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    fd_ = OpenLockFile(name_.c_str(), kOpen, 0, slot_);
    if (fd_ < 0) {
      // Changed since it was looked at (gone, or another file put there): looked at again.
      if (errno != ENOENT && errno != ELOOP && errno != ENXIO && errno != EACCES) error_ = errno;
      return false;
    }
  }
  struct stat mine {};
  if (::fstat(fd_, &mine) != 0 || mine.st_dev != seen.st_dev || mine.st_ino != seen.st_ino) {
    // Not the file looked at (another file was put there since): looked at again.
    Close();
    return false;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool took = ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
  if (!took && errno != EAGAIN && errno != EACCES && errno != EINTR) {
    error_ = errno;
    Close();
    return false;
  }
  struct stat named {};
  const bool current = ::fstat(fd_, &mine) == 0 && mine.st_nlink > 0 &&
                       ::lstat(name_.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
                       named.st_ino == mine.st_ino;
  if (took && current) {
    locked_ = true;
    return true;
  }
  // A file another writer unlinked when it was done: the next one.
  if (!current) Close();
  return false;
}

// Puts a file no writer made (`seen`, which is `what`) aside and removes it;
// false, with error_ and obstacle_ set, when the directory does not let
// this process.
bool WritersLock::RemoveStranger(const struct stat& seen, const char* what) {
  Close();
  const std::string aside = name_ + RandomSuffix();
  if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == ENOENT) return true;  // gone meanwhile
    obstacle_ = name_ + " is " + what + ", and it cannot be removed: " + SystemErrorText(error);
    error_ = EEXIST;
    return false;
  }
  struct stat moved {};
  const bool same = ::lstat(aside.c_str(), &moved) == 0 && moved.st_dev == seen.st_dev &&
                    moved.st_ino == seen.st_ino;
  // A writer's own file, put there since it was looked at, goes back.
  if (!same && ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (::unlinkat(AT_FDCWD, aside.c_str(), S_ISDIR(moved.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    const int error = errno;
    (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE);
    obstacle_ = name_ + " is " + what + ", and it cannot be removed: " + SystemErrorText(error);
    error_ = EEXIST;
    return false;
  }
  return true;
}

void WritersLock::Close() {
  if (fd_ >= 0) CloseLockFile(fd_, slot_);
  fd_ = -1;
  slot_ = -1;
}

mode_t ProcessUmask() {
  // Read without changing it (umask() would, for a moment, for every
  // thread), through a descriptor no program another thread runs inherits.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 077;  // unknown: the narrowest
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t at = text.find("\nUmask:");
  if (at == std::string::npos) return 077;
  unsigned value = 0;
  for (size_t i = at + 7; i < text.size() && text[i] != '\n'; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '7') value = value * 8 + static_cast<unsigned>(c - '0');
  }
  return static_cast<mode_t>(value & 0777);
}

bool KeepsOurNames(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

int CreateReplacement(const std::filesystem::path& path, const struct stat* old, mode_t new_mode,
                      std::string& name) {
  // Made with no more than the old file's owner's rights (this process may
  // write that file), which the directory's default ACL cannot widen: its
  // named users and groups come in through the mask, here the mode's
  // group rights, none.
  const mode_t mode = old != nullptr ? (old->st_mode & 0600) : 0600;
  const std::string acl = old != nullptr ? ReadAcl(path.c_str()) : std::string();
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    name = path.string() + RandomSuffix();
    const int fd = AboveStandardDescriptors(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    if (old != nullptr) {
      KeepProtection(fd, *old, 07777, acl);
    } else {
      DropAcl(fd);
      (void)::fchmod(fd, new_mode & 07777);
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace qx::platform
