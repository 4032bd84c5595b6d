#include "outside/rispel/partner_link.h"

#include "outside/router/partner_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "outside/router/appc_frame.h"
#include "outside/router/router_config.h"
#include "outside/rispel/transfer_wire.h"

namespace qx::transfer {
namespace {

namespace appc = qx::outside::appc;
using std::chrono::milliseconds;

constexpr milliseconds kConnectWait{10000};
constexpr milliseconds kWriteWait{30000};
constexpr milliseconds kAnswerWait{120000};  // a long query may take a while
constexpr milliseconds kRecordRest{30000};
constexpr uint8_t kSecurityProgram = 2;
constexpr size_t kMaxReply = 8 * 1024 * 1024;

// The conversation is driven with blocking writes and timed reads.
int ConnectTo(const outside::router::Endpoint& endpoint) {
  int fd = outside::router::ConnectToPartner(endpoint, kConnectWait);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

const char* FrameName(appc::FrameType type) {
  switch (type) {
    case appc::FrameType::kAttach: return "ATTACH";
    case appc::FrameType::kAttachResult: return "ATTACH-RESULT";
    case appc::FrameType::kData: return "DATA";
    case appc::FrameType::kError: return "ERROR";
    case appc::FrameType::kDeallocate: return "DEALLOCATE";
  }
  return "?";
}

}  // namespace

std::unique_ptr<PartnerLink> PartnerLink::Open(const std::string& system, const std::string& user,
                                               const std::string& password, TransferTrace& trace,
                                               AttachOutcome& outcome) {
  std::optional<outside::router::Endpoint> endpoint = outside::router::FindLocation(system);
  if (!endpoint) {
    outcome = AttachOutcome::kUnknownSystem;
    return nullptr;
  }
  int fd = ConnectTo(*endpoint);
  if (fd < 0) {
    trace.Appc("connect " + TraceText(system) + " failed");
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  std::unique_ptr<PartnerLink> link(new PartnerLink(fd, trace));
  appc::AttachRequest attach;
  attach.security = kSecurityProgram;
  attach.location = system;
  attach.tp_name.assign(wire::TransferTpName().begin(), wire::TransferTpName().end());
  attach.user_id = user;
  attach.password = password;
  std::vector<uint8_t> record = appc::EncodeAttach(attach);
  appc::IoStatus sent = appc::WriteAll(fd, record, kWriteWait);
  explicit_bzero(record.data(), record.size());
  appc::Frame answer;
  if (sent != appc::IoStatus::kOk ||
      appc::ReadFrame(fd, answer, kAnswerWait, kRecordRest) != appc::IoStatus::kOk ||
      answer.type != appc::FrameType::kAttachResult) {
    trace.Appc("ATTACH " + TraceText(system) + " user " + TraceText(user) + ": no answer");
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  std::optional<uint32_t> sense = appc::DecodeSense(answer);
  char line[96];
  std::snprintf(line, sizeof line, "ATTACH-RESULT sense %08X", sense.value_or(0xFFFFFFFFu));
  trace.Appc("ATTACH " + TraceText(system) + " user " + TraceText(user) + " -> " + line);
  if (!sense) {
    outcome = AttachOutcome::kUnreachable;
    return nullptr;
  }
  if (*sense != appc::kSenseAccepted) {
    outcome = *sense == appc::kSenseSecurityNotValid ? AttachOutcome::kSecurityNotValid
                                                     : AttachOutcome::kRefused;
    return nullptr;
  }
  outcome = AttachOutcome::kAccepted;
  return link;
}

PartnerLink::~PartnerLink() { Close(); }

void PartnerLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void PartnerLink::End() {
  if (fd_ < 0) return;
  appc::WriteAll(fd_, appc::EncodeDeallocate(0), kWriteWait);
  trace_.Appc("DEALLOCATE");
  Close();
}

bool PartnerLink::Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  if (fd_ < 0) return false;
  // The request in records of at most the largest payload; the last passes
  // the turn.
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(appc::kMaxPayload, request.size() - at);
    bool last = at + n == request.size();
    std::vector<uint8_t> record =
        appc::EncodeData(request.data() + at, n, last ? appc::kFlagSendIndication : 0);
    appc::IoStatus status = appc::WriteAll(fd_, record, kWriteWait);
    explicit_bzero(record.data(), record.size());  // a start request holds a password
    trace_.Appc(std::string("send DATA ") + std::to_string(n) + " bytes" +
                (last ? " with send indication" : ""));
    if (status != appc::IoStatus::kOk) {
      Close();
      return false;
    }
    at += n;
  } while (at < request.size());

  reply.clear();
  for (;;) {
    appc::Frame frame;
    if (appc::ReadFrame(fd_, frame, kAnswerWait, kRecordRest) != appc::IoStatus::kOk) {
      trace_.Appc("receive failed: conversation lost");
      Close();
      return false;
    }
    trace_.Appc(std::string("receive ") + FrameName(frame.type) + " " +
                std::to_string(frame.payload.size()) + " bytes");
    if (frame.type != appc::FrameType::kData || reply.size() + frame.payload.size() > kMaxReply) {
      Close();
      return false;
    }
    reply.insert(reply.end(), frame.payload.begin(), frame.payload.end());
    if (frame.flags & appc::kFlagSendIndication) return true;
  }
}

}  // namespace qx::transfer
