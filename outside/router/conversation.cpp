#include "outside/router/conversation.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

Timeouts Timeouts::Bounded(milliseconds partnerWait) {
  Timeouts t;
  if (partnerWait < milliseconds(1)) partnerWait = milliseconds(1);
  t.partner_wait = partnerWait;
  for (milliseconds* wait : {&t.connect, &t.attach_answer, &t.write, &t.record_rest})
    *wait = std::min(*wait, partnerWait);
  return t;
}

milliseconds Conversation::PartnerWaitLeft() const {
  auto silent = std::chrono::duration_cast<milliseconds>(Clock::now() - heard_from_);
  return silent >= timeouts_.partner_wait ? milliseconds(0) : timeouts_.partner_wait - silent;
}

Conversation::~Conversation() {
  if (fd_ >= 0) ::close(fd_);
}

bool Conversation::ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

uint16_t Conversation::End(uint16_t code) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = true;
  state_ = kResetState;
  pending_.clear();
  pending_active_ = false;
  return code;
}

void Conversation::Abort() {
  std::lock_guard lock(mutex_);
  if (!ended_) End(kOk);
}

uint16_t Conversation::CheckAttach() {
  if (ended_) return kInvalidConversationId;
  if (attach_answered_) return kOk;
  Frame frame;
  IoStatus s = appc::ReadFrame(fd_, frame, timeouts_.attach_answer, timeouts_.record_rest);
  if (s == IoStatus::kTimeout) return End(kAllocErrorRetry);
  if (s != IoStatus::kOk || frame.type != FrameType::kAttachResult) return End(kAllocErrorNoRetry);
  std::optional<uint32_t> sense = appc::DecodeSense(frame);
  if (!sense) return End(kAllocErrorNoRetry);
  if (*sense != appc::kSenseAccepted) return End(RefusalCode(*sense));
  attach_answered_ = true;
  return kOk;
}

uint16_t Conversation::SendData(uint16_t length, const void* data, uint8_t* requestToSend) {
  std::lock_guard lock(mutex_);
  if (uint16_t rc = CheckAttach(); rc != kOk) return rc;
  if (state_ != kSendState) return kSendInBadState;
  if (length > 0 && data == nullptr) return kInvalidVerb;
  if (requestToSend != nullptr) *requestToSend = 0;
  if (length == 0) return kOk;
  if (appc::WriteAll(fd_, appc::EncodeData(data, length, 0), timeouts_.write) != IoStatus::kOk) {
    return End(kResourceFailureNoRetry);
  }
  return kOk;
}

uint16_t Conversation::PrepareToReceive() {
  std::lock_guard lock(mutex_);
  if (uint16_t rc = CheckAttach(); rc != kOk) return rc;
  if (state_ == kReceiveState) return kOk;
  if (appc::WriteAll(fd_, appc::EncodeData(nullptr, 0, appc::kFlagSendIndication),
                     timeouts_.write) != IoStatus::kOk) {
    return End(kResourceFailureNoRetry);
  }
  state_ = kReceiveState;
  heard_from_ = Clock::now();  // the partner's silence counts from here
  return kOk;
}

uint16_t Conversation::Deliver(uint8_t fill, uint16_t maxLength, void* area,
                               uint8_t* whatReceived, uint16_t* receivedLength) {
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
  if (uint16_t rc = CheckAttach(); rc != kOk) return rc;
  if (state_ != kReceiveState) return kNotInReceiveState;
  *receivedLength = 0;
  if (requestToSend != nullptr) *requestToSend = 0;
  if (pending_active_) return Deliver(fill, maxLength, area, whatReceived, receivedLength);

  Frame frame;
  for (;;) {
    // What waits in the socket is read before the silence is judged: a caller
    // that comes back late has not been kept waiting by the partner.
    milliseconds slice = wait ? std::min(timeouts_.receive_slice, PartnerWaitLeft())
                              : timeouts_.receive_immediate;
    IoStatus s = appc::ReadFrame(fd_, frame, slice, timeouts_.record_rest);
    if (s == IoStatus::kTimeout) {
      // A partner silent for the whole partner wait has failed the conversation.
      if (PartnerWaitLeft() == milliseconds(0)) return End(kResourceFailureNoRetry);
      if (wait) continue;  // blocks in poll, never spins
      return kUnsuccessful;
    }
    if (s != IoStatus::kOk) return End(kResourceFailureNoRetry);
    // An empty record that keeps the turn says nothing: it is not handed out
    // and does not count as the partner speaking, so a stream of them cannot
    // hold the caller for ever.
    if (frame.type == FrameType::kData && frame.payload.empty() &&
        (frame.flags & appc::kFlagSendIndication) == 0) {
      if (PartnerWaitLeft() == milliseconds(0)) return End(kResourceFailureNoRetry);
      if (wait) continue;
      return kUnsuccessful;
    }
    heard_from_ = Clock::now();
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
  std::lock_guard lock(mutex_);
  if (ended_) return kInvalidConversationId;
  if (type > 2) return kBadDeallocType;
  // Best effort: the partner may be gone already; the conversation ends anyway.
  appc::WriteAll(fd_, appc::EncodeDeallocate(type), timeouts_.write);
  return End(kOk);
}

}  // namespace qx::outside::router
