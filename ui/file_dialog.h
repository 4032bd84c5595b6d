// The common dialog for choosing a file to save to: a file name, a choice of
// file types from a filter text, and the checks a program asks for (the
// folder must exist, replacing a file is confirmed). Written as dialog logic,
// so it runs under every back end and a test script can answer it.
#pragma once

#include <optional>
#include <string>

#include "ui/dialog.h"

namespace qx::ui {

// Control ids of the dialog, with the values of the system's common dialog.
enum FileDialogControl : int {
  kFileNameLabel = 1090,
  kFileNameEdit = 1152,
  kFileTypeLabel = 1089,
  kFileTypeCombo = 1136,
};
inline constexpr int kSaveFileDialogTemplate = 1536;
inline constexpr char kSaveFileDialogCaption[] = "Save As";

struct SaveFileRequest {
  std::string initial_name;
  // "Name|pattern|Name|pattern||": the names are offered as file types.
  std::string filter;
  bool path_must_exist = false;   // the chosen file's folder must exist
  bool overwrite_prompt = false;  // ask before an existing file is replaced
};

// Shows the dialog over `owner`; the chosen path as the file system names it
// (as typed, in UTF-8; relative names left relative), or nothing when it was
// cancelled or could not be shown.
std::optional<std::string> RunSaveFileDialog(const SaveFileRequest& request, WindowHandle owner);

}  // namespace qx::ui
