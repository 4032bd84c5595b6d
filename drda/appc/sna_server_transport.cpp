// The connection's conversation over SNA Server (router type 2).
#include "drda/appc/sna_server_transport.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "contract/winappc_blocks.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/router_binding.h"
#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/process.h"

namespace qx::drda::appc {
namespace {

namespace wa = qx::outside::winappc;

// This is a test hook; while it is nullptr, Runner sends every block through FOTRIM_RunVerb.
SnaVerbRunner g_runner = nullptr;

SnaVerbRunner Runner() { return g_runner != nullptr ? g_runner : &FOTRIM_RunVerb; }

// A verb block, wiped when it goes: an ALLOCATE block holds the password.
class VerbBlock {
 public:
  // Every block starts zeroed and gets its opcode, opext, blank-padded TP id and little-endian
  // conversation id. Each verb fills its own fields afterwards.
  VerbBlock(uint16_t opcode, uint8_t opext, const CDRDAConnection& connection) {
    bytes_.fill(0);
    wa::PutLe16(bytes_.data(), wa::kOpcode, opcode);
    bytes_[wa::kOpext] = opext;
    std::string id = connection.tp_id;
    // resize both cuts and pads. For example, "ABC" becomes "ABC" followed by blanks up to
    // kTpIdLength, and a longer id is cut to that width.
    id.resize(wa::kTpIdLength, ' ');
    std::memcpy(bytes_.data() + wa::kTpId, id.data(), wa::kTpIdLength);
    wa::PutLe32(bytes_.data(), wa::kConvId, static_cast<uint32_t>(connection.conversation_id));
  }
  // The bytes are wiped with explicit_bzero so the wipe is not dropped as a dead store right
  // before the array goes away.
  ~VerbBlock() { explicit_bzero(bytes_.data(), bytes_.size()); }
  // Copying is deleted so the password bytes of an ALLOCATE block never exist in a second block.
  VerbBlock(const VerbBlock&) = delete;
  VerbBlock& operator=(const VerbBlock&) = delete;
  uint8_t* data() { return bytes_.data(); }

 private:
  std::array<uint8_t, wa::kMaxBlockSize> bytes_;
};

// The code is written into the connection before the throw, so a handler can still read
// router_return_code.
[[noreturn]] void Fail(CDRDAConnection& connection, uint16_t code, uint32_t value) {
  connection.router_return_code = code;
  throw CAPPCException(code, value);
}

// Every operation of this branch needs APPC bound.
wa::AppcFn RequireAppc(CDRDAConnection& connection) {
  // Each verb calls this first, so an unbound APPC entry fails with kAppcEntryNotBound before any
  // block is built.
  auto appc = AppcEntryOf<wa::AppcFn>(kAppc);
  if (appc == nullptr) Fail(connection, kAppcEntryNotBound, 0);
  return appc;
}

uint8_t OneWhenNonzero(uint32_t value) { return value != 0 ? 1 : 0; }
// Request values become block bytes here. OneWhenNonzero maps 0 to 0 and anything else to 1.
// ZeroOneOrTwo keeps 0 and 1 and turns anything larger into 2, so 7 becomes 2.
uint8_t ZeroOneOrTwo(uint32_t value) { return value <= 1 ? static_cast<uint8_t>(value) : 2; }

// Copies a text into a field, cut at the field's width and filled with
// blanks; `toEbcdic` then converts the whole field.
void PutText(CDRDAConnection& connection, uint8_t* field, size_t width, const std::string& text,
             bool toEbcdic) {
  // The whole field is blanked first. For example, "AB" in a width-8 field gives "AB" plus six
  // blanks, and a 10-character text loses its last two characters. The conversion then also covers
  // the blanks.
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
  if (toEbcdic) connection.AnsiToEbcdicInPlace(field, static_cast<uint16_t>(width));
}

// Runs a block through the pool library and reads its outcome into the
// connection. A block that was not run fails with 5120.
void Run(CDRDAConnection& connection, uint8_t* block) {
  // The opcode is read before the run because it decides which results are copied back afterwards.
  uint16_t opcode = wa::GetLe16(block, wa::kOpcode);
  CAPPCVerbTracer* tracer = AppcVerbTracer();
  if (tracer != nullptr) tracer->SnaBlockBefore(connection, block);
  // The record carries the connection's current values in and the runner's results out.
  FotrimVerbRecord record{connection.router_return_code, connection.second_return_code,
                          connection.conversation_id, connection.received_length,
                          connection.what_received_sna};
  uint16_t ran = Runner()(&record, block);
  // When the runner reports the block not run, nothing is copied back, and the connection keeps
  // its earlier codes.
  if (ran != 0) {
    connection.router_return_code = record.router_return_code;
    connection.second_return_code = record.second_return_code;
    if (opcode == wa::kOpAllocate) connection.conversation_id = record.conversation_id;
    if (opcode == wa::kOpReceiveAndWait) {
      connection.received_length = record.received_length;
      connection.what_received_sna = record.what_received;
    }
  }
  // ALLOCATE gives the tracer the runner's raw result, while every other verb gives only 0 or 1.
  if (tracer != nullptr) tracer->SnaBlockAfter(block, opcode == wa::kOpAllocate ? ran : (ran != 0));
  if (ran == 0) {
    Fail(connection, kAppcVerbNotRun,
         opcode == wa::kOpAllocate ? connection.second_return_code : 0);
  }
}

void ThrowIfFailed(CDRDAConnection& connection) {
  // This check serves blocks that did run: a nonzero primary code throws with both codes.
  if (connection.router_return_code != 0)
    throw CAPPCException(connection.router_return_code, connection.second_return_code);
}

}  // namespace

// The previous runner is returned so that a test can put it back.
SnaVerbRunner SetSnaVerbRunnerForTesting(SnaVerbRunner runner) {
  SnaVerbRunner previous = g_runner;
  g_runner = runner;
  return previous;
}

void CSnaServerTransport::Allocate(CDRDAConnection& connection, const AllocateRequest& request) {
  LoadRouter(connection.router_type);
  RequireAppc(connection);
  namespace a = wa::allocate;
  uint8_t type = OneWhenNonzero(request.conversation_type);
  uint8_t sync = OneWhenNonzero(request.sync_level);
  uint8_t security = ZeroOneOrTwo(request.security);
  // The TP id is cut and padded to its fixed width before VerbBlock copies exactly that many bytes
  // from it.
  connection.tp_id = request.tp_id.substr(0, wa::kTpIdLength);
  connection.tp_id.resize(wa::kTpIdLength, ' ');
  connection.lu_alias = request.lu_alias;
  connection.host_ccsid = request.ccsid;

  // The conversation type doubles as the block's opext.
  VerbBlock block(wa::kOpAllocate, type, connection);
  uint8_t* b = block.data();
  b[a::kConvType] = type;
  b[a::kSyncLevel] = sync;
  b[a::kRtnCtl] = a::kWhenSessionFree;
  // The partner LU alias goes in unconverted. The mode name, password and user id are converted to
  // EBCDIC.
  PutText(connection, b + a::kPluAlias, a::kPluAliasLength, request.location, false);
  PutText(connection, b + a::kModeName, a::kModeNameLength, request.mode_name, true);
  // Blanks in EBCDIC, then the TP name's own bytes as they are.
  PutText(connection, b + a::kTpName, a::kTpNameLength, "", true);
  std::memcpy(b + a::kTpName, request.tp_name.data(),
              std::min(a::kTpNameLength, request.tp_name.size()));
  b[a::kSecurity] = security;
  PutText(connection, b + a::kPwd, a::kPwdLength, request.password, true);
  PutText(connection, b + a::kUserId, a::kUserIdLength, request.user_id, true);
  // This is a sentinel. If the runner leaves -1 in place, the allocation fails even with a zero
  // return code.
  connection.conversation_id = -1;

  Run(connection, b);
  if (connection.conversation_id == -1 || connection.router_return_code != 0) {
    throw CAPPCException(connection.router_return_code, connection.second_return_code);
  }
  // The partner wait is read once here and reused by every receive on this transport object.
  conversation_wait_ = ConfiguredPartnerWait();
  connection.owner_window = FindOwnerWindow(connection);
  connection.buffer_length = request.buffer_length;
  connection.conversation_type = type;
  connection.sync_level = sync;
  // tp_id, lu_alias and host_ccsid are set before the run, but the names and the password are
  // stored only after a successful allocation.
  connection.location = request.location;
  connection.tp_name = request.tp_name;
  connection.mode_name = request.mode_name;
  connection.user_id = request.user_id;
  connection.password = request.password;
  connection.process_id = platform::CurrentProcessId();
}

void CSnaServerTransport::SendData(CDRDAConnection& connection, uint16_t largestChunk) {
  RequireAppc(connection);
  // DataEnd bytes are sent in pieces of at most largestChunk. For example, 10000 bytes with a
  // largestChunk of 4096 go as 4096, 4096 and 1808. Empty data throws with the current return code
  // and 0.
  uint32_t remaining = connection.DataEnd();
  if (remaining == 0) throw CAPPCException(connection.router_return_code, 0);
  if (largestChunk == 0) Fail(connection, kAppcVerbNotRun, 0);  // would never end
  VerbBlock block(wa::kOpSendData, 0, connection);
  uint8_t* b = block.data();
  uint32_t position = 0;
  while (remaining > 0) {
    uint16_t chunk = remaining < largestChunk ? static_cast<uint16_t>(remaining) : largestChunk;
    wa::PutLe16(b, wa::send::kDlen, chunk);
    // One block serves every piece; only its length and its pointer into the connection's data
    // change.
    wa::PutPointer(b, wa::send::kDptr, connection.GetData() + position);
    Run(connection, b);
    // The request-to-send flag is stored before the failure check, so it is kept even when a piece
    // fails.
    connection.request_to_send = b[wa::send::kRtsRcvd];
    ThrowIfFailed(connection);
    position += chunk;
    remaining -= chunk;
  }
}

void CSnaServerTransport::ReceiveAndWait(CDRDAConnection& connection, uint8_t fill,
                                         uint16_t largestLength, uint8_t stopAtSend,
                                         CDDMBuffer& target, uint32_t startOffset) {
  RequireAppc(connection);
  namespace r = wa::receive;
  // With stopAtSend, only a send indication ends the receive. Otherwise, data-complete ends it
  // too.
  uint16_t stopBits = stopAtSend != 0 ? wa::kApSend : (wa::kApSend | wa::kApDataComplete);
  VerbBlock block(wa::kOpReceiveAndWait, 0, connection);
  uint8_t* b = block.data();
  b[r::kFill] = OneWhenNonzero(fill);
  if (largestLength == 0) Fail(connection, kAppcVerbNotRun, 0);  // would never end
  // Each RECEIVE_AND_WAIT is bounded by SNA Server (the stand-in gives up on a
  // partner silent for the partner wait). Pieces that carry nothing do not
  // count as the partner speaking: a stream of them fails the receive too.
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds wait =
      conversation_wait_.count() > 0 ? conversation_wait_ : ConfiguredPartnerWait();
  Clock::time_point heard = Clock::now();
  // Capacity grows by each received length, so largestLength bytes stay free beyond position. For
  // example, with offset 100 and length 4096, capacity starts at 4196; after 1000 bytes arrive,
  // position is 1100 and capacity is 5196.
  uint32_t capacity = uint32_t{largestLength} + startOffset;
  uint32_t position = startOffset;
  target.SetDataEnd(startOffset);
  for (;;) {
    target.EnsureCapacity(capacity);
    wa::PutLe16(b, r::kMaxLen, largestLength);
    wa::PutPointer(b, r::kDptr, target.GetData() + position);
    Run(connection, b);
    connection.request_to_send = b[r::kRtsRcvd];
    ThrowIfFailed(connection);
    // The received length comes from the block runner; never beyond the area.
    uint16_t received = std::min(connection.received_length, largestLength);
    position += received;
    capacity += received;
    // The data end is set before the stop test, so target covers the last piece too.
    target.SetDataEnd(position);
    if ((connection.what_received_sna & stopBits) != 0) return;
    if (received > 0) {
      heard = Clock::now();
    } else if (WaitsCancelled() || Clock::now() - heard >= wait) {
      Fail(connection, wa::kApConvFailureNoRetry, 0);
    }
  }
}

// It reports state 0 without building any block.
uint16_t CSnaServerTransport::QueryConvState(CDRDAConnection&) { return 0; }

void CSnaServerTransport::Deallocate(CDRDAConnection& connection, uint16_t type) {
  wa::AppcFn appc = RequireAppc(connection);
  namespace d = wa::deallocate;
  VerbBlock block(wa::kOpDeallocate, 0, connection);
  uint8_t* b = block.data();
  // Deallocation types above 2 are sent as 0.
  b[d::kDeallocType] = type <= 2 ? static_cast<uint8_t>(type) : 0;
  if (FindOwnerWindow(connection) != 0) {
    Run(connection, b);
  } else {
    // Without an owner window the block goes to SNA Server directly.
    CAPPCVerbTracer* tracer = AppcVerbTracer();
    if (tracer != nullptr) tracer->SnaBlockBefore(connection, b);
    appc(b);
    // On the direct path, the return codes are read from the block itself, big-endian, instead of
    // through a runner record.
    connection.router_return_code = wa::GetBe16(b, wa::kPrimaryRc);
    connection.second_return_code = wa::GetBe32(b, wa::kSecondaryRc);
    if (tracer != nullptr) tracer->SnaBlockAfter(b, 1);
  }
  // The conversation's fields are cleared only after success. A failed deallocation throws and
  // leaves them intact, password included.
  ThrowIfFailed(connection);
  connection.conversation_id = -1;
  connection.owner_window = 0;
  connection.buffer_length = 0;
  connection.conversation_type = 0;
  connection.sync_level = 0;
  connection.location.clear();
  connection.tp_name.clear();
  connection.mode_name.clear();
  connection.user_id.clear();
  // The bytes are wiped first because clear only changes the length, not the characters.
  if (!connection.password.empty())
    explicit_bzero(connection.password.data(), connection.password.size());
  connection.password.clear();
}

WindowHandle CSnaServerTransport::FindOwnerWindow(CDRDAConnection& connection) {
  // The window is looked up on each call by the current process and LU alias; Deallocate asks
  // again instead of using connection.owner_window.
  return FOTRIM_FindWindow(platform::CurrentProcessId(), connection.lu_alias.c_str());
}

const uint8_t* CSnaServerTransport::EbcdicToAsciiTable(CDRDAConnection& connection) {
  // The table depends on the CCSID stored at allocation, and the flag picks the direction.
  return SnaConversionTable(connection.host_ccsid, true);
}

const uint8_t* CSnaServerTransport::AsciiToEbcdicTable(CDRDAConnection& connection) {
  return SnaConversionTable(connection.host_ccsid, false);
}

// The library's own table, towards the PC page the verb's tables use.
const uint8_t* CSnaServerTransport::EbcdicToAsciiTableOf(uint16_t ccsid) {
  return BuiltConversionTable(ccsid, true);
}

}  // namespace qx::drda::appc
