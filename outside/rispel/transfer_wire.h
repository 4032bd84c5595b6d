// The request protocol of the file-transfer function, spoken inside the DATA
// records of one APPC conversation (docs/transfer-protocol.md). Each client
// turn is one request message, each host turn one reply message. Shared by
// the transfer library (client) and the simulated host (server), so both
// sides build and read the same layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::transfer::wire {

// The transaction program of the file-transfer function: "QTFXFER" in EBCDIC.
inline const std::vector<uint8_t>& TransferTpName() {
  static const std::vector<uint8_t> kName = {0xD8, 0xE3, 0xC6, 0xE7, 0xC6, 0xC5, 0xD9};
  return kName;
}

inline constexpr uint8_t kVersion = 1;

enum class Op : uint8_t {
  kStart = 1,  // sign on with the request's names and start a request
  kFetch = 2,  // next records of an open request
  kEnd = 3,    // end an open request (how: EndHow)
  kSend = 4,   // one record of an upload
};

enum class EndHow : uint8_t {
  kEndData = 4,  // no more records are wanted (or sent)
  kCommit = 6,   // keep what was sent, then release the request
  kRelease = 7,  // release the request; an upload's records are dropped
};

// Reply status bytes; the first three are also the library's results.
enum class Status : uint8_t {
  kOk = 0,
  kRefused = 5,  // the host refused the request; a message follows
  kEndOfData = 9,
  kBadRequest = 10,  // a message the host cannot read
  kNoSuchRequest = 11,
};

inline constexpr size_t kDescriptionSize = 35;
using Description = std::array<uint8_t, kDescriptionSize>;

// Field description bytes.
inline constexpr size_t kDescType = 0;
inline constexpr size_t kDescName = 3;
inline constexpr size_t kDescNameWidth = 30;
inline constexpr size_t kDescFlagsReceived = 33;
inline constexpr size_t kDescFlags = 34;
inline constexpr uint8_t kFlagVarying = 0x40;
inline constexpr uint8_t kFlagNullable = 0x80;
// The record's null map: one byte per field.
inline constexpr uint8_t kNullMapNull = 0xF1;
inline constexpr uint8_t kNullMapValue = 0xF0;

// Transfer field types.
enum FieldType : uint8_t {
  kTypeBytes = 0,
  kTypeBinary = 1,
  kTypeCharacter = 2,
  kTypeZoned = 3,
  kTypePacked = 4,
  // Bytes, as type 0 (the host's other byte forms).
  kTypeBytes5 = 5,
  kTypeBytes6 = 6,
  kTypeBytes7 = 7,
  kTypeBytes8 = 8,
  kTypeDate = 11,
  kTypeTime = 12,
  kTypeTimestamp = 13,
  kTypeLongBytes = 15,
};
// Types whose bytes 1 and 2 are a signed length and scale; the others carry
// a 16-bit length there (big-endian on the wire).
inline bool HasByteLengthAndScale(uint8_t type) {
  return type == kTypeBinary || type == kTypeZoned || type == kTypePacked;
}

// Longest request text and record; the most lengths one record carries.
inline constexpr size_t kMaxText = 32767;
inline constexpr size_t kMaxRecord = 32767;
inline constexpr size_t kMaxLengths = 8;

// One record as it travels: the bytes, and for catalog answers the lengths
// that callers read (each the count of bytes from the record's start to the
// end of one field). Empty for query records.
struct Record {
  std::vector<uint16_t> lengths;
  std::vector<uint8_t> bytes;
};

// Builds one message. Counts that precede a list are back-filled.
class MessageWriter {
 public:
  MessageWriter() = default;
  ~MessageWriter();  // wipes the bytes: a start request holds a password
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Raw(const void* data, size_t count);
  // A 2-byte length, then the bytes; false (nothing written) beyond 65535.
  bool Bytes16(const void* data, size_t count);
  bool Text(std::string_view text) { return Bytes16(text.data(), text.size()); }
  // A 2-byte count to fill in later.
  size_t BeginCount();
  void EndCount(size_t at, uint16_t count);
  void PutRecord(const Record& record);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
};

// Reads one message; every read is bounded by the message and a short read
// fails the reader for good.
class MessageReader {
 public:
  MessageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MessageReader(const std::vector<uint8_t>& v) : MessageReader(v.data(), v.size()) {}
  bool U8(uint8_t& out);
  bool U16(uint16_t& out);
  bool U32(uint32_t& out);
  bool Raw(size_t count, const uint8_t*& out);
  bool Bytes16(std::vector<uint8_t>& out);
  bool Text(std::string& out);
  // One record; fails on a record longer than kMaxRecord or a length that
  // points past its end.
  bool GetRecord(Record& out);
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace qx::transfer::wire
