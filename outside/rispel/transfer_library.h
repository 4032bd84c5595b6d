// The state of the transfer library in one process: the conversations with
// each host system, the open requests by handle with the records they have
// received, and the last error message.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/rispel/partner_link.h"
#include "outside/rispel/transfer_trace.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/router/code_page_tables.h"

namespace qx::transfer {

struct RequestArgs {
  uint16_t router_type = 0;
  std::string lu_alias;
  std::string system;
  std::string user;
  std::string password;
  uint16_t kind = 0;
  std::string text;
  uint32_t ccsid = 0;
  uint16_t buffer_length = 0;
  ~RequestArgs();  // wipes the password
};

class TransferLibrary {
 public:
  // What is checked of each value of a query record, besides its null-map
  // byte: the forms its description forbids.
  enum class FieldCheck : uint8_t { kNone, kLengthPrefix, kZoned, kPacked };
  struct FieldLayout {
    size_t index = 0;   // of the field, and of its null-map byte
    size_t offset = 0;  // of the value (or its length prefix) in the record
    size_t length = 0;  // as described: bytes, digits for zoned
    FieldCheck check = FieldCheck::kNone;
  };
  // The null-map bytes a request's records may hold, one per field after
  // eight bytes of padding: a byte is allowed when (byte | free_bits) ==
  // expected (0xF0 for a field that may not be NULL; 0xF0 or 0xF1 for one
  // that may).
  struct NullMapForm {
    std::vector<uint8_t> free_bits;
    std::vector<uint8_t> expected;
  };

  // The calling process's library. A process uses only the conversations
  // it opened: a child forked while its parent had conversations open starts
  // with none (its copies of the parent's streams closed, nothing sent on
  // them), and one forked while a thread of its parent was inside the
  // library starts with a library of its own, leaving the parent's as it was.
  static TransferLibrary& Instance();

  void Init(bool appcTrace, bool transferTrace, const std::string& file);
  int16_t Request(const RequestArgs& args, int32_t* handle);
  int16_t Fetch(int32_t handle, uint16_t kind, void** data, uint16_t** length);
  int16_t Convert(int32_t handle, bool toPc, void* destination, const void* source,
                  uint16_t length);
  int16_t Send(int32_t handle, const void* record, uint16_t length);
  // After memory ran out within a call on `handle` (-1 when it names no
  // request; then the conversation with `system`, when given, is the one):
  // the request fails from then on and its conversation ends, since a reply
  // may lie half read; 16.
  int16_t OutOfMemory(int32_t handle, const char* system = nullptr) noexcept;

 private:
  // The step a forked child runs before fork() returns in it.
  static void InForkedChild();
  // Lets go of every conversation and request, closing this process's
  // copies of the streams only.
  void ForgetInherited();

  struct OpenRequest {
    std::string system;        // key of the conversation
    uint64_t link_serial = 0;  // the conversation it was opened on
    uint32_t host_handle = 0;
    std::shared_ptr<const outside::router::TablePair> tables;
    std::vector<wire::Description> descriptions;
    size_t next_description = 0;
    wire::Description description{};
    uint16_t description_length = 0;
    // The length every record must have, from the descriptions, and where
    // the values of the fields that are checked lie in it; 0 when the
    // request has none (catalog records).
    size_t record_length = 0;
    std::vector<FieldLayout> checked;
    NullMapForm null_map;
    std::deque<wire::Record> pending;
    bool last_batch = false;
    bool data_ended = false;
    // Whether the stream was looked at for an answer out of turn when the
    // records ran out after the last batch.
    bool end_checked = false;
    // Once a fetch failed (the conversation was lost, the host's reply could
    // not be read, the host refused in the middle of the records), every
    // later fetch repeats that result until the request ends: the records
    // that were not received must never look like the end of the data.
    int16_t failed = 0;
    std::vector<uint8_t> record;  // the record handed out last
    uint16_t lengths[wire::kMaxLengths] = {};
    std::string message;  // the host's message of this request's last error
    std::string shown_message;
    uint16_t message_length = 0;
  };

  int16_t Start(const RequestArgs& args, int32_t* handle);
  int16_t End(int32_t handle, uint16_t kind);
  void EndConversations();
  // One turn with the host: the whole reply, at most `maxReply` bytes. When
  // the conversation failed, the reason becomes the message (of `owner`).
  Exchanged Turn(PartnerLink& link, const std::vector<uint8_t>& request,
                 std::vector<uint8_t>& reply, size_t maxReply, OpenRequest* owner);
  // A turn answered by a status alone (end, send): 0, a refusal (5), or 13.
  int16_t StatusTurn(PartnerLink& link, const std::vector<uint8_t>& request, OpenRequest* owner);
  // A refusal's message (5); a refusal that cannot be read is Unreadable.
  int16_t Refusal(PartnerLink& link, wire::MessageReader& reader, OpenRequest* request);
  // A reply that does not follow the protocol: the conversation can no longer
  // be trusted to be in step, so it is ended; 13.
  int16_t Unreadable(PartnerLink& link, OpenRequest* request);
  int16_t NextRecord(OpenRequest& request, void** data, uint16_t** length);
  int16_t FetchBatch(OpenRequest& request);
  void SetError(std::string message, OpenRequest* request);
  std::shared_ptr<const outside::router::TablePair> TablesFor(uint32_t ccsid);
  OpenRequest* Find(int32_t handle);
  // The conversation a request was opened on; null once that conversation
  // is over (a replacement conversation knows nothing of the request).
  PartnerLink* LinkOf(const OpenRequest& request);

  std::recursive_mutex mutex_;
  TransferTrace trace_;
  struct Link {
    std::unique_ptr<PartnerLink> link;
    uint64_t serial = 0;
  };
  std::map<std::string, Link> links_;
  uint64_t next_serial_ = 0;
  std::map<int32_t, OpenRequest> requests_;
  std::map<uint32_t, std::shared_ptr<const outside::router::TablePair>> tables_;
  int32_t next_handle_ = 1;
  std::string last_message_;
  std::string shown_last_message_;
  uint16_t last_message_length_ = 0;
};

}  // namespace qx::transfer
