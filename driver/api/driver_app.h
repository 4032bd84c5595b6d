// The driver library's application object, in two levels. The base level
// owns what every ODBC call needs (the API lock and the handle registry with
// its value store); the derived level owns what talks to the host (the
// host-access object, with the libraries it loads, and the wait-cursor flag).
//
// One object exists per process; driver_module.cpp creates it when the
// library is loaded and runs InitInstance. A shared object cannot refuse to
// load from a constructor, so when initialisation fails the library stays
// loaded with no published application object, and every ODBC export then
// answers SQL_ERROR.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/api/api_lock.h"
#include "driver/api/async_gate.h"
#include "driver/api/handle_registry.h"
#include "platform/library.h"

namespace qx::driver {

class CHostAccess;

class CDriverAppBase {
 public:
  CDriverAppBase() = default;
  virtual ~CDriverAppBase();
  CDriverAppBase(const CDriverAppBase&) = delete;
  CDriverAppBase& operator=(const CDriverAppBase&) = delete;

  virtual bool InitInstance();
  virtual int ExitInstance();

  CHandleRegistry* GetHandleRegistry() const { return registry_.get(); }
  CApiLock* GetApiLock() const { return api_lock_.get(); }

  bool IsApiBusy(bool traced, CApiHold& hold);
  void LeaveApi(CApiHold& hold);
  // The exit step under a call still running in another thread: the lock
  // and the records stay, never destroyed, for that call to finish with.
  void KeepForRunningCall();

  // The one pending asynchronous request of the process.
  CAsyncGate& async_gate() { return async_gate_; }

 private:
  CAsyncGate async_gate_;
  std::unique_ptr<CApiLock> api_lock_;
  std::unique_ptr<CHandleRegistry> registry_;
};

class CDriverApp : public CDriverAppBase {
 public:
  CDriverApp();
  ~CDriverApp() override;

  bool InitInstance() override;
  int ExitInstance() override;

  CHostAccess* GetHostAccess() const { return host_access_; }
  // Replaces the host-access object the driver's parts use; the object
  // created at start-up stays owned and is deleted at exit.
  void SetHostAccess(CHostAccess* host_access) { host_access_ = host_access; }
  bool wait_cursor() const { return wait_cursor_; }

  // The wait-cursor setting: key "Cursor" of "CURSOR SECTION" in "QX400.INI".
  void ReadCursorSetting();

 private:
  void FillInfoStore();

  CHostAccess* host_access_ = nullptr;
  std::unique_ptr<CHostAccess> owned_host_access_;
  bool wait_cursor_ = true;
};

// Module-wide state: the application object and its registry while the
// object is initialised (null otherwise).
CDriverApp* GetDriverApp();
// An address inside the driver library: libraries it loads by name are looked
// up beside it first.
const void* ModuleAnchor();
CHandleRegistry* GetRegistry();
CHostAccess* GetHostAccess();

}  // namespace qx::driver
