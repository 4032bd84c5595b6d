// The seam between dialog logic and whatever shows it. The back end is chosen
// at run time, at first use: the headless one when $QX400_UI is "headless" or
// there is no display, otherwise a drawing back end when one is installed
// (falling back to headless while none is).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/message_box.h"

namespace qx::ui {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                         unsigned style) = 0;
  virtual int RunModal(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) = 0;
  // Shows the frame and runs it (its commands, its watched descriptors)
  // until it is closed.
  virtual void RunFrame(FrameWindow& frame) = 0;
  // Whether a person sees what this back end shows.
  virtual bool ShowsWindows() const = 0;
  // The work of DialogWindow::RunBusy; by default it runs at once.
  virtual void RunBusy(DialogWindow& window, const std::function<void()>& work) {
    (void)window;
    work();
  }
  // Whether `owner` names a window a person sees here (a dialog this back end
  // shows, or a window of the display), with its title; false by default.
  virtual bool DescribeOwner(WindowHandle owner, std::string& title) {
    (void)owner;
    (void)title;
    return false;
  }
};

// The back end in use; chosen on the first call.
Backend& CurrentBackend();

// Installs a back end (a drawing back end installs itself this way).
void SetBackend(std::unique_ptr<Backend> backend);

// Forgets the back end, so that the next call chooses again from the
// environment (and the headless one reads its script anew).
void ResetBackend();

// True when no person can be asked: $QX400_UI=headless, or no display.
bool HeadlessWanted();

std::unique_ptr<Backend> CreateHeadlessBackend();

}  // namespace qx::ui
