// What the dialogs need of the X display beyond FLTK: owner windows named by X window ids.
#include "ui/fltk/x_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <bitset>
#include <cstdint>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace qx::ui {

namespace {

// X window ids use the low 29 bits; anything larger (a pointer, say) is no
// window id.
constexpr std::uintptr_t kLargestWindowId = 0x1FFFFFFF;

// Requests made while this lives raise no X error: FLTK would only warn,
// but a handle from an application may name nothing, and that is an answer.
class QuietErrors {
 public:
  QuietErrors() {
    XSync(fl_display, False);
    failed_ = false;
    previous_ = XSetErrorHandler(&QuietErrors::Note);
  }
  ~QuietErrors() {
    XSync(fl_display, False);
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  bool failed() {
    XSync(fl_display, False);
    return failed_;
  }

 private:
  static int Note(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  XErrorHandler previous_;
};

std::string TextProperty(Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(fl_display, w, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

// _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string TitleOf(Window w, bool& has_title) {
  std::string title = TextProperty(w, XInternAtom(fl_display, "_NET_WM_NAME", False),
                                   XInternAtom(fl_display, "UTF8_STRING", False));
  has_title = !title.empty();
  if (has_title) return title;
  char* name = nullptr;
  if (XFetchName(fl_display, w, &name) != 0 && name != nullptr) {
    title = name;
    has_title = true;
    XFree(name);
  }
  return title;
}

bool WindowManagerRuns() {
  const Window root = RootWindow(fl_display, fl_screen);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool runs = false;
  if (XGetWindowProperty(fl_display, root,
                         XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    runs = actual == XA_WINDOW && count == 1;
    XFree(data);
  }
  return runs;
}

// Keys held over (by key code), read and changed only by the thread that
// handles the display's events (under the plug-in's lock).
constexpr int kKeyCodes = 256;
std::bitset<kKeyCodes> held_over;
// Whether the server sends repeats as presses alone (no release between).
bool repeat_detectable = false;

bool IsKeyEvent(int type) { return type == KeyPress || type == KeyRelease; }

// A server without detectable repeat sends a release before each repeated
// press, both at once and with the same time: that release is no release.
// The press may not have been read yet; once the server has answered a
// request made now, it has been.
bool IsRepeatRelease(const XKeyEvent& release) {
  if (repeat_detectable) return false;
  if (XEventsQueued(release.display, QueuedAfterReading) == 0) XSync(release.display, False);
  if (XEventsQueued(release.display, QueuedAlready) == 0) return false;
  XEvent next;
  XPeekEvent(release.display, &next);
  return next.type == KeyPress && next.xkey.keycode == release.keycode &&
         next.xkey.time == release.time;
}

// The keys that are down now, by key code.
std::bitset<kKeyCodes> KeysDown(Display* display) {
  char keys[kKeyCodes / 8] = {};
  XQueryKeymap(display, keys);
  std::bitset<kKeyCodes> down;
  for (int code = 0; code < kKeyCodes; ++code) {
    if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u) down.set(code);
  }
  return down;
}

// Sees every event before FLTK does; 1 drops it.
int DropHeldOverKey(void* event, void*) {
  const XEvent& e = *static_cast<const XEvent*>(event);
  // A key released while another program had the keyboard is no longer
  // held over when the keyboard comes back.
  if (e.type == FocusIn && held_over.any()) {
    held_over &= KeysDown(e.xany.display);
    return 0;
  }
  // An event another program sent is no key of this keyboard.
  if (!IsKeyEvent(e.type) || e.xany.send_event) return 0;
  const unsigned code = e.xkey.keycode % kKeyCodes;
  if (!held_over.test(code)) return 0;
  if (e.type == KeyRelease && !IsRepeatRelease(e.xkey)) held_over.reset(code);
  return 1;
}

}  // namespace

bool FindForeignWindow(const void* handle, ForeignWindow& out) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (fl_display == nullptr || value == 0 || value > kLargestWindowId) return false;
  QuietErrors quiet;
  Window w = static_cast<Window>(value);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(fl_display, w, &attributes) == 0 || quiet.failed()) return false;
  const Window root = attributes.root;
  // Up to the window that carries the title (an application may name an
  // inner window of its own); never past the top-level one.
  for (int depth = 0; depth < 64; ++depth) {
    bool has_title = false;
    std::string title = TitleOf(w, has_title);
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    const bool tree = XQueryTree(fl_display, w, &root_return, &parent, &children, &count) != 0;
    if (children != nullptr) XFree(children);
    if (quiet.failed()) return false;
    if (has_title || !tree || parent == root || parent == 0) {
      out.xid = w;
      out.title = std::move(title);
      break;
    }
    w = parent;
  }
  if (out.xid == 0 || XGetWindowAttributes(fl_display, out.xid, &attributes) == 0) return false;
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(fl_display, out.xid, root, 0, 0, &x, &y, &child);
  if (quiet.failed()) return false;
  out.x = x;
  out.y = y;
  out.w = attributes.width;
  out.h = attributes.height;
  return true;
}

bool GiveInputFocus(Fl_Window& window) {
  const Window xid = fl_xid(&window);
  if (fl_display == nullptr || xid == 0) return false;
  QuietErrors quiet;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(fl_display, xid, &attributes) == 0 || attributes.map_state != IsViewable)
    return false;
  if (WindowManagerRuns()) {
    // The window manager decides who has the keyboard: ask it, as an
    // application does for its own window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
  }
  return !quiet.failed();
}

void SetTransientFor(Fl_Window& window, unsigned long owner) {
  const Window xid = fl_xid(&window);
  if (fl_display == nullptr || xid == 0 || owner == 0) return;
  QuietErrors quiet;
  XSetTransientForHint(fl_display, xid, static_cast<Window>(owner));
}

void DropQueuedInput(Fl_Window& window) {
  const Window xid = fl_xid(&window);
  if (fl_display == nullptr || xid == 0) return;
  XSync(fl_display, False);  // whatever the server holds for us is read now
  XEvent event;
  auto is_input = [](Display*, XEvent* e, XPointer target) -> Bool {
    const int t = e->type;
    const bool input = t == KeyPress || t == KeyRelease || t == ButtonPress || t == ButtonRelease;
    return input && e->xany.window == *reinterpret_cast<Window*>(target) ? True : False;
  };
  Window target = xid;
  while (XCheckIfEvent(fl_display, &event, is_input, reinterpret_cast<XPointer>(&target)) != 0) {
  }
}

void WatchHeldOverKeys() {
  if (fl_display == nullptr) return;
  Bool detectable = False;
  repeat_detectable = XkbSetDetectableAutoRepeat(fl_display, True, &detectable) && detectable;
  Fl::add_system_handler(&DropHeldOverKey, nullptr);
}

void HoldOverPressedKeys() {
  if (fl_display == nullptr) return;
  XSync(fl_display, False);  // whatever the server holds for us is read now
  XEvent event;
  auto is_key = [](Display*, XEvent* e, XPointer) -> Bool {
    return IsKeyEvent(e->type) && !e->xany.send_event ? True : False;
  };
  while (XCheckIfEvent(fl_display, &event, is_key, nullptr) != 0) {
  }
  held_over = KeysDown(fl_display);
}

}  // namespace qx::ui
