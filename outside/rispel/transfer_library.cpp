// The state of the transfer library in one process: its conversations with the host.
#include "outside/rispel/transfer_library.h"

#include <string.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>

#include "contract/rispel32.h"
#include "outside/router/router_config.h"
#include "platform/big_endian.h"
#include "platform/process.h"
#include "platform/text_case.h"

namespace qx::transfer {
namespace {

using outside::router::TablePair;

using qx::platform::Upper;

std::string Translate(const outside::router::Table& table, std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

uint16_t EffectiveBufferLength(uint16_t asked) {
  constexpr uint16_t kDefault = 4096, kLeast = 512, kMost = 32767;
  if (asked == 0) return kDefault;
  return std::min(std::max(asked, kLeast), kMost);
}

const char* kSecurityMessage = "CPF22E2 Password not correct for user profile.";
const char* kUnreadableMessage = "The host's reply could not be read.";

// The longest reply each request can be answered with: a start names at most
// 65535 descriptions; a fetch carries the records of one buffer (at most
// 32767 bytes, plus the one record that passes it) with their framing; the
// other replies are a status and a message. A longer reply is a fault of the
// host, and is never held in memory whole.
constexpr size_t kMaxStartReply = 1 + 4 + 2 + 0xFFFF * wire::kDescriptionSize;
constexpr size_t kMaxFetchReply = 256 * 1024;
constexpr size_t kMaxStatusReply = 1 + 2 + 0xFFFF;

// The library's result for an exchange that did not bring a reply.
int16_t ResultOf(Exchanged outcome) {
  switch (outcome) {
    case Exchanged::kSilent:
      return kStfTimedOut;
    case Exchanged::kTooLong:
    case Exchanged::kOutOfTurn:
      return kStfProtocolError;
    default:
      return kStfConversationLost;
  }
}

bool IsRefusal(uint8_t status) {
  return status == static_cast<uint8_t>(wire::Status::kRefused) ||
         status == static_cast<uint8_t>(wire::Status::kBadRequest) ||
         status == static_cast<uint8_t>(wire::Status::kNoSuchRequest);
}

// The length a description gives its field's value (bytes; digits for
// zoned), as handed out (a 16-bit length in machine order).
int DescribedLength(const wire::Description& d) {
  if (wire::HasByteLengthAndScale(d[wire::kDescType])) return static_cast<int8_t>(d[1]);
  uint16_t machine;
  std::memcpy(&machine, &d[1], sizeof machine);
  return machine;
}

// The digits a binary field of 2 or 4 bytes holds (SMALLINT, INTEGER).
constexpr int kShortBinaryDigits = 5;
constexpr int kLongBinaryDigits = 10;

// Whether a type's values may come with a length prefix (varying): only
// character data and the byte forms; a number, date or time has its size.
bool MayVary(uint8_t type) {
  switch (type) {
    case wire::kTypeBytes:
    case wire::kTypeCharacter:
    case wire::kTypeBytes5:
    case wire::kTypeBytes6:
    case wire::kTypeBytes7:
    case wire::kTypeBytes8:
    case wire::kTypeLongBytes:
      return true;
    default:
      return false;
  }
}

// Whether a description can be laid out and read: a length of at least one
// byte, and one its type can have (a binary field of 2 or 4 bytes, a date of
// 5 to 8 or 10 characters, a time of 6 or 8, a timestamp of 26); for a
// decimal or binary field a scale from 0 to its digits (a packed field of n
// bytes has 2n - 1, a binary field of 2 bytes 5, of 4 bytes 10); a type the
// form has (9, 10, 14 and 16 up are none); flags of the form only (nullable,
// varying), varying only for character data and bytes. Anything else would
// cut every record at the wrong places, read every value with its point
// elsewhere, skip the checks of a value's form, or describe a column the
// driver has no type for.
bool DescriptionUsable(const wire::Description& d) {
  const int length = DescribedLength(d);
  if (length <= 0) return false;
  const uint8_t flags = d[wire::kDescFlags];
  if ((flags & ~(wire::kFlagNullable | wire::kFlagVarying)) != 0) return false;
  if ((flags & wire::kFlagVarying) != 0 && !MayVary(d[wire::kDescType])) return false;
  const int scale = static_cast<int8_t>(d[2]);
  switch (d[wire::kDescType]) {
    case wire::kTypeZoned:
      return scale >= 0 && scale <= length;
    case wire::kTypePacked:
      return scale >= 0 && scale <= 2 * length - 1;
    case wire::kTypeBinary:
      return scale >= 0 && ((length == 2 && scale <= kShortBinaryDigits) ||
                            (length == 4 && scale <= kLongBinaryDigits));
    case wire::kTypeDate:
      return (length >= 5 && length <= 8) || length == 10;
    case wire::kTypeTime:
      return length == 6 || length == 8;
    case wire::kTypeTimestamp:
      return length == 26;
    case wire::kTypeBytes:
    case wire::kTypeCharacter:
    case wire::kTypeBytes5:
    case wire::kTypeBytes6:
    case wire::kTypeBytes7:
    case wire::kTypeBytes8:
    case wire::kTypeLongBytes:
      return true;
    default:
      return false;
  }
}

// The length of every record of a request with these descriptions (the
// fields as described, two more for each varying one, one null-map byte
// each), the fields whose values are checked (varying and decimal ones), and
// the null-map bytes each field allows (NullMapForm).
size_t LayOutRecords(const std::vector<wire::Description>& descriptions,
                     std::vector<TransferLibrary::FieldLayout>& checked,
                     TransferLibrary::NullMapForm& nullMap) {
  checked.clear();
  // Eight bytes of padding before the fields' bytes (NullMapValid).
  constexpr size_t kPadding = sizeof(uint64_t);
  nullMap.free_bits.assign(kPadding + descriptions.size(), 0);
  nullMap.expected.assign(kPadding + descriptions.size(), wire::kNullMapValue);
  size_t offset = 0;
  for (size_t i = 0; i < descriptions.size(); ++i) {
    const wire::Description& d = descriptions[i];
    TransferLibrary::FieldLayout f;
    f.index = i;
    f.offset = offset;
    f.length = static_cast<size_t>(DescribedLength(d));
    const bool varying = (d[wire::kDescFlags] & wire::kFlagVarying) != 0;
    if (varying)
      f.check = TransferLibrary::FieldCheck::kLengthPrefix;
    else if (d[wire::kDescType] == wire::kTypeZoned)
      f.check = TransferLibrary::FieldCheck::kZoned;
    else if (d[wire::kDescType] == wire::kTypePacked)
      f.check = TransferLibrary::FieldCheck::kPacked;
    offset += f.length + (varying ? 2 : 0);
    if (f.check != TransferLibrary::FieldCheck::kNone) checked.push_back(f);
    // A field that may be NULL takes F0 or F1 (the low bit free); one that
    // may not, only F0.
    if ((d[wire::kDescFlags] & wire::kFlagNullable) != 0) {
      nullMap.free_bits[kPadding + i] = wire::kNullMapNull ^ wire::kNullMapValue;
      nullMap.expected[kPadding + i] = wire::kNullMapNull;
    }
  }
  return offset + descriptions.size();
}

// Whether every byte of a record's null map (its last bytes, one per field)
// is one its field allows: 0xF0 (a value), or 0xF1 (NULL) for a field that
// may be NULL: with its free bit set, each must read as `expected`. Eight
// bytes at a time, the last word ending with the record (the form's arrays
// begin with eight bytes of padding, so that their last word lines up).
bool NullMapValid(const std::vector<uint8_t>& record, const TransferLibrary::NullMapForm& form) {
  constexpr size_t kWord = sizeof(uint64_t);
  const size_t count = form.expected.size() - kWord;
  const uint8_t* end = record.data() + record.size();
  const uint8_t* freeEnd = form.free_bits.data() + form.free_bits.size();
  const uint8_t* expectedEnd = form.expected.data() + form.expected.size();
  auto fits = [&](size_t back, uint64_t lanes) {
    uint64_t word, bits, want;
    std::memcpy(&word, end - back, kWord);
    std::memcpy(&bits, freeEnd - back, kWord);
    std::memcpy(&want, expectedEnd - back, kWord);
    return ((word | bits) & lanes) == (want & lanes);
  };
  size_t left = count;
  for (; left >= kWord; left -= kWord)
    if (!fits(left, ~uint64_t{0})) return false;
  if (left == 0) return true;
  if (record.size() < kWord) {
    for (size_t i = 1; i <= left; ++i)
      if ((end[-i] | freeEnd[-i]) != expectedEnd[-i]) return false;
    return true;
  }
  // The word that ends with the record; only its last `left` bytes count.
  const uint64_t lanes = std::endian::native == std::endian::little
                             ? ~uint64_t{0} << (8 * (kWord - left))
                             : ~uint64_t{0} >> (8 * (kWord - left));
  return fits(kWord, lanes);
}

// Whether a query record holds only what its descriptions allow: each
// null-map byte is 0xF0 (a value) or, for a field that may be NULL, 0xF1
// (NULL); a value's length prefix is
// at most its field's length; a decimal's digits are 0 to 9 (a zoned digit
// in the zone F) and its sign (the last zone of a zoned value, the last
// nibble of a packed one) one of A to F, as the host writes them. Looked at
// before anyone reads, converts or normalises a value.
bool RecordFollowsDescriptions(const std::vector<TransferLibrary::FieldLayout>& checked,
                               const TransferLibrary::NullMapForm& nullForm,
                               const std::vector<uint8_t>& record) {
  const uint8_t* bytes = record.data();
  const uint8_t* nullMap = bytes + record.size() - (nullForm.expected.size() - sizeof(uint64_t));
  if (!NullMapValid(record, nullForm)) return false;
  for (const TransferLibrary::FieldLayout& f : checked) {
    if (nullMap[f.index] == wire::kNullMapNull) continue;  // a NULL's bytes are not read
    const uint8_t* value = bytes + f.offset;
    switch (f.check) {
      case TransferLibrary::FieldCheck::kNone:
        break;
      case TransferLibrary::FieldCheck::kLengthPrefix:
        if (platform::LoadBE16(value) > f.length) return false;
        break;
      case TransferLibrary::FieldCheck::kZoned:
        for (size_t i = 0; i + 1 < f.length; ++i)
          if (value[i] < 0xF0 || value[i] > 0xF9) return false;
        if ((value[f.length - 1] >> 4) < 0xA || (value[f.length - 1] & 0x0F) > 9) return false;
        break;
      case TransferLibrary::FieldCheck::kPacked:
        for (size_t i = 0; i + 1 < f.length; ++i)
          if ((value[i] >> 4) > 9 || (value[i] & 0x0F) > 9) return false;
        if ((value[f.length - 1] & 0x0F) < 0xA || (value[f.length - 1] >> 4) > 9) return false;
        break;
    }
  }
  return true;
}

}  // namespace

RequestArgs::~RequestArgs() {
  if (!password.empty()) explicit_bzero(password.data(), password.size());
}

namespace {
// The library of a child forked while another thread of its parent was
// inside the library: the parent's lock is held there by a thread the child
// does not have, and what it guards may be half changed, so the child never
// touches it again.
std::atomic<TransferLibrary*> forked_child_library{nullptr};
}  // namespace

TransferLibrary& TransferLibrary::Instance() {
  static TransferLibrary library;
  static const bool registered = platform::AtForkInChild(&TransferLibrary::InForkedChild);
  (void)registered;
  if (TransferLibrary* own = forked_child_library.load(std::memory_order_acquire)) return *own;
  return library;
}

void TransferLibrary::InForkedChild() {
  TransferLibrary& inherited = Instance();
  if (!inherited.mutex_.try_lock()) {
    forked_child_library.store(new TransferLibrary, std::memory_order_release);
    return;
  }
  inherited.ForgetInherited();
  inherited.mutex_.unlock();
}

void TransferLibrary::ForgetInherited() {
  // A link's destructor closes the stream without a deallocate.
  links_.clear();
  requests_.clear();
}

void TransferLibrary::Init(bool appcTrace, bool transferTrace, const std::string& file) {
  std::lock_guard lock(mutex_);
  trace_.Configure(appcTrace, transferTrace, file);
  trace_.Call("STF_Init appc " + std::to_string(appcTrace) + " transfer " +
              std::to_string(transferTrace));
}

std::shared_ptr<const TablePair> TransferLibrary::TablesFor(uint32_t ccsid) {
  uint16_t host = ccsid <= 0xFFFF && outside::router::EbcdicCharset(static_cast<uint16_t>(ccsid))
                      ? static_cast<uint16_t>(ccsid)
                      : outside::router::HostCcsid();
  uint16_t pc = outside::router::PcCodePage();
  uint32_t key = static_cast<uint32_t>(host) << 16 | pc;
  auto found = tables_.find(key);
  if (found != tables_.end()) return found->second;
  std::optional<TablePair> built = outside::router::BuildTables(host, pc);
  if (!built) built = outside::router::BuildTables(37, 1252);
  if (!built) return nullptr;
  auto tables = std::make_shared<const TablePair>(*built);
  tables_.emplace(key, tables);
  return tables;
}

PartnerLink* TransferLibrary::LinkOf(const OpenRequest& request) {
  auto found = links_.find(request.system);
  if (found == links_.end() || found->second.link == nullptr || found->second.link->ended() ||
      found->second.serial != request.link_serial)
    return nullptr;
  return found->second.link.get();
}

TransferLibrary::OpenRequest* TransferLibrary::Find(int32_t handle) {
  auto found = requests_.find(handle);
  return found == requests_.end() ? nullptr : &found->second;
}

void TransferLibrary::SetError(std::string message, OpenRequest* request) {
  trace_.Call("error " + TraceText(message));
  if (request != nullptr) request->message = message;
  last_message_ = std::move(message);
}

Exchanged TransferLibrary::Turn(PartnerLink& link, const std::vector<uint8_t>& request,
                                std::vector<uint8_t>& reply, size_t maxReply, OpenRequest* owner) {
  Exchanged outcome = link.Exchange(request, reply, maxReply);
  switch (outcome) {
    case Exchanged::kReply:
      break;
    case Exchanged::kSilent: {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(link.partner_wait());
      SetError(std::string(link.heard_part() ? "The host's reply did not come whole"
                                             : "The host sent nothing") +
                   " within the partner wait of " + std::to_string(seconds.count()) +
                   " s; the conversation was ended.",
               owner);
      break;
    }
    case Exchanged::kOutOfTurn:
      SetError("The host sent a reply out of turn; the conversation was ended.", owner);
      break;
    case Exchanged::kTooLong:
      SetError("The host's reply was longer than the " + std::to_string(maxReply) +
                   " bytes it may hold; the conversation was ended.",
               owner);
      break;
    case Exchanged::kLost:
      SetError("Conversation with the host was lost.", owner);
      break;
  }
  return outcome;
}

// Reads the message of a refusal that follows the status byte.
int16_t TransferLibrary::Refusal(PartnerLink& link, wire::MessageReader& reader,
                                 OpenRequest* request) {
  std::string message;
  if (!reader.Text(message) || !reader.AtEnd()) return Unreadable(link, request);
  SetError(std::move(message), request);
  return kStfRefused;
}

int16_t TransferLibrary::Unreadable(PartnerLink& link, OpenRequest* request) {
  SetError(kUnreadableMessage, request);
  link.End();
  return kStfProtocolError;
}

int16_t TransferLibrary::Request(const RequestArgs& args, int32_t* handle) {
  std::lock_guard lock(mutex_);
  int16_t result;
  switch (args.kind) {
    case kStfStart:
      result = Start(args, handle);
      break;
    case kStfEndData:
    case kStfCommit:
    case kStfRelease:
      result = handle == nullptr ? kStfBadArgument : End(*handle, args.kind);
      break;
    case kStfEndConversation:
      EndConversations();
      result = kStfOk;
      break;
    default:
      result = kStfBadArgument;
      break;
  }
  // The password is never traced.
  trace_.Call("STF_Request kind " + std::to_string(args.kind) + " router " +
              std::to_string(args.router_type) + " lu " + TraceText(args.lu_alias) + " system " +
              TraceText(args.system) + " user " + TraceText(args.user) + " ccsid " +
              std::to_string(args.ccsid) + " buffer " + std::to_string(args.buffer_length) +
              " text " + TraceText(args.text) + " -> " + std::to_string(result) + " handle " +
              (handle != nullptr ? std::to_string(*handle) : "none"));
  return result;
}

int16_t TransferLibrary::Start(const RequestArgs& args, int32_t* handle) {
  if (handle == nullptr || args.text.size() > kStfLongestText) return kStfBadArgument;
  *handle = -1;
  std::shared_ptr<const TablePair> tables = TablesFor(args.ccsid);
  if (tables == nullptr) return kStfBadArgument;
  uint16_t ccsid =
      args.ccsid <= 0xFFFF && outside::router::EbcdicCharset(static_cast<uint16_t>(args.ccsid))
          ? static_cast<uint16_t>(args.ccsid)
          : outside::router::HostCcsid();
  std::string key = Upper(args.system);

  wire::MessageWriter message;
  message.U8(wire::kVersion);
  message.U8(static_cast<uint8_t>(wire::Op::kStart));
  message.U32(0);
  if (!message.Text(args.user) || !message.Text(args.password)) return kStfBadArgument;
  message.U16(ccsid);
  message.U16(EffectiveBufferLength(args.buffer_length));
  message.Text(Translate(tables->pc_to_ebcdic, args.text));

  std::vector<uint8_t> reply;
  uint64_t serial = 0;
  PartnerLink* link = nullptr;
  // A conversation that the host ended meanwhile (idle time) is opened again
  // once.
  for (int attempt = 0;; ++attempt) {
    Link& entry = links_[key];
    bool fresh = false;
    if (entry.link == nullptr || entry.link->ended()) {
      AttachOutcome outcome;
      entry.serial = ++next_serial_;
      entry.link = PartnerLink::Open(args.system, args.user, args.password, trace_, outcome);
      if (outcome != AttachOutcome::kAccepted) links_.erase(key);
      switch (outcome) {
        case AttachOutcome::kAccepted:
          break;
        case AttachOutcome::kUnknownSystem:
          SetError("System " + args.system + " is not named in ROUTER.INI.", nullptr);
          return kStfUnknownSystem;
        case AttachOutcome::kSecurityNotValid:
          SetError(kSecurityMessage, nullptr);
          return kStfRefused;
        default:
          SetError("The host's file-transfer function could not be reached.", nullptr);
          return kStfConversationLost;
      }
      fresh = true;
    }
    serial = entry.serial;
    link = entry.link.get();
    Exchanged outcome = Turn(*link, message.bytes(), reply, kMaxStartReply, nullptr);
    if (outcome == Exchanged::kReply) break;
    // Only a conversation that was already open may have been ended while
    // idle; a silent or faulty host is not asked twice.
    if (fresh || attempt > 0 || outcome != Exchanged::kLost) return ResultOf(outcome);
  }

  wire::MessageReader reader(reply);
  uint8_t status;
  if (!reader.U8(status)) return Unreadable(*link, nullptr);
  if (IsRefusal(status)) return Refusal(*link, reader, nullptr);
  if (status != static_cast<uint8_t>(wire::Status::kOk)) return Unreadable(*link, nullptr);
  uint32_t hostHandle;
  uint16_t count;
  if (!reader.U32(hostHandle) || !reader.U16(count)) return Unreadable(*link, nullptr);
  OpenRequest request;
  request.system = key;
  request.link_serial = serial;
  request.host_handle = hostHandle;
  request.tables = tables;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* bytes;
    if (!reader.Raw(wire::kDescriptionSize, bytes)) return Unreadable(*link, nullptr);
    wire::Description d;
    std::memcpy(d.data(), bytes, d.size());
    // The name in ANSI; a 16-bit length in machine order, as callers read it.
    for (size_t n = 0; n < wire::kDescNameWidth; ++n)
      d[wire::kDescName + n] = tables->ebcdic_to_pc[d[wire::kDescName + n]];
    if (!wire::HasByteLengthAndScale(d[wire::kDescType])) {
      uint16_t length = platform::LoadBE16(&d[1]);
      std::memcpy(&d[1], &length, sizeof length);
    }
    request.descriptions.push_back(d);
  }
  if (!reader.AtEnd()) return Unreadable(*link, nullptr);
  // A description that cannot be laid out fails the request: its records
  // could only be cut at the wrong places.
  for (const wire::Description& d : request.descriptions)
    if (!DescriptionUsable(d)) return Unreadable(*link, nullptr);
  request.record_length =
      request.descriptions.empty()
          ? 0
          : LayOutRecords(request.descriptions, request.checked, request.null_map);
  // A request that leaves nothing open (OPTIONS) gives no handle.
  if (hostHandle == 0) return kStfOk;
  int32_t id = next_handle_++;
  if (next_handle_ <= 0) next_handle_ = 1;
  requests_.emplace(id, std::move(request));
  *handle = id;
  return kStfOk;
}

int16_t TransferLibrary::StatusTurn(PartnerLink& link, const std::vector<uint8_t>& request,
                                    OpenRequest* owner) {
  std::vector<uint8_t> reply;
  if (Exchanged outcome = Turn(link, request, reply, kMaxStatusReply, owner);
      outcome != Exchanged::kReply)
    return ResultOf(outcome);
  wire::MessageReader reader(reply);
  uint8_t status;
  if (!reader.U8(status)) return Unreadable(link, owner);
  if (IsRefusal(status)) return Refusal(link, reader, owner);
  if (status != static_cast<uint8_t>(wire::Status::kOk) || !reader.AtEnd())
    return Unreadable(link, owner);
  return kStfOk;
}

int16_t TransferLibrary::End(int32_t handle, uint16_t kind) {
  OpenRequest* request = Find(handle);
  if (request == nullptr) return kStfUnknownHandle;
  bool release = kind != kStfEndData;
  PartnerLink* link = LinkOf(*request);
  int16_t result = kStfOk;
  if (link == nullptr) {
    result = kStfConversationLost;
  } else if (!release && request->data_ended) {
    result = kStfOk;
  } else {
    wire::MessageWriter message;
    message.U8(wire::kVersion);
    message.U8(static_cast<uint8_t>(wire::Op::kEnd));
    message.U32(request->host_handle);
    message.U8(static_cast<uint8_t>(kind));
    result = StatusTurn(*link, message.bytes(), request);
  }
  request->data_ended = true;
  request->pending.clear();
  if (release) requests_.erase(handle);
  return result;
}

void TransferLibrary::EndConversations() {
  for (auto& [system, entry] : links_)
    if (entry.link != nullptr) entry.link->End();
  links_.clear();
  requests_.clear();
}

int16_t TransferLibrary::Fetch(int32_t handle, uint16_t kind, void** data, uint16_t** length) {
  std::lock_guard lock(mutex_);
  int16_t result = kStfBadArgument;
  if (data == nullptr || length == nullptr) {
    trace_.Call("STF_Fetch handle " + std::to_string(handle) + " kind " + std::to_string(kind) +
                " -> bad argument");
    return kStfBadArgument;
  }
  OpenRequest* request = Find(handle);
  if (kind == kStfMessage) {
    // The request's own message, else the process's last one (a refused
    // start opens no request).
    const std::string& message =
        request != nullptr && !request->message.empty() ? request->message : last_message_;
    std::string& shown = request != nullptr ? request->shown_message : shown_last_message_;
    uint16_t& shownLength = request != nullptr ? request->message_length : last_message_length_;
    if (message.empty()) {
      result = kStfEndOfData;
    } else {
      shown = message.substr(0, 0xFFFF);
      shownLength = static_cast<uint16_t>(shown.size());
      *data = shown.data();
      *length = &shownLength;
      result = kStfOk;
    }
  } else if (request == nullptr) {
    result = kStfUnknownHandle;
  } else if (kind == kStfNextDescription) {
    if (request->next_description < request->descriptions.size()) {
      request->description = request->descriptions[request->next_description++];
      request->description_length = wire::kDescriptionSize;
      *data = request->description.data();
      *length = &request->description_length;
      result = kStfOk;
    } else {
      result = kStfEndOfData;
    }
  } else if (kind == kStfNextRecord) {
    result = NextRecord(*request, data, length);
  }
  trace_.Call("STF_Fetch handle " + std::to_string(handle) + " kind " + std::to_string(kind) +
              " -> " + std::to_string(result) +
              (result == kStfOk ? " length " + std::to_string(**length) : ""));
  return result;
}

int16_t TransferLibrary::NextRecord(OpenRequest& request, void** data, uint16_t** length) {
  if (request.failed != 0) return request.failed;
  if (request.pending.empty() && !request.last_batch && !request.data_ended) {
    int16_t fetched = FetchBatch(request);
    if (fetched != kStfOk) {
      request.failed = fetched;
      request.pending.clear();
      return fetched;
    }
  }
  if (request.pending.empty()) {
    // The host has no turn once the last batch is in: anything it sent since
    // is an answer out of turn, and the batches read may not be the answers
    // they were taken for (a copy of one that came late, after the next
    // fetch had gone out, reads as that fetch's answer). The end of the data
    // is not given for such a result.
    if (request.last_batch && !request.data_ended && !request.end_checked) {
      request.end_checked = true;
      PartnerLink* link = LinkOf(request);
      if (link != nullptr && link->SpokeOutOfTurn()) {
        SetError("The host sent a reply out of turn; the conversation was ended.", &request);
        request.failed = kStfProtocolError;
        return kStfProtocolError;
      }
    }
    return kStfEndOfData;
  }
  wire::Record& next = request.pending.front();
  request.record = std::move(next.bytes);
  auto whole = static_cast<uint16_t>(request.record.size());
  for (size_t i = 0; i < wire::kMaxLengths; ++i)
    request.lengths[i] = i < next.lengths.size() ? next.lengths[i] : whole;
  request.pending.pop_front();
  *data = request.record.data();
  *length = request.lengths;
  return kStfOk;
}

// One fetch turn: the next records of the request, or its end. Every reply
// that does not follow the protocol to its last byte is a failure, never a
// shorter batch.
int16_t TransferLibrary::FetchBatch(OpenRequest& request) {
  PartnerLink* link = LinkOf(request);
  if (link == nullptr) {
    SetError("Conversation with the host was lost.", &request);
    return kStfConversationLost;
  }
  wire::MessageWriter message;
  message.U8(wire::kVersion);
  message.U8(static_cast<uint8_t>(wire::Op::kFetch));
  message.U32(request.host_handle);
  std::vector<uint8_t> reply;
  if (Exchanged outcome = Turn(*link, message.bytes(), reply, kMaxFetchReply, &request);
      outcome != Exchanged::kReply)
    return ResultOf(outcome);
  wire::MessageReader reader(reply);
  uint8_t status;
  if (!reader.U8(status)) return Unreadable(*link, &request);
  if (IsRefusal(status)) return Refusal(*link, reader, &request);
  if (status == static_cast<uint8_t>(wire::Status::kEndOfData)) {
    if (!reader.AtEnd()) return Unreadable(*link, &request);
    request.last_batch = true;
    return kStfOk;
  }
  uint16_t count;
  if (status != static_cast<uint8_t>(wire::Status::kOk) || !reader.U16(count))
    return Unreadable(*link, &request);
  std::deque<wire::Record> batch;
  for (uint16_t i = 0; i < count; ++i) {
    wire::Record record;
    if (!reader.GetRecord(record)) return Unreadable(*link, &request);
    // A query record has exactly the length its descriptions give, no
    // field lengths (those are a catalog record's), and nothing in it that
    // its descriptions forbid.
    if (request.record_length != 0 &&
        (record.bytes.size() != request.record_length || !record.lengths.empty() ||
         !RecordFollowsDescriptions(request.checked, request.null_map, record.bytes)))
      return Unreadable(*link, &request);
    batch.push_back(std::move(record));
  }
  uint8_t last;
  // A batch that is not the last holds at least one record: an empty one
  // would read as the end of the data.
  if (!reader.U8(last) || !reader.AtEnd() || last > 1 || (count == 0 && last == 0))
    return Unreadable(*link, &request);
  request.pending = std::move(batch);
  request.last_batch = last != 0;
  return kStfOk;
}

int16_t TransferLibrary::OutOfMemory(int32_t handle, const char* system) noexcept {
  std::lock_guard lock(mutex_);
  OpenRequest* request = Find(handle);
  if (request != nullptr) {
    if (PartnerLink* link = LinkOf(*request)) link->End();
    request->failed = kStfOutOfMemory;
    request->pending.clear();
  }
  // The message (and the key of a start's conversation) need a little
  // memory of their own; without it the message stays as it was, and the
  // result alone says what happened.
  try {
    if (request == nullptr && system != nullptr) {
      auto found = links_.find(Upper(system));
      if (found != links_.end() && found->second.link != nullptr) found->second.link->End();
    }
    SetError("There was not enough memory for the host's reply; the conversation was ended.",
             request);
  } catch (const std::bad_alloc&) {
  }
  return kStfOutOfMemory;
}

int16_t TransferLibrary::Convert(int32_t handle, bool toPc, void* destination, const void* source,
                                 uint16_t length) {
  std::lock_guard lock(mutex_);
  if (length == 0) return kStfOk;
  if (destination == nullptr || source == nullptr) return kStfBadArgument;
  OpenRequest* request = Find(handle);
  std::shared_ptr<const TablePair> tables = request != nullptr ? request->tables : TablesFor(0);
  if (tables == nullptr) return kStfBadArgument;
  const outside::router::Table& table = toPc ? tables->ebcdic_to_pc : tables->pc_to_ebcdic;
  // Moved first, so that overlapping buffers convert correctly; then each
  // byte in place (the driver converts its record's fields in place, a
  // field a call, for every row).
  auto* bytes = static_cast<uint8_t*>(destination);
  if (destination != source) std::memmove(destination, source, length);
  for (uint16_t i = 0; i < length; ++i) bytes[i] = table[bytes[i]];
  return kStfOk;
}

int16_t TransferLibrary::Send(int32_t handle, const void* record, uint16_t length) {
  std::lock_guard lock(mutex_);
  int16_t result = kStfOk;
  OpenRequest* request = Find(handle);
  if (request == nullptr) {
    result = kStfUnknownHandle;
  } else if (record == nullptr && length > 0) {
    result = kStfBadArgument;
  } else {
    PartnerLink* link = LinkOf(*request);
    if (link == nullptr) {
      // The caller asks what happened, as after any other failed call.
      SetError("Conversation with the host was lost.", request);
      result = kStfConversationLost;
    } else {
      wire::MessageWriter message;
      message.U8(wire::kVersion);
      message.U8(static_cast<uint8_t>(wire::Op::kSend));
      message.U32(request->host_handle);
      message.Bytes16(record, length);
      result = StatusTurn(*link, message.bytes(), request);
    }
  }
  trace_.Call("STF_Send handle " + std::to_string(handle) + " length " + std::to_string(length) +
              " -> " + std::to_string(result));
  return result;
}

}  // namespace qx::transfer
