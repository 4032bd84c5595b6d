#include "outside/rispel/transfer_library.h"

#include <string.h>

#include <cctype>
#include <cstring>

#include "outside/router/router_config.h"
#include "contract/rispel32.h"

namespace qx::transfer {
namespace {

using outside::router::TablePair;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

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

}  // namespace

RequestArgs::~RequestArgs() {
  if (!password.empty()) explicit_bzero(password.data(), password.size());
}

TransferLibrary& TransferLibrary::Instance() {
  static TransferLibrary library;
  return library;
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

int16_t TransferLibrary::Turn(PartnerLink& link, const std::vector<uint8_t>& request,
                              std::vector<uint8_t>& reply) {
  if (!link.Exchange(request, reply)) {
    SetError("Conversation with the host was lost.", nullptr);
    return kStfConversationLost;
  }
  return kStfOk;
}

// Reads the message of a refusal (or of another failure status) that follows
// the status byte.
int16_t TransferLibrary::Refusal(wire::MessageReader& reader, OpenRequest* request) {
  std::string message;
  if (!reader.Text(message)) message = "The host's reply could not be read.";
  SetError(std::move(message), request);
  return kStfRefused;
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
  if (handle == nullptr || args.text.size() > wire::kMaxText) return kStfBadArgument;
  *handle = -1;
  std::shared_ptr<const TablePair> tables = TablesFor(args.ccsid);
  if (tables == nullptr) return kStfBadArgument;
  uint16_t ccsid = args.ccsid <= 0xFFFF && outside::router::EbcdicCharset(
                                               static_cast<uint16_t>(args.ccsid))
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
  // A conversation that the host ended meanwhile (idle time) is opened again
  // once.
  for (int attempt = 0;; ++attempt) {
    Link& entry = links_[key];
    std::unique_ptr<PartnerLink>& link = entry.link;
    bool fresh = false;
    if (link == nullptr || link->ended()) {
      AttachOutcome outcome;
      entry.serial = ++next_serial_;
      link = PartnerLink::Open(args.system, args.user, args.password, trace_, outcome);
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
    if (Turn(*link, message.bytes(), reply) == kStfOk) break;
    if (fresh || attempt > 0) return kStfConversationLost;
  }

  wire::MessageReader reader(reply);
  uint8_t status;
  if (!reader.U8(status)) {
    SetError("The host's reply could not be read.", nullptr);
    return kStfConversationLost;
  }
  if (status != static_cast<uint8_t>(wire::Status::kOk)) return Refusal(reader, nullptr);
  uint32_t hostHandle;
  uint16_t count;
  if (!reader.U32(hostHandle) || !reader.U16(count)) {
    SetError("The host's reply could not be read.", nullptr);
    return kStfConversationLost;
  }
  OpenRequest request;
  request.system = key;
  request.link_serial = serial;
  request.host_handle = hostHandle;
  request.tables = tables;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* bytes;
    if (!reader.Raw(wire::kDescriptionSize, bytes)) {
      SetError("The host's reply could not be read.", nullptr);
      return kStfConversationLost;
    }
    wire::Description d;
    std::memcpy(d.data(), bytes, d.size());
    // The name in ANSI; a 16-bit length in machine order, as callers read it.
    for (size_t n = 0; n < wire::kDescNameWidth; ++n)
      d[wire::kDescName + n] = tables->ebcdic_to_pc[d[wire::kDescName + n]];
    if (!wire::HasByteLengthAndScale(d[wire::kDescType])) {
      uint16_t length = static_cast<uint16_t>(d[1] << 8 | d[2]);
      std::memcpy(&d[1], &length, sizeof length);
    }
    request.descriptions.push_back(d);
  }
  // A request that leaves nothing open (OPTIONS) gives no handle.
  if (hostHandle == 0) return kStfOk;
  int32_t id = next_handle_++;
  if (next_handle_ <= 0) next_handle_ = 1;
  requests_.emplace(id, std::move(request));
  *handle = id;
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
    std::vector<uint8_t> reply;
    result = Turn(*link, message.bytes(), reply);
    if (result == kStfOk) {
      wire::MessageReader reader(reply);
      uint8_t status = 0xFF;
      reader.U8(status);
      if (status != static_cast<uint8_t>(wire::Status::kOk)) result = Refusal(reader, request);
    }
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
    result = kStfOk;
    if (request->pending.empty() && !request->last_batch && !request->data_ended) {
      PartnerLink* link = LinkOf(*request);
      if (link == nullptr) {
        result = kStfConversationLost;
      } else {
        wire::MessageWriter message;
        message.U8(wire::kVersion);
        message.U8(static_cast<uint8_t>(wire::Op::kFetch));
        message.U32(request->host_handle);
        std::vector<uint8_t> reply;
        result = Turn(*link, message.bytes(), reply);
        if (result == kStfOk) {
          wire::MessageReader reader(reply);
          uint8_t status = 0xFF;
          uint16_t count = 0;
          uint8_t last = 1;
          reader.U8(status);
          if (status == static_cast<uint8_t>(wire::Status::kEndOfData)) {
            request->last_batch = true;
          } else if (status != static_cast<uint8_t>(wire::Status::kOk)) {
            result = Refusal(reader, request);
          } else if (reader.U16(count)) {
            for (uint16_t i = 0; i < count; ++i) {
              wire::Record record;
              if (!reader.GetRecord(record)) break;
              request->pending.push_back(std::move(record));
            }
            if (!reader.U8(last) || request->pending.size() < count) {
              SetError("The host's reply could not be read.", request);
              result = kStfConversationLost;
              request->pending.clear();
            }
            request->last_batch = last != 0;
          }
        }
      }
    }
    if (result == kStfOk) {
      if (request->pending.empty()) {
        result = kStfEndOfData;
      } else {
        wire::Record& next = request->pending.front();
        request->record = std::move(next.bytes);
        auto whole = static_cast<uint16_t>(request->record.size());
        for (size_t i = 0; i < wire::kMaxLengths; ++i)
          request->lengths[i] = i < next.lengths.size() ? next.lengths[i] : whole;
        request->pending.pop_front();
        *data = request->record.data();
        *length = request->lengths;
      }
    }
  }
  trace_.Call("STF_Fetch handle " + std::to_string(handle) + " kind " + std::to_string(kind) +
              " -> " + std::to_string(result) +
              (result == kStfOk ? " length " + std::to_string(**length) : ""));
  return result;
}

int16_t TransferLibrary::Convert(int32_t handle, bool toPc, void* destination,
                                 const void* source, uint16_t length) {
  std::lock_guard lock(mutex_);
  if (length == 0) return kStfOk;
  if (destination == nullptr || source == nullptr) return kStfBadArgument;
  OpenRequest* request = Find(handle);
  std::shared_ptr<const TablePair> tables =
      request != nullptr ? request->tables : TablesFor(0);
  if (tables == nullptr) return kStfBadArgument;
  const outside::router::Table& table = toPc ? tables->ebcdic_to_pc : tables->pc_to_ebcdic;
  // Through a copy, so that overlapping buffers convert correctly.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(source),
                             static_cast<const uint8_t*>(source) + length);
  for (uint8_t& b : bytes) b = table[b];
  std::memcpy(destination, bytes.data(), bytes.size());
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
      result = kStfConversationLost;
    } else {
      wire::MessageWriter message;
      message.U8(wire::kVersion);
      message.U8(static_cast<uint8_t>(wire::Op::kSend));
      message.U32(request->host_handle);
      message.Bytes16(record, length);
      std::vector<uint8_t> reply;
      result = Turn(*link, message.bytes(), reply);
      if (result == kStfOk) {
        wire::MessageReader reader(reply);
        uint8_t status = 0xFF;
        reader.U8(status);
        if (status != static_cast<uint8_t>(wire::Status::kOk)) result = Refusal(reader, request);
      }
    }
  }
  trace_.Call("STF_Send handle " + std::to_string(handle) + " length " + std::to_string(length) +
              " -> " + std::to_string(result));
  return result;
}

}  // namespace qx::transfer
