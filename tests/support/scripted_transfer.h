// A scripted transfer partner for the upload tests: it records every request,
// fetch and record it is given, answers with the results a test sets, and
// converts text to EBCDIC for letters, digits and a few signs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/transfer_library.h"
#include "tests/ebcdic_text.h"

namespace qx::support::testing {

using test_text::Ebcdic;
inline std::uint8_t Ebcdic(char c) { return test_text::ToEbcdic(c); }

// One host field description as the transfer library hands it out.
std::vector<std::uint8_t> Description(std::uint8_t type, std::uint16_t length,
                                      std::uint8_t scale = 0, std::uint8_t flags = 0);

class ScriptedTransfer : public TransferCalls {
 public:
  struct Request {
    std::uint16_t router_index;
    std::string lu_alias, system_name, user_id, password;
    std::uint16_t kind;
    std::string text;
    std::uint32_t ccsid;
    std::uint16_t buffer_length;
    std::int32_t handle_in;
  };

  // Answers, by request: the result of each start request in turn (then 0).
  std::vector<std::uint16_t> start_results;
  std::uint16_t commit_result = 0;  // kind 6
  std::uint16_t send_result = 0;
  std::vector<std::vector<std::uint8_t>> descriptions;
  std::uint16_t description_failure = 0;  // returned instead of the descriptions
  std::string message;                    // kind 8; none when empty
  bool missing = false;                   // the library is not there at all
  bool open_nothing = false;  // an accepted REPLACE gives no handle (the host's handle 0)

  std::vector<Request> requests;
  std::vector<std::vector<std::uint8_t>> records;
  // The host file as the host keeps it: an accepted REPLACE gathers the
  // records sent, a commit (kind 6) that succeeds makes them the file's, a
  // release (kind 7) drops them.
  std::vector<std::vector<std::uint8_t>> host_file;

  std::uint16_t Request(std::uint16_t router_index, const char* lu_alias, const char* system_name,
                        const char* user_id, const char* password, std::uint16_t kind,
                        const char* text, std::uint32_t ccsid, std::uint16_t buffer_length,
                        std::int32_t* handle) override;
  std::uint16_t Fetch(std::int32_t handle, std::uint16_t kind, void** data,
                      std::uint16_t** length) override;
  std::uint16_t Send(std::int32_t handle, const void* record, std::uint16_t length) override;
  void AsciiToEbcdic(std::int32_t handle, void* destination, const void* source,
                     std::uint16_t length) override;

 private:
  std::size_t next_start_ = 0;
  bool replacing_ = false;
  std::vector<std::vector<std::uint8_t>> gathered_;
  std::size_t next_description_ = 0;
  std::vector<std::uint8_t> fetched_;
  std::uint16_t fetched_length_ = 0;
};

}  // namespace qx::support::testing
