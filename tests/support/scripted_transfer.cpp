// The scripted transfer partner of the upload tests.
#include "tests/support/scripted_transfer.h"

#include <cstring>

#include "contract/rispel32.h"

namespace qx::support::testing {

// Builds a 35-byte description. Byte 0 holds the type. For types 1, 3 and 4, byte 1 holds the
// length's low byte and byte 2 the scale. For every other type, bytes 1 and 2 take the 16-bit
// length and the scale is not stored. Bytes 33 and 34 both hold the flags. Example: Description(1,
// 300, 2) keeps 300 & 0xFF = 44 in byte 1.
std::vector<std::uint8_t> Description(std::uint8_t type, std::uint16_t length, std::uint8_t scale,
                                      std::uint8_t flags) {
  std::vector<std::uint8_t> d(35, 0);
  d[0] = type;
  if (type == 1 || type == 3 || type == 4) {
    d[1] = static_cast<std::uint8_t>(length);
    d[2] = scale;
  } else {
    std::memcpy(&d[1], &length, sizeof length);  // machine order, as handed out
  }
  d[33] = flags;
  d[34] = flags;
  return d;
}

std::uint16_t ScriptedTransfer::Request(std::uint16_t router_index, const char* lu_alias,
                                        const char* system_name, const char* user_id,
                                        const char* password, std::uint16_t kind, const char* text,
                                        std::uint32_t ccsid, std::uint16_t buffer_length,
                                        std::int32_t* handle) {
  // Every call is recorded before missing is checked, so even calls to an absent library show up
  // in requests; handle_in is -99 when no handle pointer is passed.
  requests.push_back({router_index, lu_alias, system_name, user_id, password, kind, text, ccsid,
                      buffer_length, handle != nullptr ? *handle : -99});
  if (missing) return 0xFFFF;
  if (kind == kStfStart) {
    const std::uint16_t result =
        next_start_ < start_results.size() ? start_results[next_start_] : 0;
    ++next_start_;
    // Handle 7 is handed out and gathering begins only for a start that returns 0, whose text
    // begins with "REPLACE", and while open_nothing is off; any other start writes -1 to the
    // handle.
    const bool replace = result == 0 && !open_nothing && std::strncmp(text, "REPLACE", 7) == 0;
    if (handle != nullptr) *handle = replace ? 7 : -1;
    if (replace) {
      replacing_ = true;
      gathered_.clear();
    }
    return result;
  }
  if (kind == kStfCommit) {
    // The gathered records become host_file only on a successful commit, but the replace ends
    // either way, so later sends gather nothing.
    if (replacing_ && commit_result == 0) host_file = gathered_;
    replacing_ = false;
    return commit_result;
  }
  if (kind == kStfRelease) replacing_ = false;
  return 0;
}

std::uint16_t ScriptedTransfer::Fetch(std::int32_t, std::uint16_t kind, void** data,
                                      std::uint16_t** length) {
  if (missing) return 0xFFFF;
  if (kind == kStfNextDescription) {
    if (description_failure != 0) return description_failure;
    // Descriptions come out one per call, and kStfEndOfData follows the last one;
    // description_failure, when set, takes precedence even over the end.
    if (next_description_ >= descriptions.size()) return kStfEndOfData;
    fetched_ = descriptions[next_description_++];
  } else if (kind == kStfMessage) {
    if (message.empty()) return kStfEndOfData;
    fetched_.assign(message.begin(), message.end());
  } else {
    return kStfBadArgument;
  }
  fetched_length_ = static_cast<std::uint16_t>(fetched_.size());
  *data = fetched_.data();
  *length = &fetched_length_;
  return kStfOk;
}

std::uint16_t ScriptedTransfer::Send(std::int32_t, const void* record, std::uint16_t length) {
  if (missing) return 0xFFFF;
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  records.emplace_back(bytes, bytes + length);
  // records keeps every send, but gathered_ keeps only sends that return 0 during a replace.
  if (replacing_ && send_result == 0) gathered_.emplace_back(bytes, bytes + length);
  return send_result;
}

void ScriptedTransfer::AsciiToEbcdic(std::int32_t, void* destination, const void* source,
                                     std::uint16_t length) {
  if (missing) return;
  const auto* in = static_cast<const char*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::uint16_t i = 0; i < length; ++i) out[i] = Ebcdic(in[i]);
}

}  // namespace qx::support::testing
