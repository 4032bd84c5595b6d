// The connection's conversation over the IBM router interface (router types 1, 3, 4).
#include "drda/appc/ibm_router_transport.h"

#include <string.h>

#include "contract/ehnappc_api.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/router_binding.h"
#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/process.h"

namespace qx::drda::appc {
namespace {

namespace ehn = qx::outside::ehnappc;

// Where the router takes an address, the conversation id is passed as the
// unsigned 32-bit value it is on the router's side.
using Hwnd = ehn::Hwnd;

// The deallocation type that ends a conversation at once.
constexpr uint8_t kDeallocateAbend = 2;

Hwnd OwnerOf(const CDRDAConnection& connection) {
  return reinterpret_cast<Hwnd>(connection.owner_window);
}

uint32_t ConversationOf(const CDRDAConnection& connection) {
  return static_cast<uint32_t>(connection.conversation_id);
}

[[noreturn]] void Fail(CDRDAConnection& connection, uint16_t code) {
  connection.router_return_code = code;
  throw CAPPCException(code, 0);
}

// The entry, or CAPPCException 2048 (left in the router return code too).
template <typename Fn>
Fn Need(CDRDAConnection& connection, IbmEntry entry) {
  Fn fn = IbmEntryOf<Fn>(entry);
  if (fn == nullptr) Fail(connection, kAppcEntryNotBound);
  return fn;
}

uint8_t OneWhenNonzero(uint32_t value) { return value != 0 ? 1 : 0; }

// Ends a conversation whose reply did not come in time, so that a reply
// arriving late can never be read as the answer to a later request. The router's
// answer does not matter: the receive fails either way.
void AbandonConversation(CDRDAConnection& connection) {
  auto deallocate = IbmEntryOf<ehn::DeallocateFn>(kEhnDeallocate);
  if (deallocate != nullptr)
    deallocate(OwnerOf(connection), ConversationOf(connection), kDeallocateAbend);
}

// Security and deallocation types: 0 and 1 stay, anything else means 2.
uint8_t ZeroOneOrTwo(uint32_t value) { return value <= 1 ? static_cast<uint8_t>(value) : 2; }

// The kept password is overwritten before its memory is given back.
void WipePassword(std::string& password) {
  if (!password.empty()) explicit_bzero(password.data(), password.size());
  password.clear();
}

uint64_t HandleValue(WindowHandle window) { return static_cast<uint64_t>(window); }

constexpr uint16_t kStateReceive = ehn::kReceiveState;
constexpr uint16_t kStateInvalid = ehn::kInvalidState;

// The router's table for one direction, with its trace lines.
const uint8_t* RouterTable(CDRDAConnection& connection, bool ebcdicToAscii) {
  auto get = IbmEntryOf<ehn::GetTableFn>(ebcdicToAscii ? kEhnGetEbcdicToAsciiTable
                                                       : kEhnGetAsciiToEbcdicTable);
  if (get == nullptr) throw CAPPCException(kAppcEntryNotBound, 0);
  WindowHandle owner = connection.FindOwnerWindow();
  CAPPCVerbTracer* t = AppcVerbTracer();
  if (t != nullptr) t->IbmTableBefore(ebcdicToAscii, HandleValue(owner));
  const uint8_t* table = get(reinterpret_cast<Hwnd>(owner));
  if (t != nullptr) t->IbmTableAfter(ebcdicToAscii, table);
  return table;
}

// The conversion for the CCSID the connection signs on with, so that what
// the host sends in that page reads right; the router's own tables (built
// for the page "ROUTER.INI" names) only for a connection that names none.
const uint8_t* ConnectionTable(CDRDAConnection& connection, bool ebcdicToAscii) {
  if (connection.host_ccsid == 0) return RouterTable(connection, ebcdicToAscii);
  const uint8_t* table = BuiltConversionTable(connection.host_ccsid, ebcdicToAscii);
  if (table == nullptr) throw CAPPCException(kAppcNoCodePageTable, connection.host_ccsid);
  return table;
}

// What the router says about the allocation that just failed on this thread,
// when it says anything.
std::string AllocateFailureText() {
  auto why = IbmOwnEntryOf<ehn::AllocateFailureFn>(ehn::kAllocateFailureEntry);
  if (why == nullptr) return {};
  char text[512] = {};
  why(text, sizeof text);
  return text;
}

}  // namespace

void CIbmRouterTransport::Allocate(CDRDAConnection& connection, const AllocateRequest& request) {
  // A sign-on the caller cancelled does not start a conversation.
  if (WaitsCancelled()) Fail(connection, ehn::kResourceFailureNoRetry);
  LoadRouter(connection.router_type);
  auto allocate = Need<ehn::ExtendedAllocateFn>(connection, kEhnExtendedAllocate);
  uint8_t type = OneWhenNonzero(request.conversation_type);
  uint8_t sync = OneWhenNonzero(request.sync_level);
  uint8_t security = ZeroOneOrTwo(request.security);
  WindowHandle owner = connection.FindOwnerWindow();
  uint32_t conversation = ConversationOf(connection);
  auto call = [&](ehn::ExtendedAllocateFn fn) {
    return fn(reinterpret_cast<Hwnd>(owner), request.buffer_length, type, sync,
              request.location.c_str(), request.tp_name.c_str(), request.mode_name.c_str(),
              security, request.user_id.c_str(), request.password.c_str(), request.pip_length,
              request.pip, &conversation);
  };
  if (CAPPCVerbTracer* t = AppcVerbTracer())
    t->IbmAllocateBefore(connection, HandleValue(owner), request, type, sync, security);
  uint16_t rc = call(allocate);
  connection.router_return_code = rc;
  if (rc == ehn::kRouterNotInstalled) {
    // The router lost its installation: reload the library once and repeat.
    UnloadRouters();
    LoadRouter(connection.router_type);
    allocate = IbmEntryOf<ehn::ExtendedAllocateFn>(kEhnExtendedAllocate);
    if (allocate == nullptr) {
      if (CAPPCVerbTracer* t = AppcVerbTracer())
        t->IbmAllocateAfter(conversation, kAppcEntryNotBound);
      Fail(connection, kAppcEntryNotBound);
    }
    rc = call(allocate);
    connection.router_return_code = rc;
  }
  if (CAPPCVerbTracer* t = AppcVerbTracer()) t->IbmAllocateAfter(conversation, rc);
  connection.conversation_id = static_cast<int32_t>(conversation);
  if (rc != ehn::kOk) {
    connection.allocate_failure = AllocateFailureText();
    throw CAPPCException(rc, 0);
  }
  connection.host_ccsid = request.ccsid;
  setting_wait_ = ConfiguredPartnerWait();
  connection.owner_window = owner;
  connection.buffer_length = request.buffer_length;
  connection.conversation_type = type;
  connection.sync_level = sync;
  connection.location = request.location;
  connection.tp_name = request.tp_name;
  connection.mode_name = request.mode_name;
  connection.user_id = request.user_id;
  connection.password = request.password;
  connection.process_id = platform::CurrentProcessId();
}

void CIbmRouterTransport::SendData(CDRDAConnection& connection, uint16_t largestChunk) {
  auto send = Need<ehn::SendDataFn>(connection, kEhnSendData);
  uint32_t remaining = connection.DataEnd();
  if (remaining == 0) throw CAPPCException(connection.router_return_code, 0);
  uint32_t position = 0;
  while (remaining > 0) {
    uint16_t chunk = remaining < largestChunk ? static_cast<uint16_t>(remaining) : largestChunk;
    if (chunk == 0) Fail(connection, ehn::kInvalidVerb);  // a zero chunk would never end
    CAPPCVerbTracer* t = AppcVerbTracer();
    if (t != nullptr)
      t->IbmSendBefore(HandleValue(connection.owner_window), ConversationOf(connection),
                       connection.GetData() + position, chunk);
    uint16_t rc = send(OwnerOf(connection), ConversationOf(connection), chunk,
                       connection.GetData() + position, &connection.request_to_send);
    connection.router_return_code = rc;
    if (t != nullptr) t->IbmSendAfter(connection.request_to_send, rc);
    if (rc != ehn::kOk) throw CAPPCException(rc, 0);
    position += chunk;
    remaining -= chunk;
  }
}

void CIbmRouterTransport::ReceiveAndWait(CDRDAConnection& connection, uint8_t fill,
                                         uint16_t largestLength, uint8_t stopAtSend,
                                         CDDMBuffer& target, uint32_t startOffset) {
  auto receiveAndWait = Need<ehn::ReceiveFn>(connection, kEhnReceiveAndWait);
  auto receiveImmediate = Need<ehn::ReceiveFn>(connection, kEhnReceiveImmediate);
  auto prepare = Need<ehn::PrepareToReceiveFn>(connection, kEhnPrepareToReceive);
  uint8_t fillValue = OneWhenNonzero(fill);
  uint8_t awaited = stopAtSend != 0 ? ehn::kReceivedSend : ehn::kDataComplete;

  if (largestLength == 0) Fail(connection, ehn::kReceiveMaxLength);  // would never end

  // The whole reply is due within the wait from the start of the receive
  // (and by the deadline of a sign-on, when that comes first): a partner that
  // trickles its reply a byte at a time is held to it as one that sends
  // nothing. A conversation allocated elsewhere takes the setting now.
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds wait = partner_wait_.count() > 0   ? partner_wait_
                                         : setting_wait_.count() > 0 ? setting_wait_
                                                                     : ConfiguredPartnerWait();
  Clock::time_point due = Clock::now() + wait;
  if (deadline_ != Clock::time_point{} && deadline_ < due) due = deadline_;
  // A wait the caller cancelled ends as one whose reply ran out of its time.
  auto overdue = [&] { return WaitsCancelled() || Clock::now() >= due; };

  uint32_t capacity = uint32_t{largestLength} + startOffset;
  uint32_t position = startOffset;
  target.SetDataEnd(startOffset);
  for (;;) {
    target.EnsureCapacity(capacity);
    uint8_t* area = target.GetData() + position;
    auto receive = [&](ehn::ReceiveFn fn) {
      return fn(OwnerOf(connection), ConversationOf(connection), fillValue, largestLength, area,
                &connection.what_received, &connection.request_to_send,
                &connection.received_length);
    };
    connection.router_return_code = 0;
    uint16_t state = QueryConvState(connection);
    if (state == kStateInvalid) {
      connection.router_return_code = receive(receiveAndWait);
    } else {
      while (state != kStateReceive) {
        if (CAPPCVerbTracer* t = AppcVerbTracer())
          t->IbmPrepareBefore(HandleValue(connection.owner_window), ConversationOf(connection));
        connection.router_return_code = prepare(OwnerOf(connection), ConversationOf(connection));
        if (CAPPCVerbTracer* t = AppcVerbTracer())
          t->IbmPrepareAfter(connection.router_return_code);
        if (connection.router_return_code != 0) break;
        state = QueryConvState(connection);
      }
      if (connection.router_return_code == 0) {
        // One group for the whole transmission, however often the router is
        // asked again.
        if (CAPPCVerbTracer* t = AppcVerbTracer())
          t->IbmReceiveBefore(HandleValue(connection.owner_window), ConversationOf(connection),
                              fillValue, largestLength);
        // The router waits inside each call, so this loop does not spin; it
        // ends when the partner has been silent for the whole wait, whatever
        // the router answers.
        do {
          connection.router_return_code = receive(receiveImmediate);
          if (connection.router_return_code == ehn::kUnsuccessful && overdue()) {
            AbandonConversation(connection);
            connection.router_return_code = kAppcReplyTimedOut;
          }
        } while (connection.router_return_code == ehn::kUnsuccessful);
      }
    }
    if (CAPPCVerbTracer* t = AppcVerbTracer();
        t != nullptr && (state == kStateInvalid || state == kStateReceive)) {
      t->IbmReceiveEnd(connection.router_return_code, area, connection.received_length,
                       connection.what_received, connection.request_to_send);
    }
    if (connection.router_return_code == ehn::kResourceFailureNoRetry && overdue()) {
      // The router gave up at its own partner wait, which is never shorter
      // than this one: the reply ran out of its time.
      connection.router_return_code = kAppcReplyTimedOut;
    }
    if (connection.router_return_code != 0) throw CAPPCException(connection.router_return_code, 0);
    position += connection.received_length;
    capacity += connection.received_length;
    target.SetDataEnd(position);
    if (connection.what_received == awaited || connection.what_received == ehn::kReceivedSend) {
      return;
    }
    if (overdue()) {
      AbandonConversation(connection);
      Fail(connection, kAppcReplyTimedOut);
    }
  }
}

uint16_t CIbmRouterTransport::QueryConvState(CDRDAConnection& connection) {
  auto query = Need<ehn::QueryConvStateFn>(connection, kEhnQueryConvState);
  CAPPCVerbTracer* t = AppcVerbTracer();
  if (t != nullptr)
    t->IbmQueryStateBefore(HandleValue(connection.owner_window), ConversationOf(connection));
  uint16_t state = query(OwnerOf(connection), ConversationOf(connection));
  if (t != nullptr) t->IbmQueryStateAfter(state);
  return state;
}

void CIbmRouterTransport::Deallocate(CDRDAConnection& connection, uint16_t type) {
  auto deallocate = Need<ehn::DeallocateFn>(connection, kEhnDeallocate);
  uint8_t settled = ZeroOneOrTwo(type);
  CAPPCVerbTracer* t = AppcVerbTracer();
  if (t != nullptr)
    t->IbmDeallocateBefore(HandleValue(connection.owner_window), ConversationOf(connection),
                           settled);
  uint16_t rc = deallocate(OwnerOf(connection), ConversationOf(connection), settled);
  connection.router_return_code = rc;
  if (t != nullptr) t->IbmDeallocateAfter(rc);
  if (rc != ehn::kOk) throw CAPPCException(rc, 0);
  connection.conversation_id = -1;
  connection.owner_window = 0;
  connection.buffer_length = 0;
  connection.conversation_type = 0;
  connection.sync_level = 0;
  connection.location.clear();
  connection.tp_name.clear();
  connection.mode_name.clear();
  connection.user_id.clear();
  WipePassword(connection.password);
}

void CIbmRouterTransport::Abandon(CDRDAConnection& connection) { AbandonConversation(connection); }

const uint8_t* CIbmRouterTransport::EbcdicToAsciiTable(CDRDAConnection& connection) {
  return ConnectionTable(connection, true);
}

const uint8_t* CIbmRouterTransport::AsciiToEbcdicTable(CDRDAConnection& connection) {
  return ConnectionTable(connection, false);
}

const uint8_t* CIbmRouterTransport::EbcdicToAsciiTableOf(uint16_t ccsid) {
  return BuiltConversionTable(ccsid, true);
}

}  // namespace qx::drda::appc
