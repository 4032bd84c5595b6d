// ConfigDSN: one SetupRecord per call, removal, the dialog or the windowless
// write.
#include "setup/config_dsn.h"

#include <memory>
#include <new>

#include "setup/data_source_writer.h"
#include "setup/odbc_ini.h"
#include "setup/setup_dialog.h"
#include "setup/setup_record.h"

namespace qx::setup {

bool ConfigDsn(const void* parent, unsigned request, const char* driver, const char* attributes) {
  std::unique_ptr<SetupRecord> record(new (std::nothrow) SetupRecord{});
  if (!record) return false;
  const ConfigModeScope mode;
  ParseAttributes(attributes, *record);
  const std::string name = record->value(kSlotDsn);
  // The previous name is kept at most 32 characters long: a longer one is
  // no data source this library could have written, and is refused.
  if (name.size() > kMaxDsnLength || HasControlCharacter(name)) return false;
  record->previous_name = name;

  if ((request & 0xFFFFu) == kRemoveDataSource) return !name.empty() && RemoveDataSource(name);

  // The checks of the dialog's OK step hold for attribute strings as well.
  if (!IsAcceptableDsnName(name) || SlotWithControlCharacter(*record) >= 0) return false;
  record->parent_window = parent;
  record->driver_description = driver != nullptr ? driver : "";
  record->add = (request & 0xFFFFu) == kAddDataSource;
  record->is_default = EqualsNoCase(name, "Default");
  if (parent != nullptr) {
    return RunSetupDialog(parent, *record) == ui::kIdOk && !record->write_failed;
  }
  return !name.empty() && WriteDataSource(nullptr, *record);
}

}  // namespace qx::setup
