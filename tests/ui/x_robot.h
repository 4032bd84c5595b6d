// Test support for drawn dialogs: a private Xvfb server, a "person" that
// finds windows by title, clicks and types through synthetic X events, and
// screenshots written as PNG files.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::test {

// An Xvfb server on a display number it picks itself, with a black root so
// that every drawn pixel stands out. Stopped by the destructor; it also ends
// by itself once its last client (this process) is gone.
class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts `program` with a screen of 1024 x 768 (or the size given);
  // false (with `error` set) when it does not come up.
  bool Start(const std::string& program, std::string& error, int width = 1024, int height = 768);
  // Starts a window manager on the server (`program`, JWM, with a
  // configuration of its own written to `config`: title bars, no panel) and
  // waits until it manages the screen; false (with `error` set) otherwise.
  bool StartWindowManager(const std::string& program, const std::string& config,
                          std::string& error);
  void Stop();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
  Display* keyboard_ = nullptr;  // the connection that set up the keyboard
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3

  std::uint32_t Pixel(int x, int y) const;
  bool WritePng(const std::string& path) const;
};

struct WindowBox {
  Window window = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The top-level window that holds it on the screen: a window manager's
  // frame (title bar and edges) around it, else the window itself.
  int frame_x = 0;
  int frame_y = 0;
  int frame_width = 0;
  int frame_height = 0;
};

// One X connection of its own, used from one thread.
class XPerson {
 public:
  explicit XPerson(const std::string& display);
  ~XPerson();
  XPerson(const XPerson&) = delete;
  XPerson& operator=(const XPerson&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Waits (a few seconds at most) for a mapped top-level window with this
  // title, and for its contents to be drawn and settled.
  bool WaitForWindow(const std::string& title, WindowBox& box);
  // Waits for a pop-up (a menu: an override-redirect window) to be shown.
  bool WaitForPopup(WindowBox& box);
  // Waits for no mapped window with this title (or no pop-up) to remain.
  bool WaitGone(const std::string& title, bool popup = false);
  // Waits for this window (a dialog that another of its title may follow at
  // once) to be no longer mapped.
  bool WaitGone(const WindowBox& box);
  // The same for dialogs that share a title: only a window of this size counts.
  bool WaitForWindow(const std::string& title, int width, int height, WindowBox& box);
  bool WaitGone(const std::string& title, int width, int height);

  RgbImage Grab(int x, int y, int width, int height);
  // The window's contents once they have stopped changing (a redraw the
  // server has not finished would otherwise be taken for the picture).
  RgbImage GrabSettled(const WindowBox& box);
  RgbImage GrabScreen();

  // Events sent straight to the window (XSendEvent), wherever the keyboard
  // and the pointer are.
  void Click(const WindowBox& box, int x, int y);
  // Moves the pointer to (x, y) inside the window, as a person's mouse does.
  void MovePointer(const WindowBox& box, int x, int y);
  void Key(const WindowBox& box, unsigned long keysym);
  void Type(const WindowBox& box, const std::string& text);

  // A person's own input (XTEST): it goes where the server sends a real
  // mouse's and keyboard's, to the window under the pointer and the window
  // that has the keyboard. Each returns once the server has made the
  // events, as a person's keys are pressed before whatever the person does
  // next.
  // Presses and releases the mouse button at (x, y) inside the window.
  void PersonClick(const WindowBox& box, int x, int y);
  // Presses the mouse button at (x, y), then releases it only after
  // `between` ran (the toolkit sees the press and the release apart).
  void PersonClickSlowly(const WindowBox& box, int x, int y, const std::function<void()>& between);
  // Moves the pointer to (x, y) of the screen.
  void PersonPointTo(int x, int y);
  // A key, with Alt when asked (Shift as the character needs).
  void PersonKey(unsigned long keysym, bool alt = false);
  void PersonType(const std::string& text);
  // A key held down: pressed, pressed again as the keyboard's repeat does
  // while it stays down, and released.
  void PersonKeyDown(unsigned long keysym);
  void PersonKeyRepeat(unsigned long keysym);
  void PersonKeyUp(unsigned long keysym);
  // Types UTF-8 text as a person's keyboard gives it, character by
  // character. Besides ASCII the server's keyboard has keys for a few
  // letters and signs of other countries (é ü ä ö ß É Ü ç ñ € £, and Ω √ Ж,
  // which Windows-1252 has not); other characters are not typed.
  void PersonTypeText(const std::string& utf8);
  // The window that has the keyboard (0: none, 1: the pointer's window).
  Window KeyboardWindow();
  // The window a dialog stands for (WM_TRANSIENT_FOR), or 0.
  Window TransientFor(Window window);
  // Hears from now on the requests that programs send the window manager
  // (client messages to the root window).
  void ListenToWindowManagerRequests();
  // Waits for a _NET_WM_STATE request for `window` that adds (or removes)
  // the state named `state` (such as "_NET_WM_STATE_ABOVE").
  bool WaitForStateRequest(Window window, const char* state, bool add);
  // An application's top-level window with this title, shown until the
  // person goes away.
  Window MakeWindow(const std::string& title, int x, int y, int width, int height);
  void DestroyWindow(Window window);
  // Moves a top-level window, as a person drags it (no window manager here).
  void MoveWindow(Window window, int x, int y);
  Display* display() { return display_; }

 private:
  // The topmost viewable top-level window with this title (or, with `popup`,
  // any override-redirect one), of this size unless width is negative; a
  // window that a window manager's frame holds counts as top-level.
  bool FindMapped(const std::string& title, WindowBox& box, bool popup = false, int width = -1,
                  int height = -1);
  bool WaitFor(const std::string& title, int width, int height, WindowBox& box);
  bool WaitNone(const std::string& title, bool popup, int width, int height);
  Display* display_ = nullptr;
};

// The bounding box of the pixels that are not black.
struct Extent {
  int x = 0, y = 0, width = 0, height = 0;
};
Extent NonBlackExtent(const RgbImage& image);
std::size_t DistinctColours(const RgbImage& image);

// Waits, polling, until `condition` holds or `limit` has passed; whether it
// held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace qx::test
