// The per-user directory for run-time objects that need a file name (lock
// files, Unix sockets, the shared-memory objects and the named semaphore):
// $XDG_RUNTIME_DIR/qx400, else /tmp/qx400-<uid>.
#pragma once

#include <filesystem>
#include <string>

namespace qx::platform {

// Creates the directory (mode 0700) when missing. Empty when it cannot be
// made, or when what is there is not a directory of this user that no one
// else can enter (a name that another user made first is never trusted);
// then `why`, when given, says which directory and why.
std::filesystem::path RuntimeDirectory(std::string* why = nullptr);

}  // namespace qx::platform
