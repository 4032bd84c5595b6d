// The environment test's table of the transfer and DRDA client library
// entries, bound by name from the libraries the test loaded: every call goes
// through a guarded call that answers a fixed failure value, instead of
// calling, when the library or the entry is missing. Also the two trace
// set-ups that run before the tests, and the cut of a data source's Database
// value into the DRDA collection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/rispel32.h"
#include "drda/drda_api.h"

namespace qx::platform {
class Library;
}

namespace qx::assistant {

// What a guarded transfer call answers when it cannot call: 0x9999 as a
// 16-bit value.
inline constexpr std::int16_t kTransferCallMissing = static_cast<std::int16_t>(0x9999);
// What a guarded DRDA call answers when it cannot call.
inline constexpr std::int16_t kDrdaCallMissing = -1;

class TestLibraryTable {
 public:
  // Keeps the two libraries (not owned; null: not loaded) and looks up each
  // entry by its exact name; an entry a library lacks stays empty.
  void Bind(const platform::Library* transfer, const platform::Library* drda);
  // Forgets the libraries and every entry; unloads nothing.
  void Clear();

  bool transfer_bound() const { return transfer_ != nullptr; }
  bool drda_bound() const { return drda_ != nullptr; }

  std::int16_t StfRequest(std::uint16_t router_type, const char* lu_alias, const char* system,
                          const char* user_id, const char* password, std::uint16_t kind,
                          const char* text, std::uint32_t ccsid, std::uint16_t buffer_length,
                          std::int32_t* handle) const;
  std::int16_t StfFetch(std::int32_t handle, std::uint16_t kind, void** data,
                        std::uint16_t** length) const;
  void StfInit(std::uint16_t appc_trace, std::uint16_t transfer_trace, const char* file) const;

  std::int16_t DrdaConnect(std::uint16_t router_type, const char* tp_name, const char* lu_alias,
                           const char* rdb_name, const char* location, const char* mode,
                           const char* typdef, const char* collection, const char* package,
                           const char* user_id, const char* password, std::int32_t* handle,
                           std::uint16_t ccsid, std::uint16_t commit_level,
                           std::uint16_t buffer_length, std::uint16_t allow_update) const;
  std::int16_t DrdaDisconnect(std::int32_t handle) const;
  std::int16_t DrdaPrepareSelect(std::int32_t handle, const char* text, std::uint16_t* cursor,
                                 std::uint16_t* columns) const;
  std::int16_t DrdaSelect(std::int32_t handle, std::uint16_t cursor) const;
  std::int16_t DrdaFetch(std::int32_t handle, std::uint16_t cursor, const std::uint8_t** row,
                         const std::uint16_t** offsets) const;
  std::int16_t DrdaClose(std::int32_t handle, std::uint16_t cursor, std::uint16_t release) const;
  // -1 when it cannot call; 0 after a call (the entry returns nothing).
  std::int16_t DrdaErrorMsg(char* buffer, std::uint16_t* length) const;
  void DrdaInit(std::uint16_t appc_trace, std::uint16_t drda_trace, const char* file) const;
  // DRDA_CancelWaits: while on, a DRDA call running on another thread gives
  // up its waits for the host. Skipped when the library lacks the entry.
  void DrdaCancelWaits(bool on) const;

  // The trace switches of "QX400.INI" handed to the libraries right before
  // their test: "TRANSFER TRACE SECTION" to STF_Init, "DRDA TRACE SECTION"
  // to DRDA_Init. Only the value 1 switches a trace on. Nothing is called
  // when there is no Windows directory.
  void SetUpTransferTrace() const;
  void SetUpDrdaTrace() const;

 private:
  using StfRequestFn = std::int16_t (*)(std::uint16_t, const char*, const char*, const char*,
                                        const char*, std::uint16_t, const char*, std::uint32_t,
                                        std::uint16_t, std::int32_t*);
  using StfFetchFn = std::int16_t (*)(std::int32_t, std::uint16_t, void**, std::uint16_t**);
  using StfInitFn = std::int16_t (*)(std::uint16_t, std::uint16_t, const char*);

  const platform::Library* transfer_ = nullptr;
  const platform::Library* drda_ = nullptr;
  StfRequestFn stf_request_ = nullptr;
  StfFetchFn stf_fetch_ = nullptr;
  StfInitFn stf_init_ = nullptr;
  DRDA_Connect_t drda_connect_ = nullptr;
  DRDA_Disconnect_t drda_disconnect_ = nullptr;
  DRDA_PrepareSelect_t drda_prepare_select_ = nullptr;
  DRDA_Select_t drda_select_ = nullptr;
  DRDA_Fetch_t drda_fetch_ = nullptr;
  DRDA_Close_t drda_close_ = nullptr;
  DRDA_ErrorMsg_t drda_error_msg_ = nullptr;
  DRDA_Init_t drda_init_ = nullptr;
  DRDA_CancelWaits_t drda_cancel_waits_ = nullptr;
};

// The library part of a data source's Database value, used as the DRDA
// collection: the text before the first '/' or '.', or before a ',' that
// comes first; a separator at the very start lets the comma decide.
std::string CutDatabaseName(std::string_view database);

}  // namespace qx::assistant
