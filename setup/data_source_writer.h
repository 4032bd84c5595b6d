// WriteDataSource: turns a SetupRecord into its data source's section of
// ODBC.INI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_record.h"
#include "ui/message_box.h"

namespace qx::setup {

// The caption of the setup library's message boxes.
inline constexpr char kSetupBoxCaption[] = "ODBC Data Source Setup";

// Whose data source a name names in ODBC.INI.
enum class NameOwner {
  kFree,           // no section of that name
  kThisDriver,     // a data source of the driver being set up
  kAnotherDriver,  // a section of another driver (or of none)
};

NameOwner OwnerOfName(std::string_view name, std::string_view driver);

// The text that refuses `name`, which belongs to another driver's data
// source.
std::string AnotherDriversNameText(std::string_view name);

// True when writing the record would put it over another data source of this
// driver (adding under a taken name, or renaming onto one): the dialog asks
// first.
bool WouldReplaceAnotherDataSource(const SetupRecord& record);

// One step of writing a data source's keys: the key is written with the
// value of its slot, or removed.
struct KeyStep {
  const char* key;
  int slot;
  bool remove;
};

// The keys a dialog's save (`saved`: every key as the dialog stores it) or an
// attribute string (only the keys whose attributes were given) writes and
// removes, in order, by the record's values.
std::vector<KeyStep> KeySteps(const SetupRecord& record, bool saved);

// Writes the record's data source. With a window (the dialog's save) every key
// is written or removed as the dialog stores it; without one (an attribute
// string) only the keys whose attributes were given are written. The section
// is registered afresh only when it is new, is being renamed, or replaces
// another data source the person agreed to replace; otherwise the keys the
// call does not set stay as they are. On a rename the old section's keys are
// carried over before the new values are written, and the old section is
// removed, all in one replacement of the file (setup/odbc_ini.h). A name of
// another driver's data source is never written over, nor is such a section
// removed as the old name of a rename. False (and `record.write_failed`, with
// the reason in `record.error_code`/`error_text`) when the name or a value is
// refused or the file could not be stored whole, which is then left as it
// was; with a window the failure is shown in a warning box it owns.
bool WriteDataSource(ui::WindowHandle window, SetupRecord& record);

}  // namespace qx::setup
