// The installer's window procedure, message loop and dialogs.
#include "setup/installer/installer.h"

#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/window_presence.h"
#include "resources/string_table.h"
#include "setup/installer/data_source_admin.h"
#include "setup/installer/odbc_inf.h"
#include "setup/setup_record.h"

namespace qx::setup {

namespace {

// The class name of the main window: a second copy that finds it ends.
constexpr char kWindowClass[] = "ODBCSETUP";
// Joined to the program's own directory in InstallerMain, so the dialogs' run and the --install
// run read the same ODBC.INF.
constexpr char kInfFile[] = "ODBC.INF";

// Loaded again on each call; every template that MakeTemplate builds takes this caption.
std::string Caption() { return std::string(resources::kGantel32Strings.Load(kCaptionString)); }

// Builds a dialog of two static lines with id -1, so they send no command that OnCommand would act
// on, followed by the buttons in the order given; the buttons are moved in.
ui::DialogTemplate MakeTemplate(int id, const char* first, const char* second,
                                std::vector<ui::ControlTemplate> buttons) {
  using ui::ControlKind;
  // The icon at the dialog's top left is left to the drawing back end's
  // window decoration.
  ui::DialogTemplate tmpl{
      id, Caption(), {{-1, ControlKind::kStatic, first}, {-1, ControlKind::kStatic, second}}};
  for (ui::ControlTemplate& button : buttons) tmpl.controls.push_back(std::move(button));
  return tmpl;
}

}  // namespace

// Each template is a function-local static, built once on the first call and shared after that.
// Any id other than the first three gets the not-installed dialog, so kFinish's 1003 lands in the
// default case.
const ui::DialogTemplate& InstallerDialogTemplate(int id) {
  using ui::ControlKind;
  static const ui::DialogTemplate kWelcome =
      MakeTemplate(kWelcomeDialog, "Welcome to the VL/ODBC R/O Setup utility.",
                   "Setup installs and configures VL/ODBC R/O Open Database Connectivity "
                   "component.  Choose Next to install "
                   "or Exit to leave without installing VL/ODBC R/O.",
                   {{kNextButton, ControlKind::kButton, "&Next >", ui::kStyleDefault},
                    {kExitButton, ControlKind::kButton, "E&xit"}});
  static const ui::DialogTemplate kConfirmExit = MakeTemplate(
      kConfirmExitDialog,
      "The setup process is not complete.  If you exit now, VL/ODBC R/O will not be installed.",
      "Choose Back to continue the VL/ODBC R/O setup process or Exit to quit.",
      {{kBackButton, ControlKind::kButton, "< &Back", ui::kStyleDefault},
       {kConfirmExitButton, ControlKind::kButton, "E&xit"}});
  static const ui::DialogTemplate kSucceeded = MakeTemplate(
      kSucceededDialog, "Setup Succeeded!", "VL/ODBC R/O has been successfully installed.",
      {{ui::kIdOk, ControlKind::kButton, "OK", ui::kStyleDefault}});
  static const ui::DialogTemplate kNotInstalled =
      MakeTemplate(kNotInstalledDialog, "VL/ODBC R/O has not been installed.",
                   "Run setup again to install VL/ODBC R/O.",
                   {{ui::kIdOk, ControlKind::kButton, "OK", ui::kStyleDefault}});
  switch (id) {
    case kWelcomeDialog:
      return kWelcome;
    case kConfirmExitDialog:
      return kConfirmExit;
    case kSucceededDialog:
      return kSucceeded;
    default:
      return kNotInstalled;
  }
}

// Only clicks count; other notification codes are ignored.
void CInstallerDialog::OnCommand(ui::DialogWindow& window, int id, int code) {
  if (code != ui::kButtonClicked) return;
  // With parameter 0 (the welcome dialog), Exit opens the confirmation with parameter 1. If that
  // returns kBackButton (1), the welcome stays open; otherwise the welcome ends with kExitButton.
  if (id == kExitButton) {
    // Exit from the welcome dialog is confirmed first; Back returns to it.
    if (parameter_ == 0 &&
        RunInstallerDialog(kConfirmExitDialog, 1, window.handle()) == kBackButton)
      return;
    window.EndDialog(kExitButton);
    return;
  }
  // OK in a result dialog and Exit in the confirmation end the dialog with the button's own id as
  // its result.
  if (id == ui::kIdOk || id == kConfirmExitButton) window.EndDialog(id);
}

int RunInstallerDialog(int id, long parameter, ui::WindowHandle owner) {
  // A fresh procedure object is made for each run, so no state carries from one dialog to the
  // next.
  CInstallerDialog dialog(parameter);
  return ui::RunModalDialog(InstallerDialogTemplate(id), dialog, owner);
}

CInstallerWindow::CInstallerWindow(std::filesystem::path inf_file)
    : inf_file_(std::move(inf_file)) {}

// Drains the queue in FIFO order, and WndProc may post more. The usual path is create, run
// installation, administrator or finish, close, destroy, quit. The loop also ends if the queue
// runs empty.
int CInstallerWindow::Run() {
  Post(kWmCreate);
  while (!queue_.empty()) {
    const auto [message, wparam] = queue_.front();
    queue_.pop_front();
    // Anything still queued after kWmQuit is dropped.
    if (message == kWmQuit) break;
    WndProc(message, wparam);
  }
  // installed_ and failed_ are set together from one result, so at most one of them is true. With
  // neither, a declined welcome gives 0, and a welcome that could not be shown gives 2.
  if (installed_) return kExitInstalled;
  if (failed_) return kExitFailed;
  return nobody_to_ask_ ? kExitNobodyToAsk : kExitNotInstalled;
}

void CInstallerWindow::WndProc(unsigned message, long wparam) {
  switch (message) {
    case kWmCreate:
      // The refusal under Win32s (string 22) has no counterpart here: this
      // system is never Win32s.
      Post(kRunInstallation);
      break;
    case kRunInstallation: {
      // The owner handle is this window object's own pointer.
      const int answer = RunInstallerDialog(kWelcomeDialog, 0, handle());
      if (answer != kNextButton) {
        // A welcome that could not be shown was never declined: no one was
        // there to choose, which the exit code tells apart.
        nobody_to_ask_ = answer == ui::kDialogNotShown;
        Post(kFinish, kNotInstalledDialog);
        break;
      }
      // InstallOdbc has already shown any failure in a message box, which is why the not-installed
      // dialog follows it.
      installed_ = InstallOdbc(handle(), inf_file_);
      failed_ = !installed_;
      if (installed_) {
        Post(kOpenAdministrator);
      } else {
        Post(kFinish, kNotInstalledDialog);
      }
      break;
    }
    case kOpenAdministrator:
      // What the person does in the administrator does not change the result.
      ManageDataSources(handle(), kDriverDescription);
      Post(kFinish, kSucceededDialog);
      break;
    case kFinish:
      // A non-zero parameter: Escape in a result dialog only closes it.
      RunInstallerDialog(static_cast<int>(wparam), wparam, handle());
      Post(kWmClose);
      break;
    case kWmClose:
      // Destroy runs at once instead of being queued, and destroy then posts the kWmQuit that ends
      // Run.
      WndProc(kWmDestroy, 0);
      break;
    case kWmDestroy:
      Post(kWmQuit);
      break;
    default:
      break;
  }
}

InstallerMode ParseInstallerArguments(int argc, const char* const* argv) {
  // The single argument must match exactly, case included. For example, "gantel32 --install x" is
  // a usage error because argc is 3.
  if (argc <= 1) return InstallerMode::kDialogs;
  if (argc > 2) return InstallerMode::kUsageError;
  const char* arg = argv[1];
  if (std::strcmp(arg, "--install") == 0) return InstallerMode::kInstall;
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return InstallerMode::kHelp;
  return InstallerMode::kUsageError;
}

std::string InstallerUsage() {
  return "Usage: gantel32 [--install | --help]\n"
         "\n"
         "Registers the drivers that ODBC.INF beside this program lists (VL/ODBC R/O:\n"
         "libmorven32.so with its setup library liblumbra32.so, from this program's\n"
         "directory) in unixODBC's odbcinst.ini: the one in $ODBCSYSINI, else\n"
         "unixODBC's own directory (\"odbcinst -j\" names it).\n"
         "\n"
         "  (no option)  asks first, in dialogs: welcome, registration, then the\n"
         "               data-source administrator. Exit code 1: registered;\n"
         "               0: you chose Exit; 2: no one could answer (no display, or\n"
         "               QX400_UI=headless), and nothing was registered; 3: the\n"
         "               registration failed (the dialogs said so), or the\n"
         "               installer could not run.\n"
         "  --install    registers without any dialog, as Next in the welcome dialog\n"
         "               does, and opens no administrator. Exit code 0: registered;\n"
         "               1: not registered (the cause on standard error).\n"
         "  --help, -h   shows this text.\n"
         "\n"
         "Each registration adds one to the driver's usage count in odbcinst.ini.\n"
         "Data sources: \"odbcinst -i -s\", or the administrator of the dialogs.\n";
}

int InstallWithoutDialogs(const std::filesystem::path& inf_file, std::FILE* out, std::FILE* err) {
  std::vector<InfDriver> registered;
  std::string error;
  // Drivers stored before a failing one stay in `registered`, so they are still reported on `out`
  // before the error goes to `err`.
  const bool all = RegisterOdbcInf(inf_file, registered, error);
  for (const InfDriver& driver : registered) {
    std::string files;
    for (const auto& [key, value] : driver.keys) {
      // Only the file keys are named, matched without regard to case, for example "Driver
      // /dir/libmorven32.so, Setup /dir/liblumbra32.so".
      if (EqualsNoCase(key, "Driver") || EqualsNoCase(key, "Setup"))
        files += (files.empty() ? "" : ", ") + key + " " + value;
    }
    std::fprintf(out, "gantel32: registered the driver \"%s\" (%s)\n", driver.description.c_str(),
                 files.c_str());
  }
  if (all) return kExitRegistered;
  std::fprintf(err, "gantel32: %s\n", error.c_str());
  return kExitNotRegistered;
}

int InstallerMain(int argc, const char* const* argv) {
  const InstallerMode mode = ParseInstallerArguments(argc, argv);
  if (mode == InstallerMode::kHelp) {
    std::fputs(InstallerUsage().c_str(), stdout);
    return 0;
  }
  if (mode == InstallerMode::kUsageError) {
    const std::string what =
        argc > 2 ? "one option at most" : "unknown option \"" + std::string(argv[1]) + "\"";
    std::fprintf(stderr, "gantel32: %s\n\n%s", what.c_str(), InstallerUsage().c_str());
    return kExitUsage;
  }
  const bool dialogs = mode == InstallerMode::kDialogs;
  // A null result means another copy already holds the class name. The returned object is held
  // until InstallerMain returns.
  const std::unique_ptr<platform::WindowPresence> presence =
      platform::WindowPresence::Claim(kWindowClass);
  if (!presence) {
    std::fprintf(stderr, "gantel32: the installer is already running\n");
    // The same failure reads as 3 in the dialogs' convention and as 1 in the --install convention.
    return dialogs ? kExitFailed : kExitNotRegistered;
  }
  const std::filesystem::path dir =
      platform::ModuleDirectory(reinterpret_cast<const void*>(&InstallerMain));
  if (dir.empty()) {
    std::fprintf(stderr, "gantel32: the program's own directory cannot be found\n");
    return dialogs ? kExitFailed : kExitNotRegistered;
  }
  // --install opens no window and no administrator, and its exit codes come from
  // InstallWithoutDialogs.
  if (!dialogs) return InstallWithoutDialogs(dir / kInfFile, stdout, stderr);
  CInstallerWindow window(dir / kInfFile);
  const int code = window.Run();
  // True only when the welcome could not be shown. The exit code is then 2, and this hint explains
  // why on standard error.
  if (window.nobody_to_ask()) {
    std::fprintf(
        stderr,
        "gantel32: no one could answer the installer's dialogs (no display, or QX400_UI=headless): "
        "nothing was registered.\n"
        "gantel32: \"gantel32 --install\" registers the driver without them; \"gantel32 --help\" "
        "says "
        "more.\n");
  }
  return code;
}

}  // namespace qx::setup
