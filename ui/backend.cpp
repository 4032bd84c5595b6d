#include "ui/backend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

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

// The drawing back end for people is a plug-in that is loaded only when a
// dialog is actually shown on a display. None is built yet, so this finds
// nothing and the headless back end answers.
std::unique_ptr<Backend> LoadDisplayBackend() { return nullptr; }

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
