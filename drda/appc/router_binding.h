// The process-wide table of router entries and the binding of the router
// libraries by name. The verb adapters and the EBCDIC conversion reach a
// router only through this table; an empty entry means "not bound" and the
// operation that needs it raises CAPPCException 2048.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qx::drda::appc {

// The 27 entries of the IBM router interface, in table order.
enum IbmEntry : int {
  kEhnAllocate,
  kEhnExtendedAllocate,
  kEhnSendData,
  kEhnReceiveAndWait,
  kEhnReceiveImmediate,
  kEhnDeallocate,
  kEhnConfirm,
  kEhnSendError,
  kEhnPrepareToReceive,
  kEhnConfirmed,
  kEhnRqsToSend,
  kEhnFlush,
  kEhnQuerySystems,
  kEhnQueryFullSystems,
  kEhnGetCapabilities,
  kEhnIsRouterLoaded,
  kEhnQueryConvState,
  kEhnQueryUserId,
  kEhnGetAttributes,
  kEhnGetDefaultSystem,
  kEhnRemoteProgramStart,
  kEhnGetEbcdicToAsciiTable,
  kEhnGetAsciiToEbcdicTable,
  kEhnEbcdicToAnsi,
  kEhnAnsiToEbcdic,
  kEhnEbcdicToAscii,
  kEhnAsciiToEbcdic,
  kIbmEntryCount
};

// The 11 APPC entries of "WAPPC32.DLL".
enum AppcEntry : int {
  kAppc,
  kWinAsyncAppc,
  kWinAsyncAppcEx,
  kWinAppcCleanup,
  kWinAppcIsBlocking,
  kWinAppcCancelAsyncRequest,
  kWinAppcCancelBlockingCall,
  kWinAppcStartup,
  kWinAppcSetBlockingHook,
  kWinAppcUnhookBlockingHook,
  kGetAppcReturnCode,
  kAppcEntryCount
};

// The 5 common-service-verb entries of "WINCSV32.DLL".
enum CsvEntry : int {
  kWinCsv,
  kWinAsyncCsv,
  kWinCsvCleanup,
  kWinCsvStartup,
  kGetCsvReturnCode,
  kCsvEntryCount
};

// The entry names, in table order.
extern const std::array<const char*, kIbmEntryCount> kIbmEntryNames;
extern const std::array<const char*, kAppcEntryCount> kAppcEntryNames;
extern const std::array<const char*, kCsvEntryCount> kCsvEntryNames;

// A loaded router library.
class CRouterModule {
 public:
  virtual ~CRouterModule() = default;
  virtual void* Symbol(const char* name) = 0;
};

// Loads router libraries and reports a failed IBM load to the user. The
// default loads by name beside WENDOK32 and shows the message box; tests
// install a scripted one.
class CRouterLoader {
 public:
  virtual ~CRouterLoader() = default;
  virtual std::unique_ptr<CRouterModule> Load(std::string_view dllName) = 0;
  virtual void ReportIbmLoadFailure() = 0;
};

struct RouterEntryTable {
  std::unique_ptr<CRouterModule> ibm_module;  // one module serves types 1, 3 and 4
  std::array<void*, kIbmEntryCount> ibm{};
  std::unique_ptr<CRouterModule> wappc_module;
  std::unique_ptr<CRouterModule> wincsv_module;
  std::array<void*, kAppcEntryCount> appc{};
  std::array<void*, kCsvEntryCount> csv{};
};

// The table of the process, all empty when the library loads.
RouterEntryTable& Routers();

// A typed entry, or nullptr while it is not bound.
template <typename Fn>
Fn IbmEntryOf(IbmEntry entry) {
  return reinterpret_cast<Fn>(Routers().ibm[entry]);
}
// An entry of the IBM router library outside the interface's table (the
// bundled router's own), or nullptr when the library has none or none is
// loaded.
template <typename Fn>
Fn IbmOwnEntryOf(const char* name) {
  RouterEntryTable& t = Routers();
  return t.ibm_module ? reinterpret_cast<Fn>(t.ibm_module->Symbol(name)) : nullptr;
}
template <typename Fn>
Fn AppcEntryOf(AppcEntry entry) {
  return reinterpret_cast<Fn>(Routers().appc[entry]);
}
template <typename Fn>
Fn CsvEntryOf(CsvEntry entry) {
  return reinterpret_cast<Fn>(Routers().csv[entry]);
}

// Binds the router library that `routerType` needs (see the .cpp).
void LoadRouter(uint16_t routerType);
// Frees every router library and empties the whole table.
void UnloadRouters();

// Replaces the loader (nullptr restores the default); returns the previous one.
CRouterLoader* SetRouterLoader(CRouterLoader* loader);

// The partner wait "ROUTER.INI" sets now (contract/partner_wait.h); both router
// transports read it once per conversation, at its allocation.
std::chrono::milliseconds ConfiguredPartnerWait();

// The file names and the failure box, as the system spells them.
inline constexpr char kIbmRouterDll[] = "E32APPC.DLL";
inline constexpr char kIbmRouterDllType3[] = "EHNAP32.DLL";
inline constexpr char kSnaAppcDll[] = "WAPPC32.DLL";
inline constexpr char kSnaCsvDll[] = "WINCSV32.DLL";
inline constexpr char kLoadFailureText[] = "Tried unsuccessfully to load EHNAPPC.DLL";
inline constexpr char kLoadFailureCaption[] = "WENDOK LIBRARY Error!";

}  // namespace qx::drda::appc
