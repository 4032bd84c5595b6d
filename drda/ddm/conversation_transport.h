// The seam between the DDM layer and the APPC router adapters.
//
// A CDRDAConnection does not talk to a router itself: each of its router
// operations delegates to the CConversationTransport it was given, which
// works directly on the connection's fields. The DDM layer relies on three
// things only. After Allocate succeeds the connection holds a conversation id
// (conversation_id != -1) and the allocate's names, buffer length and process
// id. SendData transmits the whole of the connection's DDM buffer (data end
// bytes from offset 0) in pieces of at most the largest chunk. ReceiveAndWait
// places everything the host sent, up to and including the transmission that
// carried its send indication, into the target buffer (the connection itself
// when null) from the start offset on, growing it with EnsureCapacity, and
// sets the buffer's data end just past the last received byte; bytes before
// the start offset are left alone. Every failure is raised as
// CAPPCException(code, value) with the code also left in the connection's
// router return code; an entry the router does not provide is
// CAPPCException(2048, 0); a reply that did not come whole within the wait
// (the partner wait, a query timeout, a sign-on's deadline) is
// CAPPCException(2051, 0), after the transport has ended the conversation,
// so that the late reply is never read as the answer to a later request.
// The transport also hands out the connection's two
// 256-byte conversion tables (null when it has none, which leaves text
// unconverted) and performs the PC-side code-page step, which by default does
// nothing. A transport is owned by its connection and used by one thread at a
// time; a connection that was given none asks MakeRouterTransport for the
// adapter of its router type at its first router operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "drda/ddm/records.h"

namespace qx::drda {

class CConversationTransport {
 public:
  virtual ~CConversationTransport() = default;

  virtual void Allocate(CDRDAConnection& connection, const AllocateRequest& request) = 0;
  virtual void SendData(CDRDAConnection& connection, uint16_t largestChunk) = 0;
  virtual void ReceiveAndWait(CDRDAConnection& connection, uint8_t fill, uint16_t largestLength,
                              uint8_t stopAtSend, CDDMBuffer& target, uint32_t startOffset) = 0;
  virtual uint16_t QueryConvState(CDRDAConnection& connection) = 0;
  virtual void Deallocate(CDRDAConnection& connection, uint16_t type) = 0;
  // Ends the conversation at once (deallocation type 2) and ignores what the
  // router answers; the connection's fields stay as they are. Used when a
  // reply cannot be trusted to leave the conversation in step.
  virtual void Abandon(CDRDAConnection& connection) {
    try {
      Deallocate(connection, 2);
    } catch (...) {
    }
  }
  virtual WindowHandle FindOwnerWindow(CDRDAConnection& connection) {
    (void)connection;
    return 0;
  }
  // A wait of the caller's own for a silent partner (an application's login
  // or query timeout), in force from the next receive; zero takes the
  // "PartnerWait" setting again. A transport whose router bounds each
  // receive by itself keeps the setting and ignores this.
  virtual void SetPartnerWait(std::chrono::milliseconds wait) { (void)wait; }
  // The moment by which a run of exchanges (a sign-on under an application's
  // login timeout) must be over: every receive ends by then, whatever its
  // own wait; a default-built time point lifts it. A transport whose router
  // bounds each receive by itself ignores this.
  virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }

  // The 256-byte tables for each direction; called only while the
  // connection's pointer for that direction is null.
  virtual const uint8_t* EbcdicToAsciiTable(CDRDAConnection& connection) = 0;
  virtual const uint8_t* AsciiToEbcdicTable(CDRDAConnection& connection) = 0;
  // The table towards the same PC code page for another host CCSID (a
  // result column described in a page of its own); null when there is none.
  virtual const uint8_t* EbcdicToAsciiTableOf(uint16_t ccsid) {
    (void)ccsid;
    return nullptr;
  }
  // The step between the router's PC code page and the application's, run
  // after the table towards the PC and before it towards the host.
  virtual void OemToAnsi(uint8_t* text, uint16_t length) {
    (void)text;
    (void)length;
  }
  virtual void AnsiToOem(uint8_t* text, uint16_t length) {
    (void)text;
    (void)length;
  }
};

// Whether DRDA_CancelWaits is on: every wait for the partner then gives up
// at once (the transports look at each turn of their waits and before an
// allocation).
bool WaitsCancelled();
void CancelWaits(bool on);

// The adapter for the connection's router type (defined with the router
// adapters). Returns null for a router type that has no adapter.
std::unique_ptr<CConversationTransport> MakeRouterTransport(CDRDAConnection& connection);

}  // namespace qx::drda
