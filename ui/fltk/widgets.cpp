// Small FLTK widget classes with the behaviour the dialog logic expects of its controls.
#include "ui/fltk/widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include "platform/text_case.h"
#include "ui/ansi_text.h"

namespace qx::ui {

std::string FltkLabel(std::string_view text, bool literal_ampersand) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;  // "\r\n" line ends draw as one break
    if (c == '@' || (literal_ampersand && c == '&')) out += c;
    out += c;
  }
  return AnsiToUtf8(out);
}

bool RefusesEventText(int event, const std::function<bool(std::string_view)>& accept) {
  if (!accept || (event != FL_KEYBOARD && event != FL_PASTE)) return false;
  if (Fl::event_length() <= 0 || Fl::event_text() == nullptr) return false;
  // A key that edits or moves (Ctrl and a letter) inserts nothing of its own.
  if (event == FL_KEYBOARD && Fl::event_state(FL_CTRL | FL_META) != 0) return false;
  return !accept(std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
}

char MnemonicOf(std::string_view label) {
  for (std::size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;  // "&&" is a plain '&'
      continue;
    }
    return qx::platform::AsciiLower(label[i + 1]);
  }
  return 0;
}

bool IsMnemonicKey() {
  if (Fl::event_state(FL_ALT) == 0 || Fl::event_state(FL_CTRL | FL_META) != 0) return false;
  const int key = Fl::event_key();
  return key < 128 && qx::platform::IsAsciiAlnum(static_cast<char>(key));
}

bool IsOpenListKey() {
  const int key = Fl::event_key();
  return key == FL_F + 4 || (key == FL_Down && Fl::event_state(FL_ALT) != 0);
}

int DialogShell::handle(int event) {
  if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
      on_enter) {
    on_enter();
    return 1;
  }
  if ((event == FL_SHORTCUT || event == FL_KEYBOARD) && IsMnemonicKey() && on_mnemonic &&
      on_mnemonic(qx::platform::AsciiLower(static_cast<char>(Fl::event_key())))) {
    return 1;
  }
  return Fl_Double_Window::handle(event);
}

void GroupFrame::draw() {
  // The frame runs through the middle of the caption's line; the caption
  // stands on the face, over the frame.
  fl_font(FL_HELVETICA_BOLD, labelsize());
  const int caption_h = fl_height();
  const int top = y() + caption_h / 2;
  draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
  const char* text = label();
  if (text == nullptr || *text == '\0') return;
  int tw = 0, th = 0;
  measure_label(tw, th);
  fl_color(color());
  fl_rectf(x() + 6, y(), tw + 8, caption_h);
  draw_label(x() + 10, y(), tw + 4, caption_h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

void PushButton::draw() {
  Fl_Button::draw();
  if (is_default_) {
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    fl_rect(x(), y(), w(), h());
  }
}

int PushButton::handle(int event) {
  if (event == FL_KEYBOARD && Fl::focus() == this &&
      (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
      Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META) == 0) {
    // Enter on the focused button presses it, not the default button.
    do_callback();
    return 1;
  }
  return Fl_Button::handle(event);
}

void DropButton::Open() {
  if (!active_r() || !visible_r()) return;
  if (before_open && !before_open()) return;
  const Fl_Menu_Item* items = menu();
  if (items == nullptr || items->text == nullptr) return;  // nothing to choose from
  redraw();
  Fl_Widget_Tracker alive(this);
  const Fl_Menu_Item* chosen = items->pulldown(area_x, area_y, area_w, area_h, mvalue(), this);
  if (!alive.exists()) return;
  redraw();
  picked(chosen);
}

int DropButton::handle(int event) {
  switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
      // Also while the list is still empty (FLTK's menu button refuses the
      // focus then): the list is filled when it opens, so Tab must reach it.
      if (!Fl::visible_focus()) return 0;
      redraw();
      return 1;
    case FL_PUSH:
      if (Fl::visible_focus()) take_focus();
      Open();
      return 1;
    case FL_KEYBOARD:
      if (Fl::focus() == this && (Fl::event_key() == ' ' || IsOpenListKey())) {
        Open();
        return 1;
      }
      break;
    default:
      break;
  }
  return Fl_Menu_Button::handle(event);
}

}  // namespace qx::ui
