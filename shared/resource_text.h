// Texts of the string table of the library that holds this module. The module
// is compiled into more than one library (the driver and the support library),
// each with its own table, so the table is supplied by the library itself.
#pragma once

#include <string>

#include "resources/string_table.h"

namespace qx::shared {

// Defined once by each library or program that links this module and calls
// LoadResString: the driver returns qx::resources::kMorven32Strings, the
// support library qx::resources::kTelsar32Strings.
const qx::resources::StringTable& ModuleStringTable();

inline constexpr std::size_t kMaxResStringLength = 255;

// At most 255 characters of entry `id`. True when the entry exists and is not
// empty; otherwise false and `out` is empty.
bool LoadResString(unsigned id, std::string& out);

}  // namespace qx::shared
