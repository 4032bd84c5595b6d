// Framed records that carry one APPC conversation over a TCP stream (docs/appc-framing.md).
#include "outside/router/appc_frame.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/big_endian.h"
#include "platform/deadline.h"

namespace qx::outside::appc {
namespace {

using Clock = std::chrono::steady_clock;

// explicit_bzero is used because the compiler may not drop it as a dead store the way it may drop
// a plain memset before a buffer is freed. A zero count skips the call, so an empty container's
// data() is never passed.
void Wipe(void* bytes, size_t count) {
  if (count != 0) explicit_bzero(bytes, count);
}

// Wipes the characters in place before clear(), because clear() keeps the buffer and would leave
// its old contents in memory.
void WipeString(std::string& text) {
  Wipe(text.data(), text.size());
  text.clear();
}

// Waits until `fd` is ready for `events` or the deadline passes; a signal
// meanwhile only resumes the wait.
IoStatus WaitReady(int fd, short events, Clock::time_point deadline) {
  // PollUntil's result is read as a count of ready descriptors. Positive means ready, zero means
  // the deadline passed, and negative is an error.
  pollfd p{fd, events, 0};
  const int n = platform::PollUntil(&p, 1, platform::Deadline::At(deadline));
  if (n > 0) return IoStatus::kOk;
  return n == 0 ? IoStatus::kTimeout : IoStatus::kError;
}

// Loops until exactly count bytes are in out, polling again before each recv. Every partial read
// and retry shares the caller's one deadline. An orderly shutdown or a reset in mid-read both read
// as kClosed.
IoStatus ReadExact(int fd, uint8_t* out, size_t count, Clock::time_point deadline) {
  size_t done = 0;
  while (done < count) {
    IoStatus ready = WaitReady(fd, POLLIN, deadline);
    if (ready != IoStatus::kOk) return ready;
    ssize_t n = ::recv(fd, out + done, count - done, 0);
    if (n == 0) return IoStatus::kClosed;
    if (n < 0) {
      // An interrupted or not-yet-ready recv goes back to poll under the same deadline rather than
      // calling recv again at once.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
    }
    done += static_cast<size_t>(n);
  }
  return IoStatus::kOk;
}

}  // namespace

AttachRequest::~AttachRequest() { WipeString(password); }

Frame::~Frame() { Wipe(payload.data(), payload.size()); }

// Byte 0 is the type, byte 1 the flags and bytes 2..5 a zeroed length placeholder, with the
// payload appended from byte 6. For example, a sense record is 10 bytes long, and Finish stores 4.
FrameWriter::FrameWriter(FrameType type, uint8_t flags) {
  bytes_.reserve(64);
  bytes_.push_back(static_cast<uint8_t>(type));
  bytes_.push_back(flags);
  bytes_.resize(kHeaderSize, 0);  // length back-filled by Finish
}

FrameWriter::~FrameWriter() { Wipe(bytes_.data(), bytes_.size()); }

void FrameWriter::PutU8(uint8_t value) { bytes_.push_back(value); }

void FrameWriter::PutU16(uint16_t value) { platform::AppendBE16(bytes_, value); }

void FrameWriter::PutU32(uint32_t value) { platform::AppendBE32(bytes_, value); }

void FrameWriter::PutBytes(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), p, p + count);
}

void FrameWriter::PutString(std::string_view text) {
  // Text longer than 65535 bytes is cut so its count fits the 2-byte prefix. A 70000-byte text
  // goes out as FF FF followed by its first 65535 bytes.
  size_t count = text.size() > 0xFFFF ? 0xFFFF : text.size();
  PutU16(static_cast<uint16_t>(count));
  PutBytes(text.data(), count);
}

const std::vector<uint8_t>& FrameWriter::Finish() {
  // The length is recomputed from the current size (total minus the 6-byte header), so Finish can
  // run again after more puts. The returned reference lives only as long as the writer.
  platform::StoreBE32(bytes_.data() + 2, static_cast<uint32_t>(bytes_.size() - kHeaderSize));
  return bytes_;
}

bool FrameReader::Take(size_t count, const uint8_t*& out) {
  // Comparing the bytes remaining against count cannot overflow, because pos_ never passes the
  // end. Once ok_ is false, every later Take fails, so a chain of gets needs one check at the end.
  if (!ok_ || data_.size() - pos_ < count) {
    ok_ = false;
    return false;
  }
  out = data_.data() + pos_;
  pos_ += count;
  return true;
}

bool FrameReader::GetU8(uint8_t& out) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  out = p[0];
  return true;
}

bool FrameReader::GetU16(uint16_t& out) {
  const uint8_t* p;
  if (!Take(2, p)) return false;
  out = platform::LoadBE16(p);
  return true;
}

bool FrameReader::GetU32(uint32_t& out) {
  const uint8_t* p;
  if (!Take(4, p)) return false;
  out = platform::LoadBE32(p);
  return true;
}

bool FrameReader::GetString(std::string& out) {
  uint16_t count;
  const uint8_t* p;
  // A zero count makes Take(0) succeed, leaving out empty.
  if (!GetU16(count) || !Take(count, p)) return false;
  out.assign(reinterpret_cast<const char*>(p), count);
  return true;
}

bool FrameReader::GetBytes(std::vector<uint8_t>& out) {
  uint16_t count;
  const uint8_t* p;
  if (!GetU16(count) || !Take(count, p)) return false;
  out.assign(p, p + count);
  return true;
}

std::vector<uint8_t> EncodeAttach(const AttachRequest& attach) {
  FrameWriter w(FrameType::kAttach, 0);
  w.PutU8(kAttachVersion);
  w.PutU8(attach.conversation_type);
  w.PutU8(attach.sync_level);
  w.PutU8(attach.security);
  w.PutString(attach.location);
  w.PutString(attach.tp_name);
  w.PutString(attach.mode_name);
  w.PutString(attach.user_id);
  w.PutString(attach.password);
  // The length prefix and the bytes use the same 65535 cap, so the prefix always matches what
  // follows it.
  w.PutU16(static_cast<uint16_t>(attach.pip.size() > 0xFFFF ? 0xFFFF : attach.pip.size()));
  w.PutBytes(attach.pip.data(), attach.pip.size() > 0xFFFF ? 0xFFFF : attach.pip.size());
  return w.Finish();  // a copy; the writer wipes its own bytes
}

std::optional<AttachRequest> DecodeAttach(const Frame& frame) {
  if (frame.type != FrameType::kAttach) return std::nullopt;
  FrameReader r(frame.payload);
  AttachRequest a;
  uint8_t version = 0;
  // The gets are not checked one by one. A short payload leaves the reader failed, so AtEnd
  // returns false, and AtEnd also rejects trailing bytes.
  r.GetU8(version);
  r.GetU8(a.conversation_type);
  r.GetU8(a.sync_level);
  r.GetU8(a.security);
  r.GetString(a.location);
  r.GetString(a.tp_name);
  r.GetString(a.mode_name);
  r.GetString(a.user_id);
  r.GetString(a.password);
  r.GetBytes(a.pip);
  if (!r.AtEnd() || version != kAttachVersion) return std::nullopt;
  return a;
}

std::vector<uint8_t> EncodeSense(FrameType type, uint32_t sense) {
  FrameWriter w(type, 0);
  w.PutU32(sense);
  return w.Finish();
}

std::optional<uint32_t> DecodeSense(const Frame& frame) {
  // The frame type is not checked here; CheckAttach checks for kAttachResult before it decodes.
  FrameReader r(frame.payload);
  uint32_t sense = 0;
  if (!r.GetU32(sense) || !r.AtEnd()) return std::nullopt;
  return sense;
}

std::vector<uint8_t> EncodeData(const void* bytes, size_t count, uint8_t flags) {
  FrameWriter w(FrameType::kData, flags);
  w.PutBytes(bytes, count);
  return w.Finish();
}

std::vector<uint8_t> EncodeDeallocate(uint8_t type) {
  FrameWriter w(FrameType::kDeallocate, 0);
  w.PutU8(type);
  return w.Finish();
}

IoStatus WriteAll(int fd, const std::vector<uint8_t>& bytes, std::chrono::milliseconds timeout) {
  // One deadline covers the whole write. MSG_NOSIGNAL makes a vanished peer show up as EPIPE,
  // which maps to kClosed, instead of raising SIGPIPE.
  auto deadline = Clock::now() + timeout;
  size_t done = 0;
  while (done < bytes.size()) {
    IoStatus ready = WaitReady(fd, POLLOUT, deadline);
    if (ready != IoStatus::kOk) return ready;
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return (errno == EPIPE || errno == ECONNRESET) ? IoStatus::kClosed : IoStatus::kError;
    }
    done += static_cast<size_t>(n);
  }
  return IoStatus::kOk;
}

IoStatus ReadFrame(int fd, Frame& out, std::chrono::milliseconds wait,
                   std::chrono::milliseconds rest) {
  // wait bounds only the idle wait for the first byte. The header and payload then share one
  // deadline, taken once from the moment data became readable.
  IoStatus ready = WaitReady(fd, POLLIN, Clock::now() + wait);
  if (ready != IoStatus::kOk) return ready;
  auto deadline = Clock::now() + rest;
  uint8_t header[kHeaderSize];
  IoStatus s = ReadExact(fd, header, sizeof header, deadline);
  // A header or payload that stops partway is reported as kMalformed rather than kTimeout.
  if (s != IoStatus::kOk) return s == IoStatus::kTimeout ? IoStatus::kMalformed : s;
  uint8_t type = header[0];
  // Types outside kAttach..kDeallocate are rejected before the length field is used at all.
  if (type < static_cast<uint8_t>(FrameType::kAttach) ||
      type > static_cast<uint8_t>(FrameType::kDeallocate)) {
    return IoStatus::kMalformed;
  }
  uint32_t length = platform::LoadBE32(header + 2);
  // Lengths above 65536 are refused before assign, so a corrupt header cannot size the payload
  // vector anywhere near 4 GiB.
  if (length > kMaxPayload) return IoStatus::kMalformed;
  out.type = static_cast<FrameType>(type);
  out.flags = header[1];
  // The payload is zero-filled to length before the read. A zero length reads nothing and returns
  // kOk with an empty payload.
  out.payload.assign(length, 0);
  s = ReadExact(fd, out.payload.data(), length, deadline);
  if (s != IoStatus::kOk) return s == IoStatus::kTimeout ? IoStatus::kMalformed : s;
  return IoStatus::kOk;
}

}  // namespace qx::outside::appc
