// Small FLTK widget classes that give the drawn dialogs the behaviour the
// dialog logic expects: Enter presses the default button, a combo box tells
// the logic before its list opens, the default button is framed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Button.H>

namespace qx::ui {

// Label texts for FLTK. FLTK reads '@' as the start of a symbol, so every
// '@' is doubled. `literal_ampersand` also doubles '&' (a message box shows
// its text as written; a control label keeps "&x" as its mnemonic).
std::string FltkLabel(std::string_view text, bool literal_ampersand);

// The top-level window of a dialog or message box. Enter (outside a
// multi-line edit, which takes it) goes to `on_enter`; Escape and the close
// box run the window callback.
class DialogShell : public Fl_Double_Window {
 public:
  DialogShell(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  std::function<void()> on_enter;
  int handle(int event) override;
};

// Static text. Like a dialog's static control, "&x" underlines x and "&&"
// shows one '&' (FLTK boxes show labels literally unless told).
class StaticText : public Fl_Box {
 public:
  StaticText(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }
};

// A push button that draws a dark frame when it is the default button.
class PushButton : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  void set_default(bool on) {
    if (on != is_default_) {
      is_default_ = on;
      redraw();
    }
  }
  bool is_default() const { return is_default_; }
  void draw() override;

 private:
  bool is_default_ = false;
};

// The drop-down part of a combo box. `before_open` runs before the list is
// shown, so that the logic can fill it (CBN_DROPDOWN); the list stays shut
// when it answers false (the logic disabled the box or ended the dialog).
class DropButton : public Fl_Menu_Button {
 public:
  DropButton(int x, int y, int w, int h) : Fl_Menu_Button(x, y, w, h) {}
  std::function<bool()> before_open;
  int handle(int event) override;
};

}  // namespace qx::ui
