// LUMBRA32's exports: ConfigDSN and the setup dialog's procedure.
#include <odbcinst.h>
#include <sql.h>

#include <cstdint>

#include "setup/config_dsn.h"
#include "setup/setup_dialog.h"

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

QX_EXPORT BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  return qx::setup::ConfigDsn(parent, request, driver, attributes) ? 1 : 0;
}

// The setup dialog's procedure, with message arguments of the full pointer
// width (the dialog's record arrives as a pointer in lParam).
QX_EXPORT std::intptr_t ConfigDlgProc(const void* dialog, unsigned message, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
  return qx::setup::SetupDialogProc(dialog, message, wparam, lparam);
}
