// WriteDataSource: turns a SetupRecord into its data source's section of
// ODBC.INI.
#pragma once

#include "setup/setup_record.h"
#include "ui/message_box.h"

namespace qx::setup {

// The caption of the setup library's message boxes.
inline constexpr char kSetupBoxCaption[] = "ODBC Data Source Setup";

// Writes the record's data source. With a window (the dialog's save) every key
// is written or removed as the dialog stores it; without one (an attribute
// string) only the keys whose attributes were given are written. The section
// is registered afresh only when it is new, belongs to another driver, or is
// being renamed; otherwise the keys the call does not set stay as they are.
// On a rename the old section's keys are carried over before the new values
// are written, and the old section is removed last. False (and
// `record.write_failed`) when the name or a value is refused or a write
// failed; with a window the failure is shown in a warning box it owns.
bool WriteDataSource(ui::WindowHandle window, SetupRecord& record);

}  // namespace qx::setup
