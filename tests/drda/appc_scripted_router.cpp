/*
 * Stands in for the router library in tests: each exported entry is a free function that reads its
 * answer from the one shared RouterScript and records its arguments and call counts there.
 * ScriptedLoader resets that script, makes itself the router loader, and hands out a
 * ScriptedModule for each available library name. The module resolves names through a fixed table
 * of these functions. The receive entries share Deliver, which plays back the scripted replies in
 * order; once they run out, it floods, sends empty pieces or fails, as the script asks.
 */
#include "tests/drda/appc_scripted_router.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "contract/ehnappc_api.h"

namespace qx::drda::appc::testing {
namespace {

namespace ehn = qx::outside::ehnappc;

uint16_t ExtendedAllocate(ehn::Hwnd, uint16_t, uint8_t type, uint8_t sync, const char*, const char*,
                          const char*, uint8_t security, const char*, const char*, uint16_t,
                          const void*, uint32_t* id) {
  RouterScript& s = Script();
  ++s.allocate_calls;
  s.allocate_type = type;
  s.allocate_sync = sync;
  s.allocate_security = security;
  // An empty result list means success. On success the id counts up, so with the default script
  // the first two allocates give 41 and 42.
  uint16_t rc = 0;
  if (!s.allocate_results.empty()) {
    rc = s.allocate_results.front();
    s.allocate_results.pop_front();
  }
  if (rc == 0) *id = s.next_conversation_id++;
  return rc;
}

uint16_t SendData(ehn::Hwnd, uint32_t, uint16_t length, const void* data, uint8_t* rts) {
  RouterScript& s = Script();
  const auto* p = static_cast<const uint8_t*>(data);
  // Each call is kept as its own chunk, so tests can check how the data was split across sends.
  s.sent_chunks.emplace_back(p, p + length);
  *rts = 0;
  return s.send_result;
}

uint16_t Deliver(uint16_t maxLength, void* area, uint8_t* what, uint16_t* length) {
  RouterScript& s = Script();
  // Flooding is checked before max_lengths is recorded, so flood pieces leave no trace there. A
  // flood_piece of 100 with maxLength 60 hands out 60 bytes and adds 60 to flooded.
  if (s.replies.empty() && s.flood_piece != 0) {
    if (s.flood_pause_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(s.flood_pause_ms));
    uint16_t n = std::min(s.flood_piece, maxLength);
    std::memset(area, 0x40, n);
    *length = n;
    *what = ehn::kDataComplete;
    s.flooded += n;
    return 0;
  }
  s.max_lengths.push_back(maxLength);
  if (s.replies.empty() && s.endless_empty_pieces) {
    *length = 0;
    *what = ehn::kDataIncomplete;
    return 0;
  }
  // With no replies, no flood and no empty pieces, every later receive fails.
  if (s.replies.empty()) return ehn::kResourceFailureNoRetry;
  Transmission t = s.replies.front();
  s.replies.pop_front();
  // A reply longer than the area is cut: 10 bytes with maxLength 4 copies 4 bytes, and the other 6
  // are dropped with the reply.
  size_t n = std::min<size_t>(t.bytes.size(), maxLength);
  std::memcpy(area, t.bytes.data(), n);
  *length = static_cast<uint16_t>(n);
  *what = t.what_received;
  // Passing the turn is the only way a receive changes the state the script reports.
  if (t.what_received == ehn::kReceivedSend) s.state = ehn::kSendState;
  return 0;
}

uint16_t ReceiveAndWait(ehn::Hwnd, uint32_t, uint8_t, uint16_t maxLength, void* area, uint8_t* what,
                        uint8_t*, uint16_t* length) {
  ++Script().receive_and_wait_calls;
  return Deliver(maxLength, area, what, length);
}

uint16_t ReceiveImmediate(ehn::Hwnd, uint32_t, uint8_t, uint16_t maxLength, void* area,
                          uint8_t* what, uint8_t*, uint16_t* length) {
  RouterScript& s = Script();
  ++s.receive_immediate_calls;
  // These answers come before Deliver, so they use up no reply and record no max length.
  if (s.immediate_not_yet > 0) {
    --s.immediate_not_yet;
    return ehn::kUnsuccessful;
  }
  return Deliver(maxLength, area, what, length);
}

uint16_t PrepareToReceive(ehn::Hwnd, uint32_t) {
  RouterScript& s = Script();
  ++s.prepare_calls;
  // The state moves only on success; a failing prepare leaves it as it was.
  if (s.prepare_result == 0) s.state = ehn::kReceiveState;
  return s.prepare_result;
}

uint16_t QueryConvState(ehn::Hwnd, uint32_t) {
  RouterScript& s = Script();
  s.states_queried.push_back(s.state);
  return s.state;
}

uint16_t Deallocate(ehn::Hwnd, uint32_t, uint8_t type) {
  RouterScript& s = Script();
  ++s.deallocate_calls;
  s.deallocate_type = type;
  return s.deallocate_result;
}

const uint8_t* EbcdicToAscii(ehn::Hwnd) {
  ++Script().table_calls;
  return Script().table_e2a;
}

const uint8_t* AsciiToEbcdic(ehn::Hwnd) {
  ++Script().table_calls;
  return Script().table_a2e;
}

uint16_t Appc(uint8_t*) { return 0; }

// Fills the table with the byte order reversed (towards the host) or kept.
uint16_t WinCsv(uint8_t* block) {
  RouterScript& s = Script();
  uint8_t direction = block[2];
  // Both codes are read low byte first: bytes 0x25 and 0x01 give 0x0125.
  uint16_t source = static_cast<uint16_t>(block[12] | block[13] << 8);
  uint16_t target = static_cast<uint16_t>(block[14] | block[15] << 8);
  s.csv_calls.push_back({direction, source, target});
  uint8_t* table;
  // The table's address sits in the block's bytes; memcpy reads it whatever their alignment.
  std::memcpy(&table, block + 16, sizeof table);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(direction == 0 ? 255 - i : i);
  return 0;
}

const std::map<std::string, void*>& Entries() {
  // Built once on first use; its keys are the names that Symbol looks up.
  static const std::map<std::string, void*> entries = {
      {"EHNAPPC_ExtendedAllocate", reinterpret_cast<void*>(&ExtendedAllocate)},
      {"EHNAPPC_SendData", reinterpret_cast<void*>(&SendData)},
      {"EHNAPPC_ReceiveAndWait", reinterpret_cast<void*>(&ReceiveAndWait)},
      {"EHNAPPC_ReceiveImmediate", reinterpret_cast<void*>(&ReceiveImmediate)},
      {"EHNAPPC_PrepareToReceive", reinterpret_cast<void*>(&PrepareToReceive)},
      {"EHNAPPC_QueryConvState", reinterpret_cast<void*>(&QueryConvState)},
      {"EHNAPPC_Deallocate", reinterpret_cast<void*>(&Deallocate)},
      {"EHNDT_GetEBCDICToASCIITable", reinterpret_cast<void*>(&EbcdicToAscii)},
      {"EHNDT_GetASCIIToEBCDICTable", reinterpret_cast<void*>(&AsciiToEbcdic)},
      {"APPC", reinterpret_cast<void*>(&Appc)},
      {"WinCSV", reinterpret_cast<void*>(&WinCsv)},
  };
  return entries;
}

class ScriptedModule : public CRouterModule {
 public:
  explicit ScriptedModule(ScriptedLoader& loader) : loader_(loader) {}
  ~ScriptedModule() override { ++loader_.unloads; }
  void* Symbol(const char* name) override {
    // A name listed as missing gives null even when the table has it, so tests can remove single
    // entries.
    if (loader_.missing_entries.count(name) != 0) return nullptr;
    auto it = Entries().find(name);
    return it == Entries().end() ? nullptr : it->second;
  }

 private:
  ScriptedLoader& loader_;
};

}  // namespace

RouterScript& Script() {
  // The one script that every entry and every loader shares.
  static RouterScript script;
  return script;
}

ScriptedLoader::ScriptedLoader(std::set<std::string> names) : available(std::move(names)) {
  UnloadRouters();
  // The reset comes after unloading and before installing, so each loader starts from the default
  // script.
  Script() = RouterScript{};
  SetRouterLoader(this);
}

ScriptedLoader::~ScriptedLoader() {
  UnloadRouters();
  SetRouterLoader(nullptr);
}

std::unique_ptr<CRouterModule> ScriptedLoader::Load(std::string_view dllName) {
  // Every attempt is logged, including those refused below.
  loads.emplace_back(dllName);
  if (available.count(std::string(dllName)) == 0) return nullptr;
  loaded_name = dllName;
  return std::make_unique<ScriptedModule>(*this);
}

}  // namespace qx::drda::appc::testing
