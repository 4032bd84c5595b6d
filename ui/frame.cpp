// The frame window's state and the person's actions on it.
#include "ui/frame.h"

#include <algorithm>

#include "ui/backend.h"

namespace qx::ui {

// The default close only ends the run; an override that never calls Close leaves the frame
// running, and the next close request reaches it again.
void FrameLogic::OnClose(FrameWindow& frame) { frame.Close(); }

// The status bar starts with the idle text, as if no button were pointed at.
FrameWindow::FrameWindow(const FrameTemplate& tmpl, FrameLogic& logic)
    : template_(tmpl), logic_(logic), status_(tmpl.idle_status) {}

void FrameWindow::SetStatusText(std::string_view text) { status_ = std::string(text); }

const ToolBarEntry* FrameWindow::Find(int command) const {
  // Command 0 marks a separator in the tool bar, so it never finds an entry, even though
  // separators carry that id.
  if (command == 0) return nullptr;
  for (const ToolBarEntry& e : template_.tool_bar) {
    if (e.command == command) return &e;
  }
  return nullptr;
}

bool FrameWindow::IsPressed(int command) const {
  return std::find(pressed_.begin(), pressed_.end(), command) != pressed_.end();
}

void FrameWindow::SetPressed(int command, bool pressed) {
  const ToolBarEntry* entry = Find(command);
  // Only check buttons keep a pressed state; unknown commands and plain buttons change nothing.
  if (entry == nullptr || !entry->check) return;
  // Removing before adding keeps each command in pressed_ at most once, whatever order the calls
  // come in.
  pressed_.erase(std::remove(pressed_.begin(), pressed_.end(), command), pressed_.end());
  if (pressed) pressed_.push_back(command);
}

void FrameWindow::AddWatch(int fd, std::function<void()> ready) {
  // A negative descriptor is dropped, so the run never polls it.
  if (fd >= 0) watches_.push_back(Watch{fd, std::move(ready)});
}

bool FrameWindow::UserCommand(int command) {
  const ToolBarEntry* entry = Find(command);
  if (entry == nullptr || closed_) return false;
  // The check button toggles before OnCommand runs, so the logic reads the state the person just
  // made.
  if (entry->check) SetPressed(command, !IsPressed(command));
  logic_.OnCommand(*this, command);
  return true;
}

bool FrameWindow::UserSetPressed(int command, bool pressed) {
  const ToolBarEntry* entry = Find(command);
  // Unlike UserCommand this sets rather than toggles, and a closed frame refuses it.
  if (entry == nullptr || !entry->check || closed_) return false;
  SetPressed(command, pressed);
  logic_.OnCommand(*this, command);
  return true;
}

void FrameWindow::UserHover(int command) {
  const ToolBarEntry* entry = Find(command);
  // Any id without a button, 0 included, shows the idle text.
  status_ = entry != nullptr ? entry->status_text : template_.idle_status;
}

void FrameWindow::UserClose() {
  // Once the frame is closed, further close requests never reach the logic.
  if (!closed_) logic_.OnClose(*this);
}

void RunFrame(FrameWindow& frame) { CurrentBackend().RunFrame(frame); }

bool ShowsWindows() { return CurrentBackend().ShowsWindows(); }

}  // namespace qx::ui
