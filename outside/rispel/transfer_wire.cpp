// The request protocol of the file-transfer function (docs/transfer-protocol.md).
#include "outside/rispel/transfer_wire.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#include "platform/big_endian.h"

namespace qx::transfer::wire {

// Take() swaps the buffer out and leaves it empty, so after a Take the wipe is skipped and the
// caller holds the bytes.
MessageWriter::~MessageWriter() {
  if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
}

void MessageWriter::U16(uint16_t v) { platform::AppendBE16(bytes_, v); }

void MessageWriter::U32(uint32_t v) { platform::AppendBE32(bytes_, v); }

// With a count of 0 the data pointer may be null, so nothing is read from it.
void MessageWriter::Raw(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (count > 0) bytes_.insert(bytes_.end(), p, p + count);
}

// The limit is checked before anything is written: a count of 65536 would wrap to a length of 0,
// so it is refused and leaves the message unchanged.
bool MessageWriter::Bytes16(const void* data, size_t count) {
  if (count > 0xFFFF) return false;
  U16(static_cast<uint16_t>(count));
  Raw(data, count);
  return true;
}

// This returns an offset rather than a pointer, because later appends may move the vector's
// storage.
size_t MessageWriter::BeginCount() {
  size_t at = bytes_.size();
  U16(0);
  return at;
}

void MessageWriter::EndCount(size_t at, uint16_t count) {
  platform::StoreBE16(bytes_.data() + at, count);
}

// Anything over the limits that GetRecord enforces is cut off without notice: ten lengths become
// eight, and the bytes stop at kMaxRecord.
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
  // Checking size_ - pos_ cannot overflow, because pos_ never passes size_. Once ok_ is false,
  // every later read fails.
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
  out = platform::LoadBE16(p);
  return true;
}

bool MessageReader::U32(uint32_t& out) {
  const uint8_t* p;
  if (!Raw(4, p)) return false;
  out = platform::LoadBE32(p);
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
  // A count above kMaxLengths is refused before the resize. Lengths {5, 12} with 10 bytes fail the
  // check below, because 12 > 10.
  if (n > kMaxLengths) {
    ok_ = false;
    return false;
  }
  out.lengths.resize(n);
  for (uint16_t& length : out.lengths)
    if (!U16(length)) return false;
  if (!Bytes16(out.bytes)) return false;
  // Callers read fields up to these lengths: none may pass the record's end,
  // and no record is longer than the form allows.
  bool fits = out.bytes.size() <= kMaxRecord;
  for (uint16_t length : out.lengths) fits = fits && length <= out.bytes.size();
  if (!fits) ok_ = false;
  return ok_;
}

}  // namespace qx::transfer::wire
