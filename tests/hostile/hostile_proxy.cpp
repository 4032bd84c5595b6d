// hostile_proxy: a partner for end-to-end tests that stands between the
// driver and the simulated host and speaks the APPC framing to both
// (docs/appc-framing.md). It passes every record on, except the host replies
// that a scripted case spoils (hostile_faults.h): cut, closed, stalled,
// flipped, flooded, with a DSS dropped or repeated for ever. Tests name it in
// "ROUTER.INI" [Locations] in place of the host.
//
//   hostile_proxy --target HOST:PORT [--port P] [--fault CASE]...
//
// The first line on standard output is "listening on 127.0.0.1:P"; each
// spoiled reply is logged on standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/router/appc_frame.h"
#include "outside/router/partner_socket.h"
#include "outside/router/router_config.h"
#include "tests/hostile/hostile_faults.h"
#include "tests/hostile/reply_mutator.h"

namespace qx::hostile {
namespace {

namespace appc = qx::outside::appc;
using namespace std::chrono_literals;

// A record that has begun must finish within kRest, and a peer must take a write within kWrite.
// kSlice is how long the relay's poll waits before polling again.
constexpr auto kRest = 30s;   // the rest of a record, once begun
constexpr auto kWrite = 60s;  // a peer taking what is written
constexpr auto kSlice = 200ms;

// What every relay shares: the cases and the count of conversations per program.
struct Shared {
  // Guards both containers. Fault::Takes is called on a non-const Fault from every relay thread.
  std::mutex mutex;
  std::vector<Fault> faults;
  // Counts the attaches seen per program, so each conversation gets the next index from 1; the
  // first attach for a program is conversation 1.
  std::map<Program, int> conversations;
  // Set once by main before any relay starts.
  outside::router::Endpoint target;
};

// The bytes of a record read from one side, to pass on to the other.
std::vector<uint8_t> Encode(const appc::Frame& frame) {
  appc::FrameWriter w(frame.type, frame.flags);
  w.PutBytes(frame.payload.data(), frame.payload.size());
  return w.Finish();
}

void Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Writes `bytes` as DATA records of at most the largest payload; the last
// passes the turn when `passTurn`.
bool Emit(int fd, const std::vector<uint8_t>& bytes, bool passTurn) {
  // Splits the bytes into records of at most kMaxPayload. For bytes of 2.5 times kMaxPayload this
  // writes three records, and only the third carries the turn.
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(appc::kMaxPayload, bytes.size() - at);
    bool last = at + n == bytes.size();
    uint8_t flags = last && passTurn ? appc::kFlagSendIndication : 0;
    // Empty bytes that keep the turn write nothing. Empty bytes that pass it write one empty
    // record whose only job is to hand over the turn.
    if (n == 0 && !passTurn) return true;
    if (appc::WriteAll(fd, appc::EncodeData(bytes.data() + at, n, flags), kWrite) !=
        appc::IoStatus::kOk)
      return false;
    at += n;
  } while (at < bytes.size());
  return true;
}

// Sends `unit` again and again without passing the turn, up to `budget` bytes.
void Repeat(int fd, const std::vector<uint8_t>& unit, uint64_t budget) {
  if (unit.empty()) return;
  std::vector<uint8_t> block;
  // Packs as many whole copies of `unit` as fit in one payload, so each write carries several. A
  // unit larger than a payload is sent alone, and Emit splits it.
  while (block.size() + unit.size() <= appc::kMaxPayload)
    block.insert(block.end(), unit.begin(), unit.end());
  if (block.empty()) block = unit;
  // The budget is checked before each block, so the bytes sent may pass it by up to one block. A
  // failed write ends the flood early.
  for (uint64_t sent = 0; sent < budget; sent += block.size()) {
    if (!Emit(fd, block, false)) return;
  }
}

// Relays one client conversation to its own host connection, reading a record at a time from
// whichever side is ready. Client turns are matched against the cases, and a matched host reply is
// gathered whole before Spoil decides what the client sees.
class Relay {
 public:
  Relay(int client, Shared& shared) : client_(client), shared_(shared) {
    std::lock_guard lock(shared_.mutex);
    // Row layouts are learnt from passing replies only when some case edits values, so other runs
    // skip that parsing.
    for (const Fault& f : shared_.faults) tapping_ = tapping_ || f.action == Action::kValue;
  }

  void Run() {
    // One host connection per client; if it cannot be made, Run returns and the thread closes the
    // client.
    host_ = outside::router::ConnectToPartner(shared_.target, 10s);
    if (host_ < 0) {
      Log("cannot reach the host");
      return;
    }
    for (;;) {
      pollfd p[2] = {{client_, POLLIN, 0}, {host_, POLLIN, 0}};
      int n = ::poll(p, 2, static_cast<int>(std::chrono::milliseconds(kSlice).count()));
      // An interrupted poll and a timeout both just poll again; any other poll error ends the
      // relay.
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      // A hang-up or error counts as readable so that the failed read ends the relay. The client
      // is served first when both sides are ready.
      if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !FromClient()) break;
      if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !FromHost()) break;
    }
    ::close(host_);
  }

 private:
  bool FromClient() {
    appc::Frame f;
    // Any failed read, including the client closing, ends the conversation.
    if (appc::ReadFrame(client_, f, 0ms, kRest) != appc::IoStatus::kOk) return false;
    if (f.type == appc::FrameType::kAttach) {
      if (std::optional<appc::AttachRequest> a = appc::DecodeAttach(f)) {
        program_ = ProgramOfTp(a->tp_name);
        std::lock_guard lock(shared_.mutex);
        // The counter is per program, so the third conversation for a program gets index 3
        // whatever other programs did.
        index_ = ++shared_.conversations[program_];
        for (Fault& fault : shared_.faults) {
          // A mute case is matched only here, with reply 0 and an empty request, so it can only
          // swallow the attach reply.
          if (fault.action == Action::kMute && fault.Takes(program_, index_, 0, {})) {
            Log("fault '" + fault.name + "' on " + ProgramName(program_) + " conversation " +
                std::to_string(index_) + ": the attach goes unanswered");
            stalled_ = true;
            break;
          }
        }
      }
    } else if (f.type == appc::FrameType::kData) {
      // A request may span several records, and it is matched only once the turn passes, when all
      // of it is here.
      request_.insert(request_.end(), f.payload.begin(), f.payload.end());
      if ((f.flags & appc::kFlagSendIndication) != 0) {
        // `replies_` is the 1-based number of the reply this turn asks for, the count a case
        // matches on.
        ++replies_;
        std::lock_guard lock(shared_.mutex);
        // Clearing first means a turn that no case takes lets its reply pass, even if an earlier
        // reply was never spoiled. The first matching case wins.
        pending_ = nullptr;
        for (Fault& fault : shared_.faults) {
          if (fault.action != Action::kMute && fault.Takes(program_, index_, replies_, request_)) {
            pending_ = &fault;
            break;
          }
        }
        asked_ = Describe(request_);
        // Keeps the second byte of the request, which Learn and the mutator read as the transfer
        // operation.
        last_op_ = request_.size() >= 2 ? request_[1] : 0;
        request_.clear();
      }
    }
    // While stalled the host hears the client still (a deallocate, say).
    return appc::WriteAll(host_, Encode(f), kWrite) == appc::IoStatus::kOk;
  }

  bool FromHost() {
    appc::Frame f;
    if (appc::ReadFrame(host_, f, 0ms, kRest) != appc::IoStatus::kOk) return false;
    // Once stalled, host records are still read, so the host is never blocked, but they are thrown
    // away.
    if (stalled_) return true;  // nothing reaches the client any more
    if (pending_ == nullptr || f.type != appc::FrameType::kData) {
      // The replies that pass are read too when a case edits rows: their
      // descriptions lay out the rows of later replies.
      if (tapping_ && f.type == appc::FrameType::kData) {
        tap_.insert(tap_.end(), f.payload.begin(), f.payload.end());
        if ((f.flags & appc::kFlagSendIndication) != 0) {
          Learn(tap_);
          tap_.clear();
        }
      }
      // Every record passes unchanged when no case waits or it is not data, so attach answers and
      // deallocates are never spoiled.
      return appc::WriteAll(client_, Encode(f), kWrite) == appc::IoStatus::kOk;
    }
    reply_.insert(reply_.end(), f.payload.begin(), f.payload.end());
    // Data is held back until the host passes the turn, so a spoiled reply is always edited whole.
    if ((f.flags & appc::kFlagSendIndication) == 0) return true;
    Fault fault;
    {
      std::lock_guard lock(shared_.mutex);
      // A copy is taken under the lock, so Spoil works on its own Fault while other relays may use
      // the shared one.
      fault = *pending_;
      pending_ = nullptr;
    }
    std::vector<uint8_t> reply;
    reply.swap(reply_);
    return Spoil(fault, reply);
  }

  // Sends the client what the case makes of a whole reply. A false return ends Run, which closes
  // both sides. Close, flood, repeat and drip return false on purpose, once their bytes are out.
  bool Spoil(const Fault& fault, std::vector<uint8_t>& reply) {
    // DSS segmenting happens first, so `at` and every action below see the segmented bytes.
    if (fault.segment != 0 && program_ == Program::kDrda) {
      int segmented = 0;
      reply = SegmentDss(reply, fault.object, fault.segment, segmented);
      Log("fault '" + fault.name + "': segmented " + std::to_string(segmented) + " DSSs");
    }
    // `prefix` is the reply up to the case's resolved offset, which the cutting actions send
    // alone.
    size_t at = ResolveOffset(fault.at, reply.size());
    std::vector<uint8_t> prefix(reply.begin(), reply.begin() + static_cast<long>(at));
    Log(std::string("fault '") + fault.name + "' on " + ProgramName(program_) + " conversation " +
        std::to_string(index_) + ", reply " + std::to_string(replies_) + " to " + asked_ + ": " +
        std::to_string(reply.size()) + " bytes, at " + std::to_string(at));
    switch (fault.action) {
      case Action::kPass:
        return Emit(client_, reply, true);
      case Action::kCut:
        return Emit(client_, prefix, true);
      case Action::kClose:
        Emit(client_, prefix, false);
        return false;
      case Action::kStall:
        // Later host records are thrown away while client records still reach the host, so the
        // client waits on a turn that never comes.
        stalled_ = true;
        return Emit(client_, prefix, false);
      case Action::kFlip:
        // An offset at or past the end flips nothing, and the reply passes whole.
        if (at < reply.size()) reply[at] ^= fault.mask;
        return Emit(client_, reply, true);
      case Action::kFlood: {
        Emit(client_, prefix, false);
        Repeat(client_,
               fault.data.empty() ? std::vector<uint8_t>(appc::kMaxPayload, 0x40) : fault.data,
               fault.bytes);
        return false;
      }
      case Action::kDrop:
        return Emit(client_, DropDss(reply, fault.object), true);
      case Action::kRepeat: {
        // The true reply goes first without the turn, then copies of one of its DSSs follow until
        // the budget runs out.
        Emit(client_, reply, false);
        Repeat(client_, FindDss(reply, fault.object), fault.bytes);
        return false;
      }
      case Action::kDrip:
        Drip(reply, at, fault.every);
        return false;
      case Action::kTwice: {
        // Both copies in one write: the second is in the client's stream
        // before the client can ask anything more.
        std::vector<uint8_t> both;
        for (int copy = 0; copy < 2; ++copy) {
          size_t at = 0;
          do {
            size_t n = std::min<size_t>(appc::kMaxPayload, reply.size() - at);
            // An empty reply still gives one empty record per copy, each passing the turn.
            bool last = at + n == reply.size();
            std::vector<uint8_t> record =
                appc::EncodeData(reply.data() + at, n, last ? appc::kFlagSendIndication : 0);
            both.insert(both.end(), record.begin(), record.end());
            at += n;
          } while (at < reply.size());
        }
        return appc::WriteAll(client_, both, kWrite) == appc::IoStatus::kOk;
      }
      case Action::kDescribe: {
        bool edited = false;
        if (program_ == Program::kTransfer)
          edited = EditTransferDescription(reply, fault.column, fault.field, fault.value);
        else if (fault.field == DescriptionField::kEntryType ||
                 fault.field == DescriptionField::kEntryLength)
          edited = EditQueryDescriptor(reply, fault.column, fault.field, fault.value);
        else
          edited = EditDescription(reply, fault.column, fault.field, fault.value);
        if (!edited) Log("fault '" + fault.name + "': the reply has no such column description");
        // The edited description is learnt, so a later value case lays out rows as the client now
        // sees them.
        if (tapping_) Learn(reply);
        return Emit(client_, reply, true);
      }
      case Action::kValue: {
        // Rows are counted from the first of the result: the records of the
        // transfer replies before this one, the rows of a DRDA open reply.
        int before = rows_relayed_;
        int row = 0;
        if (program_ == Program::kTransfer) {
          if (transfer_layout_) row = EditTransferRecords(reply, *transfer_layout_, fault);
          // Learnt after the edit, so this reply's records count toward the next one.
          Learn(reply);
        } else {
          // Learnt before the edit, because a DRDA open reply may carry both the description and
          // the rows it lays out, and those rows are counted within this reply alone.
          Learn(reply);
          before = 0;
          if (drda_layout_) row = EditDrdaRows(reply, *drda_layout_, fault);
        }
        Log("fault '" + fault.name + "': " +
            (row == 0 ? std::string("no row to edit")
                      : "edited row " + std::to_string(before + row)));
        return Emit(client_, reply, true);
      }
      case Action::kExtend: {
        int extended = 0;
        std::vector<uint8_t> out = ExtendObjects(
            reply, fault.object, fault.value != 0 ? fault.value : 4, fault.excess, extended);
        Log("fault '" + fault.name + "': extended " + std::to_string(extended) + " objects");
        return Emit(client_, out, true);
      }
      case Action::kMutate: {
        namespace m = qx::hostile::mutator;
        const std::vector<m::Change> changes =
            program_ == Program::kTransfer
                ? m::TransferChanges(reply, last_op_ == kTransferStart ? m::TransferReply::kStart
                                            : last_op_ == kTransferFetch
                                                ? m::TransferReply::kFetch
                                                : m::TransferReply::kStatus)
                : m::DrdaChanges(reply);
        // A plan number past the list, or an edit Apply refuses, sends the reply unchanged.
        std::vector<uint8_t> out = fault.plan < changes.size()
                                       ? m::Apply(changes[fault.plan], reply)
                                       : std::vector<uint8_t>();
        Log("fault '" + fault.name + "': plan " + std::to_string(fault.plan) + " of " +
            std::to_string(changes.size()) +
            (out.empty() ? std::string(": none made") : ": " + changes[fault.plan].what));
        return Emit(client_, out.empty() ? reply : out, true);
      }
      case Action::kRename: {
        int renamed = 0;
        std::vector<uint8_t> out = RenameObjects(reply, fault.object, fault.value, renamed);
        Log("fault '" + fault.name + "': renamed " + std::to_string(renamed) + " objects");
        return Emit(client_, out, true);
      }
      case Action::kEmpty: {
        int emptied = 0;
        std::vector<uint8_t> out = EmptyObjects(reply, fault.object, emptied);
        Log("fault '" + fault.name + "': emptied " + std::to_string(emptied) + " objects");
        return Emit(client_, out, true);
      }
      case Action::kSqlcode: {
        int set = 0;
        std::vector<uint8_t> out = SetSqlcodes(reply, fault.data, set);
        Log("fault '" + fault.name + "': set " + std::to_string(set) + " SQLCODEs");
        return Emit(client_, out, true);
      }
      case Action::kRefuse: {
        constexpr uint8_t kRefused = 5;
        const std::string message = "CPF9999 Refused by the hostile proxy.";
        // A status byte, a two-byte length with the high byte first, then the message text. It is
        // sent in place of the host's reply to a request the host has already seen.
        std::vector<uint8_t> out = {kRefused, static_cast<uint8_t>(message.size() >> 8),
                                    static_cast<uint8_t>(message.size())};
        out.insert(out.end(), message.begin(), message.end());
        return Emit(client_, out, true);
      }
      case Action::kFrame: {
        // The reply is re-cut into records of the sizes FrameRecords gives, and only the last
        // carries the turn. All of them go in one write.
        const std::vector<size_t> sizes = FrameRecords(reply, program_, fault.records);
        std::vector<uint8_t> out;
        size_t from = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
          const bool last = i + 1 == sizes.size();
          std::vector<uint8_t> record =
              appc::EncodeData(reply.data() + from, sizes[i], last ? appc::kFlagSendIndication : 0);
          out.insert(out.end(), record.begin(), record.end());
          from += sizes[i];
        }
        Log("fault '" + fault.name + "': " + std::to_string(sizes.size()) + " records, the last " +
            std::to_string(sizes.empty() ? 0 : sizes.back()) + " bytes");
        return appc::WriteAll(client_, out, kWrite) == appc::IoStatus::kOk;
      }
      case Action::kMute:
        // Falls through to return false, which ends the conversation if a mute case ever reached
        // this point.
        break;  // taken when the attach arrives, never for a reply
    }
    return false;
  }

  // The bytes before `at` at once, then the rest one byte a record every
  // `every` ms, then filler the same way: the turn never passes. Ends when
  // the client goes (the write fails) or after a day.
  void Drip(const std::vector<uint8_t>& reply, size_t at, int every) {
    // The bytes before the offset go out at once; a failed write stops the drip.
    if (at > 0 &&
        !Emit(client_, std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<long>(at)),
              false))
      return;
    constexpr uint8_t kFiller = 0x40;
    const auto interval = std::chrono::milliseconds(every);
    const auto until = std::chrono::steady_clock::now() + std::chrono::hours(24);
    // Past the reply's end, `i` keeps counting and filler is sent, so the client never sees the
    // reply finish.
    for (size_t i = at; std::chrono::steady_clock::now() < until; ++i) {
      std::this_thread::sleep_for(interval);
      uint8_t byte = i < reply.size() ? reply[i] : kFiller;
      if (appc::WriteAll(client_, appc::EncodeData(&byte, 1, 0), kWrite) != appc::IoStatus::kOk)
        return;
      // A client that ended the conversation is not written to again.
      pollfd p{client_, POLLIN, 0};
      // A record from the client is read here and not passed to the host. A deallocate or a failed
      // read stops the drip, and any other record is dropped while the drip goes on.
      if (::poll(&p, 1, 0) > 0) {
        appc::Frame f;
        if (appc::ReadFrame(client_, f, 0ms, kRest) != appc::IoStatus::kOk ||
            f.type == appc::FrameType::kDeallocate)
          return;
      }
    }
  }

  int client_;
  int host_ = -1;
  Shared& shared_;
  // kAny stays until an attach is decoded, so a conversation without one is matched under kAny.
  Program program_ = Program::kAny;
  int index_ = 0;
  int replies_ = 0;
  // Set by a mute case at attach or by a stall action. From then on, host records never reach the
  // client.
  bool stalled_ = false;
  // What the client's last turn asked, for the log.
  std::string Describe(const std::vector<uint8_t>& request) const {
    char text[16];
    // A transfer request is named by its second byte; a DRDA request is named by the code points
    // of its DSSs, such as "2001 200C".
    if (program_ == Program::kTransfer && request.size() >= 2) {
      std::snprintf(text, sizeof text, "op %u", request[1]);
      return text;
    }
    std::string points;
    for (uint16_t cp : DssCodePoints(request)) {
      std::snprintf(text, sizeof text, "%s%04X", points.empty() ? "" : " ", cp);
      points += text;
    }
    return points.empty() ? "?" : points;
  }

  // What a reply that passes tells of the rows to come.
  void Learn(const std::vector<uint8_t>& reply) {
    // Only a transfer start reply with a readable layout resets the row count. Fetch replies add
    // their records, and the layout stays in use until the next start.
    if (program_ == Program::kTransfer) {
      if (last_op_ == kTransferStart) {
        if (std::optional<RowLayout> layout = TransferLayout(reply)) {
          transfer_layout_ = layout;
          rows_relayed_ = 0;
        }
      } else if (last_op_ == kTransferFetch) {
        rows_relayed_ += TransferRecordCount(reply);
      }
    } else if (std::optional<RowLayout> layout = DrdaLayout(reply)) {
      drda_layout_ = layout;
    }
  }

  static constexpr uint8_t kTransferStart = 1;
  static constexpr uint8_t kTransferFetch = 2;
  // Data records passed from the host, gathered until the turn passes so that Learn sees whole
  // replies.
  bool tapping_ = false;
  std::vector<uint8_t> tap_;
  uint8_t last_op_ = 0;
  std::optional<RowLayout> transfer_layout_;
  std::optional<RowLayout> drda_layout_;
  int rows_relayed_ = 0;
  std::vector<uint8_t> request_;
  std::string asked_;
  std::vector<uint8_t> reply_;
  // Points into shared_.faults, which main fills before any relay starts. It is set when a client
  // turn is taken and cleared when the reply is spoiled or the next turn arrives.
  Fault* pending_ = nullptr;
};

// Prints the message and the usage to standard error and gives the exit status 2.
int Usage(const char* message) {
  std::fprintf(stderr,
               "hostile_proxy: %s\nusage: hostile_proxy --target HOST:PORT [--port P] "
               "[--fault CASE]...\n",
               message);
  return 2;
}

}  // namespace
}  // namespace qx::hostile

int main(int argc, char** argv) {
  using namespace qx::hostile;
  ::signal(SIGPIPE, SIG_IGN);
  // Static, so the detached relay threads can use it for as long as the process lives.
  static Shared shared;
  uint16_t port = 0;
  bool haveTarget = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so a last argument without one is rejected whatever it is.
    if (i + 1 >= argc) return Usage(("no value after " + arg).c_str());
    std::string value = argv[++i];
    if (arg == "--target") {
      std::optional<qx::outside::router::Endpoint> e = qx::outside::router::ParseEndpoint(value);
      if (!e) return Usage("bad --target");
      shared.target = *e;
      haveTarget = true;
    } else if (arg == "--port") {
      // A missing or unreadable port gives 0, which lets the system choose one; getsockname then
      // reads the port that was chosen.
      port = static_cast<uint16_t>(std::atoi(value.c_str()));
    } else if (arg == "--fault") {
      std::string error;
      std::optional<Fault> f = ParseFault(value, error);
      if (!f) return Usage(error.c_str());
      // Cases keep the order given, and for a reply the first one that matches wins.
      shared.faults.push_back(*f);
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (!haveTarget) return Usage("--target is required");

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The proxy listens on the loopback address only.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("hostile_proxy: listen");
    return 1;
  }
  // Tests read this first line to learn the port, so it is flushed at once.
  std::printf("listening on 127.0.0.1:%u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // A failed accept is skipped, and the proxy keeps listening.
    if (client < 0) continue;
    qx::outside::router::KeepPartnerSocket(client);
    // Each client gets a detached thread with its own Relay. The thread closes the client socket
    // after Run, and Run closes the host socket.
    std::thread([client] {
      Relay relay(client, shared);
      relay.Run();
      ::close(client);
    }).detach();
  }
}
