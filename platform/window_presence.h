// "The window titled X exists": the assistant's single instance, and the driver
// finding and closing the assistant. The running program holds a per-user lock
// file and listens on a per-user Unix socket named after the title.
#pragma once

#include <memory>
#include <string_view>

namespace qx::platform {

// What another process asked of the window.
enum class WindowRequest { kNone, kClose, kRaise };

// Held by the program that owns the "window" for as long as it lives.
class WindowPresence {
 public:
  // nullptr when another live process already holds `title`.
  static std::unique_ptr<WindowPresence> Claim(std::string_view title);
  virtual ~WindowPresence() = default;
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

// Asks the holder of `title` to close; true when the request was delivered.
bool RequestWindowClose(std::string_view title);

// Asks the holder of `title` to come to the front; true when delivered.
bool RequestWindowRaise(std::string_view title);

}  // namespace qx::platform
