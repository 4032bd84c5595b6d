// A small APPC responder on a loopback TCP port, for tests only.
#include "outside/testing/appc_test_partner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "outside/router/appc_frame.h"

namespace qx::outside::testing {
namespace {

using namespace std::chrono_literals;
using appc::Frame;
using appc::FrameType;
using appc::IoStatus;

// kSlice bounds each poll, first read wait and stall sleep, so every loop re-checks stop_ about
// every 100 ms; kRest bounds the rest of a read and each write.
constexpr auto kSlice = 100ms;
constexpr auto kRest = 5000ms;

// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b) {
  // A length mismatch fails up front, but the loop still runs over the shared prefix, so "ab"
  // against "abc" takes as long as a match of two bytes would.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Any differing byte leaves a nonzero bit that OR keeps: 'A' ^ 'B' is 3.
    diff |= static_cast<unsigned>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

AppcTestPartner::AppcTestPartner(Settings settings) : settings_(std::move(settings)) {}

AppcTestPartner::~AppcTestPartner() { Stop(); }

uint16_t AppcTestPartner::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back the one it chose.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return 0;
  }
  // Started only once the listener is bound and listening, since AcceptLoop polls listener_.
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return ntohs(address.sin_port);
}

void AppcTestPartner::Stop() {
  // Set first so the acceptor leaves its poll within kSlice. It is joined before servers_ is
  // taken, so no thread can be added after the swap.
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> servers;
  {
    std::lock_guard lock(mutex_);
    // Swapped under the lock but joined outside it, because the Serve threads lock mutex_ to
    // record what they see.
    servers.swap(servers_);
  }
  for (auto& t : servers) t.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void AppcTestPartner::QueueReply(Reply reply, Then then) {
  std::lock_guard lock(mutex_);
  replies_.push_back(Scripted{std::move(reply), then});
}

std::vector<AppcTestPartner::Attach> AppcTestPartner::Attaches() {
  std::lock_guard lock(mutex_);
  return attaches_;
}

std::vector<std::vector<uint8_t>> AppcTestPartner::Turns() {
  std::lock_guard lock(mutex_);
  return turns_;
}

int AppcTestPartner::Deallocates() {
  std::lock_guard lock(mutex_);
  return deallocates_;
}

bool AppcTestPartner::WaitForDeallocates(int count, int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The predicate is checked on each wake, so a spurious wake cannot end the wait early. False
  // means the count was not reached in time.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return deallocates_ >= count; });
}

bool AppcTestPartner::WaitForAttachAnswers(int count, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return attach_answers_ >= count; });
}

void AppcTestPartner::AcceptLoop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Each connection gets its own thread, kept for Stop to join. The fd is closed on every way
    // Serve returns.
    servers_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

void AppcTestPartner::Serve(int fd) {
  Frame frame;
  IoStatus s;
  do {
    // A read timeout only retries, so a client may be slow to send its attach until Stop.
    s = appc::ReadFrame(fd, frame, kSlice, kRest);
  } while (s == IoStatus::kTimeout && !stop_);
  if (s != IoStatus::kOk) return;
  std::optional<appc::AttachRequest> attach = appc::DecodeAttach(frame);
  if (!attach) return;

  // The TP name is checked before security, so a wrong name reports TpNotRecognised even when the
  // password is also wrong. Security must be 2.
  uint32_t sense = appc::kSenseAccepted;
  if (attach->tp_name != settings_.tp_name) {
    sense = appc::kSenseTpNotRecognised;
  } else if (attach->security != 2 || attach->user_id != settings_.user_id ||
             !SameSecret(attach->password, settings_.password)) {
    sense = appc::kSenseSecurityNotValid;
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the sense is written, so Attaches lists refused attaches too.
    attaches_.push_back(Attach{attach->location, attach->tp_name, attach->mode_name,
                               attach->user_id, attach->security, sense == appc::kSenseAccepted});
  }
  attach.reset();  // wipes the password
  if (appc::WriteAll(fd, appc::EncodeSense(FrameType::kAttachResult, sense), kRest) !=
      IoStatus::kOk) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Counted only after the sense went out, which is what WaitForAttachAnswers relies on.
    ++attach_answers_;
    changed_.notify_all();
  }
  // A refused attach ends the conversation right after its sense.
  if (sense != appc::kSenseAccepted) return;

  std::vector<uint8_t> turn;
  while (!stop_) {
    s = appc::ReadFrame(fd, frame, kSlice, kRest);
    if (s == IoStatus::kTimeout) continue;
    if (s != IoStatus::kOk) return;
    if (frame.type == FrameType::kDeallocate) {
      std::lock_guard lock(mutex_);
      ++deallocates_;
      changed_.notify_all();
      return;
    }
    // Any frame other than data or deallocate ends the conversation.
    if (frame.type != FrameType::kData) return;
    turn.insert(turn.end(), frame.payload.begin(), frame.payload.end());
    // Data gathers until a frame with the send indication. "AB" then "C" with the indication makes
    // the turn "ABC".
    if ((frame.flags & appc::kFlagSendIndication) == 0) continue;

    Reply reply;
    Then then = Then::kPassTurn;
    bool scripted = false;
    {
      std::lock_guard lock(mutex_);
      turns_.push_back(turn);
      // A queued reply takes precedence over both the answer callback and the echo.
      if (!replies_.empty()) {
        reply = std::move(replies_.front().reply);
        then = replies_.front().then;
        scripted = true;
        replies_.pop_front();
      }
    }
    if (!scripted && settings_.answer) {
      reply.push_back(settings_.answer(turn));
    } else if (!scripted) {
      // With echo_split 2, a 5-byte turn is echoed as transmissions of 2, 2 and 1 bytes.
      size_t step =
          settings_.echo_split == 0 ? std::max<size_t>(turn.size(), 1) : settings_.echo_split;
      for (size_t at = 0; at < turn.size(); at += step) {
        reply.emplace_back(turn.begin() + at, turn.begin() + std::min(turn.size(), at + step));
      }
      // An empty turn is echoed as one empty transmission, so the turn still comes back.
      if (reply.empty()) reply.emplace_back();
    }
    turn.clear();
    // A turn-passing reply needs at least one transmission to carry the send indication.
    if ((then == Then::kPassTurn || then == Then::kTwice) && reply.empty()) reply.emplace_back();
    const bool passes = then == Then::kPassTurn || then == Then::kTwice;
    for (int copy = then == Then::kTwice ? 2 : 1; copy > 0; --copy) {
      for (size_t i = 0; i < reply.size(); ++i) {
        // Only the last transmission of each copy carries the indication. With kTwice, both copies
        // pass the turn.
        bool last = i + 1 == reply.size() && passes;
        uint8_t flags = last ? appc::kFlagSendIndication : 0;
        if (appc::WriteAll(fd, appc::EncodeData(reply[i].data(), reply[i].size(), flags), kRest) !=
            IoStatus::kOk) {
          return;
        }
      }
    }
    switch (then) {
      case Then::kPassTurn:
      case Then::kTwice:
        break;
      case Then::kDrip:
        // One byte per record, never with the indication, until a write fails or Stop.
        for (uint8_t byte = 0x40; !stop_;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (appc::WriteAll(fd, appc::EncodeData(&byte, 1, 0), kRest) != IoStatus::kOk) return;
        }
        return;
      case Then::kHangUp:
        return;
      case Then::kStall:
        while (!stop_) std::this_thread::sleep_for(kSlice);
        return;
      case Then::kEmptyRecords:
        // Empty records every 2 ms until a write fails or Stop.
        while (!stop_ &&
               appc::WriteAll(fd, appc::EncodeData(nullptr, 0, 0), kRest) == IoStatus::kOk)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
  }
}

}  // namespace qx::outside::testing
