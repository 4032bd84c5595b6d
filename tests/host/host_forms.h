// Host-form values and rows for the conversion tests: transfer records with
// their field descriptions and null map, DRDA rows with their descriptors.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/convert/getdata_conversion.h"
#include "platform/big_endian.h"
#include "tests/host/conversion_fixture.h"

namespace qx::driver::testing {

inline std::vector<std::uint8_t> BigEndian16(std::int32_t v) {
  std::vector<std::uint8_t> out(2);
  qx::platform::StoreBE16(out.data(), static_cast<std::uint16_t>(v));
  return out;
}
inline std::vector<std::uint8_t> BigEndian32(std::int64_t v) {
  std::vector<std::uint8_t> out(4);
  qx::platform::StoreBE32(out.data(), static_cast<std::uint32_t>(v));
  return out;
}
inline std::vector<std::uint8_t> BigEndianFloat(float f) {
  return BigEndian32(std::bit_cast<std::uint32_t>(f));
}
inline std::vector<std::uint8_t> BigEndianDouble(double d) {
  std::vector<std::uint8_t> out(8);
  qx::platform::StoreBE64(out.data(), std::bit_cast<std::uint64_t>(d));
  return out;
}
// Packed decimal of an odd number of digits, host sign 0xF or 0xD.
inline std::vector<std::uint8_t> Packed(const std::string& digits, bool negative = false) {
  std::vector<std::uint8_t> out;
  std::string d = digits;
  if (d.size() % 2 == 0) d.insert(0, "0");
  for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>((d[i] - '0') << 4 | (d[i + 1] - '0')));
  }
  out.push_back(static_cast<std::uint8_t>((d.back() - '0') << 4 | (negative ? 0xD : 0xF)));
  return out;
}
// Zoned decimal, host zones 0xF and 0xD for a negative last digit.
inline std::vector<std::uint8_t> Zoned(const std::string& digits, bool negative = false) {
  std::vector<std::uint8_t> out;
  for (char c : digits) out.push_back(static_cast<std::uint8_t>(0xF0 | (c - '0')));
  if (negative) out.back() = static_cast<std::uint8_t>(0xD0 | (out.back() & 0x0F));
  return out;
}

// A transfer record built field by field.
class TransferRow {
 public:
  // `value` is the host form (for a varying field without its prefix); a
  // varying value is padded to the field's length with host blanks.
  TransferRow& Add(std::uint8_t type, std::int16_t length, std::int16_t scale,
                   std::vector<std::uint8_t> value, bool varying = false, bool is_null = false) {
    TransferField field;
    field.type = type;
    field.length = length;
    field.scale = scale;
    field.flags2 = static_cast<std::uint8_t>(TransferField::kNullable |
                                             (varying ? TransferField::kVarying : 0));
    field.offset = static_cast<std::uint16_t>(values_.size());
    field.name = "F" + std::to_string(fields_.size() + 1);
    if (varying) {
      const auto prefix = BigEndian16(static_cast<std::int32_t>(value.size()));
      values_.insert(values_.end(), prefix.begin(), prefix.end());
      value.resize(static_cast<std::size_t>(length), 0x40);
    }
    value.resize(static_cast<std::size_t>(length), 0x40);
    values_.insert(values_.end(), value.begin(), value.end());
    nulls_.push_back(is_null ? 0xF1 : 0xF0);
    fields_.push_back(field);
    return *this;
  }

  TransferRecord Record() {
    bytes_ = values_;
    bytes_.insert(bytes_.end(), nulls_.begin(), nulls_.end());
    return TransferRecord{bytes_.data(), bytes_.size(), fields_};
  }
  std::vector<TransferField>& fields() { return fields_; }

 private:
  std::vector<TransferField> fields_;
  std::vector<std::uint8_t> values_;
  std::vector<std::uint8_t> nulls_;
  std::vector<std::uint8_t> bytes_;
};

// A DRDA row built column by column.
class DrdaRowBuilder {
 public:
  // `value` is the host form; a nullable column gets its indicator byte and a
  // varying one its length prefix here.
  DrdaRowBuilder& Add(std::uint16_t sqlda_type, std::uint32_t length, std::uint16_t precision,
                      std::uint16_t scale, std::vector<std::uint8_t> value, bool is_null = false,
                      const char* name = "COL") {
    DRDAColumnDescription d{};
    d.sqlType = sqlda_type;
    d.length = length;
    d.precision = precision;
    d.scale = scale;
    d.nullable = (sqlda_type & 1) != 0 ? 1 : 0;
    d.varying =
        (sqlda_type == 448 || sqlda_type == 449 || sqlda_type == 456 || sqlda_type == 457) ? 1 : 0;
    std::strncpy(d.name, name, sizeof d.name - 1);
    offsets_.push_back(static_cast<std::uint16_t>(bytes_.size()));
    if (d.nullable != 0) bytes_.push_back(is_null ? 0xFF : 0x00);
    if (d.varying != 0) {
      const auto prefix = BigEndian16(static_cast<std::int32_t>(value.size()));
      bytes_.insert(bytes_.end(), prefix.begin(), prefix.end());
    }
    if (is_null) value.assign(length, 0);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    columns_.push_back(d);
    return *this;
  }
  DrdaRow Row() const { return DrdaRow{bytes_.data(), offsets_.data(), columns_}; }
  const std::vector<DRDAColumnDescription>& columns() const { return columns_; }

 private:
  std::vector<DRDAColumnDescription> columns_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint16_t> offsets_;
};

}  // namespace qx::driver::testing
