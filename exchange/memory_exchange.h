// The assistant's side of the memory exchange areas: it makes the three areas
// (zero-filled), holds the named semaphore, and reads and writes the global
// block and the data-source table only while it holds that semaphore. The
// areas keep their names when the object goes, so that a later assistant
// takes over the very objects that running applications still map.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/exchange_layout.h"
#include "platform/named_semaphore.h"
#include "platform/shared_memory.h"

namespace qx::exchange {

// The switches of SetGlobalTraceBlock; an absent one keeps its bit.
struct GlobalSwitches {
  std::optional<bool> master;        // 0x10
  std::optional<bool> global;        // 0x20
  std::optional<bool> start_global;  // 0x01
  std::optional<bool> stop_global;   // 0x02
  std::optional<bool> start_dsn;     // 0x04
  std::optional<bool> restart_dsn;   // 0x08
};

class CMemoryExchange {
 public:
  // Creates the areas ".FLG", ".SFX" and ".GLB" in this order, or takes over
  // this user's existing ones, and fills each with zeros; an area that cannot
  // be made stays absent. Opens (or creates) the semaphore.
  explicit CMemoryExchange(
      std::chrono::milliseconds semaphore_wait = std::chrono::milliseconds(kSemaphoreWaitMs));
  ~CMemoryExchange();
  CMemoryExchange(const CMemoryExchange&) = delete;
  CMemoryExchange& operator=(const CMemoryExchange&) = delete;

  bool has_dsn_table() const { return dsn_table_ != nullptr; }
  bool has_global_block() const { return global_block_ != nullptr; }
  bool has_reserved_area() const { return reserved_ != nullptr; }
  bool has_semaphore() const { return semaphore_ != nullptr; }
  std::size_t record_count() const { return records_; }

  // Clears all six global flags (the support library's requests too).
  bool ResetGlobalTraceFlags();

  // Turns every switch off, as the assistant's end leaves the areas: the six
  // global flags and, in every record, its trace, trace-all and function
  // bits and its statement inspection; the support library's own "file
  // open" bit, the names and the files stay. The semaphore is waited for at
  // most `wait`, and the switches go off even when it does not come: each
  // byte is stored whole (as the support library stores its own bits
  // without it), and its holder may be an application that waits for a
  // person in its statement inspection. False when it did not come.
  bool TurnAllSwitchesOff(std::chrono::milliseconds wait);

  // Rebuilds the flag byte from the switches given (absent ones keep their
  // bit); a file name given replaces the global trace file name, and with
  // none given a global switch given as off empties it. False when the block
  // or the semaphore is missing, the wait fails, or the name has more than 79
  // characters (then nothing changes).
  bool SetGlobalTraceBlock(const GlobalSwitches& switches,
                           std::optional<std::string_view> file_name);

  // Appends a record (the parts not given stay zero). False when the
  // semaphore is missing or the wait fails, when the table already holds 34
  // records, or when the name is empty or a text does not fit its field
  // (nothing written then); true otherwise, also when there is no table.
  bool AppendDsnTraceRecord(std::string_view name, const std::uint8_t* function_bits,
                            const std::uint8_t* debug_bits,
                            std::optional<std::string_view> file_name);

  // Copies the parts asked for of the record named `name` (case counts).
  // Not found: false, and the asked-for outputs cleared.
  bool FindDsnTraceRecord(std::string_view name, std::uint8_t* function_bits,
                          std::uint8_t* debug_bits, std::string* file_name);

  // Overwrites the given parts of the named record; false (nothing written)
  // when there is none, or when the file name does not fit its field.
  bool UpdateDsnTraceRecord(std::string_view name, const std::uint8_t* function_bits,
                            const std::uint8_t* debug_bits,
                            std::optional<std::string_view> file_name);

  // The global flag byte as it is now, read under the semaphore (0 when it
  // cannot be read).
  std::uint8_t GlobalFlags();

  // Holds the semaphore across several accessors, with one wait for all of
  // them: they then change the areas together or, when the wait gives up,
  // not at all (each fails at once instead of waiting again).
  class CBatch {
   public:
    explicit CBatch(CMemoryExchange& exchange);
    ~CBatch();
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;
    // True when the wait succeeded and the accessors reach the areas.
    bool held() const { return held_; }

   private:
    CMemoryExchange& exchange_;
    bool held_ = false;
    bool owns_ = false;  // this batch waited (not an inner one)
  };

 private:
  class Hold;
  // The state of a running batch.
  enum class BatchState { kNone, kHeld, kGaveUp };
  std::uint8_t* FindLocked(std::string_view name) const;
  std::uint8_t* dsn_bytes() const;
  std::uint8_t* global_bytes() const;

  std::chrono::milliseconds wait_;
  std::unique_ptr<qx::platform::SharedMemory> dsn_table_;
  std::unique_ptr<qx::platform::SharedMemory> reserved_;
  std::unique_ptr<qx::platform::SharedMemory> global_block_;
  std::unique_ptr<qx::platform::NamedSemaphore> semaphore_;
  // The end of the table: records appended so far.
  std::size_t records_ = 0;
  BatchState batch_ = BatchState::kNone;
};

}  // namespace qx::exchange
