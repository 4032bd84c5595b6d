// The connection's conversation over SNA Server (router type 2): each
// operation fills a verb block and has the conversation-pool library run it
// for the connection; the code-page tables are built per host CCSID with the
// common-service-verb interface. Each receive verb is bounded by SNA Server
// itself; the loop around it fails when the partner sends only empty pieces
// for the partner wait (contract/partner_wait.h).
#pragma once

#include <chrono>
#include <cstdint>

#include "contract/fotrim32.h"
#include "drda/ddm/conversation_transport.h"

namespace qx::drda::appc {

class CSnaServerTransport : public CConversationTransport {
 public:
  void Allocate(CDRDAConnection& connection, const AllocateRequest& request) override;
  void SendData(CDRDAConnection& connection, uint16_t largestChunk) override;
  void ReceiveAndWait(CDRDAConnection& connection, uint8_t fill, uint16_t largestLength,
                      uint8_t stopAtSend, CDDMBuffer& target, uint32_t startOffset) override;
  // Not used on this branch: answers the reset state without a verb.
  uint16_t QueryConvState(CDRDAConnection& connection) override;
  void Deallocate(CDRDAConnection& connection, uint16_t type) override;
  WindowHandle FindOwnerWindow(CDRDAConnection& connection) override;
  const uint8_t* EbcdicToAsciiTable(CDRDAConnection& connection) override;
  const uint8_t* AsciiToEbcdicTable(CDRDAConnection& connection) override;
  const uint8_t* EbcdicToAsciiTableOf(uint16_t ccsid) override;

 private:
  // The partner wait of the current conversation, read at its allocation.
  std::chrono::milliseconds conversation_wait_{0};
};

// The pool library's verb runner (its ordinal 4). Unit tests put a scripted
// one in its place; nullptr restores the pool library's. Returns the previous.
using SnaVerbRunner = uint16_t (*)(FotrimVerbRecord* record, void* block);
SnaVerbRunner SetSnaVerbRunnerForTesting(SnaVerbRunner runner);

}  // namespace qx::drda::appc
