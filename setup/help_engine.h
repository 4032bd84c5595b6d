// The help engine as the setup dialog calls it (WinHelp with HELP_INDEX):
// there is no help viewer here, so the index of a help file kept as plain
// text is shown in a message box owned by the caller.
#pragma once

#include <filesystem>

#include "ui/message_box.h"

namespace qx::setup {

// Shows the help file's text, or says that it cannot be found.
void ShowHelpIndex(ui::WindowHandle owner, const std::filesystem::path& help_file);

}  // namespace qx::setup
