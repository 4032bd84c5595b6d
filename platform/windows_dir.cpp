// The Windows directory of this system, where "QX400.INI" and "ROUTER.INI" are kept.
#include "platform/windows_dir.h"

#include <cstdlib>
#include <string>

namespace qx::platform {

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::filesystem::path WindowsDirectory() {
  if (const char* dir = NonEmptyEnv("QX400_WINDIR")) return std::filesystem::path(dir);
  if (const char* config = NonEmptyEnv("XDG_CONFIG_HOME")) {
    return std::filesystem::path(config) / "qx400";
  }
  if (const char* home = NonEmptyEnv("HOME")) {
    return std::filesystem::path(home) / ".config" / "qx400";
  }
  return {};
}

std::filesystem::path ResolveWindowsPath(std::string_view path) {
  std::string posix(path);
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  // An absolute POSIX path stays as it is; a path written from the root of a
  // Windows drive ('\x') or a bare name is taken inside the Windows directory.
  if (!path.empty() && path.front() == '/') return std::filesystem::path(posix);
  // Without a Windows directory a relative name must not fall back to the
  // current directory: the caller gets an empty path and finds nothing.
  const std::filesystem::path dir = WindowsDirectory();
  if (dir.empty() || posix.empty()) return {};
  while (!posix.empty() && posix.front() == '/') posix.erase(posix.begin());
  if (posix.empty()) return {};
  return dir / posix;
}

}  // namespace qx::platform
