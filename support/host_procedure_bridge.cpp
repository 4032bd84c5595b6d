// The host-procedure bridge: call state, parameter binding and the dispatch
// by procedure number.
#include "support/host_procedure_bridge.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstring>
#include <vector>

#include "shared/numbers.h"
#include "shared/resource_text.h"

namespace qx::support {
namespace {

// Resource text ids passed to ResourceText: the parameter-check failure, the heading put before
// host messages, and the text for a procedure type without a handler.
constexpr unsigned kErrorOnParameters = 500;
constexpr unsigned kHostMessagesHeading = 524;
constexpr unsigned kProcedureNotSupported = 525;

// The data-queue procedures, numbered as the SQL translation numbers the
// built-ins it recognises.
enum DataQueueProcedure : std::uint16_t {
  kDqCancelRequest = 1,
  kDqCancelRequestKeyed = 2,
  kDqClear = 3,
  kDqCreate = 4,
  kDqCreateKeyed = 5,
  kDqDelete = 6,
  kDqPut = 7,
  kDqPutKeyed = 8,
  kDqQuery = 9,
  kDqReceive = 10,
  kDqReceiveData = 11,
  kDqReceiveDataKeyed = 12,
  kDqReceiveKeyed = 13,
  kDqReceiveRequest = 14,
  kDqReceiveRequestKeyed = 15,
  kDqSend = 16,
  kDqSendKeyed = 17,
  kDqSetMode = 18,
  kDqStop = 19,
};
// The bounds of the range that ExecProcExt sends to RunDataQueue; 20, 0 and anything above 22
// belong to no handler.
constexpr std::uint16_t kFirstDataQueueProcedure = kDqCancelRequest;
constexpr std::uint16_t kLastDataQueueProcedure = kDqStop;

// The entries of the data-queue table (from 1). They follow the procedures
// in order, except that entry 7 reads the last error's text: from DQ_Put on,
// a procedure's entry is its number plus one.
enum DataQueueEntry : std::size_t {
  // Example: kDqPut is 7 and calls entry 8, while kDqStop is 19 and calls entry 20, the last entry
  // of table A.
  kEntryCancelRequest = 1,
  kEntryCancelRequestKeyed = 2,
  kEntryClear = 3,
  kEntryCreate = 4,
  kEntryCreateKeyed = 5,
  kEntryDelete = 6,
  kEntryErrorText = 7,
  kEntryPut = 8,
  kEntryPutKeyed = 9,
  kEntryQuery = 10,
  kEntryReceive = 11,
  kEntryReceiveData = 12,
  kEntryReceiveDataKeyed = 13,
  kEntryReceiveKeyed = 14,
  kEntryReceiveRequest = 15,
  kEntryReceiveRequestKeyed = 16,
  kEntrySend = 17,
  kEntrySendKeyed = 18,
  kEntrySetMode = 19,
  kEntryStop = 20,
};
// Keeps this entry list and the size of the data-queue table in step. A table built with fewer
// entries would answer its missing value for the last procedures.
static_assert(kEntryStop == kDataQueueTableEntries);

// The entries of the message table (from 1): run the command, end the
// messages, read the next message.
enum MessageEntry : std::size_t {
  kEntryRunCommand = 1,
  kEntryEndMessages = 2,
  kEntryNextMessage = 3,
};
// The same check for the message table and its three entries.
static_assert(kEntryNextMessage == kMessageTableEntries);

constexpr SQLSMALLINT kDefaultCType = 99;  // SQL_C_DEFAULT
// Returned by the receive-request checks before any library call, with the parameter-error
// resource as the error text.
constexpr std::int32_t kParameterCheckFailed = 4;
// The status ExecProcExt gives for a procedure type with no handler.
constexpr std::int32_t kUnsupportedProcedure = -1;

// The message call's areas and its end marker.
constexpr std::size_t kMessageArea = 2048;
// NextMessage is told one byte less than kMessageTextArea, so the zero-filled last byte stays a
// terminator. The id is read with strnlen within its 8 bytes.
constexpr std::size_t kMessageIdArea = 8;
constexpr std::size_t kMessageTextArea = 513;
// More messages than one call can bring: the loop ends even when the library
// keeps answering.
constexpr int kMaxMessages = 1000;

// Receive areas of the data-queue reads.
constexpr std::size_t kReceiveScratch = 31744;
// The sender and key areas are zero-filled locals, and RunDataQueue copies each whole area, not
// just its text, to the output parameter.
constexpr std::size_t kSenderArea = 100;
constexpr std::size_t kKeyArea = 257;
constexpr std::size_t kErrorTextArea = 200;
constexpr std::size_t kQueryTextArea = 256;
// A sender output buffer must hold more than this many bytes, and this is checked only when the
// receive request waits.
constexpr SQLLEN kMinSenderArea = 35;

std::string ResourceText(unsigned id) {
  std::string text;
  qx::shared::LoadResString(id, text);
  return text;
}

// Building a std::string from a null pointer is undefined, so null connection items become empty
// strings instead.
std::string Copy(const char* text) { return text != nullptr ? text : ""; }

// explicit_bzero zeroes the characters in a way the compiler may not drop, before clear() empties
// the string. It is used for password_ and for the upload request's copy of it.
void Wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// A data-queue read's receive area: the parameter's own value when it holds
// at least two bytes (one kept for the terminator), else scratch space whose
// contents do not reach the caller.
struct ReceiveArea {
  // Example: a bound buffer of 10 bytes gives capacity 9 and a starting length of 9. A null value
  // or a 1-byte buffer falls back to scratch.
  ReceiveArea(const ParameterReader& reader, std::size_t position) {
    void* value = reader.Value(position);
    const SQLLEN holds = reader.BufferLength(position);
    if (value != nullptr && holds >= 2) {
      bytes = static_cast<char*>(value);
      capacity = static_cast<std::size_t>(holds - 1);
    } else {
      // The scratch area is one byte beyond kReceiveScratch, so Terminate can write at index
      // capacity.
      scratch.assign(kReceiveScratch + 1, '\0');
      bytes = scratch.data();
      capacity = kReceiveScratch;
    }
    // length is passed by address together with the area, so it goes in as the capacity, and
    // Terminate reads whatever it holds after the call.
    length = static_cast<std::int32_t>(capacity);
  }
  // Ends the received bytes, never beyond the area.
  void Terminate() const {
    // A length of 20 in a 9-byte area puts the terminator at index 9, and a negative length puts
    // it at index 0.
    const std::size_t at = std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(capacity));
    bytes[at] = '\0';
  }
  std::vector<char> scratch;
  char* bytes = nullptr;
  std::size_t capacity = 0;
  std::int32_t length = 0;
};

}  // namespace

// Handed to the run-command entry of the message table as its wait callback.
int WaitCallback() { return 1; }

// Only the pointers are copied, and the bridge never frees them. table_a, table_b or transfer is
// dereferenced only by the procedures that use it.
CHostProcedureBridge::CHostProcedureBridge(BridgeServices services) : services_(services) {}

// Reset wipes the password before the string's memory is released.
CHostProcedureBridge::~CHostProcedureBridge() { Reset(); }

// Restores every call field except services_ and appc_buffer_length_. InitProcExt sets
// appc_buffer_length_ anew.
void CHostProcedureBridge::Reset() {
  procedure_type_ = 0;
  host_handle_ = 0;
  system_name_.clear();
  router_index_ = 1;
  lu_alias_.clear();
  user_id_.clear();
  Wipe(password_);
  host_code_page_ = 0;
  error_text_.clear();
  parameters_.clear();
  upload_fields_.clear();
  pc_file_type_ = 0;
}

void CHostProcedureBridge::InitProcExt(std::uint16_t procedure_type, const char* call_text,
                                       std::uint32_t host_handle, const char* system_name,
                                       std::uint16_t router_index, const char* lu_alias,
                                       const char* user_id, const char* password,
                                       std::uint16_t host_code_page,
                                       std::uint16_t appc_buffer_length) {
  // Resetting first keeps the previous call's parameters, error text and upload fields out of this
  // one, and wipes the old password before it is overwritten.
  Reset();
  procedure_type_ = procedure_type;
  host_handle_ = host_handle;
  system_name_ = Copy(system_name);
  router_index_ = router_index;
  lu_alias_ = Copy(lu_alias);
  user_id_ = Copy(user_id);
  password_ = Copy(password);
  host_code_page_ = host_code_page;
  appc_buffer_length_ = appc_buffer_length;
  // Parameters come only from the call text, and SetParamProcExt then binds them in order. A null
  // text is parsed as empty text.
  parameters_ = ParseCallText(call_text != nullptr ? call_text : "");
}

void CHostProcedureBridge::SetParamProcExt(SQLSMALLINT parameter_type, SQLSMALLINT c_type,
                                           SQLSMALLINT sql_type, SQLULEN, SQLSMALLINT,
                                           SQLPOINTER value, SQLLEN buffer_length,
                                           SQLLEN* length_indicator) {
  // Binding goes by order: the nth call fills the nth unbound parameter. With two markers in the
  // call text, a third call does nothing. Precision and scale are ignored.
  for (auto& parameter : parameters_) {
    if (parameter->value != nullptr) continue;
    const SQLSMALLINT resolved =
        c_type == kDefaultCType ? qx::shared::DefaultCTypeOfSqlType(sql_type) : c_type;
    parameter->Bind(parameter_type, resolved, value, buffer_length, length_indicator);
    return;
  }
}

std::int32_t CHostProcedureBridge::ExecProcExt() {
  // The checks run in this order, and every other type falls through to the unsupported branch.
  if (procedure_type_ >= kFirstDataQueueProcedure && procedure_type_ <= kLastDataQueueProcedure)
    return RunDataQueue();
  if (procedure_type_ == kProcedureMessages) return RunMessages();
  if (procedure_type_ == kProcedureUpload) return RunUpload();
  // A procedure without a handler has done nothing: that is no success.
  error_text_ = ResourceText(kProcedureNotSupported);
  return kUnsupportedProcedure;
}

std::int32_t CHostProcedureBridge::GetErrorLength() const {
  return static_cast<std::int32_t>(error_text_.size());
}

std::int32_t CHostProcedureBridge::GetError(char* buffer, std::int32_t size) const {
  if (buffer == nullptr || size < 1) return 0;
  // Example: 30 characters of error text and a size of 10 copy 9 characters and a terminator, and
  // return 9. A size of 1 writes only the terminator.
  const std::size_t n = std::min(error_text_.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, error_text_.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

void CHostProcedureBridge::RefreshErrorFromHostLibrary() {
  char text[kErrorTextArea] = {};
  std::int32_t length = 0;
  // Entry 7 gets the handle, the system name and a zero-filled 200-byte area. A nonzero answer
  // leaves no error text at all.
  const std::int32_t result =
      services_.table_a->Call(kEntryErrorText, host_handle_, system_name_.c_str(), text, &length);
  if (result != 0) {
    error_text_.clear();
    return;
  }
  // The reported length is kept within the area: 250 keeps 200 bytes, and a negative length keeps
  // none.
  const auto n = std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(sizeof text));
  error_text_.assign(text, static_cast<std::size_t>(n));
}

std::int32_t CHostProcedureBridge::RunDataQueue() {
  HostLibraryTable& table = *services_.table_a;
  const ParameterReader p(parameters_);
  const std::uint32_t h = host_handle_;
  const char* system = system_name_.c_str();
  // Parameter 0 is the queue name for every type here, though SetMode and Stop do not pass it.
  const std::string queue = p.Text(0);
  const char* q = queue.c_str();
  std::int32_t result = 0;

  switch (procedure_type_) {
    case kDqCancelRequest:
      result = table.Call(kEntryCancelRequest, h, q, system);
      break;
    case kDqCancelRequestKeyed:
      result = table.Call(kEntryCancelRequestKeyed, h, q, system, p.Text(1).c_str());
      break;
    case kDqClear:
      result = table.Call(kEntryClear, h, q, system);
      break;
    case kDqCreate:
      result = table.Call(kEntryCreate, h, q, system, p.Int32(1), p.Int16(2), p.Int16(3),
                          p.Int16(4), p.Int16(5), p.Text(6).c_str());
      break;
    case kDqCreateKeyed:
      result = table.Call(kEntryCreateKeyed, h, q, system, p.Int32(1), p.Int16(2), p.Int16(3),
                          p.Int16(4), p.Text(5).c_str(), p.Int16(6));
      break;
    case kDqDelete:
      result = table.Call(kEntryDelete, h, q, system);
      break;
    case kDqPut:
      // Put and Send pass the bound value and its length as they are, with no text conversion.
      result = table.Call(kEntryPut, h, q, system, p.Value(1), p.Length(1));
      break;
    case kDqPutKeyed:
      result = table.Call(kEntryPutKeyed, h, q, system, p.Value(1), p.Length(1), p.Text(2).c_str());
      break;
    case kDqQuery: {
      std::int32_t entries = 0;
      std::uint16_t max_length = 0, key_length = 0, order = 0, sender = 0;
      char text[kQueryTextArea] = {};
      result = table.Call(kEntryQuery, h, q, system, &entries, &max_length, &key_length, &order,
                          text, &sender);
      // Outputs are written only after success, each at its own size. The description is cut at
      // its first zero within 255 bytes.
      if (result == 0) {
        p.WriteOutput(1, &entries, sizeof entries);
        p.WriteOutput(2, &max_length, sizeof max_length);
        p.WriteOutput(3, &key_length, sizeof key_length);
        p.WriteOutput(4, &order, sizeof order);
        p.WriteOutput(5, text, ::strnlen(text, sizeof text - 1));
        p.WriteOutput(6, &sender, sizeof sender);
      }
      break;
    }
    case kDqReceive: {
      // Receive's data goes into parameter 3's own buffer when it can hold it, otherwise into
      // scratch that the caller never sees.
      ReceiveArea receive(p, 3);
      char sender[kSenderArea] = {};
      result = table.Call(kEntryReceive, h, q, system, p.Int32(1), p.Int16(2), receive.bytes,
                          &receive.length, sender);
      if (result == 0) receive.Terminate();
      // Only a successful receive is terminated, but the sender area is copied to parameter 4
      // whatever the result.
      p.WriteOutput(4, sender, sizeof sender);
      break;
    }
    case kDqReceiveData:
      result = table.Call(kEntryReceiveData, h, q, system);
      break;
    case kDqReceiveDataKeyed:
      result = table.Call(kEntryReceiveDataKeyed, h, q, system, p.Text(1).c_str());
      break;
    case kDqReceiveKeyed: {
      ReceiveArea receive(p, 5);
      char key[kKeyArea] = {};
      char sender[kSenderArea] = {};
      result =
          table.Call(kEntryReceiveKeyed, h, q, system, p.Int32(1), p.Text(2).c_str(),
                     p.Text(3).c_str(), p.Int16(4), receive.bytes, &receive.length, key, sender);
      if (result == 0) receive.Terminate();
      p.WriteOutput(6, key, sizeof key);
      p.WriteOutput(7, sender, sizeof sender);
      break;
    }
    case kDqReceiveRequest:
    case kDqReceiveRequestKeyed: {
      // Type 14: data P3, sender P4, wait P2. Type 15: data P5, key P6,
      // sender P7, wait P4.
      const bool keyed = procedure_type_ == kDqReceiveRequestKeyed;
      const std::size_t data = keyed ? 5 : 3;
      const std::size_t wait = keyed ? 4 : 2;
      const std::size_t sender = keyed ? 7 : 4;
      // The indicator is preset to the data buffer's capacity before the checks: a 100-byte buffer
      // gives 99, and a buffer under 2 bytes gives 0.
      if (SQLLEN* indicator = p.LengthIndicator(data)) {
        const SQLLEN holds = p.BufferLength(data);
        *indicator = holds >= 2 ? holds - 1 : 0;
      }
      const bool data_ok = p.OutputArea(data) != nullptr && p.LengthIndicator(data) != nullptr;
      const bool key_ok = !keyed || p.OutputArea(6) != nullptr;
      // A sender buffer is needed only when the wait value is nonzero, and it must then be larger
      // than kMinSenderArea bytes.
      const bool sender_ok = p.Int16(wait) == 0 || (p.OutputArea(sender) != nullptr &&
                                                    p.BufferLength(sender) > kMinSenderArea);
      // A failed check returns before the library is called and before
      // RefreshErrorFromHostLibrary, so the text stays the parameter-error resource.
      if (!data_ok || !key_ok || !sender_ok) {
        error_text_ = ResourceText(kErrorOnParameters);
        return kParameterCheckFailed;
      }
      // Each output parameter goes through ClearOutput before the library sees it.
      p.ClearOutput(data);
      if (keyed) p.ClearOutput(6);
      p.ClearOutput(sender);
      // Unlike Receive, the request calls pass the parameters' own areas and indicators directly,
      // with no scratch fallback.
      if (keyed) {
        result = table.Call(kEntryReceiveRequestKeyed, h, q, system, p.Int32(1), p.Text(2).c_str(),
                            p.Text(3).c_str(), p.Int16(4), p.OutputArea(5), p.LengthIndicator(5),
                            p.OutputArea(6), p.OutputArea(7));
      } else {
        result = table.Call(kEntryReceiveRequest, h, q, system, p.Int32(1), p.Int16(2),
                            p.OutputArea(3), p.LengthIndicator(3), p.OutputArea(4));
      }
      break;
    }
    case kDqSend:
      result = table.Call(kEntrySend, h, q, system, p.Value(1), p.Length(1));
      break;
    case kDqSendKeyed:
      result =
          table.Call(kEntrySendKeyed, h, q, system, p.Value(1), p.Length(1), p.Text(2).c_str());
      break;
    case kDqSetMode:
      // SetMode's value is parameter 0, and Stop takes no parameter. The queue text read above is
      // not passed to either.
      result = table.Call(kEntrySetMode, h, system, p.Int32(0));
      break;
    case kDqStop:
      result = table.Call(kEntryStop, h, system);
      break;
    default:
      break;
  }
  // Any nonzero status replaces the error text with the library's. A zero status, including the
  // missing value of an unbound table A, leaves the error text unchanged.
  if (result != 0) RefreshErrorFromHostLibrary();
  return result;
}

std::int32_t CHostProcedureBridge::RunMessages() {
  HostLibraryTable& table = *services_.table_b;
  const ParameterReader p(parameters_);
  const char* system = system_name_.c_str();
  // One 2048-byte area is shared by the command call and every next-message call.
  std::vector<char> messages(kMessageArea, '\0');
  const std::string command = p.Text(0);
  const std::int32_t r =
      table.Call(kEntryRunCommand, host_handle_, system, command.c_str(), messages.data(),
                 static_cast<std::int32_t>(kMessageArea), &WaitCallback);
  // With table B unbound, every call answers 20. r is then 20, the first next-message call breaks
  // the loop, and the error text is the heading alone.
  if (r != 0) {
    error_text_ = ResourceText(kHostMessagesHeading);
    for (int count = 0; count < kMaxMessages; ++count) {
      std::int32_t number = 0;
      char id[kMessageIdArea] = {};
      char text[kMessageTextArea] = {};
      const std::int32_t next =
          table.Call(kEntryNextMessage, host_handle_, system, &number, id, text,
                     static_cast<std::int32_t>(kMessageTextArea - 1), messages.data(),
                     static_cast<std::int32_t>(kMessageArea));
      // 0xFF00 ends the messages; any other failure ends them as well, so
      // that a library that answers only with failures does not hold the
      // caller for ever.
      if (next != 0) break;
      // Each message adds one line: the low 16 bits of the number, the id and the text, with each
      // text cut at its first zero.
      error_text_ += std::to_string(number & 0xFFFF) + ' ' +
                     std::string(id, ::strnlen(id, sizeof id)) + ' ' +
                     std::string(text, ::strnlen(text, sizeof text)) + '\n';
    }
  }
  // End-of-messages runs after success and failure alike. Its status is ignored, and r is
  // returned.
  table.Call(kEntryEndMessages, host_handle_, system);
  return r;
}

std::int32_t CHostProcedureBridge::RunUpload() {
  const ParameterReader p(parameters_);
  // The request carries a copy of the password, which is wiped once Upload returns. password_
  // itself is wiped only by Reset.
  UploadRequest request;
  request.router_index = router_index_;
  request.lu_alias = lu_alias_;
  request.system_name = system_name_;
  request.user_id = user_id_;
  request.password = password_;
  request.host_code_page = host_code_page_;
  request.buffer_length = appc_buffer_length_;
  // File names keep their letter case: Linux paths are case-sensitive.
  request.data_file = p.Text(0, false);
  request.description_file = p.Text(1, false);
  request.host_file = p.Text(2);
  std::int32_t result = -1;
  // Upload is given the bridge's upload fields, file type and error text, which the accessors then
  // expose. Without a transfer library the status stays -1.
  if (services_.transfer != nullptr) {
    result = Upload(*services_.transfer, request, upload_fields_, pc_file_type_, error_text_);
  } else {
    error_text_ = ResourceText(kErrorSendingRecords);
  }
  Wipe(request.password);
  return result;
}

}  // namespace qx::support
