// The assistant program's application object: a single instance, the areas from "QX400.INI".
#include "assistant/assistant_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string_view>

#include "assistant/assistant_resources.h"
#include "assistant/environment_test_dialog.h"
#include "assistant/trace_options_dialog.h"
#include "exchange/memory_exchange.h"
#include "platform/library.h"
#include "platform/window_presence.h"
#include "ui/dialog.h"
#include "ui/message_box.h"

namespace qx::assistant {

namespace {

// An address inside the program: the driver library lies beside it.
const char kProgramAnchor = 0;

constexpr char kDriverLibrary[] = "MORVEN32.DLL";

// How long the end waits for the areas' semaphore before it turns the
// switches off all the same.
constexpr std::chrono::milliseconds kEndSemaphoreWait{2000};

// The signals that end the program as its close box would.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

pid_t StarterFromArguments(int argc, const char* const* argv) {
  constexpr std::string_view kStarter = "--starter=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.substr(0, kStarter.size()) != kStarter) continue;
    const std::string_view digits = arg.substr(kStarter.size());
    long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 1 ||
        value > std::numeric_limits<pid_t>::max()) {
      return 0;
    }
    return static_cast<pid_t>(value);
  }
  return 0;
}

CMainFrame::CMainFrame(CAssistantApp& app) : app_(app) {}

void CMainFrame::OnCommand(ui::FrameWindow& frame, int command) {
  switch (command) {
    case kCmdTraceOptions:
      return app_.OnTraceOptions();
    case kCmdTestEnvironment:
      return app_.OnTestEnvironment();
    case kCmdHelp:
      return app_.OnHelp();
    case kCmdAbout:
      return app_.OnAbout();
    case kCmdOnTop:
      return OnOnTop(frame);
    default:
      return;
  }
}

void CMainFrame::OnOnTop(ui::FrameWindow& frame) { frame.SetTopMost(frame.IsPressed(kCmdOnTop)); }

CAssistantApp::CAssistantApp() : frame_logic_(*this) {}

CAssistantApp::~CAssistantApp() { ExitInstance(); }

bool CAssistantApp::InitInstance() {
  // Taken before anything else: a starter that ends during the start-up
  // must still be seen to end. The driver names its application, which may
  // have ended even before this program ran (its connect does not wait).
  parent_ = starter_ > 1 ? starter_ : ::getppid();
  // Termination signals are taken as a close of the frame, so that the exit
  // step still runs; held from the start, so that a driver that asks a
  // program still coming up to end is answered by that same close.
  const sigset_t ending = EndingSignals();
  signals_blocked_ = sigprocmask(SIG_BLOCK, &ending, &saved_signals_) == 0;
  // One copy per user: the window's identity is taken first of all, so that
  // a second copy, or a driver about to start one, sees it at once. Readers
  // of the areas count it only once it is ready (below): until then the
  // areas may still hold the switches of an assistant that was killed.
  presence_ = platform::WindowPresence::Claim(kMainWindowTitle, platform::Readiness::kLater);
  if (!presence_) {
    if (platform::WindowExists(kMainWindowTitle)) {
      platform::RequestWindowRaise(kMainWindowTitle);
    } else {
      std::fprintf(
          stderr,
          "kavira32: the assistant's window cannot be made here (no private runtime directory)\n");
    }
    return false;
  }
  // The areas (and the semaphore) come into being zero-filled, then hold the
  // switches of the settings file. They come before the frame: the driver
  // that started this program does not wait for it, and its statements
  // already look for them.
  exchange_ = std::make_unique<exchange::CMemoryExchange>();
  exchange::LoadTraceSettings(*exchange_, exchange::ListSystemDataSources(), options_);
  // Cleared and loaded: from now on applications honour the areas' switches.
  if (!presence_->MarkReady()) {
    std::fprintf(stderr,
                 "kavira32: the assistant's window cannot be marked ready; applications will "
                 "not follow its trace and inspection switches\n");
  }

  frame_ = std::make_unique<ui::FrameWindow>(MainFrameTemplate(), frame_logic_);
  frame_->SetTopMost(false);

  // The driver library stays loaded while the program runs; nothing of it is
  // called.
  driver_ = platform::Library::Load(kDriverLibrary, &kProgramAnchor);
  if (!driver_) {
    ui::MessageBox(nullptr, "Tried unsuccessfully to load MORVEN32.DLL", "VL/Rovadu Error!",
                   ui::kOk);
  }
  WatchForTheEnd();
  return true;
}

void CAssistantApp::WatchForTheEnd() {
  frame_->AddWatch(presence_->close_request_fd(), [this] { OnWindowRequest(); });

  const sigset_t ending = EndingSignals();
  signal_fd_ = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  frame_->AddWatch(signal_fd_, [this] {
    signalfd_siginfo info;
    while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    frame_->UserClose();
  });

  // Without a display nobody can close the frame: it then lives only as long
  // as the program that started it (the application whose driver started it,
  // or the shell it was started from).
  if (ui::ShowsWindows() || parent_ <= 1) return;
  parent_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, parent_, 0));
  const bool gone = parent_fd_ < 0 ? errno == ESRCH : ::getppid() != parent_;
  if (gone) {
    // It ended before it could be watched (its number may even be another
    // process's by now).
    frame_->Close();
    return;
  }
  if (parent_fd_ >= 0) frame_->AddWatch(parent_fd_, [this] { frame_->UserClose(); });
}

void CAssistantApp::OnWindowRequest() {
  for (;;) {
    switch (presence_->TakeRequest()) {
      case platform::WindowRequest::kNone:
        return;
      case platform::WindowRequest::kClose:
        frame_->UserClose();
        break;
      case platform::WindowRequest::kRaise:
        frame_->BringToFront();
        break;
    }
  }
}

void CAssistantApp::Run() {
  if (frame_) ui::RunFrame(*frame_);
}

void CAssistantApp::ExitInstance() {
  // The areas outlive this program (running applications map them, and a
  // later assistant takes them over): its end leaves every switch off, the
  // data sources' traces and statement inspection with the global flags, so
  // that no application is traced or stopped for inspection, nor pays for a
  // trace question, once nobody answers.
  if (exchange_) exchange_->TurnAllSwitchesOff(kEndSemaphoreWait);
  exchange_.reset();  // unmaps the views; the areas keep their names
  driver_.reset();
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (parent_fd_ >= 0) ::close(parent_fd_);
  signal_fd_ = -1;
  parent_fd_ = -1;
  if (signals_blocked_) sigprocmask(SIG_SETMASK, &saved_signals_, nullptr);
  signals_blocked_ = false;
  frame_.reset();
  presence_.reset();  // the window goes last
}

void CAssistantApp::OnTraceOptions() {
  CTraceOptionsDialog dialog(options_, exchange_.get());
  ui::RunModalDialog(TraceOptionsTemplate(), dialog, nullptr);
}

void CAssistantApp::OnTestEnvironment() {
  CEnvironmentTestDialog dialog(frame_ ? frame_->handle() : nullptr);
  ui::RunModalDialog(EnvironmentTestTemplate(), dialog, nullptr);
}

void CAssistantApp::OnHelp() {
  // There is no help engine on this system to show the program's help file.
  ui::MessageBox(frame_ ? frame_->handle() : nullptr,
                 "The help file KAVIRA32.HLP cannot be shown on this system.", kMessageCaption,
                 ui::kOk | ui::kIconInformation);
}

void CAssistantApp::OnAbout() {
  ui::Dialog about;
  ui::RunModalDialog(AboutDialogTemplate(), about, nullptr);
}

}  // namespace qx::assistant
