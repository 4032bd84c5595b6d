// A library that loads its sibling "QXPROBETARGET.DLL" by name, with an
// address of its own as the anchor, and reports what it found.
#include <string>

#include "platform/library.h"
#include "platform/process.h"

namespace {
int Anchor() { return 0; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int qx_probe_peer_load_target(char* path,
                                                                                int path_len) {
  const void* anchor = reinterpret_cast<const void*>(&Anchor);
  if (qx::platform::Library::FindLoaded("QXPROBETARGET.DLL", anchor)) return -2;
  auto library = qx::platform::Library::Load("QXPROBETARGET.DLL", anchor);
  if (!library) return -1;
  const std::string& where = library->path();
  if (path_len > 0) {
    const std::size_t n =
        where.size() < static_cast<std::size_t>(path_len - 1) ? where.size() : path_len - 1;
    where.copy(path, n);
    path[n] = '\0';
  }
  auto entry = library->Entry<int (*)()>("qx_probe_target_answer");
  if (entry == nullptr) return -3;
  // Still loaded while `library` lives: FindLoaded sees it.
  if (!qx::platform::Library::FindLoaded("qxprobetarget.dll", anchor)) return -4;
  return entry();
}

extern "C" __attribute__((visibility("default"))) int qx_probe_peer_directory(char* path,
                                                                              int path_len) {
  const std::string dir =
      qx::platform::ModuleDirectory(reinterpret_cast<const void*>(&Anchor)).string();
  if (path_len <= 0 || dir.size() >= static_cast<std::size_t>(path_len)) return -1;
  dir.copy(path, dir.size());
  path[dir.size()] = '\0';
  return 0;
}
