// The connection's conversation over the IBM router interface (router types
// 1, 3 and 4): the five conversation operations and the router's EBCDIC
// tables, all through the process's router entry table.
#pragma once

#include "drda/conversation_transport.h"

namespace qx::drda::appc {

class CIbmRouterTransport : public CConversationTransport {
 public:
  void Allocate(CDRDAConnection& connection, const AllocateRequest& request) override;
  void SendData(CDRDAConnection& connection, uint16_t largestChunk) override;
  void ReceiveAndWait(CDRDAConnection& connection, uint8_t fill, uint16_t largestLength,
                      uint8_t stopAtSend, CDDMBuffer& target, uint32_t startOffset) override;
  uint16_t QueryConvState(CDRDAConnection& connection) override;
  void Deallocate(CDRDAConnection& connection, uint16_t type) override;
  const uint8_t* EbcdicToAsciiTable(CDRDAConnection& connection) override;
  const uint8_t* AsciiToEbcdicTable(CDRDAConnection& connection) override;
};

}  // namespace qx::drda::appc
