// The data-source administrator dialog.
#include "setup/installer/data_source_admin.h"

#include <odbcinst.h>
#include <sql.h>

#include <algorithm>

#include "setup/odbc_ini.h"
#include "setup/setup_record.h"

namespace qx::setup {

namespace {

constexpr char kAdminCaption[] = "ODBC Data Source Administrator";

// Only the user file: what is listed is what ODBC_ADD_DSN, ODBC_CONFIG_DSN
// and ODBC_REMOVE_DSN work on.
class UserModeScope {
 public:
  // The mode is switched only when the current one could be read, so the destructor restores
  // exactly what was saved and leaves the mode alone when reading it failed.
  UserModeScope() {
    if (SQLGetConfigMode(&saved_)) set_ = SQLSetConfigMode(ODBC_USER_DSN);
  }
  ~UserModeScope() {
    if (set_) SQLSetConfigMode(saved_);
  }
  UserModeScope(const UserModeScope&) = delete;
  UserModeScope& operator=(const UserModeScope&) = delete;

 private:
  UWORD saved_ = ODBC_BOTH_DSN;
  bool set_ = false;
};

// The attribute list naming one data source.
std::string DsnAttribute(const std::string& name) {
  // Each attribute ends in a null and the list in one more, so the two nulls put in the content
  // keep the list well-formed; c_str() adds only a further terminator.
  std::string list = "DSN=" + name;
  list += '\0';
  list += '\0';
  return list;
}

// Lists the user data sources whose Driver key is `driver_` and hands Add, Configure and Remove to
// SQLConfigDataSource; the list is rebuilt after each of them.
class CDataSourceAdmin final : public ui::Dialog {
 public:
  explicit CDataSourceAdmin(std::string driver) : driver_(std::move(driver)) {}

  bool OnInitDialog(ui::DialogWindow& window) override {
    Refresh(window, "");
    return true;
  }

  void OnCommand(ui::DialogWindow& window, int id, int code) override {
    // List notifications come first because their codes are not button clicks; any other button,
    // Close among them, goes to the base dialog.
    if (id == kAdminList) {
      if (code == ui::kListSelChange) EnableForSelection(window);
      if (code == ui::kListDoubleClick) Configure(window);
      return;
    }
    if (code != ui::kButtonClicked) return;
    switch (id) {
      case kAdminAdd: {
        // The names before and after the add are compared: the one missing from `before` is
        // selected, and when the add was cancelled `added` stays empty and nothing is selected.
        const std::vector<std::string> before = DriverDataSources(driver_);
        // "\0" is an empty attribute list, so the setup dialog starts with no name.
        SQLConfigDataSource(Hwnd(window), ODBC_ADD_DSN, driver_.c_str(), "\0");
        // Select the one that was added, if any.
        std::string added;
        for (const std::string& name : DriverDataSources(driver_)) {
          if (std::find(before.begin(), before.end(), name) == before.end()) added = name;
        }
        Refresh(window, added);
        break;
      }
      case kAdminConfigure:
        Configure(window);
        break;
      case kAdminRemove:
        Remove(window);
        break;
      default:
        ui::Dialog::OnCommand(window, id, code);
        break;
    }
  }

 private:
  // A non-null window handle makes ConfigDsn run its dialog instead of the windowless write.
  static HWND Hwnd(const ui::DialogWindow& window) { return const_cast<void*>(window.handle()); }

  std::string Selected(const ui::DialogWindow& window) const {
    const int index = window.GetCurSel(kAdminList);
    return index < 0 ? std::string() : window.GetItemText(kAdminList, index);
  }

  // The match in Refresh ignores case, so a rename that changes only the case keeps the selection,
  // while any other rename leaves nothing selected.
  void Configure(ui::DialogWindow& window) {
    const std::string name = Selected(window);
    if (name.empty()) return;
    SQLConfigDataSource(Hwnd(window), ODBC_CONFIG_DSN, driver_.c_str(), DsnAttribute(name).c_str());
    // The selection stays on the data source unless it was renamed.
    Refresh(window, name);
  }

  void Remove(ui::DialogWindow& window) {
    const std::string name = Selected(window);
    if (name.empty()) return;
    // Nothing is removed unless the person answers Yes.
    if (window.MessageBox("Are you sure you want to remove the " + name + " data source?",
                          kAdminCaption, ui::kYesNo | ui::kIconQuestion) != ui::kIdYes) {
      return;
    }
    if (!SQLConfigDataSource(Hwnd(window), ODBC_REMOVE_DSN, driver_.c_str(),
                             DsnAttribute(name).c_str())) {
      window.MessageBox("The data source " + name + " could not be removed.", kAdminCaption,
                        ui::kOk | ui::kIconExclamation);
    }
    // Refreshed whatever the outcome, with nothing selected, so Configure and Remove are disabled
    // again.
    Refresh(window, "");
  }

  // The list is sorted, so the index AddString returns is the item's place after sorting, and
  // SetCurSel takes that index.
  void Refresh(ui::DialogWindow& window, const std::string& select) {
    window.ResetContent(kAdminList);
    for (const std::string& name : DriverDataSources(driver_)) {
      const int index = window.AddString(kAdminList, name);
      if (!select.empty() && EqualsNoCase(name, select)) window.SetCurSel(kAdminList, index);
    }
    EnableForSelection(window);
  }

  static void EnableForSelection(ui::DialogWindow& window) {
    const bool selected = window.GetCurSel(kAdminList) >= 0;
    window.Enable(kAdminConfigure, selected);
    window.Enable(kAdminRemove, selected);
  }

  std::string driver_;
};

}  // namespace

const ui::DialogTemplate& DataSourceAdminTemplate() {
  using ui::ControlKind;
  // Built once. Configure and Remove start disabled until an item is selected.
  static const ui::DialogTemplate kTemplate{
      kAdminDialogTemplate,
      kAdminCaption,
      {
          {-1, ControlKind::kStatic, "&User data sources:"},
          {kAdminList, ControlKind::kListBox, "", ui::kStyleSorted},
          {kAdminAdd, ControlKind::kButton, "&Add..."},
          {kAdminConfigure, ControlKind::kButton, "&Configure...", ui::kStyleDisabled},
          {kAdminRemove, ControlKind::kButton, "&Remove", ui::kStyleDisabled},
          {ui::kIdOk, ControlKind::kButton, "Close", ui::kStyleDefault},
      }};
  return kTemplate;
}

std::vector<std::string> DriverDataSources(const std::string& driver) {
  // The user mode holds only for this call; the Driver key must equal `driver` exactly, letter
  // case included.
  const UserModeScope mode;
  std::vector<std::string> names;
  for (std::string& name : DataSourceNames()) {
    if (ReadDataSourceKey(name, "Driver") == driver) names.push_back(std::move(name));
  }
  return names;
}

void ManageDataSources(ui::WindowHandle owner, const std::string& driver) {
  CDataSourceAdmin admin(driver);
  ui::RunModalDialog(DataSourceAdminTemplate(), admin, owner);
}

}  // namespace qx::setup
