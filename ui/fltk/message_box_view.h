// A message box drawn with FLTK: icon, text, the buttons of its style.
#pragma once

#include <functional>
#include <string_view>

namespace qx::ui {

struct OwnerPlace;

// Shows the box modally, centred on its owner (or the screen), with the
// keyboard, and returns the result of the button pressed: Enter presses the
// focused button, which is the default one until the person moves on.
// `between_events` runs after every batch of events, so that dialogs under
// the box stay up to date; `closing` runs once answered, while the box is
// still on the screen (the keyboard goes back to the dialog under it before
// the box goes, so that no key typed right after is lost). The box is wide
// enough for its caption and never larger than the screen: a text longer
// than the screen holds scrolls. While `ending` holds (the program is asked
// to end) the box is not shown, or goes, and answers as Escape would (its
// default button when Escape answers nothing).
int RunMessageBox(const OwnerPlace& owner, std::string_view text, std::string_view caption,
                  unsigned style, const std::function<void()>& between_events,
                  const std::function<void()>& closing, const std::function<bool()>& ending);

}  // namespace qx::ui
