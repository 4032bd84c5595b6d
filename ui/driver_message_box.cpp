// The driver's own message boxes, captioned "VL/ODBC_32 ".
#include "ui/driver_message_box.h"

#include <string>

namespace qx::ui {

namespace {
// Every box of the driver names it in its caption.
constexpr std::string_view kCaptionPrefix = "VL/ODBC_32 ";
}  // namespace

int DriverMessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                     unsigned style) {
  std::string full_caption(kCaptionPrefix);
  full_caption += caption;
  return MessageBox(owner, text, full_caption, style);
}

}  // namespace qx::ui
