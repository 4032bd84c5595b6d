// The buttons that a message box style offers, in order, with the results they give.
#include "ui/message_box_buttons.h"

namespace qx::ui {

namespace {

constexpr MessageBoxButton kOkButton{1, "ok"};
constexpr MessageBoxButton kCancelButton{2, "cancel"};
constexpr MessageBoxButton kAbortButton{3, "abort"};
constexpr MessageBoxButton kRetryButton{4, "retry"};
constexpr MessageBoxButton kIgnoreButton{5, "ignore"};
constexpr MessageBoxButton kYesButton{6, "yes"};
constexpr MessageBoxButton kNoButton{7, "no"};

// Buttons sit in bits 0 to 3, the icon in bits 4 to 7 and the default button's index in bits 8 to
// 11.
constexpr unsigned kButtonMask = 0xF;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kDefaultMask = 0xF00;

}  // namespace

std::vector<MessageBoxButton> MessageBoxButtons(unsigned style) {
  switch (style & kButtonMask) {
    case 0x1:
      return {kOkButton, kCancelButton};
    case 0x2:
      return {kAbortButton, kRetryButton, kIgnoreButton};
    case 0x3:
      return {kYesButton, kNoButton, kCancelButton};
    case 0x4:
      return {kYesButton, kNoButton};
    case 0x5:
      return {kRetryButton, kCancelButton};
    // Button values with no case here, 0x6 to 0xF among them, offer OK alone.
    default:
      return {kOkButton};
  }
}

MessageBoxButton DefaultMessageBoxButton(unsigned style) {
  const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
  // Example: kYesNoCancel | kDefaultButton2 is 0x103, giving index 1, "no"; 0x100 on an OK box
  // gives index 1 too, past its one button, so "ok" is returned.
  const std::size_t index = (style & kDefaultMask) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string_view MessageBoxIconName(unsigned style) {
  switch (style & kIconMask) {
    case 0x10:
      return "error";
    case 0x20:
      return "question";
    case 0x30:
      return "exclamation";
    case 0x40:
      return "information";
    // Icon bits with no case here, e.g. 0x50, give "none".
    default:
      return "none";
  }
}

}  // namespace qx::ui
