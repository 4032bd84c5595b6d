// The string table that the shared utility module reads inside this library.
#include "shared/resource_text.h"

namespace qx::shared {
const qx::resources::StringTable& ModuleStringTable() { return qx::resources::kMorven32Strings; }
}  // namespace qx::shared
