// The buttons that a message box style offers, in order, with the results
// they give; shared by every back end.
#pragma once

#include <string_view>
#include <vector>

namespace qx::ui {

struct MessageBoxButton {
  int result;             // IDOK, IDCANCEL, ...
  std::string_view name;  // "ok", "cancel", ... (script and transcript word)
};

std::vector<MessageBoxButton> MessageBoxButtons(unsigned style);

// The button chosen by the style's default-button bits (the first when the
// bits name a button the box does not have).
MessageBoxButton DefaultMessageBoxButton(unsigned style);

// "error", "question", "exclamation", "information" or "none".
std::string_view MessageBoxIconName(unsigned style);

}  // namespace qx::ui
