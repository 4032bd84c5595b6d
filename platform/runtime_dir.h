// The per-user directory for run-time objects that need a file name (lock
// files, Unix sockets): $XDG_RUNTIME_DIR/qx400, else /tmp/qx400-<uid>.
#pragma once

#include <filesystem>

namespace qx::platform {

// Creates the directory (mode 0700) when missing. Empty when it cannot be
// made, or when what is there is not a directory of this user that no one
// else can enter (a name that another user made first is never trusted).
std::filesystem::path RuntimeDirectory();

}  // namespace qx::platform
