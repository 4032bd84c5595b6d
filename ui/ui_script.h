// Scripted answers for the headless back end: a file of steps (named by
// $QX400_UI_SCRIPT) that stands in for the person in tests. The format is in
// docs/platform.md.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qx::ui {

struct ScriptStep {
  enum Kind {
    kDialog,       // dialog <id or "caption">: the steps that follow are for this dialog
    kSet,          // set <id> "<text>"
    kClick,        // click <id>
    kCheck,        // check <id> 0|1
    kSelect,       // select <id> <index or "entry">
    kDoubleClick,  // dblclick <id> <index or "entry">
    kDropDown,     // dropdown <id>
    kEscape,       // escape
    kEnter,        // enter
    kSnapshot,     // snapshot
    kMessageBox,   // msgbox <answer>
    kCommand,      // command <id>: press a frame's tool bar button
    kHover,        // hover <id>: put the pointer over a frame's button (0: over none)
    kClose,        // close: close the frame, as its close box would
  } kind = kDialog;
  int id = 0;
  std::string text;  // dialog caption, typed text, entry text or msgbox answer
  int number = -1;   // dialog id, check state or entry index (-1 when given as text)
  int line = 0;      // line in the script, for messages
};

// Parses a script; lines that cannot be read are reported in `errors` and left out.
std::deque<ScriptStep> ParseUiScript(std::string_view text, std::vector<std::string>& errors);

}  // namespace qx::ui
