// A message box drawn with FLTK: icon, text, the buttons of its style.
#include "ui/fltk/message_box_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>

#include "ui/ansi_text.h"
#include "ui/fltk/dialog_view.h"
#include "ui/fltk/layout.h"
#include "ui/fltk/widgets.h"
#include "ui/fltk/x_window.h"
#include "ui/message_box.h"
#include "ui/message_box_buttons.h"

namespace qx::ui {

namespace {

// Button captions, as the system's message boxes label them.
struct ButtonCaption {
  int result;
  const char* caption;
};
constexpr ButtonCaption kButtonCaptions[] = {
    {1, "OK"}, {2, "Cancel"}, {3, "&Abort"}, {4, "&Retry"}, {5, "&Ignore"}, {6, "&Yes"}, {7, "&No"},
};

const char* CaptionOf(int result) {
  for (const ButtonCaption& b : kButtonCaptions) {
    if (b.result == result) return b.caption;
  }
  return "?";
}

// The icon: a letter on a coloured disc.
struct IconLook {
  unsigned style_bits;
  const char* letter;
  Fl_Color color;
};
constexpr IconLook kIcons[] = {
    {kIconError, "X", FL_RED},
    {kIconQuestion, "?", FL_BLUE},
    {kIconExclamation, "!", FL_YELLOW},
    {kIconInformation, "i", FL_BLUE},
};

const IconLook* IconOf(unsigned style) {
  for (const IconLook& icon : kIcons) {
    if ((style & 0xF0u) == icon.style_bits) return &icon;
  }
  return nullptr;
}

// Escape (and the close box) answers Cancel when the box has it, OK when OK
// is its only button, and nothing otherwise (a Yes/No box must be answered).
int EscapeAnswer(const std::vector<MessageBoxButton>& buttons) {
  for (const MessageBoxButton& b : buttons) {
    if (b.result == kIdCancel) return kIdCancel;
  }
  return buttons.size() == 1 && buttons.front().result == kIdOk ? kIdOk : 0;
}

constexpr int kMargin = 14;
constexpr int kIconSize = 36;
constexpr int kButtonHeight = 28;
constexpr int kButtonWidth = 88;
constexpr int kGap = 8;
constexpr int kMaxTextWidth = 420;
constexpr int kLabelInset = 8;
constexpr int kMinWidth = 260;
// A window manager's title bar holds the caption beside its own buttons
// (close, and often minimise and maximise) and edges.
constexpr int kTitleBarExtra = 120;
constexpr int kMaxWidth = 900;

struct BoxState {
  int answer = 0;
};

struct ButtonData {
  BoxState* state;
  int result;
};

void OnButton(Fl_Widget*, void* data) {
  auto* d = static_cast<ButtonData*>(data);
  d->state->answer = d->result;
}

}  // namespace

int RunMessageBox(const OwnerPlace& owner, std::string_view text, std::string_view caption,
                  unsigned style, const std::function<void()>& between_events,
                  const std::function<void()>& closing, const std::function<bool()>& ending) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  const MessageBoxButton default_button = DefaultMessageBoxButton(style);
  const int escape_answer = EscapeAnswer(buttons);
  const int ending_answer = escape_answer != 0 ? escape_answer : default_button.result;
  if (ending && ending()) return ending_answer;
  const IconLook* icon = IconOf(style);
  const std::string label = FltkLabel(text, true);

  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  int text_w = kMaxTextWidth, text_h = 0;
  fl_measure(label.c_str(), text_w, text_h, 0);
  // The label is drawn inset by a few pixels on each side.
  text_w = std::min(std::max(text_w, 1), kMaxTextWidth) + kLabelInset;
  text_h = std::max(text_h, kIconSize);
  // A box never grows past its screen: a text taller than the room the
  // screen leaves is shown in a pane that scrolls, with the buttons below it
  // on the screen.
  const LayoutRect screen = ScreenOf(owner);
  const int text_room = TallestWindow(screen.h) - 3 * kMargin - kButtonHeight;
  const bool scrolls = text_h > text_room;
  if (scrolls) {
    text_w = kMaxTextWidth + kLayoutMetrics.scroll_bar + kLabelInset;
    text_h = std::max(text_room, kIconSize);
  }

  const int text_x = kMargin + (icon != nullptr ? kIconSize + kMargin : 0);
  const int buttons_w = static_cast<int>(buttons.size()) * (kButtonWidth + kGap) - kGap;
  // The caption is read whole in the title bar, which takes the box's width.
  const int caption_w = std::min(kMaxWidth, TextWidth(caption, true) + kTitleBarExtra);
  const int width =
      std::min(std::max({text_x + text_w + kMargin, buttons_w + 2 * kMargin, kMinWidth, caption_w}),
               std::max(WidestWindow(screen.w), buttons_w + 2 * kMargin));
  const int height = kMargin + text_h + kMargin + kButtonHeight + kMargin;

  BoxState state;
  std::vector<ButtonData> data(buttons.size());
  const std::string title = AnsiToUtf8(caption);
  Fl_Text_Buffer buffer;  // a long text's; it outlives the window's pane that shows it
  DialogShell window(width, height, nullptr);
  window.copy_label(title.c_str());
  window.box(FL_UP_BOX);  // an edge of its own where no window manager draws one
  if (icon != nullptr) {
    auto* disc = new Fl_Box(kMargin, kMargin, kIconSize, kIconSize, icon->letter);
    disc->box(FL_OVAL_BOX);
    disc->color(icon->color);
    disc->labelcolor(icon->color == FL_YELLOW ? FL_BLACK : FL_WHITE);
    disc->labelfont(FL_HELVETICA_BOLD);
    disc->labelsize(20);
  }
  if (scrolls) {
    // Read-only, wrapped at its width, from the start of the text; "\r\n"
    // shows as one line break.
    std::string shown = AnsiToUtf8(text);
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    buffer.text(shown.c_str());
    auto* pane = new Fl_Text_Display(text_x, kMargin, width - text_x - kMargin, text_h);
    pane->buffer(&buffer);
    pane->box(FL_DOWN_BOX);
    pane->textfont(FL_HELVETICA);
    pane->textsize(FL_NORMAL_SIZE);
    pane->scrollbar_width(kLayoutMetrics.scroll_bar);
    pane->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  } else {
    auto* message = new Fl_Box(text_x, kMargin, width - text_x - kMargin, text_h);
    message->copy_label(label.c_str());
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  }
  PushButton* focus = nullptr;
  int x = (width - buttons_w) / 2;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new PushButton(x, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
    button->label(CaptionOf(buttons[i].result));
    data[i] = {&state, buttons[i].result};
    button->callback(&OnButton, &data[i]);
    if (buttons[i].result == default_button.result) {
      button->set_default(true);
      focus = button;
    }
    x += kButtonWidth + kGap;
  }
  window.end();
  window.on_enter = [&state, &default_button] { state.answer = default_button.result; };
  ButtonData close{&state, escape_answer};
  window.callback(
      [](Fl_Widget*, void* d) {
        auto* c = static_cast<ButtonData*>(d);
        if (c->result != 0) c->state->answer = c->result;
      },
      &close);
  window.set_modal();
  PlaceWindow(window, owner);
  // A key pressed before the box is shown (the Enter that signed on, held
  // and repeating) never answers it: only a new press is read as one.
  HoldOverPressedKeys();
  window.show();
  if (owner.x_window != 0) SetTransientFor(window, owner.x_window);
  if (focus != nullptr) focus->take_focus();
  // The box has the keyboard once it is on the screen, wherever the pointer
  // is: Enter answers it even in an application that has no window of its
  // own.
  bool keyboard = GiveInputFocus(window);
  while (state.answer == 0 && window.shown()) {
    Fl::wait();
    if (between_events) between_events();
    if (ending && ending()) {
      state.answer = ending_answer;
      break;
    }
    if (!keyboard) keyboard = GiveInputFocus(window);
  }
  // The key that answered the box, still held, presses nothing in the window
  // that has the keyboard back: that waits for a new press. (Taken while the
  // box is still shown: a key pressed once it has gone is a new one.)
  HoldOverPressedKeys();
  if (closing) closing();
  window.hide();
  Fl::flush();  // off the screen now, whatever the caller does next

  if (state.answer == 0) state.answer = escape_answer != 0 ? escape_answer : default_button.result;
  return state.answer;
}

}  // namespace qx::ui
