// The per-user directory for run-time objects that need a file name (lock
// files, Unix sockets, the shared-memory objects and the named semaphore):
// $XDG_RUNTIME_DIR/qx400 (when $XDG_RUNTIME_DIR is a directory of this
// user that no one else may write, not a link; else as without it);
// without it $HOME/.cache/qx400/run when that
// exists, else /tmp/qx400-<uid>, and when another user took that name first
// (or it is no private directory of this user's), $HOME/.cache/qx400/run,
// made then (docs/platform.md).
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
