// The string table that the shared utility module reads inside this library.
#include "shared/resource_text.h"

namespace qx::shared {
const qx::resources::StringTable& ModuleStringTable() { return qx::resources::kTelsar32Strings; }
}  // namespace qx::shared
