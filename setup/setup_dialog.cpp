// The setup dialog: its template, the procedure that initialises it and
// answers its commands, and the bridge that lets the dialog layer drive it.
#include "setup/setup_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows_dir.h"
#include "setup/data_source_writer.h"
#include "setup/help_engine.h"
#include "setup/odbc_ini.h"
#include "setup/setup_app.h"

namespace qx::setup {

namespace {

constexpr char kForbiddenNameText[] =
    "A DSN cannot contain any of this characters :\n\t           [ ] { } ( ) , ; ? * = ! @ \\";
constexpr char kControlCharacterText[] =
    "An entry cannot contain control characters (tabs or line breaks).";
constexpr char kBlankAtEdgeText[] = "A DSN cannot begin or end with a blank.";
constexpr char kRdbNameMissingText[] = "RDB name parameter missing!";
constexpr char kRdbNameTooLongLabel[] = "&RDB Name (> 18)";
constexpr char kCodePageMissingText[] = "Host code page parameter missing!";
constexpr char kCodePageUnservedText[] =
    "The host code page must be one of 037, 273, 277, 278, 280, 284, 285, 297, 500 and 871.";
constexpr char kHelpFile[] = "\\TIBREN.HLP";

// The pages the host is served in (the code-page tables have each of them).
constexpr const char* kCodePages[] = {"037", "273", "277", "278", "280",
                                      "284", "285", "297", "500", "871"};

// The fixed values the dialog always stores.
constexpr char kAutomatic[] = "0 - Automatic";
constexpr char kReadOnly[] = "1 - Read Only";
constexpr char kNoCommit[] = "0 - None";
constexpr char kRemoteSqlBuffer[] = "1024";
constexpr char kVlRouter[] = "1 - VL/Router";
constexpr char kSdkActive[] = "1 - SDK Active";
constexpr char kNoSdk[] = "0 - No SDK";

// The slots the dialog shows, with their keys and fields.
struct ShownSlot {
  int slot;
  const char* key;
  int control;
};
constexpr ShownSlot kShownSlots[] = {
    {kSlotDescription, "Description", kDescriptionEdit},
    {kSlotDatabase, "Database", kDatabaseEdit},
    {kSlotServer, "Server", kServerCombo},
    {kSlotRdbName, "RDBName", kRdbNameEdit},
    {kSlotCodePage, "CodePage", kCodePageCombo},
    {kSlotSdk, "SDK", 0},
};

// The dialogs this library is running: their handles (compared, never
// dereferenced as anything but our own windows) and the record each keeps.
struct RunningDialog {
  const void* handle;
  ui::DialogWindow* window;
  SetupRecord* record;
};
std::mutex g_running_mutex;
std::vector<RunningDialog> g_running;

void Register(ui::DialogWindow& window) {
  std::lock_guard<std::mutex> lock(g_running_mutex);
  g_running.push_back({window.handle(), &window, nullptr});
}

void Unregister(const void* handle) {
  std::lock_guard<std::mutex> lock(g_running_mutex);
  std::erase_if(g_running, [&](const RunningDialog& d) { return d.handle == handle; });
}

std::uintptr_t CommandParameter(int id, int code) {
  return (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(code)) << 16) |
         static_cast<std::uint16_t>(id);
}

// Lets the dialog layer drive the dialog through the procedure, as the
// dialog box function drove ConfigDlgProc.
class CSetupDialogBridge final : public ui::Dialog {
 public:
  explicit CSetupDialogBridge(SetupRecord& record) : record_(record) {}
  const void* handle() const { return handle_; }
  bool OnInitDialog(ui::DialogWindow& window) override {
    handle_ = window.handle();
    Register(window);
    return SetupDialogProc(window.handle(), kWmInitDialog, 0,
                           reinterpret_cast<std::intptr_t>(&record_)) != 0;
  }
  void OnCommand(ui::DialogWindow& window, int id, int code) override {
    SetupDialogProc(window.handle(), kWmCommand, CommandParameter(id, code), 0);
  }

 private:
  SetupRecord& record_;
  const void* handle_ = nullptr;
};

void InitDialog(ui::DialogWindow& window, SetupRecord& record) {
  // Where the dialog appears (over its parent, inside the screen) is the
  // drawing back end's business.
  window.SetText(kDsnEdit, record.value(kSlotDsn));
  // Only a data source of this driver shows its stored values: a new one
  // starts from the empty defaults, and another driver's section is not ours
  // to show (unixODBC would even answer an empty name from the file's first
  // section).
  if (OwnerOfName(record.value(kSlotDsn), record.driver_description) == NameOwner::kThisDriver) {
    for (const ShownSlot& shown : kShownSlots) {
      if (!record.given(shown.slot))
        record.Set(shown.slot, ReadDataSourceKey(record.value(kSlotDsn), shown.key));
    }
  }
  window.SetText(kDescriptionEdit, record.value(kSlotDescription));
  window.SetText(kDatabaseEdit, record.value(kSlotDatabase));
  window.SetText(kServerCombo, record.value(kSlotServer));
  // The box takes 18 characters (what the DRDA sign-on sends), but a longer
  // stored name is shown whole, and saved unchanged unless the person edits
  // it; the label says that it is longer.
  window.LimitText(kRdbNameEdit, kMaxRdbNameLength);
  window.SetText(kRdbNameEdit, record.value(kSlotRdbName));
  if (record.value(kSlotRdbName).size() > kMaxRdbNameLength)
    window.SetText(kRdbNameLabel, kRdbNameTooLongLabel);
  for (const char* page : kCodePages) window.AddString(kCodePageCombo, page);
  window.SetText(kCodePageCombo, record.value(kSlotCodePage));
  if (record.value(kSlotSdk).empty()) record.Set(kSlotSdk, kNoSdk);
  window.SetCheck(kSdkCheck, record.value(kSlotSdk).front() == '1' ? ui::kChecked : ui::kUnchecked);

  record.Set(kSlotSelectQueryType, kAutomatic);
  record.Set(kSlotReadOnly, kReadOnly);
  record.Set(kSlotCommitLevel, kNoCommit);
  record.Set(kSlotAppcRouter, kVlRouter);

  if (record.is_default) {
    window.Enable(kDsnEdit, false);
    window.Enable(kDsnLabel, false);
  } else {
    window.LimitText(kDsnEdit, kMaxDsnLength);
  }
  // Every box takes what its key can hold, counted in characters.
  for (const int id : {kDescriptionEdit, kServerCombo, kDatabaseEdit, kCodePageCombo})
    window.LimitText(id, kMaxValueLength);
}

// The list's spelling of the host code page `text` names ("37" and "037"
// are one page), or nothing when the host is not served in it.
std::optional<std::string> ServedCodePage(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : text) number = number * 10 + (c - '0');
  for (const char* page : kCodePages) {
    if (std::atoi(page) == number) return std::string(page);
  }
  return std::nullopt;
}

void FillHostSystems(ui::DialogWindow& window) {
  if (window.GetCount(kServerCombo) != 0) return;
  for (const std::string& system : SetupApp().HostSystems()) window.AddString(kServerCombo, system);
}

void Refuse(ui::DialogWindow& window, const char* text, int focus) {
  // The field to correct is named before the box, so that its text is
  // selected as the box closes, before a key typed after it is read.
  window.SetFocus(focus);
  window.SelectText(focus);
  window.MessageBox(text, kSetupBoxCaption, ui::kOk);
}

void AcceptDialog(ui::DialogWindow& window, SetupRecord& record) {
  if (!record.is_default) record.Set(kSlotDsn, window.GetText(kDsnEdit));
  record.Set(kSlotDescription, window.GetText(kDescriptionEdit));
  record.Set(kSlotDatabase, window.GetText(kDatabaseEdit));
  record.Set(kSlotServer, window.GetText(kServerCombo));
  record.Set(kSlotRdbName, window.GetText(kRdbNameEdit));
  const bool rdb_name_empty = record.value(kSlotRdbName).empty();
  record.Set(kSlotSelectQueryType, kAutomatic);
  record.Set(kSlotReadOnly, kReadOnly);
  record.Set(kSlotCommitLevel, kNoCommit);
  record.Set(kSlotRemoteSqlBufferLen, kRemoteSqlBuffer);
  record.Set(kSlotAppcRouter, kVlRouter);
  record.Set(kSlotCodePage, window.GetText(kCodePageCombo));
  const bool code_page_empty = record.value(kSlotCodePage).empty();
  record.Set(kSlotSdk, window.GetCheck(kSdkCheck) == ui::kChecked ? kSdkActive : kNoSdk);

  switch (CheckDsnName(record.value(kSlotDsn))) {
    case DsnNameFault::kNone:
      break;
    case DsnNameFault::kBlankAtEdge:
      return Refuse(window, kBlankAtEdgeText, kDsnEdit);
    case DsnNameFault::kControlCharacter:
      return Refuse(window, kControlCharacterText, kDsnEdit);
    default:
      return Refuse(window, kForbiddenNameText, kDsnEdit);
  }
  // A line break or tab in a value would become a further line of the file.
  for (const ShownSlot& shown : kShownSlots) {
    if (shown.control != 0 && HasControlCharacter(record.value(shown.slot))) {
      return Refuse(window, kControlCharacterText, shown.control);
    }
  }
  if (rdb_name_empty) return Refuse(window, kRdbNameMissingText, kRdbNameEdit);
  if (code_page_empty) return Refuse(window, kCodePageMissingText, kCodePageCombo);
  // A page the host is not served in would sign on in another page.
  const std::optional<std::string> page = ServedCodePage(record.value(kSlotCodePage));
  if (!page) return Refuse(window, kCodePageUnservedText, kCodePageCombo);
  record.Set(kSlotCodePage, *page);
  // The name of another data source: never another driver's, and one of
  // this driver's only when the person agrees to replace it.
  const std::string& name = record.value(kSlotDsn);
  if (OwnerOfName(name, record.driver_description) == NameOwner::kAnotherDriver) {
    window.MessageBox(AnotherDriversNameText(name), kSetupBoxCaption,
                      ui::kOk | ui::kIconExclamation);
    window.SetFocus(kDsnEdit);
    return;
  }
  record.replace_confirmed = false;
  if (WouldReplaceAnotherDataSource(record)) {
    const std::string question =
        "A data source named \"" + name + "\" already exists.\nDo you want to replace it?";
    // Only a deliberate Yes replaces: No is the default button.
    const unsigned style = ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2;
    if (window.MessageBox(question, kSetupBoxCaption, style) != ui::kIdYes) {
      window.SetFocus(kDsnEdit);
      return;
    }
    record.replace_confirmed = true;
  }
  // A failed write is shown by the writer; the dialog stays open with every
  // entry, for another try or Cancel (ConfigDSN then reports no success).
  if (!WriteDataSource(window.handle(), record)) {
    window.SetFocus(kDsnEdit);
    return;
  }
  window.EndDialog(ui::kIdOk);
}

void OnCommand(ui::DialogWindow& window, SetupRecord& record, int id, int code) {
  switch (id) {
    case kDsnEdit:
      if (code == ui::kEditChange) window.Enable(ui::kIdOk, !window.GetText(kDsnEdit).empty());
      break;
    case kServerCombo:
      if (code == ui::kComboDropDown) FillHostSystems(window);
      break;
    case kHelpButton:
      if (code == ui::kButtonClicked)
        ShowHelpIndex(window.handle(), platform::ResolveWindowsPath(kHelpFile));
      break;
    case ui::kIdOk:
      if (code == ui::kButtonClicked) AcceptDialog(window, record);
      break;
    case ui::kIdCancel:
      if (code == ui::kButtonClicked) window.EndDialog(ui::kIdCancel);
      break;
    default:
      break;
  }
}

}  // namespace

const ui::DialogTemplate& SetupDialogTemplate() {
  using ui::ControlKind;
  static const ui::DialogTemplate kTemplate{
      kSetupDialogTemplate,
      "VL/ODBC R/O Setup",
      {
          {ui::kIdOk, ControlKind::kButton, "OK", ui::kStyleDefault},
          {ui::kIdCancel, ControlKind::kButton, "Cancel"},
          {kHelpButton, ControlKind::kButton, "&Help"},
          {kDsnLabel, ControlKind::kStatic, "Data Source &Name"},
          {kDsnEdit, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&Description"},
          {kDescriptionEdit, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&AS/400"},
          {kServerCombo, ControlKind::kComboBox, "", ui::kStyleSorted},
          {-1, ControlKind::kStatic, "&Library"},
          {kDatabaseEdit, ControlKind::kEdit, ""},
          {kRdbNameLabel, ControlKind::kStatic, "&RDB Name"},
          {kRdbNameEdit, ControlKind::kEdit, ""},
          // Not "&Host": the Help button has that letter.
          {-1, ControlKind::kStatic, "Host &Code Page"},
          {kCodePageCombo, ControlKind::kComboBox, "", ui::kStyleSorted},
          {kSdkCheck, ControlKind::kCheckBox, " Activate &VL/Rovadu"},
      }};
  return kTemplate;
}

std::span<const char* const> HostCodePages() { return kCodePages; }

int RunSetupDialog(ui::WindowHandle parent, SetupRecord& record) {
  CSetupDialogBridge bridge(record);
  const int result = ui::RunModalDialog(SetupDialogTemplate(), bridge, parent);
  // The dialog's window is gone: its handle no longer names it.
  if (bridge.handle() != nullptr) Unregister(bridge.handle());
  return result;
}

std::intptr_t SetupDialogProc(const void* dialog, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
  ui::DialogWindow* window = nullptr;
  SetupRecord* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_running_mutex);
    auto it = std::find_if(g_running.begin(), g_running.end(),
                           [&](const RunningDialog& d) { return d.handle == dialog; });
    if (dialog == nullptr || it == g_running.end()) return 0;
    // The record travels in the full width of lParam: a pointer.
    if (message == kWmInitDialog) it->record = reinterpret_cast<SetupRecord*>(lparam);
    window = it->window;
    record = it->record;
  }
  if (record == nullptr) return 0;
  switch (message) {
    case kWmInitDialog:
      InitDialog(*window, *record);
      return 1;
    case kWmCommand:
      OnCommand(*window, *record, static_cast<int>(wparam & 0xFFFF),
                static_cast<int>((wparam >> 16) & 0xFFFF));
      return 1;
    default:
      return 0;
  }
}

}  // namespace qx::setup
