// The frame window of a program: one small top-level window with a tool bar
// (buttons addressed by command ids, each with a tool tip and a status text
// shown while the pointer is over it) and a one-pane status bar. Frame logic
// is written against `FrameWindow`, free of any toolkit, as dialog logic is
// written against `DialogWindow`; a back end shows it and runs it until it is
// closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/message_box.h"

namespace qx::ui {

// A tool bar button's picture: width * height pixels, 3 bytes (R, G, B) each.
struct ToolBarImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

struct ToolBarEntry {
  int command = 0;     // 0: a separator
  bool check = false;  // a check button stays pressed until it is pressed again
  std::string status_text;
  std::string tool_tip;
  ToolBarImage image;
};

enum class FramePlacement { kScreenCentre, kScreenTopRight };

struct FrameTemplate {
  std::string title;
  int width = 0;  // pixels, the whole frame
  int tool_bar_height = 0;
  int status_bar_height = 0;
  FramePlacement placement = FramePlacement::kScreenCentre;
  std::vector<ToolBarEntry> tool_bar;
  std::string idle_status;  // the status bar's text while no button is pointed at
};

class FrameWindow;

// What a frame does: its commands, and what closing it means.
class FrameLogic {
 public:
  virtual ~FrameLogic() = default;
  virtual void OnCommand(FrameWindow& frame, int command) = 0;
  // The close box, the system menu's Close or a close request: by default the
  // frame closes.
  virtual void OnClose(FrameWindow& frame);
};

// The state of a running frame. Back ends show it and report what a person
// does through the User* calls.
class FrameWindow {
 public:
  FrameWindow(const FrameTemplate& tmpl, FrameLogic& logic);
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  const FrameTemplate& frame_template() const { return template_; }
  // The opaque handle of the frame (owner of message boxes).
  WindowHandle handle() const { return this; }

  const std::string& status_text() const { return status_; }
  void SetStatusText(std::string_view text);

  // Whether a check button is pressed in.
  bool IsPressed(int command) const;
  void SetPressed(int command, bool pressed);

  // Kept above every other window while set.
  bool top_most() const { return top_most_; }
  void SetTopMost(bool on) { top_most_ = on; }

  // Brings the frame to the front (a second copy of the program asked for it).
  void BringToFront() { ++raise_count_; }
  unsigned raise_count() const { return raise_count_; }

  // Ends the frame's run.
  void Close() { closed_ = true; }
  bool closed() const { return closed_; }

  // A descriptor that the run watches: `ready` runs whenever it is readable.
  struct Watch {
    int fd;
    std::function<void()> ready;
  };
  void AddWatch(int fd, std::function<void()> ready);
  const std::vector<Watch>& watches() const { return watches_; }

  // For back ends: a person's actions. UserCommand presses a button (a check
  // button toggles) and runs the command; false when the tool bar has no
  // such button. UserHover puts the pointer over a button (0: over none)
  // and shows its status text, or the idle text.
  bool UserCommand(int command);
  // A check button the person pressed, in the state it shows now: the frame
  // takes that state, whatever it held meanwhile, and runs the command.
  bool UserSetPressed(int command, bool pressed);
  void UserHover(int command);
  void UserClose();

 private:
  const ToolBarEntry* Find(int command) const;

  FrameTemplate template_;
  FrameLogic& logic_;
  std::string status_;
  std::vector<int> pressed_;
  bool top_most_ = false;
  bool closed_ = false;
  unsigned raise_count_ = 0;
  std::vector<Watch> watches_;
};

// Shows the frame on the back end in use and runs it until it is closed.
void RunFrame(FrameWindow& frame);

// Whether the back end in use shows windows to a person (false: headless).
bool ShowsWindows();

}  // namespace qx::ui
