// Small FLTK widget classes that give the drawn dialogs the behaviour the
// dialog logic expects: Enter presses the focused push button (else the
// default one), Alt and a label's underlined letter reach the control the
// label names, a combo box tells the logic before its list opens and opens
// it from the keyboard too, group boxes frame their controls, multi-line
// edits wrap and scroll.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>

namespace qx::ui {

// Label texts for FLTK, from the system's code page (Windows-1252) into the
// toolkit's UTF-8. FLTK reads '@' as the start of a symbol, so every '@' is
// doubled. `literal_ampersand` also doubles '&' (a message box shows its
// text as written; a control label keeps "&x" as its mnemonic).
std::string FltkLabel(std::string_view text, bool literal_ampersand);

// Whether the key or paste event brings text to insert that the dialog
// refuses: `accept` (when set) is asked about the event's text, and the
// event is taken without inserting anything when it answers false.
bool RefusesEventText(int event, const std::function<bool(std::string_view)>& accept);

// The letter a label marks with '&' (lower case), or 0.
char MnemonicOf(std::string_view label);

// Whether the key event is Alt with a letter or digit (a mnemonic), and not
// a key that edits text.
bool IsMnemonicKey();

// The top-level window of a dialog or message box. Enter that no control
// took goes to `on_enter`; Alt and a letter go to `on_mnemonic` (true when a
// control answered); Escape and the close box run the window callback.
class DialogShell : public Fl_Double_Window {
 public:
  DialogShell(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  std::function<void()> on_enter;
  std::function<bool(char)> on_mnemonic;
  int handle(int event) override;
};

// Static text. Like a dialog's static control, "&x" underlines x and "&&"
// shows one '&' (FLTK boxes show labels literally unless told).
class StaticText : public Fl_Box {
 public:
  StaticText(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }
};

// A group box: an engraved frame with its caption on the top edge.
class GroupFrame : public Fl_Box {
 public:
  GroupFrame(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }
  void draw() override;
};

// A push button that draws a dark frame when it is the default button, and
// that Enter presses while it has the focus, as Space does.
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
  int handle(int event) override;

 private:
  bool is_default_ = false;
};

// The drop-down part of a combo box. `before_open` runs before the list is
// shown, so that the logic can fill it (CBN_DROPDOWN); the list stays shut
// when it answers false (the logic disabled the box or ended the dialog).
// The list opens below the whole combo box (`area`, in the window's
// coordinates), as wide as it, by a click, Space, F4 or Alt+Down.
class DropButton : public Fl_Menu_Button {
 public:
  DropButton(int x, int y, int w, int h) : Fl_Menu_Button(x, y, w, h) {}
  std::function<bool()> before_open;
  int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
  // Opens the list and, when an entry is picked, runs the callback.
  void Open();
  int handle(int event) override;
};

// Whether the key event opens a combo box's list: F4, or Alt with Down.
bool IsOpenListKey();

// A single-line edit of a dialog. Alt and a letter are left to the dialog
// (mnemonics), never typed; F4 and Alt+Down open `drop` (a combo box's list).
// Text that `accept_text` refuses is never inserted.
template <typename Base>
class FieldInput : public Base {
 public:
  FieldInput(int x, int y, int w, int h) : Base(x, y, w, h) {}
  DropButton* drop = nullptr;
  std::function<bool(std::string_view)> accept_text;
  int handle(int event) override {
    if (RefusesEventText(event, accept_text)) return 1;
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      if (drop != nullptr && event == FL_KEYBOARD && IsOpenListKey()) {
        drop->Open();
        return 1;
      }
      if (IsMnemonicKey()) return 0;
    }
    return Base::handle(event);
  }
};
using PlainInput = FieldInput<Fl_Input>;
using SecretInput = FieldInput<Fl_Secret_Input>;

// A multi-line edit: an editor, or a display when a person may not type into
// it. Tab moves on to the next control; Alt and a letter are left to the
// dialog; text that `accept_text` refuses is never inserted.
template <typename Base>
class TextArea : public Base {
 public:
  TextArea(int x, int y, int w, int h) : Base(x, y, w, h) {}
  std::function<bool(std::string_view)> accept_text;
  int handle(int event) override {
    if (RefusesEventText(event, accept_text)) return 1;
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && IsMnemonicKey()) return 0;
    if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab &&
        Fl::event_state(FL_CTRL | FL_ALT | FL_META) == 0) {
      return 0;  // the dialog moves on to the next control
    }
    return Base::handle(event);
  }
};
using TextEditor = TextArea<Fl_Text_Editor>;
using TextViewer = TextArea<Fl_Text_Display>;

// A list box. Enter goes to `on_enter` (the browser would take it and do
// nothing): the dialog opens the selected entry or presses its default
// button.
template <typename Base>
class ListBox : public Base {
 public:
  ListBox(int x, int y, int w, int h) : Base(x, y, w, h) {}
  std::function<void()> on_enter;
  int handle(int event) override {
    if (event == FL_KEYBOARD && on_enter &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
        Fl::event_state(FL_CTRL | FL_ALT | FL_META) == 0) {
      on_enter();
      return 1;
    }
    return Base::handle(event);
  }
};

}  // namespace qx::ui
