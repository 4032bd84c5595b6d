// The assistant's areas and its accessors, each under "QX400Semaphore".
#include "exchange/memory_exchange.h"

#include <cstring>

#include "exchange/exchange_areas.h"

namespace qx::exchange {

namespace {

using L = DsnRecordLayout;

// Makes an area of `size` bytes or takes over an existing one. An existing
// object that is too small cannot be in use by any reader (readers refuse
// it), so it is replaced.
std::unique_ptr<qx::platform::SharedMemory> MakeArea(std::string_view name, std::size_t size) {
  // CreateOrOpen can hand back an existing object smaller than `size`.
  auto area = qx::platform::SharedMemory::CreateOrOpen(name, size);
  if (area != nullptr && area->size() < size) {
    // The mapping is dropped before the name is unlinked and made anew.
    area.reset();
    qx::platform::SharedMemory::Unlink(name);
    area = qx::platform::SharedMemory::CreateOrOpen(name, size);
  }
  // A second undersized result also gives nullptr; the accessors then treat that area as absent.
  if (area == nullptr || area->size() < size) return nullptr;
  // Zeroing leaves the table empty (first byte zero) and the global flags clear, even in an object
  // that was taken over.
  std::memset(area->data(), 0, size);
  return area;
}

}  // namespace

// The semaphore held for one accessor, released when it goes; inside a batch
// the batch's own hold (or its failed wait) stands for it.
class CMemoryExchange::Hold {
 public:
  // Inside a batch no second wait happens: kHeld counts as held, and kGaveUp fails at once instead
  // of waiting again. owns_ is true only when this Hold waited itself, so only then does the
  // destructor release.
  explicit Hold(CMemoryExchange& owner) : owner_(owner) {
    switch (owner.batch_) {
      case BatchState::kHeld:
        held_ = true;
        break;
      case BatchState::kGaveUp:
        held_ = false;
        break;
      case BatchState::kNone:
        held_ = owner.semaphore_ != nullptr && owner.semaphore_->Wait(owner.wait_);
        owns_ = held_;
        break;
    }
  }
  ~Hold() {
    if (owns_) owner_.semaphore_->Release();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  CMemoryExchange& owner_;
  bool held_ = false;
  bool owns_ = false;
};

CMemoryExchange::CBatch::CBatch(CMemoryExchange& exchange) : exchange_(exchange) {
  // A batch inside a running one goes with the outer one's result.
  if (exchange.batch_ != BatchState::kNone) {
    // The nested batch does not own, so its destructor neither releases nor resets batch_.
    held_ = exchange.batch_ == BatchState::kHeld;
    return;
  }
  owns_ = true;
  held_ = exchange.semaphore_ != nullptr && exchange.semaphore_->Wait(exchange.wait_);
  // A failed wait still marks the batch as kGaveUp, so each accessor inside it fails at once
  // rather than each waiting the full time.
  exchange.batch_ = held_ ? BatchState::kHeld : BatchState::kGaveUp;
}

CMemoryExchange::CBatch::~CBatch() {
  if (!owns_) return;
  // batch_ returns to kNone after the release, and only in the batch that waited.
  if (held_) exchange_.semaphore_->Release();
  exchange_.batch_ = BatchState::kNone;
}

// Any area or the semaphore may come back null. Accessors for a missing area return false or 0,
// and a null semaphore makes every Hold fail.
CMemoryExchange::CMemoryExchange(std::chrono::milliseconds semaphore_wait)
    : wait_(semaphore_wait),
      dsn_table_(MakeArea(kDsnTableArea, kDsnTableSize)),
      reserved_(MakeArea(kReservedArea, kReservedSize)),
      global_block_(MakeArea(kGlobalBlockArea, kGlobalBlockSize)),
      semaphore_(qx::platform::NamedSemaphore::CreateOrOpen(kExchangeSemaphore)) {}

CMemoryExchange::~CMemoryExchange() = default;

std::uint8_t* CMemoryExchange::dsn_bytes() const {
  return dsn_table_ != nullptr ? static_cast<std::uint8_t*>(dsn_table_->data()) : nullptr;
}

std::uint8_t* CMemoryExchange::global_bytes() const {
  return global_block_ != nullptr ? static_cast<std::uint8_t*>(global_block_->data()) : nullptr;
}

bool CMemoryExchange::ResetGlobalTraceFlags() {
  if (global_block_ == nullptr) return false;
  Hold hold(*this);
  if (!hold) return false;
  StoreFlags(global_bytes() + GlobalBlockLayout::kFlags, 0);
  return true;
}

bool CMemoryExchange::TurnAllSwitchesOff(std::chrono::milliseconds wait) {
  // The switches are cleared even when the semaphore is not held, since each byte is stored
  // atomically. The result tells only whether it was held. Inside a batch it does not wait and
  // returns false.
  const bool held = batch_ == BatchState::kNone && semaphore_ != nullptr && semaphore_->Wait(wait);
  struct Release {
    CMemoryExchange& owner;
    bool held;
    ~Release() {
      if (held) owner.semaphore_->Release();
    }
  } release{*this, held};
  if (global_block_ != nullptr) StoreFlags(global_bytes() + GlobalBlockLayout::kFlags, 0);
  if (dsn_table_ == nullptr) return true;
  // The walk covers records_, the records this object appended, not a scan to the first zero byte.
  for (std::size_t i = 0; i < records_; ++i) {
    std::uint8_t* record = dsn_bytes() + i * L::kSize;
    // The switches a reader acts on go first, each byte whole.
    StoreFlags(record + L::kInspectionFlags, 0);
    // ~kRecordFileOpen is 0xFB: every record flag is cleared except the support library's
    // file-open bit.
    ClearFlags(record + L::kRecordFlags, static_cast<std::uint8_t>(~kRecordFileOpen));
    StoreFlags(record + L::kVerbMask, 0);
    // `b + 1 < 10` stops at the nine bit bytes; byte 9 was handled above.
    for (std::size_t b = 0; b + 1 < L::kFunctionBitsSize; ++b)
      StoreFlags(record + L::kFunctionBits + b, 0);
  }
  return held;
}

bool CMemoryExchange::SetGlobalTraceBlock(const GlobalSwitches& switches,
                                          std::optional<std::string_view> file_name) {
  if (global_block_ == nullptr) return false;
  // A name that cannot fit is refused before any wait for the semaphore.
  if (file_name && !FitsTextField(*file_name)) return false;
  Hold hold(*this);
  if (!hold) return false;
  std::uint8_t* block = global_bytes();
  // Read-modify-write under the semaphore; a switch left unset keeps its bit. For example, flags
  // 0x11 with master false give 0x01.
  std::uint8_t flags = LoadFlags(block + GlobalBlockLayout::kFlags);
  const auto apply = [&flags](const std::optional<bool>& value, std::uint8_t bit) {
    if (!value) return;
    flags =
        *value ? static_cast<std::uint8_t>(flags | bit) : static_cast<std::uint8_t>(flags & ~bit);
  };
  apply(switches.master, kMasterSwitch);
  apply(switches.global, kGlobalSelected);
  apply(switches.start_global, kGlobalStart);
  apply(switches.stop_global, kGlobalStop);
  apply(switches.start_dsn, kDsnStart);
  apply(switches.restart_dsn, kDsnRestart);
  StoreFlags(block + GlobalBlockLayout::kFlags, flags);
  if (file_name) {
    WriteTextField(block + GlobalBlockLayout::kFileName, *file_name);
  } else if (switches.global && !*switches.global) {
    block[GlobalBlockLayout::kFileName] = 0;
  }
  return true;
}

bool CMemoryExchange::AppendDsnTraceRecord(std::string_view name, const std::uint8_t* function_bits,
                                           const std::uint8_t* debug_bits,
                                           std::optional<std::string_view> file_name) {
  Hold hold(*this);
  if (!hold) return false;
  if (dsn_table_ == nullptr) return true;
  // The first byte of a record ends the table when it is zero: a nameless
  // record would hide every record after it.
  if (name.empty() || !FitsTextField(name)) return false;
  if (file_name && !FitsTextField(*file_name)) return false;
  // The table holds at most 34 records; records_ only grows here.
  if (records_ >= L::kMaxRecords) return false;
  std::uint8_t* record = dsn_bytes() + records_ * L::kSize;
  // The name goes last, so that a reader never finds a half-written record.
  std::memset(record + 1, 0, L::kSize - 1);
  if (function_bits != nullptr)
    std::memcpy(record + L::kFunctionBits, function_bits, L::kFunctionBitsSize);
  if (debug_bits != nullptr) std::memcpy(record + L::kDebugBits, debug_bits, L::kDebugBitsSize);
  if (file_name) WriteTextField(record + L::kTraceFile, *file_name);
  // For a one-character name this copies nothing. Storing the first byte atomically afterwards
  // publishes the record whole.
  std::memcpy(record + 1, name.data() + 1, name.size() - 1);
  StoreFlags(record, static_cast<std::uint8_t>(name[0]));
  ++records_;
  return true;
}

// The caller must hold the semaphore; the walk is over the appended records only.
std::uint8_t* CMemoryExchange::FindLocked(std::string_view name) const {
  if (dsn_table_ == nullptr || name.empty() || !FitsTextField(name)) return nullptr;
  for (std::size_t i = 0; i < records_; ++i) {
    std::uint8_t* record = dsn_bytes() + i * L::kSize;
    if (ReadTextField(record + L::kName) == name) return record;
  }
  return nullptr;
}

bool CMemoryExchange::FindDsnTraceRecord(std::string_view name, std::uint8_t* function_bits,
                                         std::uint8_t* debug_bits, std::string* file_name) {
  // On any failure the outputs are cleared, so a caller never keeps stale values.
  const auto clear = [&] {
    if (function_bits != nullptr) std::memset(function_bits, 0, L::kFunctionBitsSize);
    if (debug_bits != nullptr) std::memset(debug_bits, 0, L::kDebugBitsSize);
    if (file_name != nullptr) file_name->clear();
  };
  Hold hold(*this);
  const std::uint8_t* record = hold ? FindLocked(name) : nullptr;
  if (record == nullptr) {
    clear();
    return false;
  }
  // The whole record is copied first, and the outputs are filled from the copy.
  const DsnRecord copy = DsnTableView::Read(record);
  if (function_bits != nullptr)
    std::memcpy(function_bits, copy.function_bits, L::kFunctionBitsSize);
  if (debug_bits != nullptr) std::memcpy(debug_bits, copy.debug_bits, L::kDebugBitsSize);
  if (file_name != nullptr) *file_name = copy.trace_file;
  return true;
}

bool CMemoryExchange::UpdateDsnTraceRecord(std::string_view name, const std::uint8_t* function_bits,
                                           const std::uint8_t* debug_bits,
                                           std::optional<std::string_view> file_name) {
  if (file_name && !FitsTextField(*file_name)) return false;
  Hold hold(*this);
  if (!hold) return false;
  std::uint8_t* record = FindLocked(name);
  if (record == nullptr) return false;
  if (function_bits != nullptr) {
    // The flag byte is shared with the support library, which sets and
    // clears its "file open" bit without the semaphore.
    std::memcpy(record + L::kFunctionBits, function_bits, L::kFunctionBitsSize - 1);
    StoreFlags(record + L::kRecordFlags, function_bits[L::kFunctionBitsSize - 1]);
  }
  if (debug_bits != nullptr) std::memcpy(record + L::kDebugBits, debug_bits, L::kDebugBitsSize);
  if (file_name) WriteTextField(record + L::kTraceFile, *file_name);
  return true;
}

std::uint8_t CMemoryExchange::GlobalFlags() {
  // 0 stands both for no area or no semaphore hold and for all flags clear.
  if (global_block_ == nullptr) return 0;
  Hold hold(*this);
  if (!hold) return 0;
  return LoadFlags(global_bytes() + GlobalBlockLayout::kFlags);
}

}  // namespace qx::exchange
