// The host's side of DDM framing: the writer that back-fills lengths, and the reader.
#include "hostsim/ddm_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "hostsim/ddm_codes.h"

namespace qx::hostsim {

void DdmWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v >> 8));
  U8(static_cast<uint8_t>(v));
}
void DdmWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v >> 16));
  U16(static_cast<uint16_t>(v));
}
void DdmWriter::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v >> 32));
  U32(static_cast<uint32_t>(v));
}
void DdmWriter::Bytes(const void* data, size_t count) {
  if (count == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + count);
}

void DdmWriter::BeginObject(uint16_t codePoint) {
  open_.push_back(bytes_.size());
  U16(0);
  U16(codePoint);
}

void DdmWriter::End() {
  if (open_.empty()) throw std::logic_error("DdmWriter::End without Begin");
  size_t start = open_.back();
  open_.pop_back();
  size_t length = bytes_.size() - start;
  if (length <= ddm::kMaxPlainObjectLength) {
    bytes_[start] = static_cast<uint8_t>(length >> 8);
    bytes_[start + 1] = static_cast<uint8_t>(length);
    return;
  }
  // Longer than the plain 15-bit length says (a description of very many
  // columns): the extended form, whose header gives the data's length in
  // 4 more bytes after the code point.
  const size_t data = length - ddm::kObjectHeaderSize;
  if (data > 0xFFFFFFFFu) throw std::length_error("DDM object longer than 4 GiB");
  const uint8_t extended[4] = {static_cast<uint8_t>(data >> 24), static_cast<uint8_t>(data >> 16),
                               static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data)};
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(start + ddm::kObjectHeaderSize),
                extended, extended + sizeof extended);
  const uint16_t header = ddm::kExtendedLengthBit | (ddm::kObjectHeaderSize + sizeof extended);
  bytes_[start] = static_cast<uint8_t>(header >> 8);
  bytes_[start + 1] = static_cast<uint8_t>(header);
}

void DdmWriter::ObjectU8(uint16_t codePoint, uint8_t v) {
  BeginObject(codePoint);
  U8(v);
  End();
}
void DdmWriter::ObjectU16(uint16_t codePoint, uint16_t v) {
  BeginObject(codePoint);
  U16(v);
  End();
}
void DdmWriter::ObjectU32(uint16_t codePoint, uint32_t v) {
  BeginObject(codePoint);
  U32(v);
  End();
}
void DdmWriter::ObjectBytes(uint16_t codePoint, const std::vector<uint8_t>& data) {
  BeginObject(codePoint);
  Bytes(data);
  End();
}

bool DdmReader::Take(size_t count, const uint8_t*& out) {
  if (!ok_ || count > size_ - pos_) {
    ok_ = false;
    return false;
  }
  out = data_ + pos_;
  pos_ += count;
  return true;
}

uint8_t DdmReader::U8() {
  const uint8_t* p;
  return Take(1, p) ? p[0] : 0;
}
uint16_t DdmReader::U16() {
  const uint8_t* p;
  return Take(2, p) ? static_cast<uint16_t>((p[0] << 8) | p[1]) : 0;
}
uint32_t DdmReader::U32() {
  const uint8_t* p;
  if (!Take(4, p)) return 0;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t DdmReader::U64() {
  uint64_t hi = U32();
  return (hi << 32) | U32();
}
std::vector<uint8_t> DdmReader::Bytes(size_t count) {
  const uint8_t* p;
  if (!Take(count, p)) return {};
  return std::vector<uint8_t>(p, p + count);
}
void DdmReader::Skip(size_t count) {
  const uint8_t* p;
  Take(count, p);
}

bool DdmReader::NextObject(uint16_t& codePoint, DdmReader& body) {
  if (!ok_ || pos_ == size_) return false;
  uint16_t length = U16();
  codePoint = U16();
  size_t data = length - ddm::kObjectHeaderSize;
  if ((length & ddm::kExtendedLengthBit) != 0) {
    // An extended length: the header's size in the other bits, the data's
    // length in its 4, 6 or 8 bytes after the code point.
    const size_t header = length & ~ddm::kExtendedLengthBit;
    if (header != 8 && header != 10 && header != 12) {
      ok_ = false;
      return false;
    }
    uint64_t value = 0;
    for (size_t i = ddm::kObjectHeaderSize; i < header; ++i) value = value << 8 | U8();
    if (!ok_ || value > remaining()) {
      ok_ = false;
      return false;
    }
    data = static_cast<size_t>(value);
  } else if (!ok_ || length < ddm::kObjectHeaderSize) {
    ok_ = false;
    return false;
  }
  const uint8_t* p;
  if (!Take(data, p)) return false;
  body = DdmReader(p, data);
  return true;
}

uint8_t Dss::type() const { return format & ddm::kDssTypeMask; }

std::optional<std::vector<Dss>> SplitChain(const std::vector<uint8_t>& bytes) {
  std::vector<Dss> chain;
  DdmReader reader(bytes);
  while (!reader.AtEnd()) {
    uint16_t length = reader.U16();
    uint8_t magic = reader.U8();
    Dss dss;
    dss.format = reader.U8();
    dss.correlator = reader.U16();
    // A segmented DSS: its first piece, then continuations behind 2-byte
    // headers that count themselves, the top bit set while another follows.
    bool more = (length & ddm::kSegmentedBit) != 0;
    length &= static_cast<uint16_t>(~ddm::kSegmentedBit);
    if (!reader.ok() || magic != ddm::kDssMagic || length < ddm::kDssHeaderSize)
      return std::nullopt;
    dss.body = reader.Bytes(length - ddm::kDssHeaderSize);
    while (reader.ok() && more) {
      uint16_t piece = reader.U16();
      more = (piece & ddm::kSegmentedBit) != 0;
      piece &= static_cast<uint16_t>(~ddm::kSegmentedBit);
      if (piece < ddm::kContinuationHeaderSize) return std::nullopt;
      std::vector<uint8_t> rest = reader.Bytes(piece - ddm::kContinuationHeaderSize);
      dss.body.insert(dss.body.end(), rest.begin(), rest.end());
    }
    if (!reader.ok()) return std::nullopt;
    chain.push_back(std::move(dss));
  }
  return chain;
}

void ReplyChain::Add(uint8_t type, uint16_t correlator, std::vector<uint8_t> body) {
  parts_.push_back(Part{type, correlator, std::move(body)});
}

std::vector<uint8_t> ReplyChain::Serialize() const {
  DdmWriter out;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Part& part = parts_[i];
    size_t length = ddm::kDssHeaderSize + part.body.size();
    uint8_t format = part.type;
    if (i + 1 < parts_.size()) {
      format |= ddm::kDssChained;
      if (parts_[i + 1].correlator == part.correlator) format |= ddm::kDssSameCorrelator;
    }
    // A DSS longer than its 15-bit length can say goes segmented: the first
    // piece as long as the length allows, its top bit set, then the rest in
    // continuations of a 2-byte header each (the length, header included,
    // with the top bit set while another continuation follows).
    const bool segmented = length > ddm::kMaxDssLength;
    const size_t first = segmented ? ddm::kMaxDssLength : length;
    out.U16(static_cast<uint16_t>(first | (segmented ? ddm::kSegmentedBit : 0)));
    out.U8(ddm::kDssMagic);
    out.U8(format);
    out.U16(part.correlator);
    size_t sent = first - ddm::kDssHeaderSize;
    out.Bytes(part.body.data(), sent);
    while (sent < part.body.size()) {
      const size_t piece =
          std::min(part.body.size() - sent, ddm::kMaxDssLength - ddm::kContinuationHeaderSize);
      const bool more = sent + piece < part.body.size();
      out.U16(static_cast<uint16_t>((piece + ddm::kContinuationHeaderSize) |
                                    (more ? ddm::kSegmentedBit : 0)));
      out.Bytes(part.body.data() + sent, piece);
      sent += piece;
    }
  }
  return out.Take();
}

}  // namespace qx::hostsim
