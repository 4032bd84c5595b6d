// The assistant program's application object: single instance under its
// window title, the memory exchange areas filled from "QX400.INI", the
// driver library kept loaded, the main frame and its commands.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>

#include "exchange/trace_settings.h"
#include "ui/frame.h"

namespace qx::exchange {
class CMemoryExchange;
}
namespace qx::platform {
class Library;
class WindowPresence;
}  // namespace qx::platform

namespace qx::assistant {

class CAssistantApp;

// The main window: its tool bar commands go to the application, the On Top
// button to the frame itself.
class CMainFrame : public ui::FrameLogic {
 public:
  explicit CMainFrame(CAssistantApp& app);
  void OnCommand(ui::FrameWindow& frame, int command) override;
  // Keeps the frame above the others while the On Top button is pressed in.
  static void OnOnTop(ui::FrameWindow& frame);

 private:
  CAssistantApp& app_;
};

// The starter's process id from the program's arguments ("--starter=<pid>",
// which the driver passes); 0 when there is none or it is not a process id.
pid_t StarterFromArguments(int argc, const char* const* argv);

class CAssistantApp {
 public:
  CAssistantApp();
  ~CAssistantApp();
  CAssistantApp(const CAssistantApp&) = delete;
  CAssistantApp& operator=(const CAssistantApp&) = delete;

  // The process of the application whose driver started this program (its
  // "--starter=" argument; 0 when started by hand). Set before InitInstance.
  void set_starter(pid_t starter) { starter_ = starter; }

  // Start-up. False when the program ends at once: another copy runs (it is
  // brought to the front), or the window's identity cannot be taken.
  bool InitInstance();
  // Runs the main frame until it is closed (its close box, a close request
  // from a driver, a termination signal, or, without a display, the end of
  // the program that started the assistant).
  void Run();
  // Unmaps the areas, frees the driver library and gives up the window.
  void ExitInstance();

  void OnTraceOptions();
  void OnTestEnvironment();
  void OnHelp();
  void OnAbout();

  exchange::OptionState& options() { return options_; }
  exchange::CMemoryExchange* memory_exchange() { return exchange_.get(); }
  bool driver_loaded() const { return driver_ != nullptr; }

 private:
  void WatchForTheEnd();
  void OnWindowRequest();

  exchange::OptionState options_;
  std::unique_ptr<platform::WindowPresence> presence_;
  std::unique_ptr<exchange::CMemoryExchange> exchange_;
  std::unique_ptr<platform::Library> driver_;
  CMainFrame frame_logic_;
  std::unique_ptr<ui::FrameWindow> frame_;
  int signal_fd_ = -1;
  int parent_fd_ = -1;
  pid_t starter_ = 0;
  pid_t parent_ = 0;  // the program that started this one, as it was at the start
  bool signals_blocked_ = false;
  sigset_t saved_signals_{};
};

}  // namespace qx::assistant
