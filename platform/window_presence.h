// "The window titled X exists": the assistant's single instance, and the driver
// finding and closing the assistant. The running program holds a per-user lock
// file and listens on a per-user Unix socket named after the title. A window
// exists from its claim on, and is ready once its program says so: a program
// takes its identity first (one copy per user) and may have work to do before
// others may rely on what it offers.
#pragma once

#include <memory>
#include <string_view>

namespace qx::platform {

// What another process asked of the window.
enum class WindowRequest { kNone, kClose, kRaise };

// Whether a claimed window is ready at once or once MarkReady is called.
enum class Readiness { kNow, kLater };

// Held by the program that owns the "window" for as long as it lives.
class WindowPresence {
 public:
  // nullptr when another live process already holds `title`.
  static std::unique_ptr<WindowPresence> Claim(std::string_view title,
                                               Readiness readiness = Readiness::kNow);
  virtual ~WindowPresence() = default;
  // Makes a window claimed with Readiness::kLater ready; false when that
  // could not be marked (it then stays not ready).
  virtual bool MarkReady() = 0;
  // A descriptor that becomes readable when another process asks to close.
  virtual int close_request_fd() const = 0;
  // The next request asked since the last call (each is answered once),
  // or kNone when none is pending.
  virtual WindowRequest TakeRequest() = 0;
  // True (once per request) when a close was asked since the last call;
  // other requests met on the way are dropped.
  bool TakeCloseRequest();
};

bool WindowExists(std::string_view title);

// True while the window titled `title` exists and is ready.
bool WindowReady(std::string_view title);

// Asks the holder of `title` to close; true when the request was delivered.
bool RequestWindowClose(std::string_view title);

// Asks the holder of `title` to come to the front; true when delivered.
bool RequestWindowRaise(std::string_view title);

}  // namespace qx::platform
