// The installer's stand-in for the ODBC installer library's data-source
// administrator (SQLManageDataSources, which unixODBC hands to a UI plug-in
// that this system does not have): a dialog that lists the user data sources
// of the driver and adds, configures and removes them through
// SQLConfigDataSource, so that the driver's setup library does the work.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog.h"

namespace qx::setup {

enum DataSourceAdminControl : int {
  kAdminDialogTemplate = 1100,
  kAdminList = 1101,
  kAdminAdd = 1102,
  kAdminConfigure = 1103,
  kAdminRemove = 1104,
};

const ui::DialogTemplate& DataSourceAdminTemplate();

// The user data sources whose driver is `driver`, in file order.
std::vector<std::string> DriverDataSources(const std::string& driver);

// Shows the administrator for `driver`'s data sources over `owner` until it
// is closed.
void ManageDataSources(ui::WindowHandle owner, const std::string& driver);

}  // namespace qx::setup
