// The byte block that every request is built in and every reply is received into.
#include "drda/ddm/ddm_buffer.h"

#include <algorithm>
#include <cstring>

#include "drda/ddm/exceptions.h"
#include "platform/big_endian.h"

namespace qx::drda {

namespace {
// The data stream's plain length form: the top bit marks an extended object
// length, or a segmented DSS.
constexpr uint32_t kMaxPlainLength = 0x7FFF;
constexpr uint16_t kLongBit = 0x8000;
constexpr uint32_t kObjectHeader = 4;    // length, code point
constexpr uint32_t kExtendedLength = 4;  // the data's length after the code point
constexpr uint32_t kContinuationHeader = 2;
constexpr uint32_t kContinuationData = kMaxPlainLength - kContinuationHeader;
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

void CDDMBuffer::EndLongObject(uint32_t start) {
  if (start + kObjectHeader > write_pos_) throw CDRDAException(kDrdaObjectTooLong);
  const uint32_t length = write_pos_ - start;
  if (length <= kMaxPlainLength) {
    platform::StoreBE16(block_.data() + start, static_cast<uint16_t>(length));
    return;
  }
  // Room for the 4 length bytes, then the data moved up behind them.
  const uint32_t data = length - kObjectHeader;
  WriteLong(0);
  uint8_t* at = block_.data() + start;
  std::memmove(at + kObjectHeader + kExtendedLength, at + kObjectHeader, data);
  platform::StoreBE16(at, static_cast<uint16_t>(kLongBit | (kObjectHeader + kExtendedLength)));
  platform::StoreBE32(at + kObjectHeader, data);
}

void CDDMBuffer::EndDss(uint32_t start) {
  if (start + 2 > write_pos_) throw CDRDAException(kDrdaObjectTooLong);
  const uint32_t length = write_pos_ - start;
  if (length <= kMaxPlainLength) {
    platform::StoreBE16(block_.data() + start, static_cast<uint16_t>(length));
    return;
  }
  const uint32_t rest = length - kMaxPlainLength;
  const uint32_t pieces = (rest + kContinuationData - 1) / kContinuationData;
  const uint32_t headers = pieces * kContinuationHeader;
  // Room for the headers, then each piece moved up to its place, the last
  // first, so that no piece is overwritten before it has moved.
  uint64_t grown = uint64_t{write_pos_} + headers;
  if (grown > UINT32_MAX) throw CAPPCException(kAppcBufferCannotGrow, 0);
  Reserve(static_cast<uint32_t>(grown), static_cast<uint32_t>(grown) + kGrowthStep);
  write_pos_ = static_cast<uint32_t>(grown);
  data_end_ = write_pos_;
  uint8_t* d = block_.data();
  for (uint32_t i = pieces; i-- > 0;) {
    const uint32_t from = start + kMaxPlainLength + i * kContinuationData;
    const uint32_t size = std::min(kContinuationData, rest - i * kContinuationData);
    const uint32_t to = start + kMaxPlainLength + i * kMaxPlainLength;
    std::memmove(d + to + kContinuationHeader, d + from, size);
    const bool more = i + 1 < pieces;
    platform::StoreBE16(
        d + to, static_cast<uint16_t>((size + kContinuationHeader) | (more ? kLongBit : 0)));
  }
  platform::StoreBE16(d + start, static_cast<uint16_t>(kLongBit | kMaxPlainLength));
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
