// The per-user directory for run-time objects that need a file name.
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qx::platform {

namespace {

// Empty when `path` is a directory of this user that no one else can enter;
// else what it is instead.
std::string NotPrivate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "it is not a directory";
  if (st.st_uid != ::geteuid()) return "another user owns it";
  if ((st.st_mode & 077) != 0) return "it is open to group or others";
  return {};
}

}  // namespace

std::filesystem::path RuntimeDirectory(std::string* why) {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    dir = std::string(runtime) + "/qx400";
  } else {
    dir = "/tmp/qx400-" + std::to_string(::geteuid());
  }
  std::string fault;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fault = std::strerror(errno);
  } else {
    fault = NotPrivate(dir);
  }
  if (fault.empty()) return dir;
  if (why != nullptr) *why = "the runtime directory " + dir + " cannot be used: " + fault;
  return {};
}

}  // namespace qx::platform
