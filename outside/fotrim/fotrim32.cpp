// The conversation pool stand-in: the counted pool entries and verbs of contract/fotrim32.h.
#include "contract/fotrim32.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

#include "contract/winappc_blocks.h"
#include "platform/library.h"
#include "platform/process.h"

#define QX_FOTRIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxLuAlias = 64;
constexpr uint32_t kLastIdentifier = 999999;

struct Key {
  uint16_t router_type;
  uint32_t process_id;
  std::string lu_alias;
  bool operator<(const Key& other) const {
    return std::tie(router_type, process_id, lu_alias) <
           std::tie(other.router_type, other.process_id, other.lu_alias);
  }
};

struct Entry {
  char identifier[kFotrimIdentifierLength];
  uint32_t number;  // the identifier's number, free again when the entry goes
  uint32_t uses;
};

struct Pool {
  std::mutex mutex;
  std::map<Key, Entry> entries;
  void* tracer = nullptr;
  // An identifier need only name one live entry: the numbers go round, and
  // a number whose entry has gone is given again, so that a process that
  // signs on and off for ever never runs out of them. Going round (not the
  // number freed last) keeps a number out of use for as long as it can.
  uint32_t next_identifier = 1;
  std::bitset<kLastIdentifier + 1> in_use;
  // SNA Server's APPC library, loaded at the first verb and kept.
  std::unique_ptr<qx::platform::Library> wappc;
  qx::outside::winappc::AppcFn appc = nullptr;
};

Pool& ThePool() {
  static Pool* pool = [] {
    // A child forked while a thread of its parent held the lock starts with
    // it free: that thread is not in the child.
    qx::platform::AtForkInChild([] { new (&ThePool().mutex) std::mutex; });
    return new Pool;  // outlives every caller, also at exit
  }();
  return *pool;
}

bool MakeKey(uint16_t routerType, uint32_t processId, const char* luAlias, Key& key) {
  if (luAlias == nullptr || ::strnlen(luAlias, kMaxLuAlias + 1) > kMaxLuAlias) return false;
  key = Key{routerType, processId, luAlias};
  return true;
}

}  // namespace

QX_FOTRIM_EXPORT uint16_t FOTRIM_PoolLookup(uint16_t routerType, uint32_t processId,
                                            const char* luAlias, char* identifier) {
  Key key;
  if (identifier == nullptr || !MakeKey(routerType, processId, luAlias, key)) return 0;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.entries.find(key);
  if (it == pool.entries.end()) return 0;
  ++it->second.uses;
  std::memcpy(identifier, it->second.identifier, kFotrimIdentifierLength);
  return 1;
}

QX_FOTRIM_EXPORT uint16_t FOTRIM_PoolCreate(uint16_t routerType, uint32_t processId,
                                            const char* luAlias, char* identifier) {
  Key key;
  if (identifier == nullptr || !MakeKey(routerType, processId, luAlias, key)) {
    return kFotrimBadArgument;
  }
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.entries.find(key);
  if (it == pool.entries.end()) {
    // Full only while every number names a live entry.
    if (pool.entries.size() >= kLastIdentifier) return kFotrimPoolFull;
    Entry entry{{}, 0, 0};
    do {
      entry.number = pool.next_identifier;
      pool.next_identifier = pool.next_identifier == kLastIdentifier ? 1 : entry.number + 1;
    } while (pool.in_use[entry.number]);
    char text[kFotrimIdentifierLength + 1];
    std::snprintf(text, sizeof text, "QX%06u", static_cast<unsigned>(entry.number));
    std::memcpy(entry.identifier, text, kFotrimIdentifierLength);
    it = pool.entries.emplace(std::move(key), entry).first;
    pool.in_use.set(entry.number);
  }
  ++it->second.uses;
  std::memcpy(identifier, it->second.identifier, kFotrimIdentifierLength);
  return 0;
}

QX_FOTRIM_EXPORT uint16_t FOTRIM_PoolRelease(uint16_t routerType, uint32_t processId,
                                             const char* luAlias) {
  Key key;
  if (!MakeKey(routerType, processId, luAlias, key)) return 1;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.entries.find(key);
  if (it == pool.entries.end()) return 1;
  if (--it->second.uses == 0) {
    pool.in_use.reset(it->second.number);
    pool.entries.erase(it);
  }
  return 0;
}

QX_FOTRIM_EXPORT uint16_t FOTRIM_RunVerb(FotrimVerbRecord* connection, void* verbBlock) {
  namespace wa = qx::outside::winappc;
  if (connection == nullptr || verbBlock == nullptr) return 0;
  wa::AppcFn appc = nullptr;
  {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    if (pool.appc == nullptr) {
      pool.wappc = qx::platform::Library::Load("WAPPC32.DLL",
                                               reinterpret_cast<const void*>(&FOTRIM_RunVerb));
      if (pool.wappc) pool.appc = pool.wappc->Entry<wa::AppcFn>("APPC");
    }
    appc = pool.appc;
  }
  if (appc == nullptr) return 0;
  auto* block = static_cast<uint8_t*>(verbBlock);
  appc(block);
  connection->router_return_code = wa::GetBe16(block, wa::kPrimaryRc);
  connection->second_return_code = wa::GetBe32(block, wa::kSecondaryRc);
  switch (wa::GetLe16(block, wa::kOpcode)) {
    case wa::kOpAllocate:
      connection->conversation_id = static_cast<int32_t>(wa::GetLe32(block, wa::kConvId));
      break;
    case wa::kOpReceiveAndWait:
      connection->received_length = wa::GetLe16(block, wa::receive::kDlen);
      connection->what_received = wa::GetBe16(block, wa::receive::kWhatRcvd);
      break;
    default:
      break;
  }
  return 1;
}

QX_FOTRIM_EXPORT uintptr_t FOTRIM_FindWindow(uint32_t, const char*) { return 0; }

QX_FOTRIM_EXPORT uint16_t FOTRIM_RegisterTracer(void* tracer) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.tracer = tracer;
  return 1;
}

QX_FOTRIM_EXPORT uint16_t FOTRIM_UnregisterTracer() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.tracer = nullptr;
  return 1;
}
