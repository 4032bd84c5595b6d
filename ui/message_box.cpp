// Message boxes, shown by whichever back end is chosen.
#include "ui/message_box.h"

#include "ui/backend.h"

namespace qx::ui {

int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
               unsigned style) {
  return CurrentBackend().MessageBox(owner, text, caption, style);
}

bool DescribeOwnerWindow(WindowHandle owner, std::string& title) {
  title.clear();
  if (owner == nullptr) return false;
  return CurrentBackend().DescribeOwner(owner, title);
}

}  // namespace qx::ui
