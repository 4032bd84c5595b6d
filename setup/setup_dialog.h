// The data-source setup dialog (template 901) and its dialog procedure. The
// dialog layer drives the dialog; every message it has for the dialog goes
// through SetupDialogProc, which is also the library's ConfigDlgProc export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "setup/setup_record.h"
#include "ui/dialog.h"

namespace qx::setup {

enum SetupDialogControl : int {
  kSetupDialogTemplate = 901,
  kDsnEdit = 400,
  kDsnLabel = 401,
  kDescriptionEdit = 404,
  kHelpButton = 408,
  kDatabaseEdit = 906,
  kServerCombo = 908,
  kRdbNameEdit = 919,
  kRdbNameLabel = 923,
  kCodePageCombo = 929,
  kSdkCheck = 930,
};

// Window messages the procedure handles, with their Windows values.
enum SetupDialogMessage : unsigned {
  kWmInitDialog = 0x0110,  // lParam: the SetupRecord
  kWmCommand = 0x0111,     // wParam: control id (low 16 bits), notification (high 16 bits)
};

inline constexpr std::size_t kMaxRdbNameLength = 18;

const ui::DialogTemplate& SetupDialogTemplate();

// The host code pages the dialog offers, in order.
std::span<const char* const> HostCodePages();

// Shows dialog 901 modally over `parent` for the record and returns the
// result it ended with (ui::kIdOk, ui::kIdCancel, or ui::kDialogNotShown).
int RunSetupDialog(ui::WindowHandle parent, SetupRecord& record);

// The dialog procedure: TRUE when it handled the message. A dialog that this
// library is not running is never touched (its handle is only compared).
std::intptr_t SetupDialogProc(const void* dialog, unsigned message, std::uintptr_t wparam,
                              std::intptr_t lparam);

}  // namespace qx::setup
