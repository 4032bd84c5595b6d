// Texts of the string table of the library that holds this module.
#include "shared/resource_text.h"

namespace qx::shared {

bool LoadResString(unsigned id, std::string& out) {
  const std::string_view text = ModuleStringTable().Load(id);
  out.assign(text.substr(0, kMaxResStringLength));
  return !out.empty();
}

}  // namespace qx::shared
