// The common dialog for choosing a file to save to.
#include "ui/file_dialog.h"

#include <filesystem>
#include <vector>

#include "ui/ansi_text.h"

namespace qx::ui {

namespace {

// Strips spaces only, at both ends; an empty or all-blank text gives an empty string, e.g. "  Text
// files " becomes "Text files".
std::string Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// The type names of a filter text: every other field between '|'.
std::vector<std::string> FilterNames(std::string_view filter) {
  // Fields alternate name, pattern, name, pattern: "Text|*.txt|All|*.*||" gives "Text" and "All",
  // and the empty name field after "*.*" stops the loop.
  std::vector<std::string> names;
  bool is_name = true;
  while (!filter.empty()) {
    const std::size_t bar = filter.find('|');
    const std::string field = Trim(filter.substr(0, bar));
    if (is_name) {
      if (field.empty()) break;  // "||" ends the filter
      names.push_back(field);
    }
    is_name = !is_name;
    // A last field with no bar after it is still taken, then the loop ends.
    if (bar == std::string_view::npos) break;
    filter.remove_prefix(bar + 1);
  }
  return names;
}

DialogTemplate SaveTemplate() {
  return DialogTemplate{kSaveFileDialogTemplate,
                        kSaveFileDialogCaption,
                        {
                            {kFileNameLabel, ControlKind::kStatic, "File &name:"},
                            {kFileNameEdit, ControlKind::kEdit, ""},
                            {kFileTypeLabel, ControlKind::kStatic, "Save file as &type:"},
                            {kFileTypeCombo, ControlKind::kComboBox, "", kStyleDropList},
                            {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                            {kIdCancel, ControlKind::kButton, "Cancel"},
                        }};
}

class SaveFileLogic final : public Dialog {
 public:
  explicit SaveFileLogic(const SaveFileRequest& request) : request_(request) {}

  // Returns false because it puts the focus on the name edit itself.
  bool OnInitDialog(DialogWindow& window) override {
    window.SetText(kFileNameEdit, request_.initial_name);
    for (const std::string& name : FilterNames(request_.filter))
      window.AddString(kFileTypeCombo, name);
    window.SetCurSel(kFileTypeCombo, 0);
    window.SetFocus(kFileNameEdit);
    return false;
  }

  // Overrides the default OK, so the dialog ends only when every check below passes; each early
  // return leaves it open for another try.
  void OnOK(DialogWindow& window) override {
    const std::string name = window.GetText(kFileNameEdit);
    // A blank name keeps the dialog open without a box.
    if (Trim(name).empty()) return;
    // The file system names files in UTF-8; the edit keeps the system's code
    // page, as every dialog does.
    const std::string file = AnsiToUtf8(name);
    const std::filesystem::path path(file);
    std::error_code ec;
    if (request_.path_must_exist) {
      // A bare name such as "out.csv" has no parent path, so the current folder "." is checked.
      const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
      if (!std::filesystem::is_directory(folder, ec)) {
        window.MessageBox(name + "\nThe path does not exist.\nCheck the path and try again.",
                          kSaveFileDialogCaption, kOk | kIconExclamation);
        return;
      }
    }
    if (std::filesystem::is_directory(path, ec)) return;  // a folder is no file to save to
    // Only a Yes answer replaces the file; kDefaultButton2 makes No the default, so Enter alone
    // keeps the old file.
    if (request_.overwrite_prompt && std::filesystem::exists(path, ec) &&
        window.MessageBox(name + " already exists.\nDo you want to replace it?",
                          kSaveFileDialogCaption,
                          kYesNo | kIconExclamation | kDefaultButton2) != kIdYes) {
      return;
    }
    // Set before EndDialog, so RunSaveFileDialog can read it once the modal run returns.
    chosen_ = file;
    window.EndDialog(kIdOk);
  }

  const std::optional<std::string>& chosen() const { return chosen_; }

 private:
  // Held by reference: the request must outlive the logic, as it does within RunSaveFileDialog.
  const SaveFileRequest& request_;
  std::optional<std::string> chosen_;
};

}  // namespace

std::optional<std::string> RunSaveFileDialog(const SaveFileRequest& request, WindowHandle owner) {
  SaveFileLogic logic(request);
  // Cancel, the close box and kDialogNotShown all give no path.
  if (RunModalDialog(SaveTemplate(), logic, owner) != kIdOk) return std::nullopt;
  return logic.chosen();
}

}  // namespace qx::ui
