// The support library's own binding of the transfer library RISPEL32, used by
// the upload of the host-procedure bridge. It is loaded by name at the first
// transfer request (never initialised: its traces stay as they are), each of
// the five entries it calls is reached only through a guarded call that
// answers with a failure value when the library or the entry is missing, and
// it is freed when the support library exits. A failed load leaves it unloaded, so every
// later request tries again and shows the load-failure box again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "contract/rispel32.h"
#include "platform/library.h"

namespace qx::support {

// The transfer calls of an upload, as the guarded calls offer them; tests put
// a scripted partner in their place.
class TransferCalls {
 public:
  virtual ~TransferCalls() = default;
  // STF_Request with the data source's APPCRouter index in place of the
  // router type.
  virtual std::uint16_t Request(std::uint16_t router_index, const char* lu_alias,
                                const char* system_name, const char* user_id, const char* password,
                                std::uint16_t kind, const char* text, std::uint32_t ccsid,
                                std::uint16_t buffer_length, std::int32_t* handle) = 0;
  virtual std::uint16_t Fetch(std::int32_t handle, std::uint16_t kind, void** data,
                              std::uint16_t** length) = 0;
  virtual std::uint16_t Send(std::int32_t handle, const void* record, std::uint16_t length) = 0;
  // Skipped when the entry is missing.
  virtual void AsciiToEbcdic(std::int32_t handle, void* destination, const void* source,
                             std::uint16_t length) = 0;
};

// The failure value of every guarded call that returns one (-1 as 16 bits).
inline constexpr std::uint16_t kTransferMissing = 0xFFFF;

// The router type passed for a data source's APPCRouter index: 0 -> 2,
// 1, 2 and 3 -> 1, 4 -> 3, any other -> 0.
std::uint16_t RouterTypeOfIndex(std::uint16_t router_index);

class TransferLibrary final : public TransferCalls {
 public:
  // `dll_name` is looked up beside the support library first; tests name a
  // stand-in of their own.
  explicit TransferLibrary(std::string dll_name = "RISPEL32.DLL");
  ~TransferLibrary() override;
  TransferLibrary(const TransferLibrary&) = delete;
  TransferLibrary& operator=(const TransferLibrary&) = delete;

  // Loads the library unless it is loaded; on failure shows the box
  // "Tried unsuccessfully to load RISPEL32.DLL" under "XFER LIBRARY Error!"
  // and leaves every entry empty.
  void LoadTransferLibrary();
  // Frees the library and empties the entries.
  void UnloadTransferLibrary();
  bool loaded() const { return module_ != nullptr; }

  // Loads first (any request kind) when the library is not loaded.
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
  std::string dll_name_;
  std::unique_ptr<qx::platform::Library> module_;
  TransferEntryTable entries_;
};

}  // namespace qx::support
