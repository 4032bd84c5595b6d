// The seam between dialog logic and whatever shows it.
#include "ui/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/descriptor.h"
#include "platform/library.h"

namespace qx::ui {

namespace {

std::mutex backend_mutex;
std::unique_ptr<Backend>& Installed() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

bool NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The drawing back end is a plug-in beside the module that holds this layer,
// loaded only when a dialog or message box is first shown on a display.
constexpr char kDisplayBackendLibrary[] = "QX_UI_FLTK.DLL";
constexpr char kDisplayBackendEntry[] = "qx_ui_fltk_create_backend";
using CreateBackendFn = Backend* (*)(const char** why);

std::unique_ptr<Backend> LoadDisplayBackend() {
  // The plug-in draws on X11 only; a Wayland session offers it through
  // $DISPLAY when it can.
  if (!NonEmptyEnv("DISPLAY")) return nullptr;
  // Loaded once and kept for the life of the process: the toolkit keeps its
  // connection and handlers, and back ends it made may be made again.
  static platform::Library* plugin = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    plugin = platform::Library::Load(kDisplayBackendLibrary,
                                     reinterpret_cast<const void*>(&LoadDisplayBackend))
                 .release();
    if (plugin == nullptr && platform::StandardErrorOpen()) {
      std::fprintf(stderr,
                   "qx400 dialogs: no drawing back end (%s); the headless back end answers\n",
                   platform::Library::LastLoadError().c_str());
    }
  }
  if (plugin == nullptr) return nullptr;
  const auto create = plugin->Entry<CreateBackendFn>(kDisplayBackendEntry);
  if (create == nullptr) return nullptr;
  const char* why = "the display cannot be used";
  std::unique_ptr<Backend> backend(create(&why));
  if (!backend && platform::StandardErrorOpen())
    std::fprintf(stderr, "qx400 dialogs: %s; the headless back end answers\n", why);
  return backend;
}

}  // namespace

bool HeadlessWanted() {
  const char* ui = std::getenv("QX400_UI");
  if (ui != nullptr && std::strcmp(ui, "headless") == 0) return true;
  return !NonEmptyEnv("DISPLAY") && !NonEmptyEnv("WAYLAND_DISPLAY");
}

Backend& CurrentBackend() {
  std::lock_guard<std::mutex> lock(backend_mutex);
  std::unique_ptr<Backend>& backend = Installed();
  if (!backend) {
    if (!HeadlessWanted()) backend = LoadDisplayBackend();
    if (!backend) backend = CreateHeadlessBackend();
  }
  return *backend;
}

void SetBackend(std::unique_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(backend_mutex);
  Installed() = std::move(backend);
}

void ResetBackend() { SetBackend(nullptr); }

}  // namespace qx::ui
