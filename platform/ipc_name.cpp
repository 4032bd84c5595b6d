// Names of the per-user IPC objects (shared memory, the named semaphore, the sockets).
#include "platform/ipc_name.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/runtime_dir.h"

namespace qx::platform {

namespace {

// Replaces byte for byte, so distinct inputs can meet. For example, "a/b" and "a b" both give
// "a_b".
void AppendSanitised(std::string& out, std::string_view text) {
  for (char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    out += keep ? c : '_';
  }
}

}  // namespace

std::string IpcObjectName(std::string_view system_name) {
  // Uses the effective user id, so processes running under different effective users get different
  // names.
  std::string name = "/qx400." + std::to_string(::geteuid());
  const char* space = std::getenv("QX400_IPC_NAMESPACE");
  // An empty variable counts as unset and adds no segment.
  if (space != nullptr && *space != '\0') {
    name += '.';
    AppendSanitised(name, space);
  }
  name += '.';
  AppendSanitised(name, system_name);
  return name;
}

std::string IpcObjectPath(std::string_view system_name) {
  const std::filesystem::path dir = RuntimeDirectory();
  if (dir.empty()) return {};
  // The name begins with '/', which joins it to the directory path.
  return dir.string() + IpcObjectName(system_name);
}

}  // namespace qx::platform
