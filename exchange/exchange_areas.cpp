// Opening the exchange areas for reading, the walk of the data-source table
// and the single-byte flag updates.
#include "exchange/exchange_areas.h"

#include <atomic>
#include <cstring>

namespace qx::exchange {

using L = DsnRecordLayout;

// Returns the mapping only when it covers at least `size` bytes, so every fixed offset the layout
// names lies inside it; a smaller object gives nullptr just as a missing one does.
std::unique_ptr<qx::platform::SharedMemory> OpenArea(std::string_view name, std::size_t size,
                                                     bool writable) {
  auto area = qx::platform::SharedMemory::Open(name, writable);
  // A shorter object than the layout would put fixed offsets past its end.
  if (area == nullptr || area->size() < size) return nullptr;
  return area;
}

// Counts whole records that fit in the view, capped at the layout's 34. For example, 6000 bytes
// gives 6000 / 172 = 34, and 1000 bytes gives 5. A null base gives 0, so Count and Find walk
// nothing.
std::size_t DsnTableView::Capacity() const {
  if (base_ == nullptr) return 0;
  const std::size_t fit = size_ / L::kSize;
  return fit < L::kMaxRecords ? fit : L::kMaxRecords;
}

std::size_t DsnTableView::Count() const {
  const std::size_t capacity = Capacity();
  // A record's first byte is the first byte of its name. It is loaded atomically because the
  // writer stores it last, so a nonzero byte means the record is complete.
  std::size_t count = 0;
  while (count < capacity && LoadFlags(Record(count)) != 0) ++count;
  return count;
}

std::uint8_t* DsnTableView::Find(std::string_view name) const {
  // Names no record can hold are turned away before the walk.
  if (name.empty() || !FitsTextField(name)) return nullptr;
  const std::size_t capacity = Capacity();
  for (std::size_t i = 0; i < capacity; ++i) {
    std::uint8_t* record = Record(i);
    // A zero first byte ends the table here too, as in Count.
    if (LoadFlags(record) == 0) break;
    if (ReadTextField(record + L::kName) == name) return record;
  }
  return nullptr;
}

// `record` must point at a whole record. The text fields go through ReadTextField, so neither read
// passes 79 characters.
DsnRecord DsnTableView::Read(const std::uint8_t* record) {
  DsnRecord out;
  out.name = ReadTextField(record + L::kName);
  std::memcpy(out.function_bits, record + L::kFunctionBits, sizeof out.function_bits);
  std::memcpy(out.debug_bits, record + L::kDebugBits, sizeof out.debug_bits);
  out.trace_file = ReadTextField(record + L::kTraceFile);
  return out;
}

std::uint8_t LoadFlags(const std::uint8_t* byte) {
  // std::atomic_ref needs a non-const object; the load itself writes nothing.
  return std::atomic_ref<std::uint8_t>(*const_cast<std::uint8_t*>(byte)).load();
}

void SetFlags(std::uint8_t* byte, std::uint8_t bits) {
  std::atomic_ref<std::uint8_t>(*byte).fetch_or(bits);
}

void ClearFlags(std::uint8_t* byte, std::uint8_t bits) {
  // `~bits` keeps every other bit. For example, bits 0x04 gives the mask 0xFB.
  std::atomic_ref<std::uint8_t>(*byte).fetch_and(static_cast<std::uint8_t>(~bits));
}

void StoreFlags(std::uint8_t* byte, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(*byte).store(value);
}

}  // namespace qx::exchange
