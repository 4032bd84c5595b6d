// The per-user directory for run-time objects that need a file name.
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/c_messages.h"

namespace qx::platform {

namespace {

// Empty when `path` is a directory of this user that no one else can enter;
// else what it is instead.
std::string NotPrivate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return SystemErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return "it is not a directory";
  if (st.st_uid != ::geteuid()) return "another user owns it";
  if ((st.st_mode & 077) != 0) return "it is open to group or others";
  return {};
}

// A directory on the way to the home one: this user's, and no one else may
// put a name into it.
bool OursAndClosed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// $XDG_RUNTIME_DIR itself, not followed if a link: this user's directory,
// writable by no one else.
bool UsableRuntimeRoot(std::string path) {
  // A final "/" would have lstat follow a link.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The directory of the user's own home that stands in for a name in /tmp
// another user took first: $HOME/.cache/qx400/run. Empty without a home of
// this user's that only it may write.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || !OursAndClosed(home)) return {};
  return std::string(home) + "/.cache/qx400/run";
}

// Makes the home directory and those on its way that are missing, each 0700
// from its creation on; empty when all is well, else why not.
std::string MakeHomeDirectory(const std::string& dir) {
  const std::string cache = dir.substr(0, dir.size() - std::string("/qx400/run").size());
  const std::string own = cache + "/qx400";
  for (const std::string& step : {cache, own}) {
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return SystemErrorText(errno);
    if (!OursAndClosed(step)) return step + " is not a directory only this user may write";
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SystemErrorText(errno);
  return NotPrivate(dir);
}

// Makes `dir` (0700) when missing; empty when it is then a private
// directory of this user's, else why not.
std::string MakeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SystemErrorText(errno);
  return NotPrivate(dir);
}

}  // namespace

std::filesystem::path RuntimeDirectory(std::string* why) {
  std::string dir;
  std::string fault;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only a directory of this user that no one else may put a name into (or
  // take one out of) is the user's runtime directory: in another user's,
  // or in one open to others' writes, qx400 could be replaced by a
  // directory of theirs, and a link could be pointed elsewhere at any
  // moment. Such a setting is passed over for the fallback below, which
  // every process of the user finds alike.
  if (runtime != nullptr && runtime[0] == '/' && !UsableRuntimeRoot(runtime)) runtime = nullptr;
  if (runtime != nullptr) {
    dir = std::string(runtime) + "/qx400";
    fault = MakeDirectory(dir);
  } else {
    // /tmp/qx400-<uid>, unless another user took the name first: the name
    // follows from the user id, and anyone may make it in /tmp. Then the
    // user's own directory under its home serves instead, and once it
    // exists it serves every later process too (even when the name in /tmp
    // is given up), so that all of the user's processes meet in one place.
    const std::string home = HomeDirectory();
    struct stat st {};
    if (!home.empty() && ::lstat(home.c_str(), &st) == 0) {
      dir = home;
      fault = NotPrivate(dir);
    } else {
      dir = "/tmp/qx400-" + std::to_string(::geteuid());
      fault = MakeDirectory(dir);
      if (!fault.empty() && !home.empty()) {
        const std::string home_fault = MakeHomeDirectory(home);
        if (home_fault.empty()) return home;
        fault += "; and " + home + " cannot be used: " + home_fault;
      }
    }
  }
  if (fault.empty()) return dir;
  if (why != nullptr) *why = "the runtime directory " + dir + " cannot be used: " + fault;
  return {};
}

}  // namespace qx::platform
