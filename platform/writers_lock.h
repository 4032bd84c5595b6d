// Files several processes rewrite in turn (odbc.ini, the settings profiles):
// the writers' lock beside each, and the protection of every file made in
// its place (the lock file, the temporary file of a replacement).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qx::platform {

// The suffix of the lock file beside a shared file.
inline constexpr char kWritersLockSuffix[] = ".qx400-lock";

// An exclusive lock of the writers of the file `target_path` names, held
// from construction to destruction: on the file `target_path` +
// kWritersLockSuffix, which only who may write the target can open (see the
// .cpp), waited for at most `wait`. A file at the lock's name that no writer
// made (another user's, one open to more than the target's writers, a
// symbolic link, a FIFO, ...) is removed when the directory lets this
// process; else the lock is not taken and `obstacle` says what stands there.
// The lock ends with the object, also in a child forked meanwhile (which
// keeps no descriptor of it).
class WritersLock {
 public:
  // `target`: the file as it stands, or nullptr when it is missing.
  WritersLock(const std::string& target_path, const struct stat* target,
              std::chrono::milliseconds wait);
  ~WritersLock();
  WritersLock(const WritersLock&) = delete;
  WritersLock& operator=(const WritersLock&) = delete;

  bool locked() const { return locked_; }
  // Of a lock not taken: ETIMEDOUT when another writer held it for the whole
  // wait, EEXIST when `obstacle` stood in the way, else the errno.
  int error() const { return error_; }
  // "<lock file> is a symbolic link, and it cannot be removed: Operation
  // not permitted".
  const std::string& obstacle() const { return obstacle_; }

 private:
  bool Try(const struct stat* target);
  bool RemoveStranger(const struct stat& seen, const char* what);
  void Close();

  std::string name_;
  std::string target_acl_;     // the target's access ACL, empty when none
  uid_t directory_owner_ = 0;  // of a target still to be made
  int fd_ = -1;
  int slot_ = -1;
  bool locked_ = false;
  int error_ = 0;
  std::string obstacle_;
};

// A new file of this process beside `path` (named `path` and a random
// suffix, returned in `name`; never over an existing name) for the file's
// replacement, from its creation on open to no one `old` is not open to:
// `old`'s owner and group where they can be given (the group alone where
// the owner cannot be, the group's rights narrowed where neither can), its
// mode and its access ACL, and never the ACL the directory's default would
// give. Without `old` (a new file): no ACL and `new_mode`. -1 with errno
// when it cannot be made.
int CreateReplacement(const std::filesystem::path& path, const struct stat* old, mode_t new_mode,
                      std::string& name);

// No user but this process's and root can take a name of this process's
// out of `dir` or put another file in its place (it is theirs and no one
// else may write it, or it is sticky), so that a file made there is still
// the file when it is opened again by name (by a library that follows
// links). False when it cannot be looked at.
bool KeepsOurNames(const std::filesystem::path& dir);

// The process's umask, read without changing it (umask() sets it for every
// thread); 077 when it cannot be read.
mode_t ProcessUmask();

}  // namespace qx::platform
