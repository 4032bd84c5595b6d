// ConfigDSN: one SetupRecord per call, removal, the dialog or the windowless
// write.
#include "setup/config_dsn.h"

#include <memory>
#include <new>
#include <string>

#include "setup/data_source_writer.h"
#include "setup/odbc_ini.h"
#include "setup/setup_dialog.h"
#include "setup/setup_record.h"

namespace qx::setup {

namespace {

bool RefuseName(SetupRecord& record) {
  record.error_code = kInstallerErrorInvalidKeywordValue;
  record.error_text =
      "The data source name or an attribute cannot be written to ODBC.INI as given.";
  return false;
}

bool Configure(const void* parent, unsigned request, const char* driver, const char* attributes,
               SetupRecord& record) {
  const ConfigModeScope mode;
  ParseAttributes(attributes, record);
  const std::string name = record.value(kSlotDsn);
  // The previous name is kept at most 32 characters long: a longer one is
  // no data source this library could have written, and is refused.
  if (name.size() > kMaxDsnLength || HasControlCharacter(name)) return RefuseName(record);
  record.previous_name = name;

  if ((request & 0xFFFFu) == kRemoveDataSource) {
    if (name.empty()) return false;
    std::string reason;
    const DataSourceRemoval removal =
        RemoveDataSource(name, driver != nullptr ? driver : "", &reason);
    if (removal == DataSourceRemoval::kRemoved) return true;
    if (removal == DataSourceRemoval::kAnotherDriver) {
      record.error_code = kInstallerErrorRequestFailed;
      record.error_text =
          "The data source \"" + name + "\" belongs to " +
          (reason.empty() ? std::string("another driver") : "the driver \"" + reason + "\"") +
          " and is not removed.";
      return false;
    }
    record.error_code = kInstallerErrorWritingFailed;
    record.error_text =
        "The data source \"" + name + "\" could not be removed from ODBC.INI (" + reason + ").";
    return false;
  }

  // The checks of the dialog's OK step hold for attribute strings as well.
  if (!IsAcceptableDsnName(name) || SlotWithControlCharacter(record) >= 0)
    return RefuseName(record);
  record.parent_window = parent;
  record.driver_description = driver != nullptr ? driver : "";
  record.add = (request & 0xFFFFu) == kAddDataSource;
  record.is_default = EqualsNoCase(name, "Default");
  if (parent != nullptr) {
    return RunSetupDialog(parent, record) == ui::kIdOk && !record.write_failed;
  }
  return WriteDataSource(nullptr, record);
}

}  // namespace

bool ConfigDsn(const void* parent, unsigned request, const char* driver, const char* attributes) {
  std::unique_ptr<SetupRecord> record(new (std::nothrow) SetupRecord{});
  if (!record) return false;
  const bool done = Configure(parent, request, driver, attributes, *record);
  // Posted last: every installer call clears the queue, the configuration
  // mode's restoring one too.
  if (!done && record->error_code != 0) PostInstallerError(record->error_code, record->error_text);
  return done;
}

}  // namespace qx::setup
