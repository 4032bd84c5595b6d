// String tables: each deliverable's texts, compiled in and read by id.
#include "resources/string_table.h"

namespace qx::resources {

const StringEntry* StringTable::Find(unsigned id) const {
  // Tables are small and read rarely (diagnostics, dialogs): a scan keeps the
  // data files free of any ordering rule.
  for (const StringEntry& e : *this)
    if (e.id == id) return &e;
  return nullptr;
}

std::string_view StringTable::Load(unsigned id) const {
  const StringEntry* e = Find(id);
  return e ? std::string_view(e->text) : std::string_view();
}

bool StringTable::Contains(unsigned id) const { return Find(id) != nullptr; }

}  // namespace qx::resources
