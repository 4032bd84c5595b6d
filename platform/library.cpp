// Loading a library "by name", as LoadLibrary("WENDOK32.DLL") did.
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/c_messages.h"
#include "platform/process.h"

namespace qx::platform {

namespace {

// Trivially destructible on purpose: a thread_local with a destructor would
// register its clean-up with the thread, and the library holding this code may
// be unloaded (the driver is) before the thread ends.
thread_local char last_load_error[512];

void SetLastLoadError(const std::string& text) {
  const std::size_t n = std::min(text.size(), sizeof last_load_error - 1);
  text.copy(last_load_error, n);
  last_load_error[n] = '\0';
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string DlError() {
  std::string text = LoaderErrorText();
  return !text.empty() ? text : "unknown dynamic loader error";
}

// The path the loader actually mapped for `handle`.
std::string LoadedPath(void* handle, const std::string& fallback) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      map->l_name[0] != '\0') {
    return map->l_name;
  }
  return fallback;
}

// Tries the anchor's directory first, then the loader's own search; `flags`
// decides whether this loads or only finds.
std::unique_ptr<Library> Open(std::string_view dll_name, const void* anchor, int flags,
                              Library* (*make)(void*, std::string)) {
  const std::string file = SharedObjectName(dll_name);
  (void)LoaderErrorText();  // an earlier failure's text is not this load's
  if (anchor != nullptr) {
    const std::filesystem::path dir = ModuleDirectory(anchor);
    if (!dir.empty()) {
      const std::filesystem::path beside = dir / file;
      std::error_code ec;
      if (std::filesystem::exists(beside, ec)) {
        void* handle = ::dlopen(beside.c_str(), flags);
        if (handle == nullptr && (flags & RTLD_NOLOAD) == 0) {
          // Present beside the loader but unusable: say why rather than
          // silently taking another copy from the search path.
          SetLastLoadError(DlError());
          return nullptr;
        }
        if (handle != nullptr) {
          return std::unique_ptr<Library>(make(handle, LoadedPath(handle, beside.string())));
        }
      }
    }
  }
  void* handle = ::dlopen(file.c_str(), flags);
  if (handle == nullptr) {
    SetLastLoadError((flags & RTLD_NOLOAD) ? file + ": not loaded" : DlError());
    return nullptr;
  }
  return std::unique_ptr<Library>(make(handle, LoadedPath(handle, file)));
}

}  // namespace

std::string SharedObjectName(std::string_view dll_name) {
  // Only the file name counts: a directory written into a setting never
  // decides where code is loaded from.
  const std::size_t slash = dll_name.find_last_of("/\\");
  if (slash != std::string_view::npos) dll_name.remove_prefix(slash + 1);
  if (EndsWithNoCase(dll_name, ".dll")) dll_name.remove_suffix(4);
  std::string base;
  for (char c : dll_name) base += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (base.rfind("lib", 0) == 0 && EndsWithNoCase(base, ".so")) return base;
  return "lib" + base + ".so";
}

std::unique_ptr<Library> Library::Load(std::string_view dll_name, const void* anchor) {
  return Open(dll_name, anchor, RTLD_NOW | RTLD_LOCAL,
              [](void* h, std::string p) { return new Library(h, std::move(p)); });
}

std::unique_ptr<Library> Library::FindLoaded(std::string_view dll_name, const void* anchor) {
  return Open(dll_name, anchor, RTLD_NOW | RTLD_NOLOAD,
              [](void* h, std::string p) { return new Library(h, std::move(p)); });
}

std::string Library::LastLoadError() { return std::string(last_load_error); }

Library::~Library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace qx::platform
