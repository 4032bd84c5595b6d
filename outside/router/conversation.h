// One APPC conversation of the router stand-in, carried over a TCP stream in
// framed records. Half-duplex: the side in send state writes data records and
// passes the turn with the send indication; the other side receives.
//
// The partner answers the attach with a result record, which the stand-in
// reads at the next verb that needs the partner (send, prepare-to-receive,
// receive), so a refused attach is reported there, as APPC reports allocation
// errors, and the conversation ends without a deallocate.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "outside/router/appc_frame.h"
#include "contract/ehnappc_api.h"

namespace qx::outside::router {

// Every wait of a conversation on its partner. None is longer than the
// partner wait: a partner that sends (or takes) nothing for that long has
// failed the conversation, whatever the verb was waiting for.
struct Timeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds attach_answer{30000};
  std::chrono::milliseconds write{30000};
  std::chrono::milliseconds record_rest{30000};    // rest of a record once it has begun
  std::chrono::milliseconds receive_immediate{50};  // one wait of ReceiveImmediate
  std::chrono::milliseconds receive_slice{1000};    // ReceiveAndWait waits in slices
  // Silence of the partner while the conversation waits for its turn.
  std::chrono::milliseconds partner_wait{300000};

  // The default waits, each cut to `partnerWait`.
  static Timeouts Bounded(std::chrono::milliseconds partnerWait);
};

class Conversation {
 public:
  // Takes a connected socket on which the attach has been sent.
  Conversation(int fd, const Timeouts& timeouts) : fd_(fd), timeouts_(timeouts) {}
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  uint16_t SendData(uint16_t length, const void* data, uint8_t* requestToSend);
  uint16_t PrepareToReceive();
  // `wait` false: one bounded wait and 7 when nothing came (ReceiveImmediate).
  uint16_t Receive(bool wait, uint8_t fill, uint16_t maxLength, void* area, uint8_t* whatReceived,
                   uint8_t* requestToSend, uint16_t* receivedLength);
  uint16_t State();
  uint16_t Deallocate(uint8_t type);
  // Ends the conversation at once (router clean-up).
  void Abort();

  // True once the conversation is over (refused attach, partner ended it,
  // failure, deallocate); the router then forgets it.
  bool ended();

 private:
  uint16_t CheckAttach();
  uint16_t End(uint16_t code);  // closes the stream and returns `code`
  uint16_t Deliver(uint8_t fill, uint16_t maxLength, void* area, uint8_t* whatReceived,
                   uint16_t* receivedLength);
  // What is left of the partner wait since the partner last sent something
  // (or was given the turn); zero once it has run out.
  std::chrono::milliseconds PartnerWaitLeft() const;

  std::mutex mutex_;
  int fd_;
  Timeouts timeouts_;
  bool attach_answered_ = false;
  bool ended_ = false;
  uint16_t state_ = ehnappc::kSendState;
  // When the partner last sent a record or was given the turn.
  std::chrono::steady_clock::time_point heard_from_ = std::chrono::steady_clock::now();
  // The partner's record being handed out.
  std::vector<uint8_t> pending_;
  size_t pending_pos_ = 0;
  bool pending_active_ = false;
  bool pending_send_indication_ = false;
};

}  // namespace qx::outside::router
