// The host's APPC side: a loopback listener that serves each conversation on its own thread.
#include "hostsim/server/appc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "hostsim/transfer/transfer_session.h"
#include "outside/router/appc_frame.h"

namespace qx::hostsim {
namespace {

namespace appc = qx::outside::appc;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long Serve and the refusal path wait for the first frame, the attach; kRecordRest is the
// second wait handed to ReadFrame with it.
constexpr auto kAttachWait = seconds(30);
constexpr auto kRecordRest = seconds(30);
// A client that stays silent this long loses its conversation.
constexpr auto kIdleWait = seconds(600);
// Bounds each WriteAll, so a client that stops reading cannot hold a conversation thread forever.
constexpr auto kWriteWait = seconds(30);
// The largest request one turn may carry.
constexpr size_t kMaxTurn = 4 * 1024 * 1024;
// The only attach security value Serve accepts; any other value fails sign-on, even with a correct
// password.
constexpr uint8_t kSecurityProgram = 2;

// Encodes a sense frame of the given type and reports true only when the whole frame was written
// within kWriteWait.
bool SendSense(int fd, appc::FrameType type, uint32_t sense) {
  return appc::WriteAll(fd, appc::EncodeSense(type, sense), kWriteWait) == appc::IoStatus::kOk;
}

// Sends one reply in DATA records; the last carries the send indication.
bool SendReply(int fd, const std::vector<uint8_t>& reply) {
  size_t at = 0;
  // A do-while, so an empty reply still goes out as one zero-length DATA record carrying the send
  // indication. A reply of 2*kMaxPayload+1 bytes goes as three records, and only the third is
  // flagged.
  do {
    size_t n = std::min<size_t>(appc::kMaxPayload, reply.size() - at);
    bool last = at + n == reply.size();
    auto record = appc::EncodeData(reply.data() + at, n, last ? appc::kFlagSendIndication : 0);
    if (appc::WriteAll(fd, record, kWriteWait) != appc::IoStatus::kOk) return false;
    at += n;
  } while (at < reply.size());
  return true;
}

}  // namespace

// Built once, on the first call. Serve compares the attach's TP name byte for byte against each
// entry.
const std::vector<TpEntry>& TransactionPrograms() {
  // The DRDA architecture's default TP name.
  static const std::vector<TpEntry> kPrograms = {
      {{0x07, 0xF6, 0xC4, 0xC2}, TransactionProgram::kDrda},
      // The file-transfer function of the transfer library.
      {qx::transfer::wire::TransferTpName(), TransactionProgram::kTransfer},
  };
  return kPrograms;
}

AppcServer::~AppcServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
}

// Returns the port actually bound, read back with getsockname, so port 0 lets the kernel choose.
// On failure it returns 0 and sets error; the destructor closes the socket even then.
uint16_t AppcServer::Listen(uint16_t port, std::string& error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    error = "socket failed";
    return 0;
  }
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  addr.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return 0;
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Never returns. Accept failures other than EINTR and ECONNABORTED pause 50 ms so a persistent
// error does not spin the loop.
void AppcServer::Run() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::this_thread::sleep_for(milliseconds(50));
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The count rises before the check, so the refusal path must undo it with fetch_sub.
    if (active_.fetch_add(1) >= kMaxConversations) {
      // Too many at once: refused as a host whose TP is busy, retry later.
      appc::Frame attach;
      // Reads the attach first, so the client gets an attach result it can act on rather than a
      // dropped connection.
      if (appc::ReadFrame(fd, attach, kAttachWait, kRecordRest) == appc::IoStatus::kOk)
        SendSense(fd, appc::FrameType::kAttachResult, appc::kSenseTpNotAvailableRetry);
      close(fd);
      active_.fetch_sub(1);
      continue;
    }
    // The detached thread owns fd. It closes fd and releases the slot however Serve returns.
    std::thread([this, fd] {
      Serve(fd);
      close(fd);
      active_.fetch_sub(1);
    }).detach();
  }
}

// Handles one conversation in order: the attach, then the TP lookup, then sign-on. The transfer
// program is then handed off, while DRDA accumulates DATA records into a turn until one carries
// the send indication, and answers each turn.
void AppcServer::Serve(int fd) {
  appc::Frame frame;
  if (appc::ReadFrame(fd, frame, kAttachWait, kRecordRest) != appc::IoStatus::kOk ||
      frame.type != appc::FrameType::kAttach)
    return;
  std::optional<appc::AttachRequest> attach = appc::DecodeAttach(frame);
  if (!attach) return;
  const TpEntry* program = nullptr;
  std::vector<uint8_t> tpName(attach->tp_name.begin(), attach->tp_name.end());
  // There is no break, so if two entries shared a name, the later one would win.
  for (const TpEntry& entry : TransactionPrograms())
    if (entry.name == tpName) program = &entry;
  if (program == nullptr) {
    SendSense(fd, appc::FrameType::kAttachResult, appc::kSenseTpNotRecognised);
    return;
  }
  // Every conversation signs on with a user id and a password.
  bool signedOn = attach->security == kSecurityProgram && !attach->user_id.empty() &&
                  store_.CheckPassword(attach->user_id, attach->password);
  std::string user = attach->user_id;
  // The user id was copied just above because the reset discards the whole request.
  attach.reset();  // wipes the password
  if (!signedOn) {
    SendSense(fd, appc::FrameType::kAttachResult, appc::kSenseSecurityNotValid);
    return;
  }
  if (program->program == TransactionProgram::kTransfer) {
    transfer::ServeTransferConversation(fd, store_, identity_);
    return;
  }
  DrdaSession session(store_, identity_, user);
  std::string error;
  if (!session.Open(error)) {
    SendSense(fd, appc::FrameType::kAttachResult, appc::kSenseTpNotAvailableNoRetry);
    return;
  }
  // Accepted is sent only once the session has opened, so a client never sees acceptance for a
  // session that failed.
  if (!SendSense(fd, appc::FrameType::kAttachResult, appc::kSenseAccepted)) return;
  session.WatchConversation(fd);
  uint32_t logId = wire_log_.BeginConversation();
  std::vector<uint8_t> turn;
  for (;;) {
    appc::Frame record;
    if (appc::ReadFrame(fd, record, kIdleWait, kRecordRest) != appc::IoStatus::kOk) break;
    if (record.type == appc::FrameType::kDeallocate) break;
    if (record.type == appc::FrameType::kError) {
      turn.clear();  // the client abandoned what it was sending
      continue;
    }
    if (record.type != appc::FrameType::kData) break;
    // Checked before appending, so a turn over 4 MiB ends the conversation instead of growing.
    if (turn.size() + record.payload.size() > kMaxTurn) break;
    turn.insert(turn.end(), record.payload.begin(), record.payload.end());
    if ((record.flags & appc::kFlagSendIndication) == 0) continue;
    wire_log_.Write(logId, true, turn);
    bool end = false;
    std::vector<uint8_t> reply;
    // When this throws, reply stays empty, so SendReply sends one empty flagged record and a
    // deallocate follows.
    try {
      reply = session.HandleTurn(turn, end);
    } catch (const std::exception&) {
      // A reply that cannot be framed ends the conversation.
      end = true;
    }
    turn.clear();
    wire_log_.Write(logId, false, reply);
    if (!SendReply(fd, reply)) break;
    if (end) {
      appc::WriteAll(fd, appc::EncodeDeallocate(0), kWriteWait);
      break;
    }
  }
  // Reached on every exit from the loop, so each log conversation that begins is also ended.
  wire_log_.EndConversation(logId);
}

}  // namespace qx::hostsim
