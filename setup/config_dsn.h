// ConfigDSN: the setup entry that the ODBC installer library calls to add,
// change and remove the driver's data sources, with or without the dialog.
#pragma once

#include <cstdint>

namespace qx::setup {

// Requests (the low 16 bits of the argument), with the ODBC values.
enum ConfigRequest : unsigned {
  kAddDataSource = 1,     // ODBC_ADD_DSN
  kConfigDataSource = 2,  // ODBC_CONFIG_DSN
  kRemoveDataSource = 3,  // ODBC_REMOVE_DSN
};

// True when the data source was removed, or added or changed and written
// (through the dialog when `parent` is given, ended with OK). A name or value
// that could not be written as given (control characters, the characters the
// dialog refuses in a name, a name longer than 32 characters) is refused
// before anything is shown or written. A name of another driver's data
// source is never written over. When the request fails for a reason it can
// name, the reason is posted for SQLInstallerError.
bool ConfigDsn(const void* parent, unsigned request, const char* driver, const char* attributes);

}  // namespace qx::setup
