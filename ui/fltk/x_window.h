// What the dialogs need of the X display beyond FLTK: the window an
// application names as the owner of a dialog (its X window id), the
// keyboard given to a dialog as it opens and back to it after a message box,
// and the input that queued up while a dialog was busy.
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

}  // namespace qx::ui
