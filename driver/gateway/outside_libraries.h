// The driver's gateway to the libraries it loads by name at run time: the
// DRDA client library WENDOK32, the transfer library RISPEL32 and the IBM
// router library. Each is loaded on first need, its entries bound once into a
// typed table, and reached only through guarded calls that test the library
// and the entry first: a missing library or entry gives the call's failure
// value (or skips the call), never a crash. A failed load shows its message
// box and leaves the library unset, so the next need tries again.
//
// The host side is the only user; the application object owns the one
// instance of the process (loaded libraries are truly process-wide).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "contract/ehnappc_api.h"
#include "contract/rispel32.h"
#include "drda/drda_api.h"
#include "platform/library.h"

namespace qx::driver {

// The router type that DRDA_Connect and STF_Request take for a data source's
// APPCRouter index: 0 -> 2, 1 -> 1, 2 -> 1, 3 -> 4, 4 -> 3, any other -> 0.
std::uint16_t RouterTypeOf(std::uint16_t router_index);

// The collection passed to the DRDA sign-on: the Database value up to its
// first ',' or, when earlier, its first '.' (else '/'); a cut at position 0
// passes the value whole.
std::string CollectionOf(const std::string& database);

// An address inside the driver library: the libraries it loads by name are
// looked up beside it first.
const void* DriverModuleAnchor();

// The values of one DRDA sign-on. The texts are the caller's and must
// outlive the call; `database` is cut to the collection by the gateway.
struct DrdaSignOn {
  std::uint16_t router_type = 0;
  const char* tp_name = "";
  const char* lu_alias = "";
  const char* rdb_name = "";
  const char* server = "";
  const char* mode_name = "";
  const char* typdef_name = "";
  const char* database = "";
  const char* package = "";
  const char* user = "";
  const char* password = "";
  std::uint16_t ccsid = 0;
  std::uint16_t commit_level = 0;
  std::uint16_t buffer_length = 0;
  std::uint16_t allow_update = 0;
  // The longest wait for a silent host during the sign-on, in milliseconds
  // (the application's login timeout); 0 leaves the "PartnerWait" setting.
  std::uint32_t partner_wait = 0;
};

class DrdaLibrary {
 public:
  // The answer of a guarded call whose library or entry is missing (-1 as a
  // 16-bit result).
  static constexpr std::uint16_t kMissing = 0xFFFF;

  // Loads WENDOK32 unless it is loaded, binds its entries and calls DRDA_Init
  // with the "DRDA TRACE SECTION" switches of "QX400.INI". A failed load
  // shows "Tried unsuccessfully to load WENDOK32.DLL" / "DRDA LIBRARY Error!".
  void Load();
  // Frees the library and empties every entry; the later calls fail.
  void Unload();
  bool loaded() const { return library_ != nullptr; }

  // DRDA_Connect, or DRDA_ConnectWithWait when the sign-on has a wait of its
  // own and the library offers it.
  std::uint16_t Connect(const DrdaSignOn& sign_on, std::int32_t* handle);
  // DRDA_SetPartnerWait: the wait for a silent host on the conversation's
  // later calls (0: the setting); skipped (kMissing) while the entry is
  // missing.
  std::uint16_t SetPartnerWait(std::int32_t handle, std::uint32_t milliseconds);
  // DRDA_CancelWaits: while on, a sign-on running on another thread gives up
  // at its next wait. Safe from any thread while another calls the library;
  // nothing happens while the library or the entry is missing.
  void CancelWaits(bool on);
  std::uint16_t Disconnect(std::int32_t handle);
  std::uint16_t PrepareSelect(std::int32_t handle, const char* text, std::uint16_t* cursor,
                              std::uint16_t* column_count);
  std::uint16_t DescribeColumn(std::int32_t handle, std::uint16_t cursor, std::uint16_t column,
                               DRDAColumnDescription* description);
  std::uint16_t Select(std::int32_t handle, std::uint16_t cursor);
  std::uint16_t SelectWithParams(std::int32_t handle, std::uint16_t cursor,
                                 const DRDAParameter* parameters, std::uint16_t count);
  std::uint16_t Fetch(std::int32_t handle, std::uint16_t cursor, const std::uint8_t** row,
                      const std::uint16_t** offsets);
  std::uint16_t Close(std::int32_t handle, std::uint16_t cursor, std::uint16_t release);
  std::uint16_t OSVersion(const char* server, std::uint16_t* release_index);
  // Host text of the conversation to ANSI; false (nothing converted) while
  // the entry is missing.
  bool EbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                    std::uint16_t length);
  // The explanation of the last DRDA call of the process; skipped while the
  // entry is missing.
  void ErrorMsg(char* buffer, std::uint16_t* length);
  // What kind of failure ended the last DRDA call of the process (a
  // DRDA_FAILURE_ value): DRDA_FAILURE_NONE while the entry is missing.
  std::uint16_t FailureKind();

 private:
  // The library's entries in the order it documents them.
  struct Entries {
    DRDA_EbcdicToAnsi_t ebcdic_to_ansi = nullptr;
    DRDA_Init_t init = nullptr;
    DRDA_Connect_t connect = nullptr;
    DRDA_ConnectWithWait_t connect_with_wait = nullptr;
    DRDA_SetPartnerWait_t set_partner_wait = nullptr;
    DRDA_Disconnect_t disconnect = nullptr;
    DRDA_PrepareSelect_t prepare_select = nullptr;
    DRDA_PrepareExecute_t prepare_execute = nullptr;
    DRDA_Select_t select = nullptr;
    DRDA_SelectWithParams_t select_with_params = nullptr;
    DRDA_Execute_t execute = nullptr;
    DRDA_ExecuteWithParams_t execute_with_params = nullptr;
    DRDA_ExecDirect_t exec_direct = nullptr;
    DRDA_Fetch_t fetch = nullptr;
    DRDA_DescribeColumn_t describe_column = nullptr;
    DRDA_Close_t close = nullptr;
    DRDA_Commit_t commit = nullptr;
    DRDA_Rollback_t rollback = nullptr;
    DRDA_ErrorMsg_t error_msg = nullptr;
    DRDA_OSVersion_t os_version = nullptr;
    DRDA_FailureKind_t failure_kind = nullptr;
  };
  // The entry when the library is loaded, else null.
  template <typename Fn>
  Fn Guarded(Fn Entries::*entry) const {
    return library_ ? entries_.*entry : nullptr;
  }

  std::unique_ptr<qx::platform::Library> library_;
  Entries entries_;
  // Read by another thread than the one that loads the library.
  std::atomic<DRDA_CancelWaits_t> cancel_waits_{nullptr};
};

// The sign-on values every transfer request carries (STF_Request's first
// five and its CCSID and buffer length). The texts are the caller's.
struct TransferSignOn {
  std::uint16_t router_index = 0;  // the APPCRouter index; mapped by RouterTypeOf
  const char* lu_alias = "";
  const char* system = "";
  const char* user = "";
  const char* password = "";
  std::int32_t ccsid = 0;
  std::uint16_t buffer_length = 0;
};

// The lengths a record comes with: for a catalog record, entry i is the
// byte count from the record's start to the end of its field i; entries past
// its last field, and every entry of a query record, give the whole length.
inline constexpr std::size_t kTransferRecordLengths = 8;
using TransferLengths = std::array<std::uint16_t, kTransferRecordLengths>;

class TransferLibrary {
 public:
  static constexpr std::uint16_t kMissing = 0xFFFF;

  // Loads RISPEL32 unless it is loaded, binds its entries and calls STF_Init
  // with the "TRANSFER TRACE SECTION" switches; a failed load shows "Tried
  // unsuccessfully to load RISPEL32.DLL" / "XFER LIBRARY Error!".
  void Load();
  void Unload();
  bool loaded() const { return library_ != nullptr; }

  // STF_Request. A request of kind 5 (end the process's conversation) while
  // the library was never loaded answers 0 without loading it; any other
  // request loads it first.
  std::uint16_t Request(const TransferSignOn& sign_on, std::uint16_t kind, const char* text,
                        std::int32_t* handle);
  // STF_Fetch; `length` receives the first of the lengths the library hands
  // out (0 when it gives none).
  std::uint16_t Fetch(std::int32_t handle, std::uint16_t kind, const char** data,
                      std::uint16_t* length);
  // STF_Fetch of the next record (kind 3) with every length it comes with
  // (all 0 when the library gives none).
  std::uint16_t FetchRecord(std::int32_t handle, const char** data, TransferLengths* lengths);
  // STF_EbcdicToAnsi; skipped while the entry is missing.
  void EbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                    std::uint16_t length);

 private:
  using Entries = TransferEntryTable;
  template <typename Fn>
  Fn Guarded(Fn Entries::*entry) const {
    return library_ ? entries_.*entry : nullptr;
  }

  std::unique_ptr<qx::platform::Library> library_;
  Entries entries_;
  // Read by another thread than the one that loads the library.
  std::atomic<DRDA_CancelWaits_t> cancel_waits_{nullptr};
};

// The IBM router library "E32APPC.DLL": only its list of host systems is
// asked for, by a path no dialog of the driver reaches.
class RouterLibrary {
 public:
  static constexpr int kMissing = 7;

  // A failed load shows "Tried unsuccessfully to load E32APPC.DLL" /
  // "ROUTER LIBRARY Error!".
  void Load();
  void Unload();
  bool loaded() const { return library_ != nullptr; }
  int QuerySystems(std::uint16_t reserved, std::uint16_t* count, char* names);

 private:
  std::unique_ptr<qx::platform::Library> library_;
  qx::outside::ehnappc::QuerySystemsFn query_systems_ = nullptr;
};

// The libraries of one loaded driver.
class OutsideLibraries {
 public:
  DrdaLibrary& drda() { return drda_; }
  TransferLibrary& transfer() { return transfer_; }
  RouterLibrary& router() { return router_; }

  // The library's exit step: a router library that the DRDA client library
  // loaded is let clean up, then the transfer library, the DRDA library and
  // the router library are freed, in that order.
  void UnloadAll();

 private:
  DrdaLibrary drda_;
  TransferLibrary transfer_;
  RouterLibrary router_;
};

}  // namespace qx::driver
