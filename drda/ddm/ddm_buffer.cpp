// The byte block that every request is built in and every reply is received into.
#include "drda/ddm/ddm_buffer.h"

#include <algorithm>
#include <cstring>

#include "drda/ddm/exceptions.h"
#include "platform/big_endian.h"

namespace qx::drda {

namespace {
// The data stream's plain length form: the top bit would mark a segmented DSS,
// which this library neither writes nor reads.
constexpr uint32_t kMaxPlainLength = 0x7FFF;
}  // namespace

// Memory that runs out while the block grows leaves as std::bad_alloc, which
// the exports report as memory (and end the conversation over), not as a
// router failure.
CDDMBuffer::CDDMBuffer() { block_.assign(kInitialCapacity, 0); }

CDDMBuffer::~CDDMBuffer() = default;

void CDDMBuffer::Clear() {
  write_pos_ = 0;
  data_end_ = 0;
}

void CDDMBuffer::Reserve(uint32_t needed, uint32_t growTo) {
  if (needed <= block_.size()) return;
  block_.resize(growTo, 0);  // keeps the contents, zeroes the new bytes
}

void CDDMBuffer::Append(const void* bytes, uint32_t count, uint32_t growTo) {
  uint64_t needed = uint64_t{write_pos_} + count;
  if (needed > UINT32_MAX) throw CAPPCException(kAppcBufferCannotGrow, 0);
  Reserve(static_cast<uint32_t>(needed), growTo);
  if (count != 0) std::memcpy(block_.data() + write_pos_, bytes, count);
  write_pos_ += count;
  data_end_ = write_pos_;
}

void CDDMBuffer::WriteByte(uint8_t value) { Append(&value, 1, write_pos_ + kGrowthStep); }

void CDDMBuffer::WriteShort(uint16_t value) {
  uint8_t b[2];
  platform::StoreBE16(b, value);
  Append(b, 2, write_pos_ + kGrowthStep);
}

void CDDMBuffer::WriteLong(uint32_t value) {
  uint8_t b[4];
  platform::StoreBE32(b, value);
  Append(b, 4, write_pos_ + kGrowthStep);
}

void CDDMBuffer::WriteLongLong(uint64_t value) {
  uint8_t b[8];
  platform::StoreBE64(b, value);
  Append(b, 8, write_pos_ + kGrowthStep);
}

void CDDMBuffer::WriteBytes(const void* bytes, uint16_t count) {
  if (bytes == nullptr) return;
  Append(bytes, count, write_pos_ + std::max<uint32_t>(count, kGrowthStep));
}

void CDDMBuffer::WriteText(void* text, uint16_t count) {
  if (text == nullptr || count == 0) return;
  if (codec_ != nullptr) codec_->AnsiToEbcdicInPlace(static_cast<uint8_t*>(text), count);
  Append(text, count, write_pos_ + std::max<uint32_t>(count, kGrowthStep));
}

void CDDMBuffer::WriteString(const char* text) {
  if (text == nullptr || *text == '\0') return;
  size_t length = std::strlen(text);
  if (length > UINT16_MAX) throw CDRDAException(kDrdaObjectTooLong);
  std::vector<char> copy(text, text + length);
  WriteText(copy.data(), static_cast<uint16_t>(length));
}

uint32_t CDDMBuffer::BeginObject() {
  uint32_t start = write_pos_;
  WriteShort(0);
  return start;
}

void CDDMBuffer::EndObject(uint32_t start) {
  uint32_t length = write_pos_ - start;
  if (start + 2 > write_pos_ || length > kMaxPlainLength) throw CDRDAException(kDrdaObjectTooLong);
  platform::StoreBE16(block_.data() + start, static_cast<uint16_t>(length));
}

uint32_t CDDMBuffer::BeginLongLength() {
  uint32_t start = write_pos_;
  WriteLong(0);
  return start;
}

void CDDMBuffer::EndLongLength(uint32_t start) {
  if (start + 4 > write_pos_) throw CDRDAException(kDrdaObjectTooLong);
  platform::StoreBE32(block_.data() + start, write_pos_ - start - 4);
}

void CDDMBuffer::SetWritePosition(uint32_t position) {
  // The block's end is where the next write grows it from: a block written
  // exactly full is not refused.
  if (position > block_.size()) throw CAPPCException(kAppcBufferCannotGrow, 0);
  write_pos_ = position;
}

void CDDMBuffer::EnsureCapacity(uint32_t size) {
  if (size > kMaxReceiveCapacity) throw CDRDAException(kDrdaReplyTooLong);
  Reserve(size, size);
}

void CDDMBuffer::SetDataEnd(uint32_t end) {
  // The received data can never extend past the block.
  data_end_ = std::min<uint32_t>(end, static_cast<uint32_t>(block_.size()));
}

void CDDMBuffer::CheckRead(uint32_t count) const {
  if (uint64_t{read_pos_} + count > data_end_) throw CAPPCException(kAppcReadPastData, 0);
}

void CDDMBuffer::ReadByte(uint8_t& out) {
  CheckRead(1);
  out = block_[read_pos_++];
}

void CDDMBuffer::UnreadByte() {
  if (read_pos_ > 0) --read_pos_;
}

void CDDMBuffer::ReadShort(uint16_t& out) {
  CheckRead(2);
  out = platform::LoadBE16(block_.data() + read_pos_);
  read_pos_ += 2;
}

void CDDMBuffer::ReadLong(uint32_t& out) {
  CheckRead(4);
  out = platform::LoadBE32(block_.data() + read_pos_);
  read_pos_ += 4;
}

void CDDMBuffer::ReadBytes(void* out, uint16_t count) {
  if (out == nullptr || count == 0) return;
  CheckRead(count);
  std::memcpy(out, block_.data() + read_pos_, count);
  read_pos_ += count;
}

void CDDMBuffer::Skip(uint16_t count) {
  if (count == 0) return;
  CheckRead(count);
  read_pos_ += count;
}

void CDDMBuffer::SeekRead(uint32_t position) {
  // The data end is a position like any other, also where the received data
  // fills the block to its last byte (a piece of the reply that ended exactly
  // at the end of the receive area).
  if (position > data_end_) throw CAPPCException(kAppcReadPastData, 0);
  read_pos_ = position;
}

uint32_t CDDMBuffer::ObjectEnd(CDDMBuffer* other, uint16_t* codeOwner) {
  CDDMBuffer& b = other != nullptr ? *other : *this;
  if (b.read_pos_ >= b.data_end_) {
    if (codeOwner != nullptr) *codeOwner = 0;
    throw CAPPCException(kAppcReadPastData, 0);
  }
  uint32_t at = b.read_pos_;
  uint16_t length = 0;
  b.ReadShort(length);
  return at + length;
}

bool CDDMBuffer::HasRoom(uint32_t end, uint32_t count, const CDDMBuffer* other) const {
  const CDDMBuffer& b = other != nullptr ? *other : *this;
  return uint64_t{b.read_pos_} + count <= end;
}

}  // namespace qx::drda
