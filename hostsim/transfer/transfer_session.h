// The host's file-transfer function on one APPC conversation. Every start
// request carries the caller's user id and password, checked each time; the
// request text is OPTIONS (date and time formats of the next request), a
// SELECT, an EXTRACT over the catalog or a REPLACE upload. Open requests are
// kept by handle until the client releases them. Nothing of a request is
// logged: it holds a password.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/drda_session.h"
#include "hostsim/host_store.h"
#include "hostsim/read_only_guard.h"
#include "hostsim/transfer/extract_catalog.h"
#include "hostsim/transfer/record_forms.h"
#include "hostsim/transfer/replace_upload.h"

namespace qx::hostsim::transfer {

class TransferSession {
 public:
  TransferSession(HostStore& store, const ServerIdentity& identity)
      : store_(store), identity_(identity), catalog_(store) {}
  // The reply to one request message.
  std::vector<uint8_t> HandleTurn(const std::vector<uint8_t>& request);
  // A SELECT's work stops when the partner on `fd` abandons the request it
  // waits for (ClientSql::StopWhenPartnerActs).
  void WatchConversation(int fd) { watch_fd_ = fd; }

  // At most this many requests may be open on one conversation.
  static constexpr size_t kMaxOpenRequests = 256;

 private:
  struct OpenRequest {
    std::shared_ptr<const EbcdicCodec> codec;
    DateTimeOptions options;
    size_t batch_bytes = 4096;
    // A SELECT: the statement stays on its own read-only handle.
    std::unique_ptr<ClientSql> sql;
    std::unique_ptr<PreparedQuery> query;
    std::vector<TransferField> fields;
    // An EXTRACT: the records, built at the start.
    std::deque<wire::Record> records;
    bool done = false;
    // A failure after records already sent: the next fetch, and every one
    // after it, is refused with it.
    std::string failure;
    std::unique_ptr<ReplaceUpload> upload;
  };

  std::vector<uint8_t> Start(wire::MessageReader& reader);
  std::vector<uint8_t> Fetch(uint32_t handle);
  std::vector<uint8_t> End(uint32_t handle, uint8_t how);
  std::vector<uint8_t> Send(uint32_t handle, wire::MessageReader& reader);
  bool StartSelect(const std::string& text, const std::string& user, OpenRequest& request,
                   std::string& message);
  std::vector<uint8_t> Accepted(uint32_t handle, const std::vector<wire::Description>& d);

  HostStore& store_;
  ServerIdentity identity_;
  ExtractCatalog catalog_;
  std::map<uint32_t, OpenRequest> open_;
  uint32_t next_handle_ = 1;
  DateTimeOptions next_options_;
  int watch_fd_ = -1;
};

// Serves an accepted conversation of the transfer program until it ends:
// sends the attach acceptance, then answers each turn.
void ServeTransferConversation(int fd, HostStore& store, const ServerIdentity& identity);

// Refusal reply: status 5 and the message.
std::vector<uint8_t> RefusalReply(const std::string& message);

}  // namespace qx::hostsim::transfer
