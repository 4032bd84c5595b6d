// The application object: start-up and exit of the driver library, the API
// lock and the module-wide accessors.
#include "driver/api/driver_app.h"

#include <sqlext.h>

#include <atomic>
#include <exception>
#include <string>

#include "driver/api/info_store.h"
#include "driver/host/assistant_start.h"
#include "driver/host/host_access.h"
#include "platform/named_semaphore.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"
#include "ui/driver_message_box.h"

namespace qx::driver {

namespace {
CDriverApp* g_app = nullptr;
CHandleRegistry* g_registry = nullptr;

constexpr const char* kNamedSemaphore = "QX400Semaphore";
constexpr const char* kStartCaption = "Driver Start Error!";
constexpr std::size_t kCursorValueBuffer = 10;
// How long the exit step waits for a call still running in another thread.
constexpr std::chrono::milliseconds kExitWait{2000};
// What a call still running at the exit keeps: never deleted, and held here
// so that it stays reachable.
void* g_kept_for_running_call[3] = {};

// The lock a forked child frees before fork() returns in it.
std::atomic<CApiLock*> g_fork_lock{nullptr};
void FreeApiLockInForkedChild() {
  if (CApiLock* lock = g_fork_lock.load(std::memory_order_acquire)) lock->StartFreeInForkedChild();
}

}  // namespace

const void* ModuleAnchor() { return reinterpret_cast<const void*>(&ModuleAnchor); }

CDriverApp* GetDriverApp() { return g_app; }
CHandleRegistry* GetRegistry() { return g_registry; }
CHostAccess* GetHostAccess() { return g_app != nullptr ? g_app->GetHostAccess() : nullptr; }
CAsyncGate* GetAsyncGate() { return g_app != nullptr ? &g_app->async_gate() : nullptr; }

// ---- base level ----

CDriverAppBase::~CDriverAppBase() = default;

bool CDriverAppBase::InitInstance() {
  try {
    // Dialog colours of the class library have no counterpart here.
    std::string why;
    auto named = qx::platform::NamedSemaphore::CreateOrOpen(kNamedSemaphore, &why);
    if (!named) {
      // The driver manager answers only IM004 for a driver that cannot
      // start: the box is the one place that names the object and the cause.
      qx::ui::DriverMessageBox(nullptr,
                               std::string("Could not open the named semaphore ") +
                                   kNamedSemaphore + ":\r\n" + why,
                               kStartCaption, qx::ui::kOk | qx::ui::kIconExclamation);
      registry_.reset();
      return false;
    }
    api_lock_ = std::make_unique<CApiLock>(std::move(named));
    g_fork_lock.store(api_lock_.get(), std::memory_order_release);
    qx::platform::AtForkInChild(&FreeApiLockInForkedChild);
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
    g_fork_lock.store(nullptr, std::memory_order_release);
    api_lock_.reset();
    registry_.reset();  // deletes the value store and every remaining environment
  } catch (const std::exception&) {
    return 0;
  }
  return 0;
}

void CDriverAppBase::KeepForRunningCall() {
  g_kept_for_running_call[0] = api_lock_.release();
  g_kept_for_running_call[1] = registry_.release();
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
    AssistantProcess() = 0;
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
  std::string value = qx::platform::GetProfileString("QX400.INI", "CURSOR SECTION", "Cursor", "");
  value = value.substr(0, kCursorValueBuffer - 1);
  wait_cursor_ = value.empty() || value.front() == '1';
}

int CDriverApp::ExitInstance() {
  // Nothing is unloaded or deleted under a call still running in another
  // thread (a process that exits while one of its threads waits for the
  // host): the libraries, the host-access object and the records stay.
  if (CApiLock* lock = GetApiLock(); lock != nullptr && !lock->HoldForExit(kExitWait)) {
    KeepForRunningCall();
    g_kept_for_running_call[2] = owned_host_access_.release();
    return 0;
  }
  // The libraries go before the records that may still hold DRDA cursors.
  if (host_access_ != nullptr) host_access_->UnloadLibraries();
  const int answer = CDriverAppBase::ExitInstance();
  owned_host_access_.reset();
  if (g_app == this) g_app = nullptr;
  g_registry = nullptr;
  host_access_ = nullptr;
  return answer;
}

}  // namespace qx::driver
