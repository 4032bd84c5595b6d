// The host's side of DDM framing: one writer that back-fills the lengths of
// DSSs and objects, one reader whose every read is bounded by the object it
// was given, and the split of a received request chain into its DSSs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::hostsim {

// Builds bytes. Begin() opens a DSS or object (a 2-byte length placeholder);
// End() fills the length of the innermost open one.
class DdmWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const void* data, size_t count);
  void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }

  // An object: length placeholder and code point; close with End(), which
  // writes an object over 32,767 bytes with an extended length.
  void BeginObject(uint16_t codePoint);
  void End();
  // Shorthands for scalar parameters.
  void ObjectU8(uint16_t codePoint, uint8_t v);
  void ObjectU16(uint16_t codePoint, uint16_t v);
  void ObjectU32(uint16_t codePoint, uint32_t v);
  void ObjectBytes(uint16_t codePoint, const std::vector<uint8_t>& data);

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> open_;
};

// Reads big-endian fields from a span; a read past the end fails the reader
// (ok() turns false and stays false) and yields zeros.
class DdmReader {
 public:
  DdmReader() = default;
  DdmReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit DdmReader(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::vector<uint8_t> Bytes(size_t count);
  void Skip(size_t count);
  // The next object (of a plain or an extended length): its code point and a
  // reader over its data. False at the end, or (failing the reader) when the
  // header or length is malformed.
  bool NextObject(uint16_t& codePoint, DdmReader& body);

  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return remaining() == 0; }
  bool ok() const { return ok_; }
  const uint8_t* current() const { return data_ + pos_; }

 private:
  bool Take(size_t count, const uint8_t*& out);
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct Dss {
  uint8_t format = 0;  // type in the low nibble, chaining bits above
  uint16_t correlator = 0;
  std::vector<uint8_t> body;  // the DDM objects
  uint8_t type() const;
};

// Splits a turn's bytes into DSSs, a segmented DSS joined; nullopt when a
// header or length is wrong.
std::optional<std::vector<Dss>> SplitChain(const std::vector<uint8_t>& bytes);

// Collects the reply DSSs of one turn and writes them out chained: every DSS
// but the last carries the chaining bit, and the same-correlator bit when the
// next one answers the same request. A DSS over 32,767 bytes goes segmented.
class ReplyChain {
 public:
  void Add(uint8_t type, uint16_t correlator, std::vector<uint8_t> body);
  bool empty() const { return parts_.empty(); }
  std::vector<uint8_t> Serialize() const;

 private:
  struct Part {
    uint8_t type;
    uint16_t correlator;
    std::vector<uint8_t> body;
  };
  std::vector<Part> parts_;
};

}  // namespace qx::hostsim
