// The driver's own message boxes: the caption always begins with "VL/ODBC_32 ".
#pragma once

#include <string_view>

#include "ui/message_box.h"

namespace qx::ui {

// Shows the box with that text, style (MessageBoxStyle bits) and owner
// (may be null) under "VL/ODBC_32 " + caption; returns the button that closed
// it (MessageBoxResult).
int DriverMessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                     unsigned style);

}  // namespace qx::ui
