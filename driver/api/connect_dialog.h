// The driver's connect dialog (template 101) and the connection error report.
// The prompt decides by the completion mode whether to ask; the dialog's OK
// step signs on itself, so that a failed sign-on is reported while the dialog
// stays open.
#pragma once

#include <sql.h>

#include "ui/dialog.h"

namespace qx::driver {

class CODBCConnection;
class CHostAccess;

// Control ids of the connect dialog.
enum ConnectDialogControl : int {
  kConnectDialogTemplate = 101,
  kUserIdEdit = 900,
  kPasswordEdit = 902,
  kApplicationNameEdit = 904,
  kDatabaseCombo = 906,
  kDataSourceStatic = 907,
};

const qx::ui::DialogTemplate& ConnectDialogTemplate();

// The dialog's logic, addressed by control ids (the system's FDriverConnectProc),
// for the one connection it prompts for. With `complete_required`, what the
// application gave stays as given.
class CConnectDialog : public qx::ui::Dialog {
 public:
  CConnectDialog(CHostAccess& host, CODBCConnection& connection, bool complete_required)
      : host_(host), connection_(connection), complete_required_(complete_required) {}

  bool OnInitDialog(qx::ui::DialogWindow& window) override;
  void OnCommand(qx::ui::DialogWindow& window, int id, int code) override;
  void OnOK(qx::ui::DialogWindow& window) override;
  void OnCancel(qx::ui::DialogWindow& window) override;

 private:
  // The OK step: takes the entries, checks them and signs on.
  void Accept(qx::ui::DialogWindow& window, int button);
  // The database list of the dialog, filled once on first drop-down.
  void FillLibraryComboBox(qx::ui::DialogWindow& window);

  CHostAccess& host_;
  CODBCConnection& connection_;
  bool complete_required_;
  // Set while the list is being filled: the drop-down it answers is not
  // answered twice.
  bool list_guard_ = false;
};

// CHostAccess::DriverConnectPrompt: prompts when the completion mode asks for
// it, then signs on; a cancelled or unshown dialog throws SQL_NO_DATA_FOUND
// with an empty error slot.
void DriverConnectPrompt(CHostAccess& host, CODBCConnection& connection, SQLHWND hwnd,
                         SQLUSMALLINT completion);

// Posts "08004" with the composed report of the prompted connection's failed
// sign-on; with an owner, also shows it in a box.
void ReportConnectError(qx::ui::WindowHandle owner, CODBCConnection& connection);

}  // namespace qx::driver
