// Names of the per-user IPC objects (shared memory and the named semaphore, as
// files of the private runtime directory; the single-instance sockets): the
// user id is part of every name, and an optional $QX400_IPC_NAMESPACE keeps
// parallel test runs apart.
#pragma once

#include <string>
#include <string_view>

namespace qx::platform {

// An object name ("/qx400.<uid>[.<namespace>].<name>") for a system name such
// as "QX400Semaphore" or "QX400_MemoryExchangeArea.FLG". Characters outside
// [A-Za-z0-9._-] are replaced, so any system name maps to a valid file name.
std::string IpcObjectName(std::string_view system_name);

// Where the object of that system name lives: its name in the private runtime
// directory (RuntimeDirectory). Empty when that directory cannot be had.
std::string IpcObjectPath(std::string_view system_name);

}  // namespace qx::platform
