#include "outside/rispel/transfer_wire.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace qx::transfer::wire {

MessageWriter::~MessageWriter() {
  if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
}

void MessageWriter::U16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
  bytes_.push_back(static_cast<uint8_t>(v));
}

void MessageWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v >> 16));
  U16(static_cast<uint16_t>(v));
}

void MessageWriter::Raw(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (count > 0) bytes_.insert(bytes_.end(), p, p + count);
}

bool MessageWriter::Bytes16(const void* data, size_t count) {
  if (count > 0xFFFF) return false;
  U16(static_cast<uint16_t>(count));
  Raw(data, count);
  return true;
}

size_t MessageWriter::BeginCount() {
  size_t at = bytes_.size();
  U16(0);
  return at;
}

void MessageWriter::EndCount(size_t at, uint16_t count) {
  bytes_[at] = static_cast<uint8_t>(count >> 8);
  bytes_[at + 1] = static_cast<uint8_t>(count);
}

void MessageWriter::PutRecord(const Record& record) {
  size_t n = std::min(record.lengths.size(), kMaxLengths);
  U8(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) U16(record.lengths[i]);
  Bytes16(record.bytes.data(), std::min(record.bytes.size(), kMaxRecord));
}

std::vector<uint8_t> MessageWriter::Take() {
  std::vector<uint8_t> out;
  out.swap(bytes_);
  return out;
}

bool MessageReader::Raw(size_t count, const uint8_t*& out) {
  if (!ok_ || size_ - pos_ < count) {
    ok_ = false;
    return false;
  }
  out = data_ + pos_;
  pos_ += count;
  return true;
}

bool MessageReader::U8(uint8_t& out) {
  const uint8_t* p;
  if (!Raw(1, p)) return false;
  out = p[0];
  return true;
}

bool MessageReader::U16(uint16_t& out) {
  const uint8_t* p;
  if (!Raw(2, p)) return false;
  out = static_cast<uint16_t>(p[0] << 8 | p[1]);
  return true;
}

bool MessageReader::U32(uint32_t& out) {
  const uint8_t* p;
  if (!Raw(4, p)) return false;
  out = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
        static_cast<uint32_t>(p[2]) << 8 | p[3];
  return true;
}

bool MessageReader::Bytes16(std::vector<uint8_t>& out) {
  uint16_t n;
  const uint8_t* p;
  if (!U16(n) || !Raw(n, p)) return false;
  out.assign(p, p + n);
  return true;
}

bool MessageReader::Text(std::string& out) {
  uint16_t n;
  const uint8_t* p;
  if (!U16(n) || !Raw(n, p)) return false;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool MessageReader::GetRecord(Record& out) {
  uint8_t n;
  if (!U8(n)) return false;
  if (n > kMaxLengths) {
    ok_ = false;
    return false;
  }
  out.lengths.resize(n);
  for (uint16_t& length : out.lengths)
    if (!U16(length)) return false;
  return Bytes16(out.bytes);
}

}  // namespace qx::transfer::wire
