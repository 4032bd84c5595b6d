// The driver library's application object, in two levels. The base level
// owns what every ODBC call needs (the API lock and the handle registry with
// its value store); the derived level owns what talks to the host (library
// handles and entry tables, the host-access object, the wait-cursor flag).
//
// One object exists per process; driver_module.cpp creates it when the
// library is loaded and runs InitInstance. A shared object cannot refuse to
// load from a constructor, so when initialisation fails the library stays
// loaded with no published application object, and every ODBC export then
// answers SQL_ERROR.
#pragma once

#include "drda/drda_api.h"

#include "driver/api/api_lock.h"
#include "driver/api/async_gate.h"
#include "driver/api/handle_registry.h"
#include "platform/library.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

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
  // A window to skip when looking for the application's top-level window.
  virtual const void* GetDriverWindow() const { return nullptr; }

  CHandleRegistry* GetHandleRegistry() const { return registry_.get(); }
  CApiLock* GetApiLock() const { return api_lock_.get(); }

  bool IsApiBusy(bool traced, CApiHold& hold);
  void LeaveApi(CApiHold& hold);

  // The one pending asynchronous request of the process.
  CAsyncGate& async_gate() { return async_gate_; }

 private:
  CAsyncGate async_gate_;
  std::unique_ptr<CApiLock> api_lock_;
  std::unique_ptr<CHandleRegistry> registry_;
};

class CDriverApp : public CDriverAppBase {
 public:
  // The failure value of the router wrappers when the library or its entry is
  // missing, and the answer of every Remote SQL wrapper.
  static constexpr int kRouterMissing = 7;
  static constexpr int kRemoteSqlUnavailable = 20;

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

  // The IBM router library, reached by no path of the driver today.
  void LoadRouterLibrary();
  void UnloadRouterLibrary();
  bool IsRouterLibraryLoaded() const { return router_library_ != nullptr; }
  int QuerySystems(int reserved, std::uint16_t* count, char* names);
  int QueryUserId(void* a, void* b, void* c);
  const unsigned char* GetEbcdicToAsciiTable(void* arg);

  void UnloadTransferLibrary();
  void UnloadDRDALibrary();

  // The DRDA client library, loaded by name at the first DRDA connect; a
  // failed load shows a box and leaves every entry empty. Each guarded call
  // answers kDrdaMissing (or does nothing) while its entry is empty.
  static constexpr std::uint16_t kDrdaMissing = 0xFFFF;
  void LoadDrdaLibrary();
  bool IsDrdaLibraryLoaded() const { return drda_library_ != nullptr; }
  std::uint16_t DrdaConnect(std::uint16_t router_type, const char* tp_name, const char* lu_alias,
                            const char* rdb_name, const char* server, const char* mode_name,
                            const char* typdef_name, const std::string& database,
                            const char* package, const char* user, const char* password,
                            std::int32_t* handle, std::uint16_t ccsid, std::uint16_t commit_level,
                            std::uint16_t buffer_length, std::uint16_t allow_update);
  std::uint16_t DrdaDisconnect(std::int32_t handle);
  // The query steps of a DRDA cursor, guarded like the connect.
  std::uint16_t DrdaPrepareSelect(std::int32_t handle, const char* text, std::uint16_t* cursor,
                                  std::uint16_t* column_count);
  std::uint16_t DrdaDescribeColumn(std::int32_t handle, std::uint16_t cursor,
                                   std::uint16_t column, DRDAColumnDescription* description);
  std::uint16_t DrdaSelect(std::int32_t handle, std::uint16_t cursor);
  std::uint16_t DrdaSelectWithParams(std::int32_t handle, std::uint16_t cursor,
                                     const DRDAParameter* parameters, std::uint16_t count);
  std::uint16_t DrdaFetch(std::int32_t handle, std::uint16_t cursor, const std::uint8_t** row,
                          const std::uint16_t** offsets);
  std::uint16_t DrdaClose(std::int32_t handle, std::uint16_t cursor, std::uint16_t release);
  // Host text of the conversation to ANSI; false while the entry is missing.
  bool DrdaEbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                        std::uint16_t length);
  // The transfer library, loaded by name at its first request (a request of
  // kind 5 while it is not loaded succeeds without loading it). Guarded like
  // the DRDA calls: kTransferMissing while the library or entry is missing.
  static constexpr std::uint16_t kTransferMissing = 0xFFFF;
  void LoadTransferLibrary();
  std::uint16_t TransferRequest(std::uint16_t router_index, const char* lu_alias,
                                const char* system, const char* user, const char* password,
                                std::uint16_t kind, const char* text, std::int32_t ccsid,
                                std::uint16_t buffer_length, std::int32_t* handle);
  std::uint16_t TransferFetch(std::int32_t handle, std::uint16_t kind, const char** data,
                              std::uint16_t* length);
  void TransferEbcdicToAnsi(std::int32_t handle, char* destination, const char* source,
                            std::uint16_t length);
  // DRDA_ErrorMsg: the explanation of the last DRDA call of the process.
  void DRDAErrorMsg(char* buffer, std::uint16_t* length);
  void LoadRemoteSqlLibrary() {}
  void FreeRemoteSqlLibrary() {}

  // Remote SQL wrappers: each answers 20 at once, whatever its arguments.
  using Arg = void*;
  int RemoteSqlStartSection(Arg, Arg, Arg, Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlEnd(Arg, Arg);
  int RemoteSqlSelect(Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlSelectWithParams(Arg, Arg, Arg, Arg);
  int RemoteSqlSelectValues(Arg, Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlGetField(Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlAttributes(Arg, Arg, Arg, Arg);
  int RemoteSqlClose(Arg, Arg, Arg);
  int RemoteSqlGetSqlca(Arg, Arg, Arg);
  int RemoteSqlSetRows(Arg, Arg);
  int RemoteSqlRetrieveMessage(Arg, Arg, Arg);
  int RemoteSqlExec(Arg, Arg, Arg);
  int RemoteSqlSetOptions(Arg, Arg, Arg, Arg);
  int RemoteSqlExecWithParams(Arg, Arg, Arg, Arg);
  int RemoteSqlExecValues(Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlFreeParams(Arg, Arg, Arg);
  int RemoteSqlError(Arg, Arg, Arg);
  int RemoteSqlExecStatement(Arg, Arg, Arg);
  int RemoteSqlInvoke(Arg, Arg);
  int RemoteSqlSend(Arg, Arg, Arg);
  int RemoteSqlReceive(Arg, Arg, Arg, Arg, Arg);
  int RemoteSqlFetch(Arg, Arg, Arg, Arg, Arg);

 private:
  void FillInfoStore();

  CHostAccess* host_access_ = nullptr;
  std::unique_ptr<qx::platform::Library> router_library_;
  std::unique_ptr<qx::platform::Library> second_router_library_;
  std::unique_ptr<qx::platform::Library> remote_sql_library_;
  std::unique_ptr<qx::platform::Library> drda_library_;
  std::unique_ptr<qx::platform::Library> transfer_library_;
  std::array<void*, 3> router_entries_{};
  std::array<void*, 22> remote_sql_entries_{};
  std::array<void*, 18> drda_entries_{};
  std::array<void*, 4> transfer_entries_{};
  std::unique_ptr<CHostAccess> owned_host_access_;
  bool wait_cursor_ = true;
};

// The collection passed to the DRDA sign-on: the Database value up to its
// first ',' or, when earlier, its first '.' (else '/'); a cut at position 0
// passes the value whole.
std::string CollectionOf(const std::string& database);

// Module-wide state: the application object and its registry while the
// object is initialised (null otherwise), and the assistant program's process
// when this driver instance started it (0 otherwise).
CDriverApp* GetDriverApp();
// An address inside the driver library: libraries it loads by name are looked
// up beside it first.
const void* ModuleAnchor();
CHandleRegistry* GetRegistry();
CHostAccess* GetHostAccess();
std::atomic<pid_t>& AssistantProcess();

}  // namespace qx::driver
