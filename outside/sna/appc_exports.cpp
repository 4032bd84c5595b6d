// The APPC entry of the SNA Server stand-in (libwappc32.so): runs the verb
// blocks the DRDA client fills (ALLOCATE, SEND_DATA, RECEIVE_AND_WAIT,
// DEALLOCATE) on the same framed TCP conversations as the IBM router
// stand-in, answering in SNA Server's return codes. The partner of a
// location comes from "ROUTER.INI"; the EBCDIC names of the block are read
// with the host code page configured there. Nothing here logs: an ALLOCATE
// block carries a password, which leaves this library only inside the
// attach record.
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/winappc_blocks.h"
#include "outside/router/code_page_tables.h"
#include "outside/router/conversation.h"
#include "outside/router/router_config.h"
#include "outside/sna/partner_link.h"

#define QX_SNA_EXPORT extern "C" __attribute__((visibility("default")))

namespace qx::outside::sna {
namespace {

namespace wa = winappc;
namespace ehn = ehnappc;
using router::Conversation;

// Conversation ids of this stand-in start high, so that they never meet the
// IBM router stand-in's (which count from 1) in one process.
constexpr uint32_t kFirstConversationId = 0x40000001;
constexpr uint32_t kLastConversationId = 0x7FFFFFFF;

struct Appc {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<Conversation>> conversations;
  uint32_t next_id = kFirstConversationId;
};

Appc& TheAppc() {
  static Appc* appc = new Appc;  // outlives every caller, also at exit
  return *appc;
}

struct Outcome {
  uint16_t primary;
  uint32_t secondary;
};

// The IBM-style results of the shared conversation code, in SNA Server's
// terms. An allocation error carries the partner's sense code.
constexpr struct {
  uint16_t ibm;
  Outcome sna;
} kOutcomes[] = {
    {ehn::kOk, {wa::kApOk, 0}},
    {ehn::kDeallocNormal, {wa::kApDeallocNormal, 0}},
    {ehn::kProgramErrorNoTruncation, {wa::kApProgErrorNoTrunc, 0}},
    {ehn::kResourceFailureRetry, {wa::kApConvFailureRetry, 0}},
    {ehn::kResourceFailureNoRetry, {wa::kApConvFailureNoRetry, 0}},
    {ehn::kUnsuccessful, {wa::kApUnsuccessful, 0}},
    {ehn::kInvalidConversationId, {wa::kApParameterCheck, wa::kApBadConvId}},
    {ehn::kNotInReceiveState, {wa::kApStateCheck, 0}},
    {ehn::kSendInBadState, {wa::kApStateCheck, 0}},
    {ehn::kAllocErrorNoRetry, {wa::kApAllocationError, wa::kApAllocationFailureNoRetry}},
    {ehn::kAllocErrorRetry, {wa::kApAllocationError, wa::kApAllocationFailureRetry}},
    {ehn::kAllocErrorProgramNotAvailableNoRetry,
     {wa::kApAllocationError, appc::kSenseTpNotAvailableNoRetry}},
    {ehn::kAllocErrorTpNameNotRecognised, {wa::kApAllocationError, appc::kSenseTpNotRecognised}},
    {ehn::kAllocErrorProgramNotAvailableRetry,
     {wa::kApAllocationError, appc::kSenseTpNotAvailableRetry}},
    {ehn::kAllocErrorSecurityNotValid, {wa::kApAllocationError, appc::kSenseSecurityNotValid}},
};

Outcome Translate(uint16_t ibm) {
  for (const auto& o : kOutcomes)
    if (o.ibm == ibm) return o.sna;
  return Outcome{wa::kApParameterCheck, 0};
}

void Answer(uint8_t* block, Outcome outcome) {
  wa::PutBe16(block, wa::kPrimaryRc, outcome.primary);
  wa::PutBe32(block, wa::kSecondaryRc, outcome.secondary);
}

std::shared_ptr<Conversation> Find(uint32_t id) {
  Appc& a = TheAppc();
  std::lock_guard lock(a.mutex);
  auto it = a.conversations.find(id);
  return it == a.conversations.end() ? nullptr : it->second;
}

// Forgets a conversation that has ended, so its id answers "bad conv id".
uint16_t Settle(uint32_t id, const std::shared_ptr<Conversation>& c, uint16_t rc) {
  if (c->ended()) {
    Appc& a = TheAppc();
    std::lock_guard lock(a.mutex);
    a.conversations.erase(id);
  }
  return rc;
}

// A blank-filled field, trailing blanks dropped; `ebcdic` converts it to the
// PC code page first (nullopt when the code page has no table).
std::optional<std::string> FieldText(const uint8_t* field, size_t width, bool ebcdic) {
  std::string text(reinterpret_cast<const char*>(field), width);
  if (ebcdic) {
    std::optional<router::TablePair> tables =
        router::BuildTables(router::HostCcsid(), router::PcCodePage());
    if (!tables) return std::nullopt;
    for (char& c : text) c = static_cast<char>(tables->ebcdic_to_pc[static_cast<uint8_t>(c)]);
  }
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

void RunAllocate(uint8_t* block) {
  namespace a = wa::allocate;
  std::optional<std::string> location = FieldText(block + a::kPluAlias, a::kPluAliasLength, false);
  std::optional<router::Endpoint> endpoint =
      location ? router::FindLocation(*location) : std::nullopt;
  if (!endpoint) return Answer(block, {wa::kApParameterCheck, wa::kApUnknownPartner});
  uint8_t security = block[a::kSecurity];
  if (security > 2 || block[a::kConvType] > 1 || block[a::kSyncLevel] > 1)
    return Answer(block, {wa::kApParameterCheck, 0});

  appc::AttachRequest attach;
  attach.conversation_type = block[a::kConvType];
  attach.sync_level = block[a::kSyncLevel];
  attach.security = security;
  attach.location = *location;
  // The TP name's own bytes, up to the EBCDIC blanks that fill the field.
  const uint8_t* tp = block + a::kTpName;
  size_t tpLength = a::kTpNameLength;
  while (tpLength > 0 && tp[tpLength - 1] == 0x40) --tpLength;
  attach.tp_name.assign(reinterpret_cast<const char*>(tp), tpLength);
  std::optional<std::string> mode = FieldText(block + a::kModeName, a::kModeNameLength, true);
  std::optional<std::string> user = FieldText(block + a::kUserId, a::kUserIdLength, true);
  std::optional<std::string> password = FieldText(block + a::kPwd, a::kPwdLength, true);
  if (!mode || !user || !password) return Answer(block, {wa::kApParameterCheck, 0});
  attach.mode_name = *mode;
  // "Same" and "none" security carry no password.
  if (security != 0) attach.user_id = *user;
  if (security == 2) attach.password = *password;
  Wipe(*password);

  Appc& appc = TheAppc();
  uint32_t id;
  {
    std::lock_guard lock(appc.mutex);
    if (appc.next_id > kLastConversationId) return Answer(block, {wa::kApUnsuccessful, 0});
    id = appc.next_id++;
  }
  // Each conversation keeps the partner wait that was set when it began.
  const router::Timeouts timeouts = router::Timeouts::Bounded(router::PartnerWait());
  bool reached = false;
  int fd = OpenPartnerStream(*endpoint, attach, timeouts.connect, timeouts.write, reached);
  if (fd < 0) {
    return Answer(block, {wa::kApAllocationError, wa::kApAllocationFailureRetry});
  }
  {
    std::lock_guard lock(appc.mutex);
    appc.conversations.emplace(id, std::make_shared<Conversation>(fd, timeouts));
  }
  wa::PutLe32(block, wa::kConvId, id);
  Answer(block, {wa::kApOk, 0});
}

void RunSendData(uint8_t* block) {
  uint32_t id = wa::GetLe32(block, wa::kConvId);
  auto c = Find(id);
  if (!c) return Answer(block, Translate(ehn::kInvalidConversationId));
  uint8_t requestToSend = 0;
  uint16_t rc = c->SendData(wa::GetLe16(block, wa::send::kDlen),
                            wa::GetPointer<const uint8_t>(block, wa::send::kDptr), &requestToSend);
  block[wa::send::kRtsRcvd] = requestToSend;
  Answer(block, Translate(Settle(id, c, rc)));
}

void RunReceiveAndWait(uint8_t* block) {
  namespace r = wa::receive;
  uint32_t id = wa::GetLe32(block, wa::kConvId);
  auto c = Find(id);
  if (!c) return Answer(block, Translate(ehn::kInvalidConversationId));
  // In send state the receive first passes the turn to the partner.
  uint16_t rc = ehn::kOk;
  if (c->State() == ehn::kSendState) rc = c->PrepareToReceive();
  uint8_t what = 0;
  uint8_t requestToSend = 0;
  uint16_t length = 0;
  if (rc == ehn::kOk) {
    rc = c->Receive(true, block[r::kFill], wa::GetLe16(block, r::kMaxLen),
                    wa::GetPointer<uint8_t>(block, r::kDptr), &what, &requestToSend, &length);
  }
  rc = Settle(id, c, rc);
  uint16_t whatReceived = 0;
  if (rc == ehn::kOk) {
    switch (what) {
      case ehn::kReceivedSend:
        whatReceived = length > 0 ? wa::kApDataCompleteSend : wa::kApSend;
        break;
      case ehn::kDataIncomplete:
        whatReceived = wa::kApDataIncomplete;
        break;
      case ehn::kDataComplete:
        whatReceived = wa::kApDataComplete;
        break;
      default:
        whatReceived = wa::kApData;
        break;
    }
  }
  wa::PutBe16(block, r::kWhatRcvd, whatReceived);
  block[r::kRtsRcvd] = requestToSend;
  wa::PutLe16(block, r::kDlen, rc == ehn::kOk ? length : 0);
  Answer(block, Translate(rc));
}

void RunDeallocate(uint8_t* block) {
  uint32_t id = wa::GetLe32(block, wa::kConvId);
  auto c = Find(id);
  if (!c) return Answer(block, Translate(ehn::kInvalidConversationId));
  Answer(block, Translate(Settle(id, c, c->Deallocate(block[wa::deallocate::kDeallocType]))));
}

}  // namespace
}  // namespace qx::outside::sna

namespace wa = qx::outside::winappc;

QX_SNA_EXPORT void APPC(uint8_t* block) {
  if (block == nullptr) return;
  using namespace qx::outside::sna;
  switch (wa::GetLe16(block, wa::kOpcode)) {
    case wa::kOpAllocate:
      RunAllocate(block);
      break;
    case wa::kOpSendData:
      RunSendData(block);
      break;
    case wa::kOpReceiveAndWait:
      RunReceiveAndWait(block);
      break;
    case wa::kOpDeallocate:
      RunDeallocate(block);
      break;
    default:
      Answer(block, {wa::kApInvalidVerb, 0});
      break;
  }
}

// Bound by the system but never called: each answers a failure.
#define QX_SNA_UNSUPPORTED_ENTRY(name) \
  QX_SNA_EXPORT int name() { return -1; }
QX_SNA_UNSUPPORTED_ENTRY(WinAsyncAPPC)
QX_SNA_UNSUPPORTED_ENTRY(WinAsyncAPPCEx)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCCleanup)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCIsBlocking)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCCancelAsyncRequest)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCCancelBlockingCall)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCStartup)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCSetBlockingHook)
QX_SNA_UNSUPPORTED_ENTRY(WinAPPCUnhookBlockingHook)
QX_SNA_UNSUPPORTED_ENTRY(GetAppcReturnCode)
