// The transcript of what the headless back end showed: one line per event,
// appended to the file named by $QX400_UI_TRANSCRIPT. The format is in
// docs/platform.md. A password control's text is never written.
#pragma once

#include <string>
#include <string_view>

#include "ui/dialog.h"

namespace qx::ui {

// Text in double quotes with C escapes, so that every entry stays on one line.
std::string QuoteForTranscript(std::string_view text);

// The dialog's controls, one indented line each.
std::string DescribeControls(const DialogWindow& window);

// Appends `lines` to the transcript file, when one is named.
void AppendTranscript(std::string_view lines);

}  // namespace qx::ui
