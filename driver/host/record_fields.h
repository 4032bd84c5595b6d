// Fields of a host record read at their offsets: text as its bytes stand, and
// integers in this machine's byte order, as the transfer function lays its
// catalog records out. A field that runs past the record's end is cut at the
// end (text) or reads as 0 (integer), so a short record never reads beyond
// its bytes. Header only: the pure catalog library and the catalog's host
// work both read records.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace qx::driver {

inline std::string RecordText(std::span<const std::uint8_t> record, std::size_t offset,
                              std::size_t count) {
  if (offset >= record.size()) return {};
  if (count > record.size() - offset) count = record.size() - offset;
  return std::string(reinterpret_cast<const char*>(record.data() + offset), count);
}

template <typename T>
T RecordInteger(std::span<const std::uint8_t> record, std::size_t offset) {
  T value = 0;
  if (offset <= record.size() && sizeof value <= record.size() - offset)
    std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

inline std::int16_t Int16At(std::span<const std::uint8_t> record, std::size_t offset) {
  return RecordInteger<std::int16_t>(record, offset);
}

inline std::int32_t Int32At(std::span<const std::uint8_t> record, std::size_t offset) {
  return RecordInteger<std::int32_t>(record, offset);
}

}  // namespace qx::driver
