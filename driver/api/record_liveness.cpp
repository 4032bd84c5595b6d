// Which record addresses are live driver records, and of which kind.
#include "driver/api/record_liveness.h"

#include <mutex>
#include <unordered_map>

namespace qx::driver {

namespace {
struct LiveSet {
  std::mutex mutex;
  std::unordered_map<const void*, RecordKind> records;
};

// Records are deleted by the application object's exit while the library's
// static objects are torn down; the module touches this set before it builds
// the application object (CRecordLiveness::Initialise), so the set outlives it.
// A heap object that is never freed would instead be reported lost each time
// the library is unloaded.
LiveSet& Live() {
  static LiveSet set;
  return set;
}
}  // namespace

void CRecordLiveness::Initialise() { (void)Live(); }

CRecordLiveness::Guard::Guard() { Live().mutex.lock(); }
CRecordLiveness::Guard::~Guard() { Live().mutex.unlock(); }

void CRecordLiveness::Add(const CODBCRecord* record, RecordKind kind) {
  LiveSet& live = Live();
  std::lock_guard lock(live.mutex);
  live.records[record] = kind;
}

void CRecordLiveness::Remove(const CODBCRecord* record) {
  LiveSet& live = Live();
  std::lock_guard lock(live.mutex);
  live.records.erase(record);
}

bool CRecordLiveness::IsLive(const void* address, RecordKind kind) {
  LiveSet& live = Live();
  std::lock_guard lock(live.mutex);
  auto it = live.records.find(address);
  return it != live.records.end() && it->second == kind;
}

CODBCRecord* CRecordLiveness::Find(const void* address, RecordKind kind) {
  auto& records = Live().records;
  auto it = records.find(address);
  if (it == records.end() || it->second != kind) return nullptr;
  // The key is the record's own address, entered by its constructor.
  return const_cast<CODBCRecord*>(static_cast<const CODBCRecord*>(it->first));
}

}  // namespace qx::driver
