#include "shared/driver_message_box.h"

#include <string>

namespace qx::shared {

namespace {
// Every box of the driver names it in its caption.
constexpr std::string_view kCaptionPrefix = "VL/ODBC_32 ";
}  // namespace

int DriverMessageBox(qx::ui::WindowHandle owner, std::string_view text, std::string_view caption,
                     unsigned style) {
  std::string full_caption(kCaptionPrefix);
  full_caption += caption;
  return qx::ui::MessageBox(owner, text, full_caption, style);
}

}  // namespace qx::shared
