#include "driver/api/driver_app.h"

#include "driver/api/info_store.h"
#include "driver/host/host_access.h"
#include "platform/named_semaphore.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"
#include "shared/driver_message_box.h"
#include "ui/message_box.h"

#include <sqlext.h>

#include <exception>

namespace qx::driver {

namespace {
CDriverApp* g_app = nullptr;
CHandleRegistry* g_registry = nullptr;

constexpr const char* kNamedSemaphore = "QX400Semaphore";
constexpr const char* kRouterLibrary = "E32APPC.DLL";
constexpr const char* kRouterEntries[] = {"EHNAPPC_QuerySystems", "EHNAPPC_QueryUserId",
                                          "EHNDT_GetEBCDICToASCIITable"};
constexpr std::size_t kCursorValueBuffer = 10;

// An address inside this library, so that libraries are looked up beside it.
const void* ModuleAnchor() { return reinterpret_cast<const void*>(&ModuleAnchor); }
}  // namespace

CDriverApp* GetDriverApp() { return g_app; }
CHandleRegistry* GetRegistry() { return g_registry; }
CHostAccess* GetHostAccess() { return g_app != nullptr ? g_app->GetHostAccess() : nullptr; }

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
  // The values the driver's own transaction bodies read without a
  // connection; SQLGetInfo's full table is filled with its answering code.
  CDriverInfoStore* store = GetHandleRegistry()->GetInfoStore();
  store->SetInfo16(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE);
  store->SetInfo16(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_DELETE);
  store->SetInfo16(SQL_TXN_CAPABLE, SQL_TC_ALL);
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
