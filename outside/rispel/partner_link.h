// One APPC conversation of the transfer library with the host's file-transfer
// function, over TCP in the router stand-in's framed records: an attach with
// "program" security, then half-duplex turns (one request message, one reply
// message each).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/rispel/transfer_trace.h"

namespace qx::transfer {

// How an attach went.
enum class AttachOutcome { kAccepted, kUnknownSystem, kUnreachable, kSecurityNotValid, kRefused };

// How a turn went. Every outcome but kReply ends the conversation.
enum class Exchanged {
  kReply,      // the whole reply arrived
  kLost,       // the stream failed, closed, or carried something else than data
  kSilent,     // the host's reply did not come whole within the partner wait
  kTooLong,    // the reply grew past what the request can be answered with
  kOutOfTurn,  // the host sent while the turn was not its own
};

class PartnerLink {
 public:
  ~PartnerLink();
  PartnerLink(const PartnerLink&) = delete;
  PartnerLink& operator=(const PartnerLink&) = delete;

  // Connects to the partner "ROUTER.INI" names for `system` and signs on.
  static std::unique_ptr<PartnerLink> Open(const std::string& system, const std::string& user,
                                           const std::string& password, TransferTrace& trace,
                                           AttachOutcome& outcome);
  // Sends one request and reads the whole reply, at most `maxReply` bytes of
  // it, within the partner wait from the request sent. Anything the host sent
  // before the request (out of turn: a reply sent twice, say) is refused
  // before the request goes out. Anything but kReply ends the conversation.
  Exchanged Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                     size_t maxReply);
  // Ends the conversation with a deallocate; in a process other than the one
  // that opened it (a child forked later) only that process's copy of the
  // stream is closed, and the conversation stays its owner's.
  void End();
  // Whether the host has sent data or an error while no turn was its own
  // (after the last reply of a result, say): the conversation is then ended.
  // A deallocation, or a closed stream, waiting there is left for the next
  // request, which opens the conversation again.
  bool SpokeOutOfTurn();
  bool ended() const { return fd_ < 0; }
  // Whether the last kSilent exchange had received part of its reply.
  bool heard_part() const { return heard_part_; }
  // How long the host may stay silent before the conversation fails.
  std::chrono::milliseconds partner_wait() const { return partner_wait_; }

 private:
  PartnerLink(int fd, TransferTrace& trace, std::chrono::milliseconds partnerWait);
  void Close();
  // kReply when nothing waits in the stream before a request goes out.
  Exchanged CheckQuiet();
  int fd_;
  uint32_t owner_process_;
  bool heard_part_ = false;
  TransferTrace& trace_;
  std::chrono::milliseconds partner_wait_;
  std::chrono::milliseconds write_wait_;
  std::chrono::milliseconds record_rest_;
};

}  // namespace qx::transfer
