// The memory exchange areas as the processes that use them see them: opening
// an area that the assistant made (this user's alone, and at least as large
// as its layout), walking the data-source table, and the one-byte flag
// updates that the support library makes without the semaphore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/exchange_layout.h"
#include "platform/shared_memory.h"

namespace qx::exchange {

// Opens an existing area; nullptr when it does not exist, belongs to another
// user or can be reached by one (the platform layer checks owner and mode
// before it maps), or is smaller than `size`.
std::unique_ptr<qx::platform::SharedMemory> OpenArea(std::string_view name, std::size_t size,
                                                     bool writable);

// A copy of one record's fields.
struct DsnRecord {
  std::string name;
  std::uint8_t function_bits[DsnRecordLayout::kFunctionBitsSize] = {};
  std::uint8_t debug_bits[DsnRecordLayout::kDebugBitsSize] = {};
  std::string trace_file;
};

// The data-source table in a view of `size` bytes. Readers walk from the
// start in steps of 172 bytes and stop at the first record whose first byte
// is zero, after the 34th record, or where a record would leave the view.
class DsnTableView {
 public:
  DsnTableView(std::uint8_t* base, std::size_t size) : base_(base), size_(size) {}

  // The record named `name` exactly (case counts), or nullptr. A name that
  // cannot be a record's name (empty, or over 79 characters) matches none.
  std::uint8_t* Find(std::string_view name) const;
  // The number of records before the end of the table.
  std::size_t Count() const;
  std::uint8_t* Record(std::size_t index) const { return base_ + index * DsnRecordLayout::kSize; }

  static DsnRecord Read(const std::uint8_t* record);

 private:
  std::size_t Capacity() const;
  std::uint8_t* base_;
  std::size_t size_;
};

// One byte of an area read and changed as a whole, so that a flag set or
// cleared by one process never tears a byte that another writes.
std::uint8_t LoadFlags(const std::uint8_t* byte);
void SetFlags(std::uint8_t* byte, std::uint8_t bits);
void ClearFlags(std::uint8_t* byte, std::uint8_t bits);
void StoreFlags(std::uint8_t* byte, std::uint8_t value);

}  // namespace qx::exchange
