// A scripted in-process IBM router for unit tests of the router adapters:
// its entries are plain functions that follow a script and record every
// call; a loader hands them out by name in place of the router library.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drda/appc/router_binding.h"

namespace qx::drda::appc::testing {

struct Transmission {
  std::vector<uint8_t> bytes;
  uint8_t what_received;
};

struct RouterScript {
  // Results of successive allocates (0 when the list runs out).
  std::deque<uint16_t> allocate_results;
  uint32_t next_conversation_id = 41;
  int allocate_calls = 0;
  uint8_t allocate_security = 0xFF, allocate_type = 0xFF, allocate_sync = 0xFF;
  // Every chunk SendData was given.
  std::vector<std::vector<uint8_t>> sent_chunks;
  uint16_t send_result = 0;
  // The conversation state; PrepareToReceive moves it to receive.
  uint16_t state = 1;
  std::vector<uint16_t> states_queried;
  uint16_t prepare_result = 0;
  int prepare_calls = 0;
  // Replies handed out by the receive entries; "not yet" answers come first.
  int immediate_not_yet = 0;
  std::deque<Transmission> replies;
  // Once the replies run out: empty pieces for ever instead of a failure.
  bool endless_empty_pieces = false;
  // Once the replies have run out: a partner that sends records of this many
  // bytes for ever without passing the turn (0: none), and what it sent.
  uint16_t flood_piece = 0;
  uint64_t flooded = 0;
  // A pause before each such record (a partner that drips its bytes).
  int flood_pause_ms = 0;
  int receive_and_wait_calls = 0, receive_immediate_calls = 0;
  std::vector<uint16_t> max_lengths;
  int deallocate_calls = 0;
  uint8_t deallocate_type = 0xFF;
  uint16_t deallocate_result = 0;
  uint8_t table_e2a[256] = {}, table_a2e[256] = {};
  int table_calls = 0;
  // Code-page table verbs run through WinCSV: (direction, source, target).
  struct CsvCall {
    uint8_t direction;
    uint16_t source, target;
  };
  std::vector<CsvCall> csv_calls;
};

// The script the entries follow (reset by ScriptedLoader's constructor).
RouterScript& Script();

// Loads the scripted router under the names in `available` and counts loads,
// unloads and failure boxes. Installs itself as the router loader for its life.
class ScriptedLoader : public CRouterLoader {
 public:
  explicit ScriptedLoader(std::set<std::string> available = {kIbmRouterDll, kIbmRouterDllType3,
                                                             kSnaAppcDll, kSnaCsvDll});
  ~ScriptedLoader() override;
  std::unique_ptr<CRouterModule> Load(std::string_view dllName) override;
  void ReportIbmLoadFailure() override { ++boxes; }

  std::set<std::string> available;
  std::set<std::string> missing_entries;  // names the module does not export
  std::vector<std::string> loads;         // every attempt, in order
  int unloads = 0;
  int boxes = 0;
  std::string loaded_name;  // the library whose entries are bound
};

}  // namespace qx::drda::appc::testing
