// What the dialogs need of the X display beyond FLTK: the window an
// application names as the owner of a dialog (its X window id), the
// keyboard given to a dialog as it opens and back to it after a message box,
// the input that queued up while a dialog was busy, and the keys that were
// already down when a window took the keyboard.
#pragma once

#include <string>

class Fl_Window;

namespace qx::ui {

// A window of the display, named by a handle an application passed as the
// owner of a dialog: the window, or the nearest window above it that has a
// title, with that title and its rectangle on the screen.
struct ForeignWindow {
  unsigned long xid = 0;
  std::string title;
  int x = 0, y = 0, w = 0, h = 0;
};

// False when the handle names no window of the display (it is not an X
// window id, or no such window exists). Never raises an X error.
bool FindForeignWindow(const void* handle, ForeignWindow& out);

// Gives the keyboard to `window` (with a window manager: asks it to make the
// window the active one). False while the window is not on the screen yet.
bool GiveInputFocus(Fl_Window& window);

// Marks `window` as standing for `owner` (WM_TRANSIENT_FOR).
void SetTransientFor(Fl_Window& window, unsigned long owner);

// Drops the key and button events that are queued for `window` and not yet
// handled.
void DropQueuedInput(Fl_Window& window);

// From now on until the plug-in goes, the keys held over (below) answer
// nothing; the display's key repeat is told to send no release between
// repeats where the server can. Called once, when the display is opened.
void WatchHeldOverKeys();

// The keys that are down now, and the key events not yet handled, belong to
// what had the keyboard before (a dialog's OK, a box answered): each key's
// press, its repeats and its release are dropped until the key is released,
// so that a key held down never answers a box or a dialog shown while it is
// held. Called as a box or a dialog is shown and as the keyboard goes back
// to a dialog.
void HoldOverPressedKeys();

}  // namespace qx::ui
