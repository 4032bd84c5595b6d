// The name a table of {value, name} entries gives a value: the one lookup
// behind the trace writers' and the transcript's names of codes and kinds.
// Header only; each caller says what stands for a value without a name.
#pragma once

namespace qx::platform {

// The name of the first entry whose `value` equals `value`; nullptr when no
// entry has it. `Table` is anything a range-for walks whose entries have the
// members `value` and `name`.
template <typename Table, typename Value>
constexpr const char* NameInTable(const Table& table, const Value& value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return nullptr;
}

}  // namespace qx::platform
