// One APPC conversation of the router stand-in, over a TCP stream in framed records.
#include "outside/router/conversation.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/big_endian.h"
#include "platform/deadline.h"
#include "platform/process.h"

namespace qx::outside::router {
namespace {

using namespace ehnappc;
using appc::Frame;
using appc::FrameType;
using appc::IoStatus;

// How the partner's refusal of an attach reads to the program.
struct SenseCode {
  uint32_t sense;
  uint16_t code;
};
constexpr SenseCode kAttachRefusals[] = {
    {appc::kSenseSecurityNotValid, kAllocErrorSecurityNotValid},
    {appc::kSenseTpNotRecognised, kAllocErrorTpNameNotRecognised},
    {appc::kSenseTpNotAvailableRetry, kAllocErrorProgramNotAvailableRetry},
    {appc::kSenseTpNotAvailableNoRetry, kAllocErrorProgramNotAvailableNoRetry},
};

uint16_t RefusalCode(uint32_t sense) {
  for (const SenseCode& s : kAttachRefusals) {
    if (s.sense == sense) return s.code;
  }
  return kAllocErrorNoRetry;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a send may keep while the attach is unanswered before it waits for
// the answer after all: a sign-on's request is far smaller.
constexpr size_t kMostUnsent = 64 * 1024;
// One read from the stream: at most a whole record with its header.
constexpr size_t kReadPiece = appc::kHeaderSize + appc::kMaxPayload;

}  // namespace

Timeouts Timeouts::Bounded(milliseconds partnerWait) {
  Timeouts t;
  if (partnerWait < milliseconds(1)) partnerWait = milliseconds(1);
  t.partner_wait = partnerWait;
  for (milliseconds* wait : {&t.connect, &t.attach_answer, &t.write, &t.record_rest})
    *wait = std::min(*wait, partnerWait);
  return t;
}

Conversation::Conversation(int fd, const Timeouts& timeouts)
    : fd_(fd),
      timeouts_(timeouts),
      allocated_(Clock::now()),
      owner_process_(platform::CurrentProcessId()) {}

milliseconds Conversation::PartnerWaitLeft() const {
  auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - turn_given_);
  return spent >= timeouts_.partner_wait ? milliseconds(0) : timeouts_.partner_wait - spent;
}

Conversation::~Conversation() {
  if (fd_ >= 0) ::close(fd_);
}

bool Conversation::ended() {
  if (Inherited()) return ended_;
  std::lock_guard lock(mutex_);
  return ended_;
}

bool Conversation::Inherited() const { return owner_process_ != platform::CurrentProcessId(); }

void Conversation::CloseCopy() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = true;
}

uint16_t Conversation::End(uint16_t code) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = true;
  state_ = kResetState;
  pending_.clear();
  pending_active_ = false;
  inbox_.clear();
  unsent_.clear();
  return code;
}

void Conversation::Abort() {
  if (Inherited()) {
    CloseCopy();
    return;
  }
  std::lock_guard lock(mutex_);
  if (!ended_) End(kOk);
}

bool Conversation::ParseKept(Frame& out, bool& malformed) {
  malformed = false;
  if (inbox_.size() < appc::kHeaderSize) return false;
  uint8_t type = inbox_[0];
  if (type < static_cast<uint8_t>(FrameType::kAttach) ||
      type > static_cast<uint8_t>(FrameType::kDeallocate)) {
    malformed = true;
    return false;
  }
  uint32_t length = platform::LoadBE32(inbox_.data() + 2);
  if (length > appc::kMaxPayload) {
    malformed = true;
    return false;
  }
  if (inbox_.size() < appc::kHeaderSize + length) return false;
  out.type = static_cast<FrameType>(type);
  out.flags = inbox_[1];
  out.payload.assign(inbox_.begin() + appc::kHeaderSize,
                     inbox_.begin() + static_cast<long>(appc::kHeaderSize + length));
  inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(appc::kHeaderSize + length));
  // Whatever follows began a record of its own, no earlier than now.
  record_began_ = Clock::now();
  return true;
}

IoStatus Conversation::TakeFrame(Frame& out, milliseconds wait) {
  // Taken once: a signal that interrupts the wait takes nothing from it.
  const Clock::time_point deadline = Clock::now() + std::max(wait, milliseconds(0));
  uint8_t piece[kReadPiece];
  for (;;) {
    bool malformed = false;
    if (ParseKept(out, malformed)) return IoStatus::kOk;
    if (malformed) return IoStatus::kMalformed;
    // A record once begun must be whole within the rest's bound.
    Clock::time_point until = deadline;
    bool restBound = false;
    if (!inbox_.empty()) {
      const Clock::time_point restEnds = record_began_ + timeouts_.record_rest;
      if (Clock::now() >= restEnds) return IoStatus::kMalformed;
      restBound = restEnds < until;
      if (restBound) until = restEnds;
    }
    // What waits in the stream is read even when the wait is over (a wait of
    // 0 only looks).
    pollfd p{fd_, POLLIN, 0};
    const int n = platform::PollUntil(&p, 1, platform::Deadline::At(until));
    if (n < 0) return IoStatus::kError;
    if (n == 0) return restBound ? IoStatus::kMalformed : IoStatus::kTimeout;
    ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
    if (got == 0) return IoStatus::kClosed;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno == ECONNRESET ? IoStatus::kClosed : IoStatus::kError;
    }
    if (inbox_.empty()) record_began_ = Clock::now();
    inbox_.insert(inbox_.end(), piece, piece + got);
  }
}

Conversation::Attach Conversation::CheckAttach(milliseconds wait, uint16_t& code) {
  if (ended_) {
    code = kInvalidConversationId;
    return Attach::kEnded;
  }
  if (attach_answered_) return Attach::kAccepted;
  // The answer is due within the attach-answer bound from the allocation.
  auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - allocated_);
  milliseconds left =
      timeouts_.attach_answer > spent ? timeouts_.attach_answer - spent : milliseconds(0);
  Frame frame;
  IoStatus s = TakeFrame(frame, std::min(wait, left));
  if (s == IoStatus::kTimeout) {
    if (Clock::now() - allocated_ < timeouts_.attach_answer) return Attach::kPending;
    code = End(kAllocErrorRetry);
    return Attach::kEnded;
  }
  std::optional<uint32_t> sense;
  if (s == IoStatus::kOk && frame.type == FrameType::kAttachResult)
    sense = appc::DecodeSense(frame);
  if (!sense) {
    code = End(kAllocErrorNoRetry);
    return Attach::kEnded;
  }
  if (*sense != appc::kSenseAccepted) {
    code = End(RefusalCode(*sense));
    return Attach::kEnded;
  }
  attach_answered_ = true;
  if (!FlushUnsent()) {
    code = End(kResourceFailureNoRetry);
    return Attach::kEnded;
  }
  return Attach::kAccepted;
}

bool Conversation::FlushUnsent() {
  if (unsent_.empty()) return true;
  std::vector<uint8_t> bytes;
  bytes.swap(unsent_);
  return appc::WriteAll(fd_, bytes, timeouts_.write) == IoStatus::kOk;
}

uint16_t Conversation::Emit(std::vector<uint8_t> record) {
  if (!attach_answered_) {
    if (unsent_.size() + record.size() <= kMostUnsent) {
      unsent_.insert(unsent_.end(), record.begin(), record.end());
      return kOk;
    }
    // Too much to keep: the answer is waited for after all.
    uint16_t code = kOk;
    if (CheckAttach(timeouts_.attach_answer, code) != Attach::kAccepted)
      return code != kOk ? code : End(kAllocErrorRetry);
  }
  if (appc::WriteAll(fd_, record, timeouts_.write) != IoStatus::kOk)
    return End(kResourceFailureNoRetry);
  return kOk;
}

uint16_t Conversation::CheckPartnerQuiet() {
  // A look only: a signal that interrupts it is no sign of the partner.
  pollfd p{fd_, POLLIN, 0};
  if (inbox_.empty() && platform::PollNow(&p, 1) == 0) return kOk;
  Frame frame;
  IoStatus s = TakeFrame(frame, milliseconds(0));
  if (s == IoStatus::kOk && frame.type == FrameType::kDeallocate) return End(kDeallocNormal);
  // Anything else the partner sent while this side holds the turn (data, an
  // error, the start of a record, a broken stream) ends the conversation.
  return End(kResourceFailureNoRetry);
}

uint16_t Conversation::SendData(uint16_t length, const void* data, uint8_t* requestToSend) {
  std::lock_guard lock(mutex_);
  uint16_t code = kOk;
  Attach attach = CheckAttach(timeouts_.receive_immediate, code);
  if (attach == Attach::kEnded) return code;
  if (state_ != kSendState) return kSendInBadState;
  if (length > 0 && data == nullptr) return kInvalidVerb;
  if (attach == Attach::kAccepted) {
    if (uint16_t rc = CheckPartnerQuiet(); rc != kOk) return rc;
  }
  if (requestToSend != nullptr) *requestToSend = 0;
  if (length == 0) return kOk;
  return Emit(appc::EncodeData(data, length, 0));
}

uint16_t Conversation::PrepareToReceive() {
  std::lock_guard lock(mutex_);
  uint16_t code = kOk;
  Attach attach = CheckAttach(timeouts_.receive_immediate, code);
  if (attach == Attach::kEnded) return code;
  if (state_ == kReceiveState) return kOk;
  if (attach == Attach::kAccepted) {
    if (uint16_t rc = CheckPartnerQuiet(); rc != kOk) return rc;
  }
  if (uint16_t rc = Emit(appc::EncodeData(nullptr, 0, appc::kFlagSendIndication)); rc != kOk)
    return rc;
  state_ = kReceiveState;
  turn_given_ = Clock::now();  // the partner's whole reply is due from here
  return kOk;
}

uint16_t Conversation::Deliver(uint8_t fill, uint16_t maxLength, void* area, uint8_t* whatReceived,
                               uint16_t* receivedLength) {
  size_t left = pending_.size() - pending_pos_;
  size_t count = std::min<size_t>(left, maxLength);
  if (count > 0) std::memcpy(area, pending_.data() + pending_pos_, count);
  pending_pos_ += count;
  *receivedLength = static_cast<uint16_t>(count);
  if (pending_pos_ < pending_.size()) {
    *whatReceived = kDataIncomplete;
    return kOk;
  }
  pending_active_ = false;
  pending_.clear();
  if (pending_send_indication_) {
    *whatReceived = kReceivedSend;
    state_ = kSendState;
  } else {
    *whatReceived = fill == kFillLogicalRecord ? kDataComplete : kData;
  }
  return kOk;
}

uint16_t Conversation::Receive(bool wait, uint8_t fill, uint16_t maxLength, void* area,
                               uint8_t* whatReceived, uint8_t* requestToSend,
                               uint16_t* receivedLength) {
  std::lock_guard lock(mutex_);
  if (whatReceived == nullptr || receivedLength == nullptr || (area == nullptr && maxLength > 0)) {
    return kInvalidVerb;
  }
  if (fill != kFillBuffer && fill != kFillLogicalRecord) return kBadFillType;
  uint16_t code = kOk;
  for (;;) {
    // The answer to the attach comes first; a receive waits for it within
    // its own wait.
    Attach attach = CheckAttach(wait ? timeouts_.receive_slice : timeouts_.receive_immediate, code);
    if (attach == Attach::kEnded) return code;
    if (attach == Attach::kAccepted) break;
    if (!wait) return kUnsuccessful;
  }
  if (state_ != kReceiveState) return kNotInReceiveState;
  *receivedLength = 0;
  if (requestToSend != nullptr) *requestToSend = 0;
  if (pending_active_) return Deliver(fill, maxLength, area, whatReceived, receivedLength);

  Frame frame;
  for (;;) {
    // What waits in the stream is read before the time is judged: a caller
    // that comes back late has not been kept waiting by the partner.
    milliseconds slice =
        wait ? std::min(timeouts_.receive_slice, PartnerWaitLeft()) : timeouts_.receive_immediate;
    IoStatus s = TakeFrame(frame, slice);
    if (s == IoStatus::kTimeout) {
      // A partner whose reply has not come whole within the partner wait
      // has failed the conversation, however much of it trickled in.
      if (PartnerWaitLeft() == milliseconds(0)) return End(kResourceFailureNoRetry);
      if (wait) continue;  // blocks in poll, never spins
      return kUnsuccessful;
    }
    if (s != IoStatus::kOk) return End(kResourceFailureNoRetry);
    // An empty record that keeps the turn says nothing: it is not handed out,
    // so a stream of them cannot hold the caller for ever.
    if (frame.type == FrameType::kData && frame.payload.empty() &&
        (frame.flags & appc::kFlagSendIndication) == 0) {
      if (PartnerWaitLeft() == milliseconds(0)) return End(kResourceFailureNoRetry);
      if (wait) continue;
      return kUnsuccessful;
    }
    break;
  }
  switch (frame.type) {
    case FrameType::kData:
      pending_.assign(frame.payload.begin(), frame.payload.end());
      pending_pos_ = 0;
      pending_active_ = true;
      pending_send_indication_ = (frame.flags & appc::kFlagSendIndication) != 0;
      return Deliver(fill, maxLength, area, whatReceived, receivedLength);
    case FrameType::kError:
      return kProgramErrorNoTruncation;  // the partner goes on sending its error data
    case FrameType::kDeallocate:
      return End(kDeallocNormal);
    default:
      return End(kResourceFailureNoRetry);
  }
}

uint16_t Conversation::State() {
  std::lock_guard lock(mutex_);
  return state_;
}

uint16_t Conversation::Deallocate(uint8_t type) {
  if (Inherited()) {
    if (ended_) return kInvalidConversationId;
    if (type > 2) return kBadDeallocType;
    CloseCopy();
    return kOk;
  }
  std::lock_guard lock(mutex_);
  if (ended_) return kInvalidConversationId;
  if (type > 2) return kBadDeallocType;
  // Best effort: the partner may be gone already; the conversation ends
  // anyway. What was kept for an unanswered attach goes out before it.
  std::vector<uint8_t> last;
  last.swap(unsent_);
  const std::vector<uint8_t> deallocate = appc::EncodeDeallocate(type);
  last.insert(last.end(), deallocate.begin(), deallocate.end());
  appc::WriteAll(fd_, last, timeouts_.write);
  return End(kOk);
}

}  // namespace qx::outside::router
