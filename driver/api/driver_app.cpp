#include "driver/api/driver_app.h"

#include "driver/api/info_store.h"
#include "drda/drda_api.h"
#include "driver/host/host_access.h"
#include "platform/named_semaphore.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"
#include "shared/driver_message_box.h"
#include "ui/message_box.h"

#include <sqlext.h>

#include <exception>
#include <iterator>

namespace qx::driver {

namespace {
CDriverApp* g_app = nullptr;
CHandleRegistry* g_registry = nullptr;

constexpr const char* kNamedSemaphore = "QX400Semaphore";
constexpr const char* kRouterLibrary = "E32APPC.DLL";
constexpr const char* kRouterEntries[] = {"EHNAPPC_QuerySystems", "EHNAPPC_QueryUserId",
                                          "EHNDT_GetEBCDICToASCIITable"};
constexpr std::size_t kCursorValueBuffer = 10;

constexpr const char* kDrdaLibrary = "WENDOK32.DLL";
// The DRDA entry table, in its order.
enum DrdaEntry : std::size_t {
  kEbcdicToAnsi, kInit, kConnect, kDisconnect, kPrepareSelect, kPrepareExecute, kSelect,
  kSelectWithParams, kExecute, kExecuteWithParams, kExecDirect, kFetch, kDescribeColumn, kClose,
  kCommit, kRollback, kErrorMsg, kOSVersion,
};
constexpr const char* kDrdaEntries[] = {
    "DRDA_EbcdicToAnsi", "DRDA_Init",         "DRDA_Connect",      "DRDA_Disconnect",
    "DRDA_PrepareSelect", "DRDA_PrepareExecute", "DRDA_Select",     "DRDA_SelectWithParams",
    "DRDA_Execute",      "DRDA_ExecuteWithParams", "DRDA_ExecDirect", "DRDA_Fetch",
    "DRDA_DescribeColumn", "DRDA_Close",      "DRDA_Commit",       "DRDA_Rollback",
    "DRDA_ErrorMsg",     "DRDA_OSVersion"};
constexpr std::size_t kMaxTraceFile = 256;

}  // namespace

std::string CollectionOf(const std::string& database) {
  std::size_t kept = database.find(',');
  if (kept == std::string::npos) kept = 0;
  std::size_t d = database.find('.');
  const std::size_t slash = database.find('/');
  if (d == std::string::npos || (slash != std::string::npos && slash < d)) d = slash;
  if (d != std::string::npos && (d < kept || kept == 0)) kept = d;
  return kept == 0 ? database : database.substr(0, kept);
}

namespace {

}  // namespace

const void* ModuleAnchor() { return reinterpret_cast<const void*>(&ModuleAnchor); }

CDriverApp* GetDriverApp() { return g_app; }
CHandleRegistry* GetRegistry() { return g_registry; }
CHostAccess* GetHostAccess() { return g_app != nullptr ? g_app->GetHostAccess() : nullptr; }
CAsyncGate* GetAsyncGate() { return g_app != nullptr ? &g_app->async_gate() : nullptr; }

std::atomic<pid_t>& AssistantProcess() {
  static std::atomic<pid_t> process{0};
  return process;
}

// ---- base level ----

CDriverAppBase::~CDriverAppBase() = default;

bool CDriverAppBase::InitInstance() {
  try {
    // Dialog colours of the class library have no counterpart here.
    auto named = qx::platform::NamedSemaphore::CreateOrOpen(kNamedSemaphore);
    if (!named) {
      registry_.reset();
      return false;
    }
    api_lock_ = std::make_unique<CApiLock>(std::move(named));
    registry_ = std::make_unique<CHandleRegistry>();
    registry_->SetInfoStore(std::make_unique<CDriverInfoStore>());
    return true;
  } catch (const std::exception&) {
    registry_.reset();
    return false;
  }
}

int CDriverAppBase::ExitInstance() {
  try {
    api_lock_.reset();
    registry_.reset();  // deletes the value store and every remaining environment
  } catch (const std::exception&) {
    return 0;
  }
  return 0;
}

bool CDriverAppBase::IsApiBusy(bool traced, CApiHold& hold) {
  if (!api_lock_) {
    hold = CApiHold{};
    return true;
  }
  return api_lock_->IsApiBusy(traced, hold);
}

void CDriverAppBase::LeaveApi(CApiHold& hold) {
  if (api_lock_) api_lock_->LeaveApi(hold);
}

// ---- derived level ----

CDriverApp::CDriverApp() = default;
CDriverApp::~CDriverApp() = default;

bool CDriverApp::InitInstance() {
  if (!CDriverAppBase::InitInstance()) return false;
  try {
    g_registry = GetHandleRegistry();
    if (g_registry == nullptr || g_registry->GetInfoStore() == nullptr) return false;
    router_library_.reset();
    second_router_library_.reset();
    remote_sql_library_.reset();
    drda_library_.reset();
    transfer_library_.reset();
    AssistantProcess() = 0;
    router_entries_.fill(nullptr);
    remote_sql_entries_.fill(nullptr);
    drda_entries_.fill(nullptr);
    transfer_entries_.fill(nullptr);
    FillInfoStore();
    owned_host_access_ = std::make_unique<CHostAccess>();
    host_access_ = owned_host_access_.get();
    g_app = this;
    ReadCursorSetting();
    return true;
  } catch (const std::exception&) {
    g_registry = nullptr;
    return false;
  }
}

void CDriverApp::FillInfoStore() {
  CDriverInfoStore* store = GetHandleRegistry()->GetInfoStore();
  for (const InfoValue& v : DriverInfoValues()) {
    switch (v.kind) {
      case InfoKind::kText:
        store->SetInfoString(v.type, v.text);
        break;
      case InfoKind::kInt16:
        store->SetInfo16(v.type, static_cast<std::uint16_t>(v.number));
        break;
      case InfoKind::kInt32:
        store->SetInfo32(v.type, v.number);
        break;
    }
  }
}

void CDriverApp::ReadCursorSetting() {
  wait_cursor_ = true;
  if (qx::platform::WindowsDirectory().empty()) return;
  std::string value =
      qx::platform::GetProfileString("QX400.INI", "CURSOR SECTION", "Cursor", "");
  value = value.substr(0, kCursorValueBuffer - 1);
  wait_cursor_ = value.empty() || value.front() == '1';
}

int CDriverApp::ExitInstance() {
  // A process that used the IBM router library (loaded by the DRDA client
  // library) lets it clean up.
  if (auto router = qx::platform::Library::FindLoaded(kRouterLibrary, ModuleAnchor())) {
    if (auto cleanup = router->Entry<void (*)()>("EHNAPPC_Cleanup")) cleanup();
  }
  UnloadTransferLibrary();
  UnloadDRDALibrary();
  UnloadRouterLibrary();
  const int answer = CDriverAppBase::ExitInstance();
  owned_host_access_.reset();
  if (g_app == this) g_app = nullptr;
  g_registry = nullptr;
  host_access_ = nullptr;
  return answer;
}

void CDriverApp::UnloadTransferLibrary() {
  transfer_library_.reset();
  transfer_entries_.fill(nullptr);
}

void CDriverApp::UnloadDRDALibrary() {
  drda_library_.reset();
  drda_entries_.fill(nullptr);
}

void CDriverApp::LoadDrdaLibrary() {
  if (drda_library_) return;
  drda_library_ = qx::platform::Library::Load(kDrdaLibrary, ModuleAnchor());
  if (!drda_library_) {
    qx::shared::DriverMessageBox(nullptr, std::string("Tried unsuccessfully to load ") + kDrdaLibrary,
                                 "DRDA LIBRARY Error!", qx::ui::kOk);
    drda_entries_.fill(nullptr);
    return;
  }
  for (std::size_t i = 0; i < drda_entries_.size(); ++i)
    drda_entries_[i] = drda_library_->Symbol(kDrdaEntries[i]);
  if (qx::platform::WindowsDirectory().empty()) return;
  constexpr const char* kSection = "DRDA TRACE SECTION";
  const int appc = qx::platform::GetProfileInt("QX400.INI", kSection, "APPCTrace", 0);
  const int drda = qx::platform::GetProfileInt("QX400.INI", kSection, "DRDATrace", 0);
  const std::string file =
      qx::platform::GetProfileString("QX400.INI", kSection, "TraceFile", "\\DRDA.TRC")
          .substr(0, kMaxTraceFile);
  if (auto init = reinterpret_cast<DRDA_Init_t>(drda_entries_[kInit]))
    init(appc == 1 ? 1 : 0, drda == 1 ? 1 : 0, file.c_str());
}

std::uint16_t CDriverApp::DrdaConnect(std::uint16_t router_type, const char* tp_name,
                                      const char* lu_alias, const char* rdb_name,
                                      const char* server, const char* mode_name,
                                      const char* typdef_name, const std::string& database,
                                      const char* package, const char* user,
                                      const char* password, std::int32_t* handle,
                                      std::uint16_t ccsid, std::uint16_t commit_level,
                                      std::uint16_t buffer_length, std::uint16_t allow_update) {
  auto connect = reinterpret_cast<DRDA_Connect_t>(drda_entries_[kConnect]);
  if (!drda_library_ || connect == nullptr) return kDrdaMissing;
  const std::string collection = CollectionOf(database);
  return connect(router_type, tp_name, lu_alias, rdb_name, server, mode_name, typdef_name,
                 collection.c_str(), package, user, password, handle, ccsid, commit_level,
                 buffer_length, allow_update);
}

std::uint16_t CDriverApp::DrdaDisconnect(std::int32_t handle) {
  auto disconnect = reinterpret_cast<DRDA_Disconnect_t>(drda_entries_[kDisconnect]);
  if (!drda_library_ || disconnect == nullptr) return kDrdaMissing;
  return disconnect(handle);
}

std::uint16_t CDriverApp::DrdaPrepareSelect(std::int32_t handle, const char* text,
                                            std::uint16_t* cursor, std::uint16_t* column_count) {
  auto call = reinterpret_cast<DRDA_PrepareSelect_t>(drda_entries_[kPrepareSelect]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, text, cursor, column_count);
}

std::uint16_t CDriverApp::DrdaDescribeColumn(std::int32_t handle, std::uint16_t cursor,
                                             std::uint16_t column,
                                             DRDAColumnDescription* description) {
  auto call = reinterpret_cast<DRDA_DescribeColumn_t>(drda_entries_[kDescribeColumn]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, cursor, column, description);
}

std::uint16_t CDriverApp::DrdaSelect(std::int32_t handle, std::uint16_t cursor) {
  auto call = reinterpret_cast<DRDA_Select_t>(drda_entries_[kSelect]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, cursor);
}

std::uint16_t CDriverApp::DrdaSelectWithParams(std::int32_t handle, std::uint16_t cursor,
                                               const DRDAParameter* parameters,
                                               std::uint16_t count) {
  auto call = reinterpret_cast<DRDA_SelectWithParams_t>(drda_entries_[kSelectWithParams]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, cursor, parameters, count);
}

std::uint16_t CDriverApp::DrdaFetch(std::int32_t handle, std::uint16_t cursor,
                                    const std::uint8_t** row, const std::uint16_t** offsets) {
  auto call = reinterpret_cast<DRDA_Fetch_t>(drda_entries_[kFetch]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, cursor, row, offsets);
}

std::uint16_t CDriverApp::DrdaClose(std::int32_t handle, std::uint16_t cursor,
                                    std::uint16_t release) {
  auto call = reinterpret_cast<DRDA_Close_t>(drda_entries_[kClose]);
  if (!drda_library_ || call == nullptr) return kDrdaMissing;
  return call(handle, cursor, release);
}

bool CDriverApp::DrdaEbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                                  std::uint16_t length) {
  auto call = reinterpret_cast<DRDA_EbcdicToAnsi_t>(drda_entries_[kEbcdicToAnsi]);
  if (!drda_library_ || call == nullptr) return false;
  call(handle, destination, source, length);
  return true;
}

void CDriverApp::DRDAErrorMsg(char* buffer, std::uint16_t* length) {
  auto error_msg = reinterpret_cast<DRDA_ErrorMsg_t>(drda_entries_[kErrorMsg]);
  if (drda_library_ && error_msg != nullptr) error_msg(buffer, length);
}

namespace {
constexpr const char* kTransferLibrary = "RISPEL32.DLL";
enum TransferEntry : std::size_t { kStfEbcdicToAnsi, kStfRequest, kStfFetch, kStfInit };
constexpr const char* kTransferEntries[] = {"STF_EbcdicToAnsi", "STF_Request", "STF_Fetch",
                                            "STF_Init"};
constexpr std::uint16_t kEndConversation = 5;
using StfRequest = std::uint16_t (*)(std::uint16_t, const char*, const char*, const char*,
                                     const char*, std::uint16_t, const char*, std::int32_t,
                                     std::uint16_t, std::int32_t*);
using StfFetch = std::uint16_t (*)(std::int32_t, std::uint16_t, const char**, const std::uint16_t**);
using StfEbcdicToAnsi = void (*)(std::int32_t, char*, const char*, std::uint16_t);
using StfInit = void (*)(std::uint16_t, std::uint16_t, const char*);
}  // namespace

void CDriverApp::LoadTransferLibrary() {
  if (transfer_library_) return;
  transfer_library_ = qx::platform::Library::Load(kTransferLibrary, ModuleAnchor());
  if (!transfer_library_) {
    qx::shared::DriverMessageBox(nullptr,
                                 std::string("Tried unsuccessfully to load ") + kTransferLibrary,
                                 "XFER LIBRARY Error!", qx::ui::kOk);
    transfer_entries_.fill(nullptr);
    return;
  }
  for (std::size_t i = 0; i < transfer_entries_.size(); ++i)
    transfer_entries_[i] = transfer_library_->Symbol(kTransferEntries[i]);
  if (qx::platform::WindowsDirectory().empty()) return;
  constexpr const char* kSection = "TRANSFER TRACE SECTION";
  const int appc = qx::platform::GetProfileInt("QX400.INI", kSection, "APPCTrace", 0);
  const int xfer = qx::platform::GetProfileInt("QX400.INI", kSection, "XFERTrace", 0);
  const std::string file =
      qx::platform::GetProfileString("QX400.INI", kSection, "TraceFile", "\\TRANSFER.TRC")
          .substr(0, kMaxTraceFile);
  if (auto init = reinterpret_cast<StfInit>(transfer_entries_[kStfInit]))
    init(appc == 1 ? 1 : 0, xfer == 1 ? 1 : 0, file.c_str());
}

std::uint16_t CDriverApp::TransferRequest(std::uint16_t router_index, const char* lu_alias,
                                          const char* system, const char* user,
                                          const char* password, std::uint16_t kind,
                                          const char* text, std::int32_t ccsid,
                                          std::uint16_t buffer_length, std::int32_t* handle) {
  if (!transfer_library_) {
    if (kind == kEndConversation) return 0;
    LoadTransferLibrary();
  }
  auto request = reinterpret_cast<StfRequest>(transfer_entries_[kStfRequest]);
  if (!transfer_library_ || request == nullptr) return kTransferMissing;
  constexpr std::uint16_t kRouterTypes[] = {2, 1, 1, 4, 3};
  const std::uint16_t router = router_index < std::size(kRouterTypes) ? kRouterTypes[router_index] : 0;
  return request(router, lu_alias, system, user, password, kind, text, ccsid, buffer_length, handle);
}

std::uint16_t CDriverApp::TransferFetch(std::int32_t handle, std::uint16_t kind, const char** data,
                                        std::uint16_t* length) {
  auto fetch = reinterpret_cast<StfFetch>(transfer_entries_[kStfFetch]);
  if (!transfer_library_ || fetch == nullptr) return kTransferMissing;
  // The library hands out a pointer to its length (for a record, the first
  // of its lengths); the caller gets the value.
  const std::uint16_t* lengths = nullptr;
  const std::uint16_t result = fetch(handle, kind, data, &lengths);
  if (length != nullptr) *length = lengths != nullptr ? *lengths : 0;
  return result;
}

void CDriverApp::TransferEbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                                      std::uint16_t length) {
  auto convert = reinterpret_cast<StfEbcdicToAnsi>(transfer_entries_[kStfEbcdicToAnsi]);
  if (transfer_library_ && convert != nullptr) convert(handle, destination, source, length);
}

void CDriverApp::LoadRouterLibrary() {
  if (router_library_) return;
  router_library_ = qx::platform::Library::Load(kRouterLibrary, ModuleAnchor());
  if (router_library_) {
    for (std::size_t i = 0; i < router_entries_.size(); ++i)
      router_entries_[i] = router_library_->Symbol(kRouterEntries[i]);
    if (host_access_ != nullptr) host_access_->set_router_library_loaded(true);
    return;
  }
  qx::shared::DriverMessageBox(nullptr, std::string("Tried unsuccessfully to load ") + kRouterLibrary,
                               "ROUTER LIBRARY Error!", qx::ui::kOk);
  UnloadRouterLibrary();
}

void CDriverApp::UnloadRouterLibrary() {
  router_entries_.fill(nullptr);
  router_library_.reset();
  second_router_library_.reset();
}

int CDriverApp::QuerySystems(int reserved, std::uint16_t* count, char* names) {
  using Fn = int (*)(int, std::uint16_t*, char*);
  if (!router_library_ || router_entries_[0] == nullptr) return kRouterMissing;
  return reinterpret_cast<Fn>(router_entries_[0])(reserved, count, names);
}

int CDriverApp::QueryUserId(void* a, void* b, void* c) {
  using Fn = int (*)(void*, void*, void*);
  if (!router_library_ || router_entries_[1] == nullptr) return kRouterMissing;
  return reinterpret_cast<Fn>(router_entries_[1])(a, b, c);
}

const unsigned char* CDriverApp::GetEbcdicToAsciiTable(void* arg) {
  using Fn = const unsigned char* (*)(void*);
  if (router_entries_[2] == nullptr) return nullptr;
  return reinterpret_cast<Fn>(router_entries_[2])(arg);
}

// The Remote SQL path is given to no statement: every entry reports failure.
int CDriverApp::RemoteSqlStartSection(Arg, Arg, Arg, Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlEnd(Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSelect(Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSelectWithParams(Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSelectValues(Arg, Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlGetField(Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlAttributes(Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlClose(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlGetSqlca(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSetRows(Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlRetrieveMessage(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlExec(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSetOptions(Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlExecWithParams(Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlExecValues(Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlFreeParams(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlError(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlExecStatement(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlInvoke(Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlSend(Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlReceive(Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }
int CDriverApp::RemoteSqlFetch(Arg, Arg, Arg, Arg, Arg) { return kRemoteSqlUnavailable; }

}  // namespace qx::driver
