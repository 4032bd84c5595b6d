// Big-endian (network, host) byte order: the one reader and writer of 16-,
// 32- and 64-bit integers in that order, shared by every wire codec, the host
// value conversions and the simulated host, so no file rolls its own shifts.
//
// The pointer forms assume the caller has already checked that the bytes are
// there; `BigEndianReader` is the bounded form for lengths that come from
// outside: a read past the end fails and leaves the reader unusable, it never
// yields a short value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qx::platform {

inline uint16_t LoadBE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t LoadBE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline uint64_t LoadBE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint64_t{LoadBE32(b)} << 32) | LoadBE32(b + 4);
}
inline int16_t LoadBE16Signed(const void* p) { return static_cast<int16_t>(LoadBE16(p)); }
inline int32_t LoadBE32Signed(const void* p) { return static_cast<int32_t>(LoadBE32(p)); }

inline void StoreBE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}
inline void StoreBE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreBE32(b, static_cast<uint32_t>(v >> 32));
  StoreBE32(b + 4, static_cast<uint32_t>(v));
}

// Appends to a byte vector (request and reply builders).
inline void AppendBE16(std::vector<uint8_t>& out, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out.insert(out.end(), b, b + 2);
}
inline void AppendBE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreBE32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void AppendBE64(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[8];
  StoreBE64(b, v);
  out.insert(out.end(), b, b + 8);
}

// A bounded cursor over bytes received from a partner. Every Get checks the
// remaining length first; after one failed read `ok()` stays false and every
// further read fails too, so a caller may read a whole structure and test once.
class BigEndianReader {
 public:
  BigEndianReader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit BigEndianReader(std::span<const uint8_t> bytes)
      : BigEndianReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return ok_ && pos_ == size_; }

  bool GetU8(uint8_t& v) {
    if (!Want(1)) return false;
    v = p_[pos_++];
    return true;
  }
  bool GetU16(uint16_t& v) {
    if (!Want(2)) return false;
    v = LoadBE16(p_ + pos_);
    pos_ += 2;
    return true;
  }
  bool GetU32(uint32_t& v) {
    if (!Want(4)) return false;
    v = LoadBE32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  // Points `out` at the next `n` bytes (no copy) and steps over them.
  bool GetBytes(size_t n, const uint8_t*& out) {
    if (!Want(n)) return false;
    out = p_ + pos_;
    pos_ += n;
    return true;
  }
  bool GetBytes(size_t n, std::string& out) {
    const uint8_t* b = nullptr;
    if (!GetBytes(n, b)) return false;
    out.assign(reinterpret_cast<const char*>(b), n);
    return true;
  }
  bool Skip(size_t n) {
    const uint8_t* ignored = nullptr;
    return GetBytes(n, ignored);
  }

 private:
  bool Want(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace qx::platform
