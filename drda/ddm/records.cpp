// The DRDA client library's records per conversation and per cursor.
#include "drda/ddm/records.h"

#include <string.h>

#include <cstring>

#include "drda/ddm/conversation_transport.h"

namespace qx::drda {

void CSQLCARecord::Reset() {
  null_indicator = 0xFF;
  sqlcode = -1;
  sqlstate[0] = '\0';
  sqlerrproc[0] = '\0';
  sqlrdbname[0] = '\0';
  for (int32_t& e : sqlerrd) e = -1;
  std::memset(sqlwarn, 0x20, sizeof sqlwarn);
  message_mixed[0] = '\0';
  message_single[0] = '\0';
  tokens_mixed.clear();
  tokens_single.clear();
}

CDRDAConnection::CDRDAConnection(uint16_t routerType) : CAPPCConversation(routerType) {
  SetCodec(this);
}

CDRDAConnection::~CDRDAConnection() {
  cursor_slots.clear();
  pending_reply.reset();
  pending_sqlca.reset();
  WipeSecret(password);
}

void CDRDAConnection::SetTransport(std::unique_ptr<CConversationTransport> transport) {
  transport_ = std::move(transport);
}

CConversationTransport* CDRDAConnection::Transport() { return transport_.get(); }

CConversationTransport& CDRDAConnection::RequireTransport() {
  if (!transport_) transport_ = MakeRouterTransport(*this);
  if (!transport_) {
    router_return_code = kAppcEntryNotBound;
    throw CAPPCException(kAppcEntryNotBound, 0);
  }
  return *transport_;
}

void CDRDAConnection::Allocate(const AllocateRequest& request) {
  RequireTransport().Allocate(*this, request);
}

namespace {

// IBM router return codes that end a conversation: the partner deallocated
// it, a resource failure, an id the router no longer knows, an allocation
// error reported after the allocate.
bool IbmConversationLost(uint16_t code) {
  return code == 1 || code == 5 || code == 6 || code == 21 || (code >= 50 && code <= 59);
}

// SNA Server primary codes that end a conversation: allocation error,
// deallocated by the partner, conversation failure (retry or not); and a
// parameter check whose second code names a conversation id it does not know.
bool SnaConversationLost(uint16_t code, uint32_t value) {
  return code == 0x0003 || code == 0x0009 || code == 0x000F || code == 0x0010 ||
         (code == 0x0001 && value == 0x00000002);
}

}  // namespace

bool ConversationLost(uint16_t routerType, uint16_t code, uint32_t value) {
  if (code == kAppcReplyTimedOut || code == kAppcConversationLost) return true;
  switch (routerType) {
    case 1:
    case 3:
    case 4:
      return IbmConversationLost(code);
    case 2:
      return SnaConversationLost(code, value);
    default:
      return false;
  }
}

void CDRDAConnection::FailWhenLost() {
  if (!lost) return;
  router_return_code = kAppcConversationLost;
  throw CAPPCException(kAppcConversationLost, 0);
}

void CDRDAConnection::NoteFailure(const CAPPCException& e) {
  if (ConversationLost(router_type, e.Code(), e.Value())) lost = true;
}

void CDRDAConnection::Abandon() {
  if (!lost && conversation_id != -1) {
    if (CConversationTransport* t = Transport()) t->Abandon(*this);
  }
  lost = true;
}

void CDRDAConnection::SendData(uint16_t largestChunk) {
  FailWhenLost();
  try {
    RequireTransport().SendData(*this, largestChunk);
  } catch (const CAPPCException& e) {
    NoteFailure(e);
    throw;
  }
}

void CDRDAConnection::ReceiveAndWait(uint8_t fill, uint16_t largestLength, uint8_t stopAtSend,
                                     CDDMBuffer* target, uint32_t startOffset) {
  FailWhenLost();
  CConversationTransport& transport = RequireTransport();
  try {
    transport.ReceiveAndWait(*this, fill, largestLength, stopAtSend,
                             target != nullptr ? *target : *this, startOffset);
  } catch (const CAPPCException& e) {
    NoteFailure(e);
    throw;
  } catch (const CDRDAException&) {
    // A reply given up in its middle (longer than a buffer may grow): the
    // rest of it would be read as the next answer.
    Abandon();
    throw;
  }
}

uint16_t CDRDAConnection::QueryConvState() { return RequireTransport().QueryConvState(*this); }

void CDRDAConnection::Deallocate(uint16_t type) { RequireTransport().Deallocate(*this, type); }

WindowHandle CDRDAConnection::FindOwnerWindow() {
  // The platform has no window tree to walk; the transport knows whether its
  // router needs a window at all.
  return transport_ ? transport_->FindOwnerWindow(*this) : 0;
}

void CDRDAConnection::EbcdicToAnsi(uint8_t* destination, const uint8_t* source, uint16_t length) {
  if (destination == nullptr || source == nullptr) return;
  if (ebcdic_to_ascii == nullptr) ebcdic_to_ascii = RequireTransport().EbcdicToAsciiTable(*this);
  if (ebcdic_to_ascii == nullptr) {
    if (destination != source) std::memmove(destination, source, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) destination[i] = ebcdic_to_ascii[source[i]];
  RequireTransport().OemToAnsi(destination, length);
}

const uint8_t* CDRDAConnection::EbcdicToAsciiTableOf(uint16_t ccsid) {
  return RequireTransport().EbcdicToAsciiTableOf(ccsid);
}

void CDRDAConnection::EbcdicToAnsiInPlace(uint8_t* text, uint16_t length) {
  EbcdicToAnsi(text, text, length);
}

void CDRDAConnection::AsciiToEbcdic(uint8_t* destination, const uint8_t* source, uint16_t length) {
  if (destination == nullptr || source == nullptr) return;
  if (ascii_to_ebcdic == nullptr) ascii_to_ebcdic = RequireTransport().AsciiToEbcdicTable(*this);
  if (ascii_to_ebcdic == nullptr) {
    if (destination != source) std::memmove(destination, source, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) destination[i] = ascii_to_ebcdic[source[i]];
}

void CDRDAConnection::AnsiToEbcdicInPlace(uint8_t* text, uint16_t length) {
  if (text == nullptr) return;
  CConversationTransport& t = RequireTransport();
  if (ascii_to_ebcdic == nullptr) ascii_to_ebcdic = t.AsciiToEbcdicTable(*this);
  if (ascii_to_ebcdic == nullptr) return;  // no table: neither step runs
  t.AnsiToOem(text, length);
  AsciiToEbcdic(text, text, length);
}

uint16_t CDRDAConnection::AllocateCursor() {
  for (size_t i = 0; i < cursor_slots.size(); ++i) {
    if (!cursor_slots[i]) {
      cursor_slots[i] = std::make_unique<CDRDACursor>();
      return static_cast<uint16_t>(i + 1);
    }
  }
  // Cursor numbers are 16-bit and double as package section numbers.
  if (cursor_slots.size() >= UINT16_MAX) throw CAPPCException(kAppcBufferCannotGrow, 0);
  cursor_slots.push_back(std::make_unique<CDRDACursor>());
  return static_cast<uint16_t>(cursor_slots.size());
}

void CDRDAConnection::FreeCursor(uint16_t number) {
  if (number == 0 || number > cursor_slots.size()) return;
  cursor_slots[number - 1].reset();
}

CDRDACursor* CDRDAConnection::Cursor(uint16_t number) {
  if (number == 0 || number > cursor_slots.size()) return nullptr;
  return cursor_slots[number - 1].get();
}

void WipeSecret(std::string& text) {
  // A shorter value assigned earlier may have left bytes beyond the size.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

void DropReplyMessage(CDRDAConnection& connection) { connection.pending_reply.reset(); }
void DropSqlca(CDRDAConnection& connection) { connection.pending_sqlca.reset(); }

void ResetSqlca(CDRDAConnection& connection) {
  if (!connection.pending_sqlca) connection.pending_sqlca = std::make_unique<CSQLCARecord>();
  connection.pending_sqlca->Reset();
}

void ResetReplyMessage(CDRDAConnection& connection) {
  if (!connection.pending_reply) connection.pending_reply = std::make_unique<CReplyMessageRecord>();
  connection.pending_reply->Reset();
}

}  // namespace qx::drda
