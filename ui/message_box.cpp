#include "ui/message_box.h"

#include "ui/backend.h"

namespace qx::ui {

int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned style) {
  return CurrentBackend().MessageBox(owner, text, caption, style);
}

}  // namespace qx::ui
