// Fields of a host record read at their offsets: text as its bytes stand, and
// integers big-endian, as the host lays its catalog records out (read where
// they stand, never swapped in the record). A field that runs past the record's end is cut at the
// end (text) or reads as 0 (integer), so a short record never reads beyond
// its bytes. Header only: the pure catalog library and the catalog's host
// work both read records.
#pragma once

#include <cstdint>
#include <optional>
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

// The length of a varying text field as its 2-byte big-endian prefix at
// `prefix` gives it (the text follows the prefix); nullopt when that length
// passes the field's `width` or the record's end, or the record has no
// prefix there: such a record cannot be read.
inline std::optional<std::size_t> VaryingLength(std::span<const std::uint8_t> record,
                                                std::size_t prefix, std::size_t width) {
  if (prefix > record.size() || 2 > record.size() - prefix) return std::nullopt;
  const std::size_t length = qx::platform::LoadBE16(record.data() + prefix);
  if (length > width || length > record.size() - prefix - 2) return std::nullopt;
  return length;
}

}  // namespace qx::driver
