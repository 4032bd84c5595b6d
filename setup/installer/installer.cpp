// The installer's window procedure, message loop and dialogs.
#include "setup/installer/installer.h"

#include <cstdio>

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
constexpr char kInfFile[] = "ODBC.INF";

std::string Caption() { return std::string(resources::kGantel32Strings.Load(kCaptionString)); }

ui::DialogTemplate MakeTemplate(int id, const char* first, const char* second,
                                std::vector<ui::ControlTemplate> buttons) {
  using ui::ControlKind;
  // The icon at the dialog's top left is left to the drawing back end's
  // window decoration.
  ui::DialogTemplate tmpl{id, Caption(), {{-1, ControlKind::kStatic, first}, {-1, ControlKind::kStatic, second}}};
  for (ui::ControlTemplate& button : buttons) tmpl.controls.push_back(std::move(button));
  return tmpl;
}

}  // namespace

const ui::DialogTemplate& InstallerDialogTemplate(int id) {
  using ui::ControlKind;
  static const ui::DialogTemplate kWelcome = MakeTemplate(
      kWelcomeDialog, "Welcome to the VL/ODBC R/O Setup utility.",
      "Setup installs and configures VL/ODBC R/O Open Database Connectivity component.  Choose Next to install "
      "or Exit to leave without installing VL/ODBC R/O.",
      {{kNextButton, ControlKind::kButton, "&Next >", ui::kStyleDefault},
       {kExitButton, ControlKind::kButton, "E&xit"}});
  static const ui::DialogTemplate kConfirmExit = MakeTemplate(
      kConfirmExitDialog,
      "The setup process is not complete.  If you exit now, VL/ODBC R/O will not be installed.",
      "Choose Back to continue the VL/ODBC R/O setup process or Exit to quit.",
      {{kBackButton, ControlKind::kButton, "< &Back", ui::kStyleDefault},
       {kConfirmExitButton, ControlKind::kButton, "E&xit"}});
  static const ui::DialogTemplate kSucceeded =
      MakeTemplate(kSucceededDialog, "Setup Succeeded!", "VL/ODBC R/O has been successfully installed.",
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

void CInstallerDialog::OnCommand(ui::DialogWindow& window, int id, int code) {
  if (code != ui::kButtonClicked) return;
  if (id == kExitButton) {
    // Exit from the welcome dialog is confirmed first; Back returns to it.
    if (parameter_ == 0 && RunInstallerDialog(kConfirmExitDialog, 1, window.handle()) == kBackButton) return;
    window.EndDialog(kExitButton);
    return;
  }
  if (id == ui::kIdOk || id == kConfirmExitButton) window.EndDialog(id);
}

int RunInstallerDialog(int id, long parameter, ui::WindowHandle owner) {
  CInstallerDialog dialog(parameter);
  return ui::RunModalDialog(InstallerDialogTemplate(id), dialog, owner);
}

CInstallerWindow::CInstallerWindow(std::filesystem::path inf_file) : inf_file_(std::move(inf_file)) {}

int CInstallerWindow::Run() {
  Post(kWmCreate);
  while (!queue_.empty()) {
    const auto [message, wparam] = queue_.front();
    queue_.pop_front();
    if (message == kWmQuit) break;
    WndProc(message, wparam);
  }
  return installed_ ? 1 : 0;
}

void CInstallerWindow::WndProc(unsigned message, long wparam) {
  switch (message) {
    case kWmCreate:
      // The refusal under Win32s (string 22) has no counterpart here: this
      // system is never Win32s.
      Post(kRunInstallation);
      break;
    case kRunInstallation:
      if (RunInstallerDialog(kWelcomeDialog, 0, handle()) != kNextButton) {
        Post(kFinish, kNotInstalledDialog);
        break;
      }
      installed_ = InstallOdbc(handle(), inf_file_);
      if (installed_) {
        Post(kOpenAdministrator);
      } else {
        Post(kFinish, kNotInstalledDialog);
      }
      break;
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
      WndProc(kWmDestroy, 0);
      break;
    case kWmDestroy:
      Post(kWmQuit);
      break;
    default:
      break;
  }
}

int InstallerMain() {
  const std::unique_ptr<platform::WindowPresence> presence = platform::WindowPresence::Claim(kWindowClass);
  if (!presence) {
    std::fprintf(stderr, "gantel32: the installer is already running\n");
    return 0;
  }
  const std::filesystem::path dir = platform::ModuleDirectory(reinterpret_cast<const void*>(&InstallerMain));
  if (dir.empty()) return 0;
  CInstallerWindow window(dir / kInfFile);
  return window.Run();
}

}  // namespace qx::setup
