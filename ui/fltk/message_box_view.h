// A message box drawn with FLTK: icon, text, the buttons of its style.
#pragma once

#include <functional>
#include <string_view>

class Fl_Window;

namespace qx::ui {

// Shows the box modally, centred on `over` (or the screen), and returns the
// result of the button pressed. `between_events` runs after every batch of
// events, so that dialogs under the box stay up to date.
int RunMessageBox(Fl_Window* over, std::string_view text, std::string_view caption, unsigned style,
                  const std::function<void()>& between_events);

}  // namespace qx::ui
