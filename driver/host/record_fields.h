// Fields of a host record read at their offsets: text as its bytes stand, and
// integers big-endian, as the host lays its catalog records out (read where
// they stand, never swapped in the record). A field that runs past the record's end is cut at the
// end (text) or reads as 0 (integer), so a short record never reads beyond
// its bytes. Header only: the pure catalog library and the catalog's host
// work both read records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/big_endian.h"

namespace qx::driver {

inline std::string RecordText(std::span<const std::uint8_t> record, std::size_t offset,
                              std::size_t count) {
  if (offset >= record.size()) return {};
  if (count > record.size() - offset) count = record.size() - offset;
  return std::string(reinterpret_cast<const char*>(record.data() + offset), count);
}

inline std::int16_t Int16At(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset > record.size() || sizeof(std::int16_t) > record.size() - offset) return 0;
  return static_cast<std::int16_t>(qx::platform::LoadBE16(record.data() + offset));
}

inline std::int32_t Int32At(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset > record.size() || sizeof(std::int32_t) > record.size() - offset) return 0;
  return static_cast<std::int32_t>(qx::platform::LoadBE32(record.data() + offset));
}

}  // namespace qx::driver
