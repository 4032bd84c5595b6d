#include "tests/ui/x_robot.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace qx::test {

namespace {

constexpr int kStartSeconds = 20;
// Every wait ends at the event it waits for; the bound only ends a wait for
// what never comes. A sanitizer build on a machine loaded several times over
// takes many seconds to map and draw a dialog, so the bound leaves room for it.
constexpr int kWaitPolls = 1200;  // times the poll pause below: at most ~60 s
constexpr std::chrono::milliseconds kPollPause(50);

// The code points of UTF-8 text (the test's own, well formed).
std::vector<unsigned long> CodePoints(const std::string& utf8) {
  std::vector<unsigned long> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned long c = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    out.push_back(c);
    i += n;
  }
  return out;
}

// The characters beyond ASCII that the tests type: a keyboard of another
// country has a key for each. They are put on spare keys once, as the
// server starts, before any program has read the keyboard's map (a program
// that read it earlier may not see a later change in time for the next key).
constexpr char kForeignCharacters[] =
    "\xC3\xA9\xC3\xBC\xC3\xA4\xC3\xB6\xC3\x9F\xC3\x89\xC3\x9C\xC3\xA7\xC3\xB1"  // é ü ä ö ß É Ü ç ñ
    "\xE2\x82\xAC\xC2\xA3\xCE\xA9\xE2\x88\x9A\xD0\x96";                         // € £ Ω √ Ж

KeySym KeysymOf(unsigned long c) {
  // Latin-1 keysyms are the characters; the others are 0x01000000 + code.
  return c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000 | c);
}

// Puts each foreign character on a key of its own that gives nothing yet,
// through `d` (kept open by the server's owner: the server ends with its
// last client).
void AddForeignKeys(Display* d) {
  if (d == nullptr) return;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per = 0;
  KeySym* map =
      XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  std::vector<KeyCode> spare;
  for (int code = max_code; code >= min_code && map != nullptr; --code) {
    bool empty = true;
    for (int k = 0; k < per; ++k) empty = empty && map[(code - min_code) * per + k] == NoSymbol;
    if (empty) spare.push_back(static_cast<KeyCode>(code));
  }
  if (map != nullptr) XFree(map);
  std::size_t next = 0;
  for (const unsigned long c : CodePoints(kForeignCharacters)) {
    if (next >= spare.size()) break;
    KeySym both[2] = {KeysymOf(c), KeysymOf(c)};
    XChangeKeyboardMapping(d, spare[next++], 2, both, 1);
  }
  XSync(d, False);
}

// PNG: chunks with CRC-32, image data as stored (uncompressed) deflate blocks.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& body) {
  PutBe32(out, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, Crc32(typed.data(), typed.size()));
}

std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z{0x78, 0x01};
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(z, (b << 16) | a);
  return z;
}

std::string WindowTitle(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Windows come and go while the person looks (the toolkit's own short-lived
// windows): asking about one that just went is not an error here.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XvfbServer::~XvfbServer() { Stop(); }

bool XvfbServer::Start(const std::string& program, std::string& error, int width, int height) {
  // Set once, before any thread talks to the display: the toolkit swaps
  // handlers for a moment around requests that may fail, and must never
  // find Xlib's own (which ends the process) to put back.
  XSetErrorHandler(&IgnoreXErrors);
  int fds[2];
  if (::pipe(fds) != 0) {
    error = "pipe failed";
    return false;
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // -displayfd: the server picks a free display number and writes it here,
  // so parallel runs never race for one.
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args{program, "-displayfd", fd,          "-screen", "0",
                                screen,  "-br",        "-nolisten", "tcp",     "-terminate"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    pid_ = -1;
    error = "cannot start " + program;
    return false;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, kStartSeconds * 1000) > 0) {
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    error = "Xvfb did not report a display";
    Stop();
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  keyboard_ = XOpenDisplay(display_.c_str());
  AddForeignKeys(keyboard_);
  return true;
}

bool XvfbServer::StartWindowManager(const std::string& program, const std::string& config,
                                    std::string& error) {
  if (keyboard_ == nullptr) {
    error = "no server";
    return false;
  }
  // Title bars and edges, focus by click, no panel and nothing started.
  std::FILE* f = std::fopen(config.c_str(), "w");
  if (f == nullptr) {
    error = "cannot write " + config;
    return false;
  }
  std::fputs(
      "<?xml version=\"1.0\"?>\n<JWM>\n<FocusModel>click</FocusModel>\n"
      "<SnapMode>none</SnapMode>\n<MoveMode>opaque</MoveMode>\n</JWM>\n",
      f);
  std::fclose(f);
  std::vector<std::string> args{program, "-display", display_, "-f", config};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc =
      ::posix_spawn(&window_manager_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    window_manager_ = -1;
    error = "cannot start " + program;
    return false;
  }
  // It manages the screen once it names its check window on the root.
  const Atom check = XInternAtom(keyboard_, "_NET_SUPPORTING_WM_CHECK", False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds * 3);
  while (std::chrono::steady_clock::now() < until) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named =
        XGetWindowProperty(keyboard_, DefaultRootWindow(keyboard_), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data != nullptr) XFree(data);
    if (named) return true;
    if (::waitpid(window_manager_, nullptr, WNOHANG) == window_manager_) break;
    std::this_thread::sleep_for(kPollPause);
  }
  error = program + " did not take the screen";
  return false;
}

void XvfbServer::Stop() {
  if (window_manager_ > 0) {
    ::kill(window_manager_, SIGTERM);
    ::waitpid(window_manager_, nullptr, 0);
    window_manager_ = -1;
  }
  if (keyboard_ != nullptr) XCloseDisplay(keyboard_);
  keyboard_ = nullptr;
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::uint32_t RgbImage::Pixel(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return (static_cast<std::uint32_t>(rgb[i]) << 16) |
         (static_cast<std::uint32_t>(rgb[i + 1]) << 8) | rgb[i + 2];
}

bool RgbImage::WritePng(const std::string& path) const {
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
    raw.insert(raw.end(), row, row + width * 3);
  }
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBe32(header, static_cast<std::uint32_t>(width));
  PutBe32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", StoredZlib(raw));
  Chunk(png, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

XPerson::XPerson(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(&IgnoreXErrors);  // process-wide in Xlib; the toolkit only warns with its own
}

XPerson::~XPerson() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool XPerson::FindMapped(const std::string& title, WindowBox& box, bool popup, int width,
                         int height) {
  const Window root = DefaultRootWindow(display_);
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root, &root_return, &parent, &children, &count) == 0) return false;
  // Whether `w`, held on the screen by the top-level window `top` (itself, or
  // a window manager's frame), is the one looked for.
  auto matches = [&](Window w, Window top, const XWindowAttributes& top_attributes) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, w, &a) == 0 || a.map_state != IsViewable) return false;
    if (popup ? a.override_redirect == False : WindowTitle(display_, w) != title) return false;
    if (width >= 0 && (a.width != width || a.height != height)) return false;
    int x = a.x, y = a.y;
    Window child = 0;
    if (w != top) XTranslateCoordinates(display_, w, root, 0, 0, &x, &y, &child);
    box = {w,
           x,
           y,
           a.width,
           a.height,
           top_attributes.x,
           top_attributes.y,
           top_attributes.width + 2 * top_attributes.border_width,
           top_attributes.height + 2 * top_attributes.border_width};
    return true;
  };
  // The topmost match: the one a person sees (a dialog may open over another
  // of the same title and size).
  bool found = false;
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (matches(children[i], children[i], a)) {
      found = true;
      break;
    }
    if (popup) continue;
    // A window manager's frame: the window it holds is among its children.
    Window r = 0, p = 0, *inner = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, children[i], &r, &p, &inner, &n) == 0) continue;
    for (unsigned k = n; k-- > 0 && !found;) found = matches(inner[k], children[i], a);
    if (inner != nullptr) XFree(inner);
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XPerson::WaitForWindow(const std::string& title, WindowBox& box) {
  return WaitFor(title, -1, -1, box);
}

bool XPerson::WaitForWindow(const std::string& title, int width, int height, WindowBox& box) {
  return WaitFor(title, width, height, box);
}

bool XPerson::WaitFor(const std::string& title, int width, int height, WindowBox& box) {
  RgbImage previous;
  for (int i = 0; i < kWaitPolls; ++i) {
    if (FindMapped(title, box, false, width, height)) {
      // Drawn and settled: more than the background colour, and unchanged
      // since the last look.
      RgbImage now = Grab(box.x, box.y, box.width, box.height);
      if (DistinctColours(now) > 2 && now.rgb == previous.rgb) return true;
      previous = std::move(now);
    }
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

RgbImage XPerson::GrabSettled(const WindowBox& box) {
  RgbImage previous = Grab(box.x, box.y, box.width, box.height);
  int unchanged = 0;
  for (int i = 0; i < kWaitPolls && unchanged < 3; ++i) {
    std::this_thread::sleep_for(kPollPause);
    RgbImage now = Grab(box.x, box.y, box.width, box.height);
    unchanged = now.rgb == previous.rgb ? unchanged + 1 : 0;
    previous = std::move(now);
  }
  return previous;
}

bool XPerson::WaitForPopup(WindowBox& box) {
  for (int i = 0; i < kWaitPolls; ++i) {
    if (FindMapped("", box, true)) return true;
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

bool XPerson::WaitGone(const std::string& title, bool popup) {
  return WaitNone(title, popup, -1, -1);
}

bool XPerson::WaitGone(const std::string& title, int width, int height) {
  return WaitNone(title, false, width, height);
}

bool XPerson::WaitGone(const WindowBox& box) {
  for (int i = 0; i < kWaitPolls; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, box.window, &a) == 0 || a.map_state != IsViewable)
      return true;
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

bool XPerson::WaitNone(const std::string& title, bool popup, int width, int height) {
  WindowBox box;
  for (int i = 0; i < kWaitPolls; ++i) {
    if (!FindMapped(title, box, popup, width, height)) return true;
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

RgbImage XPerson::Grab(int x, int y, int width, int height) {
  RgbImage image;
  XImage* x_image =
      XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (x_image == nullptr) return image;
  image.width = width;
  image.height = height;
  image.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(x_image, col, row);  // 24-bit TrueColor: 0xRRGGBB
      image.rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      image.rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      image.rgb.push_back(static_cast<std::uint8_t>(p));
    }
  }
  XDestroyImage(x_image);
  return image;
}

RgbImage XPerson::GrabScreen() {
  Screen* screen = DefaultScreenOfDisplay(display_);
  return Grab(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
}

void XPerson::Click(const WindowBox& box, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display_;
    e.xbutton.window = box.window;
    e.xbutton.root = DefaultRootWindow(display_);
    e.xbutton.time = CurrentTime;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = box.x + x;
    e.xbutton.y_root = box.y + y;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(display_, box.window, True,
               type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(display_);
}

void XPerson::MovePointer(const WindowBox& box, int x, int y) {
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, box.x + x, box.y + y);
  XFlush(display_);
}

void XPerson::Key(const WindowBox& box, unsigned long keysym) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = display_;
    e.xkey.window = box.window;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.time = CurrentTime;
    e.xkey.keycode = XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
    // A character on a key's shifted level ("(" or "P") is typed with Shift.
    if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(e.xkey.keycode), 0, 0) != keysym &&
        XkbKeycodeToKeysym(display_, static_cast<KeyCode>(e.xkey.keycode), 0, 1) == keysym) {
      e.xkey.state = ShiftMask;
    }
    e.xkey.same_screen = True;
    XSendEvent(display_, box.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XFlush(display_);
}

void XPerson::Type(const WindowBox& box, const std::string& text) {
  for (char c : text)
    Key(box, static_cast<unsigned char>(c));  // Latin-1 keysyms equal the characters
}

void XPerson::PersonClick(const WindowBox& box, int x, int y) {
  PersonClickSlowly(box, x, y, nullptr);
}

void XPerson::PersonClickSlowly(const WindowBox& box, int x, int y,
                                const std::function<void()>& between) {
  XTestFakeMotionEvent(display_, -1, box.x + x, box.y + y, CurrentTime);
  XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
  XSync(display_, False);  // the server has made the events
  if (between) between();
  XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
  XSync(display_, False);  // the server has made the events
}

void XPerson::PersonPointTo(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);  // the server has made the events
}

void XPerson::PersonKey(unsigned long keysym, bool alt) {
  const KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
  const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
                     XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
  const KeyCode alt_code = XKeysymToKeycode(display_, XK_Alt_L);
  const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
  if (alt) XTestFakeKeyEvent(display_, alt_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shift_code, False, CurrentTime);
  if (alt) XTestFakeKeyEvent(display_, alt_code, False, CurrentTime);
  XSync(display_, False);  // the server has made the events
}

void XPerson::PersonKeyDown(unsigned long keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, static_cast<KeySym>(keysym)), True,
                    CurrentTime);
  XSync(display_, False);  // the server has made the event
}

// The server takes a press of a key that is already down for a repeat of it,
// as its own repeat makes them.
void XPerson::PersonKeyRepeat(unsigned long keysym) { PersonKeyDown(keysym); }

void XPerson::PersonKeyUp(unsigned long keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, static_cast<KeySym>(keysym)), False,
                    CurrentTime);
  XSync(display_, False);  // the server has made the event
}

void XPerson::PersonType(const std::string& text) {
  for (char c : text)
    PersonKey(static_cast<unsigned char>(c));  // Latin-1 keysyms equal the characters
}

void XPerson::PersonTypeText(const std::string& utf8) {
  for (const unsigned long c : CodePoints(utf8)) {
    const KeySym sym = KeysymOf(c);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) continue;  // no key gives it (not one of kForeignCharacters)
    if (c < 0x80) {
      PersonKey(sym);
      continue;
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }
}

Window XPerson::KeyboardWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void XPerson::ListenToWindowManagerRequests() {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

bool XPerson::WaitForStateRequest(Window window, const char* state, bool add) {
  const Atom wm_state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom wanted = XInternAtom(display_, state, False);
  for (int i = 0; i < kWaitPolls; ++i) {
    XEvent e;
    while (XCheckTypedEvent(display_, ClientMessage, &e) != 0) {
      if (e.xclient.window == window && e.xclient.message_type == wm_state &&
          e.xclient.data.l[0] == (add ? 1 : 0) &&
          static_cast<Atom>(e.xclient.data.l[1]) == wanted) {
        return true;
      }
    }
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

Window XPerson::TransientFor(Window window) {
  Window owner = 0;
  if (XGetTransientForHint(display_, window, &owner) == 0) return 0;
  return owner;
}

Window XPerson::MakeWindow(const std::string& title, int x, int y, int width, int height) {
  const int screen = DefaultScreen(display_);
  Window w = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 BlackPixel(display_, screen), WhitePixel(display_, screen));
  XStoreName(display_, w, title.c_str());
  XMapWindow(display_, w);
  XSync(display_, False);
  return w;
}

void XPerson::MoveWindow(Window window, int x, int y) {
  XMoveWindow(display_, window, x, y);
  XSync(display_, False);
}

void XPerson::DestroyWindow(Window window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollPause);
  }
}

Extent NonBlackExtent(const RgbImage& image) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.Pixel(x, y) == 0) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::size_t DistinctColours(const RgbImage& image) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) colours.insert(image.Pixel(x, y));
  }
  return colours.size();
}

}  // namespace qx::test
