// String tables: each deliverable keeps its texts (diagnostics, dialog texts,
// SQLCODE messages) as data under resources/, compiled in and read by id.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx::resources {

struct StringEntry {
  unsigned id;
  const char* text;
};

class StringTable {
 public:
  constexpr StringTable(const StringEntry* entries, std::size_t count)
      : entries_(entries), count_(count) {}
  // The text of `id`, or an empty view when the table has none.
  std::string_view Load(unsigned id) const;
  bool Contains(unsigned id) const;
  std::size_t size() const { return count_; }
  const StringEntry* begin() const { return entries_; }
  const StringEntry* end() const { return entries_ + count_; }

 private:
  const StringEntry* Find(unsigned id) const;
  const StringEntry* entries_;
  std::size_t count_;
};

// One table per deliverable; each is defined by the generated source of its
// .str file and linked only into that deliverable.
extern const StringTable kMorven32Strings;
extern const StringTable kTelsar32Strings;
extern const StringTable kWendok32Strings;
extern const StringTable kLumbra32Strings;
extern const StringTable kGantel32Strings;
extern const StringTable kKavira32Strings;

}  // namespace qx::resources
