// The exported entries of the IBM router stand-in (built as libe32appc.so and
// libehnap32.so). The verbs carry conversations over TCP to the partner that
// "ROUTER.INI" names for the location; the data-transform entries hand out
// tables for the configured host code page. Entries the system never calls
// answer EHNAPPC_PARMCHKINVALIDVERB. Nothing here logs: the attach carries a
// password, which leaves this library only inside the attach record.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "contract/ehnappc_api.h"
#include "outside/router/appc_frame.h"
#include "outside/router/code_page_tables.h"
#include "outside/router/conversation.h"
#include "outside/router/partner_socket.h"
#include "outside/router/router_config.h"
#include "platform/process.h"

#define QX_ROUTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace qx::outside::router {
namespace {

using namespace ehnappc;

constexpr size_t kMaxTpName = 64;
constexpr size_t kMaxUserId = 10;
constexpr size_t kMaxPassword = 128;
constexpr size_t kMaxName = 255;
constexpr uint32_t kLastConversationId = 0x7FFFFFFF;  // ids stay positive as 32-bit signed

struct Router {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<Conversation>> conversations;
  // Ids are handed out once per process, never again.
  uint32_t next_id = 1;
  // Tables per (host CCSID, PC code page), kept while the library is loaded so
  // that every pointer handed out stays valid.
  std::map<uint32_t, std::unique_ptr<TablePair>> tables;
};

// Why this thread's last allocation failed, in words (QXAPPC_AllocateFailure).
// Trivially destructible on purpose: the router library is loaded and
// unloaded by its callers, and a thread_local with a destructor would tie a
// clean-up in this library to threads that outlive it. The texts name a
// location and an address; longer ones are cut.
struct AllocateFailure {
  size_t length;
  char text[512];
};
thread_local AllocateFailure allocate_failure{};

uint16_t AllocateFails(uint16_t code, const std::string& why) {
  allocate_failure.length = std::min(why.size(), sizeof allocate_failure.text);
  std::memcpy(allocate_failure.text, why.data(), allocate_failure.length);
  return code;
}

Router& TheRouter() {
  static Router* router = [] {
    // A child forked while a thread of its parent held the lock starts with
    // it free: that thread is not in the child.
    platform::AtForkInChild([] { new (&TheRouter().mutex) std::mutex; });
    return new Router;  // outlives every caller, also at exit
  }();
  return *router;
}

std::shared_ptr<Conversation> Find(uint32_t id) {
  Router& r = TheRouter();
  std::lock_guard lock(r.mutex);
  auto it = r.conversations.find(id);
  return it == r.conversations.end() ? nullptr : it->second;
}

// Forgets a conversation that has ended, so its id answers "invalid" from now on.
uint16_t Settle(uint32_t id, const std::shared_ptr<Conversation>& c, uint16_t rc) {
  if (c->ended()) {
    Router& r = TheRouter();
    std::lock_guard lock(r.mutex);
    r.conversations.erase(id);
  }
  return rc;
}

size_t BoundedLength(const char* text, size_t limit) {
  return text == nullptr ? 0 : ::strnlen(text, limit + 1);
}

const TablePair* CurrentTables() {
  uint16_t ccsid = HostCcsid();
  uint16_t pc = PcCodePage();
  uint32_t key = uint32_t{ccsid} << 16 | pc;
  Router& r = TheRouter();
  std::lock_guard lock(r.mutex);
  auto it = r.tables.find(key);
  if (it != r.tables.end()) return it->second.get();
  std::optional<TablePair> built = BuildTables(ccsid, pc);
  if (!built) return nullptr;
  auto stored = std::make_unique<TablePair>(*built);
  const TablePair* result = stored.get();
  r.tables.emplace(key, std::move(stored));
  return result;
}

}  // namespace
}  // namespace qx::outside::router

using namespace qx::outside::router;
using namespace qx::outside::ehnappc;
namespace appc = qx::outside::appc;

QX_ROUTER_EXPORT uint16_t EHNAPPC_ExtendedAllocate(Hwnd, uint16_t, uint8_t conversationType,
                                                   uint8_t syncLevel, const char* location,
                                                   const char* tpName, const char* modeName,
                                                   uint8_t security, const char* userId,
                                                   const char* password, uint16_t pipLength,
                                                   const void* pip, uint32_t* conversationId) {
  allocate_failure.length = 0;
  if (conversationId == nullptr || location == nullptr) return kInvalidVerb;
  if (pipLength > 0 && pip == nullptr) return kInvalidVerb;
  size_t tpLength = BoundedLength(tpName, kMaxTpName);
  if (tpLength == 0 || tpLength > kMaxTpName) return kTpNameLength;
  if (security > 2) return kUnknownSecurityType;
  if (conversationType > 1) return kInvalidVerb;
  if (syncLevel > 1) return kAllocErrorSyncLevel;
  if (BoundedLength(userId, kMaxUserId) > kMaxUserId) return kInvalidUserIdLength;
  if (BoundedLength(password, kMaxPassword) > kMaxPassword) return kInvalidPasswordLength;
  if (BoundedLength(location, kMaxName) > kMaxName ||
      BoundedLength(modeName, kMaxName) > kMaxName) {
    return kBadPartnerName;
  }
  std::optional<Endpoint> endpoint = FindLocation(location);
  if (!endpoint) return AllocateFails(kBadPartnerName, UnknownLocationText(location));

  Router& r = TheRouter();
  uint32_t id;
  {
    std::lock_guard lock(r.mutex);
    if (r.next_id > kLastConversationId) return kConversationTableFull;
    id = r.next_id++;
  }
  // Each conversation keeps the partner wait that was set when it began.
  const Timeouts timeouts = Timeouts::Bounded(PartnerWait());
  PartnerMiss miss = PartnerMiss::kNone;
  int fd = ConnectToPartner(*endpoint, timeouts.connect, &miss);
  if (fd < 0) {
    return AllocateFails(kAllocErrorRetry,
                         PartnerMissText(location, *endpoint, miss, timeouts.connect));
  }

  appc::AttachRequest attach;
  attach.conversation_type = conversationType;
  attach.sync_level = syncLevel;
  attach.security = security;
  attach.location = location;
  attach.tp_name.assign(tpName, tpLength);
  attach.mode_name = modeName == nullptr ? "" : modeName;
  // "Same" and "none" security carry no password.
  if (security != 0 && userId != nullptr) attach.user_id = userId;
  if (security == 2 && password != nullptr) attach.password = password;
  if (pipLength > 0) {
    const auto* p = static_cast<const uint8_t*>(pip);
    attach.pip.assign(p, p + pipLength);
  }
  std::vector<uint8_t> record = appc::EncodeAttach(attach);
  appc::IoStatus sent = appc::WriteAll(fd, record, timeouts.write);
  explicit_bzero(record.data(), record.size());
  if (sent != appc::IoStatus::kOk) {
    ::close(fd);
    return AllocateFails(kAllocErrorRetry, PartnerMissText(location, *endpoint,
                                                           PartnerMiss::kFailed, timeouts.connect));
  }
  auto conversation = std::make_shared<Conversation>(fd, timeouts);
  {
    std::lock_guard lock(r.mutex);
    r.conversations.emplace(id, std::move(conversation));
  }
  *conversationId = id;
  return kOk;
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_SendData(Hwnd, uint32_t conversationId, uint16_t length,
                                           const void* data, uint8_t* requestToSend) {
  auto c = Find(conversationId);
  if (!c) return kInvalidConversationId;
  return Settle(conversationId, c, c->SendData(length, data, requestToSend));
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_PrepareToReceive(Hwnd, uint32_t conversationId) {
  auto c = Find(conversationId);
  if (!c) return kInvalidConversationId;
  return Settle(conversationId, c, c->PrepareToReceive());
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_ReceiveAndWait(Hwnd, uint32_t conversationId, uint8_t fill,
                                                 uint16_t maxLength, void* area,
                                                 uint8_t* whatReceived, uint8_t* requestToSend,
                                                 uint16_t* receivedLength) {
  auto c = Find(conversationId);
  if (!c) return kInvalidConversationId;
  return Settle(
      conversationId, c,
      c->Receive(true, fill, maxLength, area, whatReceived, requestToSend, receivedLength));
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_ReceiveImmediate(Hwnd, uint32_t conversationId, uint8_t fill,
                                                   uint16_t maxLength, void* area,
                                                   uint8_t* whatReceived, uint8_t* requestToSend,
                                                   uint16_t* receivedLength) {
  auto c = Find(conversationId);
  if (!c) return kInvalidConversationId;
  return Settle(
      conversationId, c,
      c->Receive(false, fill, maxLength, area, whatReceived, requestToSend, receivedLength));
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_QueryConvState(Hwnd, uint32_t conversationId) {
  auto c = Find(conversationId);
  return c ? c->State() : static_cast<uint16_t>(kResetState);
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_Deallocate(Hwnd, uint32_t conversationId, uint8_t type) {
  auto c = Find(conversationId);
  if (!c) return kInvalidConversationId;
  return Settle(conversationId, c, c->Deallocate(type));
}

QX_ROUTER_EXPORT const uint8_t* EHNDT_GetEBCDICToASCIITable(Hwnd) {
  const TablePair* t = CurrentTables();
  return t ? t->ebcdic_to_pc.data() : nullptr;
}

QX_ROUTER_EXPORT const uint8_t* EHNDT_GetASCIIToEBCDICTable(Hwnd) {
  const TablePair* t = CurrentTables();
  return t ? t->pc_to_ebcdic.data() : nullptr;
}

QX_ROUTER_EXPORT uint16_t EHNAPPC_QuerySystems(uint16_t, uint16_t* count, char* names) {
  if (count == nullptr || names == nullptr) return kInvalidVerb;
  uint16_t n = 0;
  for (const std::string& name : LocationNames()) {
    if (n == kMaxSystems) break;
    char* slot = names + n * kSystemNameSlot;
    size_t length = std::min<size_t>(name.size(), kSystemNameSlot - 1);
    std::memset(slot, 0, kSystemNameSlot);
    std::memcpy(slot, name.data(), length);
    ++n;
  }
  *count = n;
  return kOk;
}

QX_ROUTER_EXPORT uint16_t QXAPPC_AllocateFailure(char* text, uint16_t size) {
  const size_t length = allocate_failure.length;
  if (text != nullptr && size > 0) {
    const size_t count = std::min<size_t>(length, size - 1u);
    std::memcpy(text, allocate_failure.text, count);
    text[count] = '\0';
  }
  return static_cast<uint16_t>(length);
}

// Ends every conversation of the process (called when the driver unloads).
QX_ROUTER_EXPORT void EHNAPPC_Cleanup() {
  Router& r = TheRouter();
  std::map<uint32_t, std::shared_ptr<Conversation>> all;
  {
    std::lock_guard lock(r.mutex);
    all.swap(r.conversations);
  }
  for (auto& [id, c] : all) c->Abort();
}

// Bound by the system but never called: each answers "invalid verb".
#define QX_UNSUPPORTED_ENTRY(name) \
  QX_ROUTER_EXPORT uint16_t name() { return kInvalidVerb; }
QX_UNSUPPORTED_ENTRY(EHNAPPC_Allocate)
QX_UNSUPPORTED_ENTRY(EHNAPPC_Confirm)
QX_UNSUPPORTED_ENTRY(EHNAPPC_SendError)
QX_UNSUPPORTED_ENTRY(EHNAPPC_Confirmed)
QX_UNSUPPORTED_ENTRY(EHNAPPC_RqsToSend)
QX_UNSUPPORTED_ENTRY(EHNAPPC_Flush)
QX_UNSUPPORTED_ENTRY(EHNAPPC_QueryFullSystems)
QX_UNSUPPORTED_ENTRY(EHNAPPC_GetCapabilities)
QX_UNSUPPORTED_ENTRY(EHNAPPC_IsRouterLoaded)
QX_UNSUPPORTED_ENTRY(EHNAPPC_QueryUserId)
QX_UNSUPPORTED_ENTRY(EHNAPPC_GetAttributes)
QX_UNSUPPORTED_ENTRY(EHNAPPC_GetDefaultSystem)
QX_UNSUPPORTED_ENTRY(EHNAPPC_RemoteProgramStart)
QX_UNSUPPORTED_ENTRY(EHNDT_EBCDICToANSI)
QX_UNSUPPORTED_ENTRY(EHNDT_ANSIToEBCDIC)
QX_UNSUPPORTED_ENTRY(EHNDT_EBCDICToASCII)
QX_UNSUPPORTED_ENTRY(EHNDT_ASCIIToEBCDIC)

// The supplier mark of the router library: the assistant's environment test
// looks for this entry to tell the Vorlane Tamber/400 library from another
// supplier's. Nothing calls it; it does nothing.
QX_ROUTER_EXPORT uint16_t T400_INITE32APPC() { return 0; }
