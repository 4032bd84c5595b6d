// One APPC conversation of the transfer library with the host's file-transfer function.
#include "outside/rispel/partner_link.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "outside/rispel/transfer_wire.h"
#include "outside/router/appc_frame.h"
#include "outside/router/conversation.h"
#include "outside/router/partner_socket.h"
#include "outside/router/router_config.h"
#include "platform/deadline.h"
#include "platform/process.h"

namespace qx::transfer {
namespace {

namespace appc = qx::outside::appc;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// Sent as the attach's security field; the same attach record carries the user id and the
// password.
constexpr uint8_t kSecurityProgram = 2;

// Gives a frame type's name for the trace only; a value outside the five cases falls out of the
// switch to "?".
const char* FrameName(appc::FrameType type) {
  switch (type) {
    case appc::FrameType::kAttach:
      return "ATTACH";
    case appc::FrameType::kAttachResult:
      return "ATTACH-RESULT";
    case appc::FrameType::kData:
      return "DATA";
    case appc::FrameType::kError:
      return "ERROR";
    case appc::FrameType::kDeallocate:
      return "DEALLOCATE";
  }
  return "?";
}

}  // namespace

// The opening process is recorded so that End can tell, after a fork, whether this process may
// send the deallocate.
PartnerLink::PartnerLink(int fd, TransferTrace& trace, milliseconds partnerWait)
    : fd_(fd), owner_process_(platform::CurrentProcessId()), trace_(trace) {
  // Every wait on the host ends within the partner wait.
  const outside::router::Timeouts t = outside::router::Timeouts::Bounded(partnerWait);
  // Open derives the same Bounded timeouts from the configured partner wait, so the connect and
  // attach use the limits the link keeps for later turns.
  partner_wait_ = t.partner_wait;
  write_wait_ = t.write;
  record_rest_ = t.record_rest;
}

std::unique_ptr<PartnerLink> PartnerLink::Open(const std::string& system, const std::string& user,
                                               const std::string& password, TransferTrace& trace,
                                               AttachOutcome& outcome) {
  std::optional<outside::router::Endpoint> endpoint = outside::router::FindLocation(system);
  if (!endpoint) {
    outcome = AttachOutcome::kUnknownSystem;
    return nullptr;
  }
  const outside::router::Timeouts timeouts =
      outside::router::Timeouts::Bounded(outside::router::PartnerWait());
  // A negative descriptor means the connection failed; nothing is open yet, so there is nothing to
  // close.
  int fd = outside::router::ConnectToPartner(*endpoint, timeouts.connect);
  if (fd < 0) {
    trace.Appc("connect " + TraceText(system) + " failed");
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  // From here each early return destroys `link`, whose destructor closes the socket without a
  // deallocate.
  std::unique_ptr<PartnerLink> link(new PartnerLink(fd, trace, timeouts.partner_wait));
  appc::AttachRequest attach;
  attach.security = kSecurityProgram;
  attach.location = system;
  attach.tp_name.assign(wire::TransferTpName().begin(), wire::TransferTpName().end());
  attach.user_id = user;
  attach.password = password;
  std::vector<uint8_t> record = appc::EncodeAttach(attach);
  appc::IoStatus sent = appc::WriteAll(fd, record, timeouts.write);
  // The encoded attach holds the password, so its bytes are wiped whether or not the write
  // succeeded.
  explicit_bzero(record.data(), record.size());
  appc::Frame answer;
  // Short-circuit order: no read is tried after a failed write; a failed or late read, or a first
  // frame of any other type, all count as unreachable.
  if (sent != appc::IoStatus::kOk ||
      appc::ReadFrame(fd, answer, timeouts.attach_answer, timeouts.record_rest) !=
          appc::IoStatus::kOk ||
      answer.type != appc::FrameType::kAttachResult) {
    trace.Appc("ATTACH " + TraceText(system) + " user " + TraceText(user) + ": no answer");
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  std::optional<uint32_t> sense = appc::DecodeSense(answer);
  char line[96];
  // An undecodable sense traces as FFFFFFFF; %08X pads, so a sense of 0x10 traces as 00000010.
  std::snprintf(line, sizeof line, "ATTACH-RESULT sense %08X", sense.value_or(0xFFFFFFFFu));
  trace.Appc("ATTACH " + TraceText(system) + " user " + TraceText(user) + " -> " + line);
  if (!sense) {
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  if (*sense != appc::kSenseAccepted) {
    // Only the security-not-valid sense is told apart; every other sense but accepted is a plain
    // refusal.
    outcome = *sense == appc::kSenseSecurityNotValid ? AttachOutcome::kSecurityNotValid
                                                     : AttachOutcome::kRefused;
    return nullptr;
  }
  outcome = AttachOutcome::kAccepted;
  return link;
}

PartnerLink::~PartnerLink() { Close(); }

// Setting fd_ to -1 makes a second call a no-op and makes ended() report the link closed.
void PartnerLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void PartnerLink::End() {
  if (fd_ < 0) return;
  // A deallocate sent from a forked child would end the parent's conversation, so the child only
  // closes its copy of the descriptor.
  if (owner_process_ != platform::CurrentProcessId()) {
    Close();
    return;
  }
  // The write's result is ignored: the stream is closed whether or not the deallocate went out.
  appc::WriteAll(fd_, appc::EncodeDeallocate(0), write_wait_);
  trace_.Appc("DEALLOCATE");
  Close();
}

Exchanged PartnerLink::CheckQuiet() {
  pollfd p{fd_, POLLIN, 0};
  // A poll that finds nothing, or fails, lets the request go out.
  if (platform::PollNow(&p, 1) <= 0) return Exchanged::kReply;
  appc::Frame frame;
  // Poll reported data, so the first byte gets no wait; record_rest_ bounds the rest of the
  // record.
  appc::IoStatus status = appc::ReadFrame(fd_, frame, milliseconds(0), record_rest_);
  // A failed read, such as a stream the host closed, or a waiting deallocate ends the link without
  // a deallocate of its own.
  if (status != appc::IoStatus::kOk || frame.type == appc::FrameType::kDeallocate) {
    // The host ended the conversation while it was idle.
    trace_.Appc("conversation ended by the host while idle");
    Close();
    return Exchanged::kLost;
  }
  trace_.Appc(std::string("receive ") + FrameName(frame.type) + " " +
              std::to_string(frame.payload.size()) + " bytes out of turn");
  // Any other waiting frame is a reply out of turn; a deallocate is sent so that the stray frame
  // is never read as the next reply.
  End();
  return Exchanged::kOutOfTurn;
}

bool PartnerLink::SpokeOutOfTurn() {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // POLLIN must be among the returned events; a hang-up or error alone is left for the next
  // request's CheckQuiet.
  if (platform::PollNow(&p, 1) <= 0 || (p.revents & POLLIN) == 0) return false;
  uint8_t type = 0;
  // MSG_PEEK leaves the type byte in the stream, and MSG_DONTWAIT keeps the check from blocking; a
  // closed stream returns 0 and is left alone.
  if (::recv(fd_, &type, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return false;
  if (type != static_cast<uint8_t>(appc::FrameType::kData) &&
      type != static_cast<uint8_t>(appc::FrameType::kError))
    return false;
  trace_.Appc(std::string("receive ") + FrameName(static_cast<appc::FrameType>(type)) +
              " out of turn");
  End();
  return true;
}

Exchanged PartnerLink::Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                                size_t maxReply) {
  // Clearing the reply and heard_part_ first keeps the previous turn's results out of this one,
  // even on early returns.
  reply.clear();
  heard_part_ = false;
  if (fd_ < 0) return Exchanged::kLost;
  if (Exchanged quiet = CheckQuiet(); quiet != Exchanged::kReply) return quiet;
  // The request in records of at most the largest payload; the last passes
  // the turn.
  size_t at = 0;
  // A do-while loop, so an empty request still sends one record carrying the send indication; a
  // request of 2 * kMaxPayload + 1 bytes goes out as three records, only the third flagged.
  do {
    size_t n = std::min<size_t>(appc::kMaxPayload, request.size() - at);
    bool last = at + n == request.size();
    std::vector<uint8_t> record =
        appc::EncodeData(request.data() + at, n, last ? appc::kFlagSendIndication : 0);
    appc::IoStatus status = appc::WriteAll(fd_, record, write_wait_);
    explicit_bzero(record.data(), record.size());  // a start request holds a password
    trace_.Appc(std::string("send DATA ") + std::to_string(n) + " bytes" +
                (last ? " with send indication" : ""));
    // A write that times out becomes kSilent and any other failure kLost; the link is closed
    // either way.
    if (status != appc::IoStatus::kOk) {
      trace_.Appc(status == appc::IoStatus::kTimeout ? "send failed: the host takes nothing"
                                                     : "send failed: conversation lost");
      Close();
      return status == appc::IoStatus::kTimeout ? Exchanged::kSilent : Exchanged::kLost;
    }
    at += n;
  } while (at < request.size());

  // The whole reply is due within the partner wait from the request sent: a
  // host that trickles it a byte at a time, or sends only empty records that
  // keep the turn, is held to it as one that sends nothing.
  const Clock::time_point due = Clock::now() + partner_wait_;
  for (;;) {
    // The time left is recomputed on each pass, so every frame of the reply shares the one
    // deadline.
    auto left = std::chrono::duration_cast<milliseconds>(due - Clock::now());
    appc::Frame frame;
    // Once the deadline has passed, no read is tried; the rest of a record may not wait longer
    // than the time left.
    appc::IoStatus status = left <= milliseconds(0)
                                ? appc::IoStatus::kTimeout
                                : appc::ReadFrame(fd_, frame, left, std::min(record_rest_, left));
    // A record whose rest did not follow before the reply was due is part of
    // a reply that came too slowly.
    if (status == appc::IoStatus::kMalformed && Clock::now() >= due)
      status = appc::IoStatus::kTimeout;
    if (status != appc::IoStatus::kOk) {
      bool silentHost = status == appc::IoStatus::kTimeout;
      // The reply keeps the bytes received so far; heard_part_ is set only here, for the caller's
      // message.
      heard_part_ = !reply.empty();
      trace_.Appc(
          !silentHost ? "receive failed: conversation lost"
          : heard_part_
              ? "receive failed: the host's reply did not come whole within the partner wait"
              : "receive failed: the host sent nothing within the partner wait");
      Close();
      return silentHost ? Exchanged::kSilent : Exchanged::kLost;
    }
    trace_.Appc(std::string("receive ") + FrameName(frame.type) + " " +
                std::to_string(frame.payload.size()) + " bytes");
    // An error or deallocate frame in place of data ends the link as lost, without a deallocate.
    if (frame.type != appc::FrameType::kData) {
      Close();
      return Exchanged::kLost;
    }
    // Checked before appending, so the reply never exceeds maxReply: with a maxReply of 100, 90
    // bytes held and a 20-byte payload, 110 > 100 gives kTooLong, an empty reply and a deallocate.
    if (reply.size() + frame.payload.size() > maxReply) {
      trace_.Appc("receive failed: reply longer than " + std::to_string(maxReply) + " bytes");
      reply.clear();
      End();
      return Exchanged::kTooLong;
    }
    reply.insert(reply.end(), frame.payload.begin(), frame.payload.end());
    // Only a record with the send indication ends the reply; records without it, empty ones
    // included, keep the loop reading until the deadline.
    if (frame.flags & appc::kFlagSendIndication) return Exchanged::kReply;
  }
}

}  // namespace qx::transfer
