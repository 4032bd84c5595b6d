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

class PartnerLink {
 public:
  ~PartnerLink();
  PartnerLink(const PartnerLink&) = delete;
  PartnerLink& operator=(const PartnerLink&) = delete;

  // Connects to the partner "ROUTER.INI" names for `system` and signs on.
  static std::unique_ptr<PartnerLink> Open(const std::string& system, const std::string& user,
                                           const std::string& password, TransferTrace& trace,
                                           AttachOutcome& outcome);
  // Sends one request and reads the whole reply; false when the conversation
  // failed (it is then over).
  bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);
  // Ends the conversation with a deallocate.
  void End();
  bool ended() const { return fd_ < 0; }

 private:
  PartnerLink(int fd, TransferTrace& trace) : fd_(fd), trace_(trace) {}
  void Close();
  int fd_;
  TransferTrace& trace_;
};

}  // namespace qx::transfer
