// The connection's conversation over the IBM router interface (router types
// 1, 3 and 4): the five conversation operations and the router's EBCDIC
// tables, all through the process's router entry table.
//
// Every receive is bounded: a reply that has not come whole within the
// partner wait (or the connection's own wait, or the deadline of a sign-on)
// ends the conversation and fails the receive with 2051, even under a router
// that would go on answering "nothing yet", or a byte at a time, for ever.
#pragma once

#include <chrono>

#include "drda/ddm/conversation_transport.h"

namespace qx::drda::appc {

class CIbmRouterTransport : public CConversationTransport {
 public:
  // A partner wait of this connection's own (a login or query timeout), in
  // force from the next receive on; zero (the default) takes the
  // "PartnerWait" setting (contract/partner_wait.h) read at the allocation.
  // The router stand-in still gives up at its own setting, so a wait given
  // here shortens the setting's, it cannot lengthen it.
  void SetPartnerWait(std::chrono::milliseconds wait) override { partner_wait_ = wait; }
  void SetDeadline(std::chrono::steady_clock::time_point deadline) override {
    deadline_ = deadline;
  }

  void Allocate(CDRDAConnection& connection, const AllocateRequest& request) override;
  void SendData(CDRDAConnection& connection, uint16_t largestChunk) override;
  void ReceiveAndWait(CDRDAConnection& connection, uint8_t fill, uint16_t largestLength,
                      uint8_t stopAtSend, CDDMBuffer& target, uint32_t startOffset) override;
  uint16_t QueryConvState(CDRDAConnection& connection) override;
  void Deallocate(CDRDAConnection& connection, uint16_t type) override;
  void Abandon(CDRDAConnection& connection) override;
  const uint8_t* EbcdicToAsciiTable(CDRDAConnection& connection) override;
  const uint8_t* AsciiToEbcdicTable(CDRDAConnection& connection) override;
  const uint8_t* EbcdicToAsciiTableOf(uint16_t ccsid) override;

 private:
  std::chrono::milliseconds partner_wait_{0};
  std::chrono::steady_clock::time_point deadline_{};
  // The setting's wait, read when the current conversation was allocated.
  std::chrono::milliseconds setting_wait_{0};
};

}  // namespace qx::drda::appc
