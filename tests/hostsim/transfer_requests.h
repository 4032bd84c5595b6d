// Test side of the transfer function in process: start, fetch, end and send
// requests as the transfer library words them, against one TransferSession,
// with the replies decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/transfer/transfer_session.h"

namespace qx::hostsim::testing {

namespace wire = qx::transfer::wire;

class TransferRequests {
 public:
  explicit TransferRequests(transfer::TransferSession& session) : session_(session) {}

  struct Reply {
    uint8_t status = 0xFF;
    std::string message;
    uint32_t handle = 0;
    std::vector<wire::Description> descriptions;
    std::vector<wire::Record> records;
    // A fetch's last flag: no batch follows this one.
    bool last = false;
  };

  // A start request in code page 37 with a 4096-byte buffer.
  Reply Start(const std::string& text, const std::string& user, const std::string& password);
  Reply Op(wire::Op op, uint32_t handle, const std::vector<uint8_t>& extra = {});
  // Every record of an open request, fetched to its end.
  std::vector<wire::Record> FetchAll(uint32_t handle);

 private:
  transfer::TransferSession& session_;
};

}  // namespace qx::hostsim::testing
