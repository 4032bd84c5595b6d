// A frame window drawn with FLTK: its tool bar's picture buttons and its status bar.
#include "ui/fltk/frame_view.h"

#include <algorithm>
#include <functional>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/x.H>

#include "ui/ansi_text.h"
#include "ui/fltk/layout.h"
#include "ui/fltk/widgets.h"

namespace qx::ui {

namespace {

constexpr int kSeparatorWidth = 8;
constexpr int kButtonPadding = 8;  // around the picture
constexpr int kButtonTop = 4;

// A tool bar button that reports the pointer entering and leaving it, so
// that the status bar can show the button's text meanwhile. The keyboard
// reaches it too: Tab moves between the buttons (the status bar shows the
// text of the one that has the focus), Space or Enter presses it.
class HoverButton : public Fl_Button {
 public:
  HoverButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  std::function<void(bool)> on_hover;
  int handle(int event) override {
    if ((event == FL_ENTER || event == FL_LEAVE) && on_hover) {
      on_hover(event == FL_ENTER);
      Fl_Button::handle(event);
      return 1;  // FLTK sends FL_LEAVE only to a widget that took FL_ENTER
    }
    // A button that Tab reaches shows its text as the pointer would; the
    // focus a window starts with shows nothing (the pointer may be elsewhere).
    if ((event == FL_FOCUS || event == FL_UNFOCUS) && on_hover && Fl::event() == FL_KEYBOARD) {
      const int taken = Fl_Button::handle(event);
      on_hover(event == FL_FOCUS);
      return taken;
    }
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
        Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META) == 0) {
      if (type() == FL_TOGGLE_BUTTON) value(value() != 0 ? 0 : 1);
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

// The frame: Escape must not close it, only its close box (or the logic).
class FrameShell : public Fl_Double_Window {
 public:
  FrameShell(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
};

}  // namespace

FrameView::FrameView(FrameWindow& model) : model_(model) {
  const FrameTemplate& t = model.frame_template();
  const int height = t.tool_bar_height + t.status_bar_height;
  window_ = std::make_unique<FrameShell>(t.width, height, nullptr);
  window_->copy_label(AnsiToUtf8(t.title).c_str());
  window_->callback(&FrameView::OnClose, this);

  auto* bar = new Fl_Box(0, 0, t.width, t.tool_bar_height);
  bar->box(FL_THIN_UP_BOX);
  int x = 0;
  for (const ToolBarEntry& entry : t.tool_bar) {
    if (entry.command == 0) {
      x += kSeparatorWidth;
      continue;
    }
    auto b = std::make_unique<Button>();
    b->view = this;
    b->command = entry.command;
    const int side = std::max(entry.image.width, entry.image.height) + kButtonPadding;
    auto* widget = new HoverButton(x, kButtonTop, side, side);
    widget->box(FL_FLAT_BOX);
    widget->down_box(FL_DOWN_BOX);
    if (entry.check) widget->type(FL_TOGGLE_BUTTON);
    if (entry.image.width > 0 &&
        entry.image.rgb.size() ==
            static_cast<std::size_t>(entry.image.width * entry.image.height * 3)) {
      b->image = std::make_unique<Fl_RGB_Image>(entry.image.rgb.data(), entry.image.width,
                                                entry.image.height, 3);
      widget->image(b->image.get());
    }
    if (!entry.tool_tip.empty()) widget->copy_tooltip(AnsiToUtf8(entry.tool_tip).c_str());
    widget->callback(&FrameView::OnClick, b.get());
    const int command = entry.command;
    widget->on_hover = [this, command, widget](bool inside) {
      // A flat tool bar raises the button under the pointer.
      widget->box(inside ? FL_THIN_UP_BOX : FL_FLAT_BOX);
      widget->redraw();
      model_.UserHover(inside ? command : 0);
      Sync();
    };
    b->widget = widget;
    buttons_.push_back(std::move(b));
    x += side;
  }
  status_ = new Fl_Box(0, t.tool_bar_height, t.width, t.status_bar_height);
  status_->box(FL_THIN_DOWN_BOX);
  status_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  status_->labelsize(12);
  window_->end();
}

FrameView::~FrameView() {
  for (const auto& w : watched_) Fl::remove_fd(w->fd);
  window_->hide();
  window_.reset();
  Fl::flush();
}

Fl_Window* FrameView::window() const { return window_.get(); }

void FrameView::Show() {
  const FrameTemplate& t = model_.frame_template();
  // Inside the work area with room for a window manager's title bar and
  // edges, which stay on the screen.
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh, 0, 0);
  if (t.placement == FramePlacement::kScreenTopRight) {
    window_->position(sx + sw - kFrameRoom.side - window_->w(), sy + kFrameRoom.top);
  } else {
    window_->position(sx + (sw - window_->w()) / 2, sy + (sh - window_->h()) / 2);
  }
  Sync();
  window_->show();
  // The keyboard, once the window has it, starts on the first button.
  if (!buttons_.empty()) buttons_.front()->widget->take_focus();
  shown_raise_ = model_.raise_count();
  Sync();
}

void FrameView::Sync() {
  if (shown_status_ != model_.status_text() || status_->label() == nullptr) {
    shown_status_ = model_.status_text();
    status_->copy_label(FltkLabel(shown_status_, true).c_str());
  }
  for (const auto& b : buttons_) {
    // A button the person is pressing right now shows the person's state
    // until the release, when the frame takes it.
    if (b->widget->type() == FL_TOGGLE_BUTTON && Fl::pushed() != b->widget) {
      b->widget->value(model_.IsPressed(b->command) ? 1 : 0);
    }
  }
  const std::vector<FrameWindow::Watch>& watches = model_.watches();
  for (std::size_t i = watched_.size(); i < watches.size(); ++i) {
    auto w = std::make_unique<Watched>();
    w->view = this;
    w->index = i;
    w->fd = watches[i].fd;
    Fl::add_fd(w->fd, FL_READ, &FrameView::OnReadable, w.get());
    watched_.push_back(std::move(w));
  }
  if (!window_->shown()) return;
  if (shown_top_most_ != model_.top_most()) SetTopMost(model_.top_most());
  if (shown_raise_ != model_.raise_count()) {
    shown_raise_ = model_.raise_count();
    window_->show();  // raises a window that is already shown
  }
}

void FrameView::SetTopMost(bool on) {
  shown_top_most_ = on;
  // The window manager keeps a window above the others when its state holds
  // _NET_WM_STATE_ABOVE; without a window manager the request is harmless.
  Window xid = fl_xid(window_.get());
  if (fl_display == nullptr || xid == 0) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False));
  e.xclient.data.l[3] = 1;  // from a normal application
  XSendEvent(fl_display, DefaultRootWindow(fl_display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  if (on) XRaiseWindow(fl_display, xid);
  XFlush(fl_display);
}

void FrameView::OnClick(Fl_Widget*, void* data) {
  auto* b = static_cast<Button*>(data);
  FrameView* view = b->view;
  if (b->widget->type() == FL_TOGGLE_BUTTON) {
    // The state the person gave the button, whatever the frame held meanwhile.
    view->model_.UserSetPressed(b->command, b->widget->value() != 0);
  } else {
    view->model_.UserCommand(b->command);
  }
  view->Sync();
}

void FrameView::OnClose(Fl_Widget*, void* data) {
  // FLTK also calls a window's callback for Escape; a frame closes only by
  // its close box or by the logic.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* view = static_cast<FrameView*>(data);
  view->model_.UserClose();
}

void FrameView::OnReadable(int, void* data) {
  auto* w = static_cast<Watched*>(data);
  FrameView* view = w->view;
  const std::vector<FrameWindow::Watch>& watches = view->model_.watches();
  if (w->index < watches.size()) {
    const std::function<void()> ready = watches[w->index].ready;  // it may add watches
    ready();
  }
  view->Sync();
}

}  // namespace qx::ui
