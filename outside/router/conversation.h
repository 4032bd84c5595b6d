// One APPC conversation of the router stand-in, carried over a TCP stream in
// framed records. Half-duplex: the side in send state writes data records and
// passes the turn with the send indication; the other side receives.
//
// The partner answers the attach with a result record. As APPC buffers what
// a program sends, the stand-in keeps what is sent before that answer and
// writes it once the attach is accepted: a send waits for the answer no
// longer than a ReceiveImmediate would, and a refusal is reported by the
// first verb that finds it (a send or a prepare-to-receive when it has
// come, at the latest the receive, which waits for it within its own wait).
// The conversation then ends without a deallocate.
//
// A partner may speak only while it holds the turn: a record that waits in
// the stream while this side holds the turn is out of turn, and ends the
// conversation before anything more is sent, so that a reply sent twice is
// never read as the answer to the next request.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "contract/ehnappc_api.h"
#include "outside/router/appc_frame.h"

namespace qx::outside::router {

// Every wait of a conversation on its partner. None is longer than the
// partner wait: a partner that does not finish its reply (or take what is
// sent) within that long has failed the conversation, whatever the verb was
// waiting for.
struct Timeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds attach_answer{30000};
  std::chrono::milliseconds write{30000};
  std::chrono::milliseconds record_rest{30000};     // rest of a record once it has begun
  std::chrono::milliseconds receive_immediate{50};  // one wait of ReceiveImmediate
  std::chrono::milliseconds receive_slice{1000};    // ReceiveAndWait waits in slices
  // The longest a partner's whole reply may take, from the turn given to
  // its send indication.
  std::chrono::milliseconds partner_wait{300000};

  // The default waits, each cut to `partnerWait`.
  static Timeouts Bounded(std::chrono::milliseconds partnerWait);
};

class Conversation {
 public:
  // Takes a connected socket on which the attach has been sent.
  Conversation(int fd, const Timeouts& timeouts);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  uint16_t SendData(uint16_t length, const void* data, uint8_t* requestToSend);
  uint16_t PrepareToReceive();
  // `wait` false: one bounded wait and 7 when nothing came (ReceiveImmediate).
  uint16_t Receive(bool wait, uint8_t fill, uint16_t maxLength, void* area, uint8_t* whatReceived,
                   uint8_t* requestToSend, uint16_t* receivedLength);
  uint16_t State();
  // In a process other than the one that allocated it (a forked child), it
  // only closes that process's copy of the stream, without the lock: the
  // conversation stays its owner's.
  uint16_t Deallocate(uint8_t type);
  // Ends the conversation at once (router clean-up).
  void Abort();

  // True once the conversation is over (refused attach, partner ended it,
  // failure, deallocate); the router then forgets it.
  bool ended();

 private:
  // How the attach answer stands after a look at the stream.
  enum class Attach { kAccepted, kPending, kEnded };
  // Takes the partner's answer to the attach, waiting at most `wait` for it
  // (and never past the attach-answer bound); `code` is the verb's answer
  // when it ended the conversation.
  Attach CheckAttach(std::chrono::milliseconds wait, uint16_t& code);
  // Writes what was kept while the attach was unanswered.
  bool FlushUnsent();
  // Writes one record now, or keeps it while the attach is unanswered.
  uint16_t Emit(std::vector<uint8_t> record);
  // kOk when nothing waits in the stream while this side holds the turn;
  // otherwise the conversation has ended and the code says why.
  uint16_t CheckPartnerQuiet();
  uint16_t End(uint16_t code);  // closes the stream and returns `code`
  // Whether another process allocated it (this one is a child forked later).
  // Such a conversation's lock may be held by a thread of its owner that
  // this process does not have: it is never taken here, and nothing of the
  // conversation but this process's copy of the stream is touched.
  bool Inherited() const;
  void CloseCopy();
  // One whole record from the stream, waiting at most `wait` for it to
  // complete: kTimeout while none is whole (a record begun stays kept for
  // the next call), kMalformed when its rest did not follow in time.
  appc::IoStatus TakeFrame(appc::Frame& out, std::chrono::milliseconds wait);
  bool ParseKept(appc::Frame& out, bool& malformed);
  uint16_t Deliver(uint8_t fill, uint16_t maxLength, void* area, uint8_t* whatReceived,
                   uint16_t* receivedLength);
  // What is left of the partner wait since the partner was given the turn;
  // zero once it has run out.
  std::chrono::milliseconds PartnerWaitLeft() const;

  std::mutex mutex_;
  int fd_;
  Timeouts timeouts_;
  std::chrono::steady_clock::time_point allocated_;
  // The process that allocated it: a child forked later holds a copy of the
  // stream, and a deallocation there only closes that copy.
  uint32_t owner_process_;
  bool attach_answered_ = false;
  bool ended_ = false;
  uint16_t state_ = ehnappc::kSendState;
  // Records sent before the attach was answered, in order.
  std::vector<uint8_t> unsent_;
  // When the partner was last given the turn: its whole reply is due within
  // the partner wait from here.
  std::chrono::steady_clock::time_point turn_given_ = std::chrono::steady_clock::now();
  // Bytes read from the stream that do not make a whole record yet, and when
  // the first of them came.
  std::vector<uint8_t> inbox_;
  std::chrono::steady_clock::time_point record_began_;
  // The partner's record being handed out.
  std::vector<uint8_t> pending_;
  size_t pending_pos_ = 0;
  bool pending_active_ = false;
  bool pending_send_indication_ = false;
};

}  // namespace qx::outside::router
