// The environment test's table of the transfer and DRDA client library entries.
#include "assistant/test_library_table.h"

#include <algorithm>

#include "platform/library.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"

namespace qx::assistant {

namespace {

// The settings file the trace sections are read from through the platform profile functions.
constexpr char kSettingsFile[] = "QX400.INI";
constexpr char kTransferTraceSection[] = "TRANSFER TRACE SECTION";
constexpr char kDrdaTraceSection[] = "DRDA TRACE SECTION";
// Trace file names are read into 256-byte buffers.
constexpr std::size_t kTraceFileMax = 255;

// One trace section as handed to STF_Init or DRDA_Init: two switches that are each 0 or 1, and a
// file name.
struct TraceSettings {
  std::uint16_t appc = 0;
  std::uint16_t own = 0;
  std::string file;
};

// The two switches (only 1 is on) and the file of one trace section, or
// nothing when there is no Windows directory to hold the settings file.
bool ReadTraceSection(const char* section, const char* own_key, const char* default_file,
                      TraceSettings& out) {
  // This is checked first: with no Windows directory, nothing is read and the caller skips its
  // init call.
  if (qx::platform::WindowsDirectory().empty()) return false;
  // Only a stored 1 turns a switch on; a stored 2 or -1 reads as 0.
  out.appc = qx::platform::GetProfileInt(kSettingsFile, section, "APPCTrace", 0) == 1 ? 1 : 0;
  out.own = qx::platform::GetProfileInt(kSettingsFile, section, own_key, 0) == 1 ? 1 : 0;
  out.file = qx::platform::GetProfileString(kSettingsFile, section, "TraceFile", default_file);
  // Long names are cut: a 300-character TraceFile value keeps its first 255 characters.
  if (out.file.size() > kTraceFileMax) out.file.resize(kTraceFileMax);
  return true;
}

// Yields a null entry when the library is absent, so Bind works with either library null.
template <typename Fn>
Fn Lookup(const platform::Library* library, const char* name) {
  return library != nullptr ? library->Entry<Fn>(name) : nullptr;
}

}  // namespace

void TestLibraryTable::Bind(const platform::Library* transfer, const platform::Library* drda) {
  // Clear runs first, so no entry from an earlier binding survives a rebinding to a library that
  // lacks it.
  Clear();
  transfer_ = transfer;
  drda_ = drda;
  // Each entry is looked up by its exact exported name. A missing entry stays null, and its
  // guarded call then answers the failure value instead of calling.
  stf_request_ = Lookup<StfRequestFn>(transfer_, "STF_Request");
  stf_fetch_ = Lookup<StfFetchFn>(transfer_, "STF_Fetch");
  stf_init_ = Lookup<StfInitFn>(transfer_, "STF_Init");
  drda_connect_ = Lookup<DRDA_Connect_t>(drda_, "DRDA_Connect");
  drda_disconnect_ = Lookup<DRDA_Disconnect_t>(drda_, "DRDA_Disconnect");
  drda_prepare_select_ = Lookup<DRDA_PrepareSelect_t>(drda_, "DRDA_PrepareSelect");
  drda_select_ = Lookup<DRDA_Select_t>(drda_, "DRDA_Select");
  drda_fetch_ = Lookup<DRDA_Fetch_t>(drda_, "DRDA_Fetch");
  drda_close_ = Lookup<DRDA_Close_t>(drda_, "DRDA_Close");
  drda_error_msg_ = Lookup<DRDA_ErrorMsg_t>(drda_, "DRDA_ErrorMsg");
  drda_init_ = Lookup<DRDA_Init_t>(drda_, "DRDA_Init");
  drda_cancel_waits_ = Lookup<DRDA_CancelWaits_t>(drda_, "DRDA_CancelWaits");
}

void TestLibraryTable::DrdaCancelWaits(bool on) const {
  // Does nothing without the library or its entry, so a library lacking DRDA_CancelWaits cannot
  // have its waits ended.
  if (drda_ != nullptr && drda_cancel_waits_ != nullptr) drda_cancel_waits_(on ? 1 : 0);
}

void TestLibraryTable::Clear() { *this = TestLibraryTable(); }

std::int16_t TestLibraryTable::StfRequest(std::uint16_t router_type, const char* lu_alias,
                                          const char* system, const char* user_id,
                                          const char* password, std::uint16_t kind,
                                          const char* text, std::uint32_t ccsid,
                                          std::uint16_t buffer_length, std::int32_t* handle) const {
  // Without the library or the entry, answers kTransferCallMissing instead of calling.
  if (transfer_ == nullptr || stf_request_ == nullptr) return kTransferCallMissing;
  return stf_request_(router_type, lu_alias, system, user_id, password, kind, text, ccsid,
                      buffer_length, handle);
}

std::int16_t TestLibraryTable::StfFetch(std::int32_t handle, std::uint16_t kind, void** data,
                                        std::uint16_t** length) const {
  if (transfer_ == nullptr || stf_fetch_ == nullptr) return kTransferCallMissing;
  return stf_fetch_(handle, kind, data, length);
}

void TestLibraryTable::StfInit(std::uint16_t appc_trace, std::uint16_t transfer_trace,
                               const char* file) const {
  if (transfer_ != nullptr && stf_init_ != nullptr) stf_init_(appc_trace, transfer_trace, file);
}

std::int16_t TestLibraryTable::DrdaConnect(
    std::uint16_t router_type, const char* tp_name, const char* lu_alias, const char* rdb_name,
    const char* location, const char* mode, const char* typdef, const char* collection,
    const char* package, const char* user_id, const char* password, std::int32_t* handle,
    std::uint16_t ccsid, std::uint16_t commit_level, std::uint16_t buffer_length,
    std::uint16_t allow_update) const {
  if (drda_ == nullptr || drda_connect_ == nullptr) return kDrdaCallMissing;
  // The entry's result is cast to 16 bits, the width every guarded DRDA call answers.
  return static_cast<std::int16_t>(drda_connect_(
      router_type, tp_name, lu_alias, rdb_name, location, mode, typdef, collection, package,
      user_id, password, handle, ccsid, commit_level, buffer_length, allow_update));
}

std::int16_t TestLibraryTable::DrdaDisconnect(std::int32_t handle) const {
  if (drda_ == nullptr || drda_disconnect_ == nullptr) return kDrdaCallMissing;
  return static_cast<std::int16_t>(drda_disconnect_(handle));
}

std::int16_t TestLibraryTable::DrdaPrepareSelect(std::int32_t handle, const char* text,
                                                 std::uint16_t* cursor,
                                                 std::uint16_t* columns) const {
  if (drda_ == nullptr || drda_prepare_select_ == nullptr) return kDrdaCallMissing;
  return static_cast<std::int16_t>(drda_prepare_select_(handle, text, cursor, columns));
}

std::int16_t TestLibraryTable::DrdaSelect(std::int32_t handle, std::uint16_t cursor) const {
  if (drda_ == nullptr || drda_select_ == nullptr) return kDrdaCallMissing;
  return static_cast<std::int16_t>(drda_select_(handle, cursor));
}

std::int16_t TestLibraryTable::DrdaFetch(std::int32_t handle, std::uint16_t cursor,
                                         const std::uint8_t** row,
                                         const std::uint16_t** offsets) const {
  if (drda_ == nullptr || drda_fetch_ == nullptr) return kDrdaCallMissing;
  return static_cast<std::int16_t>(drda_fetch_(handle, cursor, row, offsets));
}

std::int16_t TestLibraryTable::DrdaClose(std::int32_t handle, std::uint16_t cursor,
                                         std::uint16_t release) const {
  if (drda_ == nullptr || drda_close_ == nullptr) return kDrdaCallMissing;
  return static_cast<std::int16_t>(drda_close_(handle, cursor, release));
}

std::int16_t TestLibraryTable::DrdaErrorMsg(char* buffer, std::uint16_t* length) const {
  if (drda_ == nullptr || drda_error_msg_ == nullptr) return kDrdaCallMissing;
  // The entry returns nothing, so 0 means only that it was called.
  drda_error_msg_(buffer, length);
  return 0;
}

void TestLibraryTable::DrdaInit(std::uint16_t appc_trace, std::uint16_t drda_trace,
                                const char* file) const {
  if (drda_ != nullptr && drda_init_ != nullptr) drda_init_(appc_trace, drda_trace, file);
}

void TestLibraryTable::SetUpTransferTrace() const {
  TraceSettings s;
  // The default file applies when TraceFile is absent from the section.
  if (ReadTraceSection(kTransferTraceSection, "XFERTrace", "\\TRANSFER.TRC", s)) {
    StfInit(s.appc, s.own, s.file.c_str());
  }
}

void TestLibraryTable::SetUpDrdaTrace() const {
  TraceSettings s;
  if (ReadTraceSection(kDrdaTraceSection, "DRDATrace", "\\DRDA.TRC", s)) {
    DrdaInit(s.appc, s.own, s.file.c_str());
  }
}

std::string CutDatabaseName(std::string_view database) {
  const std::size_t slash = database.find('/');
  const std::size_t dot = database.find('.');
  const std::size_t comma = database.find(',');
  constexpr std::size_t npos = std::string_view::npos;
  // The earlier of '/' and '.' is taken first: "LIB/FILE.MBR" gives 3 and so "LIB".
  std::size_t p = std::min(slash, dot);
  // When neither is found, p becomes 0 and only the comma can decide.
  if (p == npos) p = 0;
  // A separator at index 0 also ends up here: "/X,Y" is cut at the comma at 2, giving "/X".
  if (p == 0) {
    if (comma != npos) p = comma;
  } else if (comma != npos) {
    // Otherwise the earliest of the three wins: "AB,C.D" is cut at 2, giving "AB".
    p = std::min(p, comma);
  }
  // With no cut, the whole value comes back, as for "MYLIB" or ".LIB".
  return std::string(p > 0 ? database.substr(0, p) : database);
}

}  // namespace qx::assistant
