// Framed records that carry one APPC conversation over a TCP stream (see
// docs/appc-framing.md). Every record is a 6-byte header, type, flags and a
// 4-byte big-endian payload length, followed by the payload. FrameWriter
// builds a record and back-fills its length; FrameReader bounds every read
// by the payload it was given. Used by the router stand-in (client side) and
// by partners (the test responder, the simulated host).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::outside::appc {

enum class FrameType : uint8_t {
  kAttach = 1,        // client -> partner: start a conversation with a TP
  kAttachResult = 2,  // partner -> client: 4-byte sense code, 0 = accepted
  kData = 3,          // either way, in the sender's turn
  kError = 4,         // either way: 4-byte sense code (program error)
  kDeallocate = 5,    // either way: 1-byte deallocation type; the conversation ends
};

// Flag of a kData record: the sender passes the turn (send indication).
inline constexpr uint8_t kFlagSendIndication = 0x01;

inline constexpr size_t kHeaderSize = 6;
// The largest payload either side accepts; a longer record is malformed.
inline constexpr uint32_t kMaxPayload = 65536;
inline constexpr uint8_t kAttachVersion = 1;

// SNA sense codes carried by kAttachResult and kError.
inline constexpr uint32_t kSenseAccepted = 0;
inline constexpr uint32_t kSenseSecurityNotValid = 0x080F6051;
inline constexpr uint32_t kSenseTpNotRecognised = 0x10086021;
inline constexpr uint32_t kSenseTpNotAvailableRetry = 0x084B6031;
inline constexpr uint32_t kSenseTpNotAvailableNoRetry = 0x084C0000;
inline constexpr uint32_t kSenseProgramError = 0x08890000;

struct Frame {
  Frame() = default;
  Frame(const Frame&) = default;
  Frame& operator=(const Frame&) = default;
  ~Frame();  // wipes the payload: an attach holds a password

  FrameType type = FrameType::kData;
  uint8_t flags = 0;
  std::vector<uint8_t> payload;
};

// What an attach carries. The password is wiped when the record is destroyed.
struct AttachRequest {
  AttachRequest() = default;
  AttachRequest(const AttachRequest&) = default;
  AttachRequest& operator=(const AttachRequest&) = default;
  ~AttachRequest();

  uint8_t conversation_type = 0;
  uint8_t sync_level = 0;
  uint8_t security = 0;
  std::string location;
  std::string tp_name;
  std::string mode_name;
  std::string user_id;
  std::string password;
  std::vector<uint8_t> pip;
};

// Builds one record: put the payload, then Finish() back-fills the length.
class FrameWriter {
 public:
  FrameWriter(FrameType type, uint8_t flags);
  ~FrameWriter();  // wipes the bytes: an attach holds a password
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  void PutU8(uint8_t value);
  void PutU16(uint16_t value);
  void PutU32(uint32_t value);
  void PutBytes(const void* bytes, size_t count);
  // A 2-byte length, then the bytes (at most 65535).
  void PutString(std::string_view text);
  // The whole record with its length filled in.
  const std::vector<uint8_t>& Finish();

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a payload; every read checks the bytes that remain and a short read
// makes the reader fail (and stay failed) instead of reading past the end.
class FrameReader {
 public:
  explicit FrameReader(const std::vector<uint8_t>& payload) : data_(payload) {}
  bool GetU8(uint8_t& out);
  bool GetU16(uint16_t& out);
  bool GetU32(uint32_t& out);
  bool GetString(std::string& out);
  bool GetBytes(std::vector<uint8_t>& out);  // 2-byte length, then bytes
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && pos_ == data_.size(); }

 private:
  bool Take(size_t count, const uint8_t*& out);
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::vector<uint8_t> EncodeAttach(const AttachRequest& attach);
std::optional<AttachRequest> DecodeAttach(const Frame& frame);
std::vector<uint8_t> EncodeSense(FrameType type, uint32_t sense);
std::optional<uint32_t> DecodeSense(const Frame& frame);
std::vector<uint8_t> EncodeData(const void* bytes, size_t count, uint8_t flags);
std::vector<uint8_t> EncodeDeallocate(uint8_t type);

// Stream I/O over a connected socket.
enum class IoStatus { kOk, kTimeout, kClosed, kError, kMalformed };

// Writes all bytes, waiting at most `timeout` in all.
IoStatus WriteAll(int fd, const std::vector<uint8_t>& bytes, std::chrono::milliseconds timeout);
// Waits at most `wait` for a record to begin; once it has begun, the rest must
// arrive within `rest`. kTimeout only when nothing at all arrived.
IoStatus ReadFrame(int fd, Frame& out, std::chrono::milliseconds wait,
                   std::chrono::milliseconds rest);

}  // namespace qx::outside::appc
