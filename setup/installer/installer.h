// GANTEL32's main window and dialogs: a hidden window that drives the
// welcome, install, administrator and result steps through private messages
// posted to its own queue, and the procedure of the installer's dialogs.
#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>

#include "ui/dialog.h"

namespace qx::setup {

enum InstallerDialog : int {
  kWelcomeDialog = 1000,
  kConfirmExitDialog = 1001,
  kSucceededDialog = 1002,
  kNotInstalledDialog = 1003,
};

enum InstallerButton : int {
  kNextButton = 1,  // welcome "&Next >"
  kBackButton = 1,  // confirmation "< &Back"
  kExitButton = 2,  // welcome "E&xit" (and Escape)
  kConfirmExitButton = 300,
};

// Messages of the main window, with the Windows values of the standard ones.
enum InstallerMessage : unsigned {
  kWmCreate = 0x0001,
  kWmDestroy = 0x0002,
  kWmClose = 0x0010,
  kWmQuit = 0x0012,
  kRunInstallation = 2024,
  kOpenAdministrator = 2026,
  kFinish = 2027,  // wParam: the result dialog, 1002 or 1003
};

// String-table id of GANTEL32's caption.
inline constexpr unsigned kCaptionString = 16;

// Exit codes. The dialogs' run ends with 1 when the drivers were installed
// and 0 when the person chose not to; with kExitNobodyToAsk when no one could
// answer the welcome dialog (no display), so that a script does not take a
// run that registered nothing for a success; with kExitFailed when the
// registration was tried and failed (or the installer could not run), which
// is no choice of the person's. --install follows the shell's rule, as a
// script expects: 0 registered, 1 not.
inline constexpr int kExitInstalled = 1;
inline constexpr int kExitNotInstalled = 0;
inline constexpr int kExitNobodyToAsk = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRegistered = 0;
inline constexpr int kExitNotRegistered = 1;

enum class InstallerMode { kDialogs, kInstall, kHelp, kUsageError };

// The mode the command line asks for: no argument, "--install", or "--help"
// ("-h"); anything else is a usage error.
InstallerMode ParseInstallerArguments(int argc, const char* const* argv);

// The text of --help.
std::string InstallerUsage();

const ui::DialogTemplate& InstallerDialogTemplate(int id);

// The procedure of all installer dialogs. The parameter is 0 for the
// welcome dialog, whose Exit asks for confirmation first.
class CInstallerDialog final : public ui::Dialog {
 public:
  explicit CInstallerDialog(long parameter) : parameter_(parameter) {}
  void OnCommand(ui::DialogWindow& window, int id, int code) override;

 private:
  long parameter_;
};

// Runs one installer dialog modally and returns its result.
int RunInstallerDialog(int id, long parameter, ui::WindowHandle owner);

class CInstallerWindow {
 public:
  // `inf_file`: ODBC.INF beside the program.
  explicit CInstallerWindow(std::filesystem::path inf_file);

  // Posts WM_CREATE and runs the message loop until WM_QUIT. Returns the
  // exit code: kExitInstalled, kExitNotInstalled, kExitNobodyToAsk or
  // kExitFailed.
  int Run();

  ui::WindowHandle handle() const { return this; }
  bool installed() const { return installed_; }
  bool nobody_to_ask() const { return nobody_to_ask_; }

 private:
  void Post(unsigned message, long wparam = 0) { queue_.emplace_back(message, wparam); }
  void WndProc(unsigned message, long wparam);

  std::filesystem::path inf_file_;
  std::deque<std::pair<unsigned, long>> queue_;
  bool installed_ = false;
  bool nobody_to_ask_ = false;
  bool failed_ = false;  // the registration was tried and failed
};

// The registration the dialogs' Next does, without dialogs: ODBC.INF's
// drivers into unixODBC's odbcinst.ini, each one registered named on `out`,
// the cause of a failure on `err`. Returns kExitRegistered or
// kExitNotRegistered.
int InstallWithoutDialogs(const std::filesystem::path& inf_file, std::FILE* out, std::FILE* err);

// The program: the command line, single instance, ODBC.INF from the
// program's directory, the window's run or the registration without it.
// Returns the exit code.
int InstallerMain(int argc, const char* const* argv);

}  // namespace qx::setup
