#include "ui/fltk/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace qx::ui {

std::string FltkLabel(std::string_view text, bool literal_ampersand) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;  // "\r\n" line ends draw as one break
    if (c == '@' || (literal_ampersand && c == '&')) out += c;
    out += c;
  }
  return out;
}

int DialogShell::handle(int event) {
  if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) && on_enter) {
    on_enter();
    return 1;
  }
  return Fl_Double_Window::handle(event);
}

void PushButton::draw() {
  Fl_Button::draw();
  if (is_default_) {
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    fl_rect(x(), y(), w(), h());
  }
}

int DropButton::handle(int event) {
  const bool opens = event == FL_PUSH || (event == FL_KEYBOARD && Fl::focus() == this && Fl::event_key() == ' ');
  if (opens && before_open && !before_open()) return 1;
  return Fl_Menu_Button::handle(event);
}

}  // namespace qx::ui
