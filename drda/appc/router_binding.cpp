// The process-wide table of router entries, bound from the router libraries by name.
#include "drda/appc/router_binding.h"

#include "contract/partner_wait.h"
#include "drda/ddm/records.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "ui/message_box.h"

namespace qx::drda::appc {

// Bind pairs names by position, so entry i of this list must stay at the position of IbmEntry
// value i. IbmEntryOf indexes the bound array by that enum, so a reordered or missing name would
// hand out the wrong function.
const std::array<const char*, kIbmEntryCount> kIbmEntryNames = {
    "EHNAPPC_Allocate",
    "EHNAPPC_ExtendedAllocate",
    "EHNAPPC_SendData",
    "EHNAPPC_ReceiveAndWait",
    "EHNAPPC_ReceiveImmediate",
    "EHNAPPC_Deallocate",
    "EHNAPPC_Confirm",
    "EHNAPPC_SendError",
    "EHNAPPC_PrepareToReceive",
    "EHNAPPC_Confirmed",
    "EHNAPPC_RqsToSend",
    "EHNAPPC_Flush",
    "EHNAPPC_QuerySystems",
    "EHNAPPC_QueryFullSystems",
    "EHNAPPC_GetCapabilities",
    "EHNAPPC_IsRouterLoaded",
    "EHNAPPC_QueryConvState",
    "EHNAPPC_QueryUserId",
    "EHNAPPC_GetAttributes",
    "EHNAPPC_GetDefaultSystem",
    "EHNAPPC_RemoteProgramStart",
    "EHNDT_GetEBCDICToASCIITable",
    "EHNDT_GetASCIIToEBCDICTable",
    "EHNDT_EBCDICToANSI",
    "EHNDT_ANSIToEBCDIC",
    "EHNDT_EBCDICToASCII",
    "EHNDT_ASCIIToEBCDIC",
};

// These names follow the same positional rule against AppcEntry. They are bound from the SNA APPC
// module only once the common-service-verb module has loaded too.
const std::array<const char*, kAppcEntryCount> kAppcEntryNames = {
    "APPC",
    "WinAsyncAPPC",
    "WinAsyncAPPCEx",
    "WinAPPCCleanup",
    "WinAPPCIsBlocking",
    "WinAPPCCancelAsyncRequest",
    "WinAPPCCancelBlockingCall",
    "WinAPPCStartup",
    "WinAPPCSetBlockingHook",
    "WinAPPCUnhookBlockingHook",
    "GetAppcReturnCode",
};

// The position of each name must match CsvEntry, as with the other two lists.
const std::array<const char*, kCsvEntryCount> kCsvEntryNames = {
    "WinCSV", "WinAsyncCSV", "WinCSVCleanup", "WinCSVStartup", "GetCsvReturnCode",
};

namespace {

// The module owns its library, so resetting a table's module pointer frees the library as well.
class CPlatformModule : public CRouterModule {
 public:
  explicit CPlatformModule(std::unique_ptr<platform::Library> library)
      : library_(std::move(library)) {}
  void* Symbol(const char* name) override { return library_->Symbol(name); }

 private:
  std::unique_ptr<platform::Library> library_;
};

class CPlatformLoader : public CRouterLoader {
 public:
  std::unique_ptr<CRouterModule> Load(std::string_view dllName) override {
    // Anchored at this library, so a router beside WENDOK32 is found first.
    auto library = platform::Library::Load(dllName, reinterpret_cast<const void*>(&LoadRouter));
    // A failed load yields nullptr, which LoadIbm and LoadSnaServer take as "not loaded".
    if (!library) return nullptr;
    return std::make_unique<CPlatformModule>(std::move(library));
  }
  void ReportIbmLoadFailure() override {
    ui::MessageBox(nullptr, kLoadFailureText, kLoadFailureCaption, ui::kOk);
  }
};

CRouterLoader& DefaultLoader() {
  // It is a function-local static, so the default loader is built on first use and serves every
  // call that has no installed loader.
  static CPlatformLoader loader;
  return loader;
}

CRouterLoader* g_loader = nullptr;

// An installed loader always wins. Calls fall back to the platform loader while g_loader is
// nullptr, which is its initial value and what SetRouterLoader(nullptr) restores.
CRouterLoader& Loader() { return g_loader != nullptr ? *g_loader : DefaultLoader(); }

template <size_t N>
void Bind(CRouterModule& module, const std::array<const char*, N>& names,
          std::array<void*, N>& entries) {
  // Every slot is overwritten, so binding again from another module leaves no entry from the
  // earlier one.
  for (size_t i = 0; i < N; ++i) entries[i] = module.Symbol(names[i]);
}

void LoadIbm(uint16_t routerType) {
  RouterEntryTable& t = Routers();
  // A module already held is kept whatever type is asked for. The first IBM type loaded in the
  // process therefore decides between EHNAP32.DLL and E32APPC.DLL, and the other IBM types use it.
  if (!t.ibm_module) {
    if (routerType == kRouterIbmEhnap) {
      t.ibm_module = Loader().Load(kIbmRouterDllType3);
    } else {
      t.ibm_module = Loader().Load(kIbmRouterDll);
      if (!t.ibm_module) t.ibm_module = Loader().Load(kIbmRouterDll);  // one more try
    }
  }
  if (t.ibm_module) {
    // Every call binds again, from whichever IBM library the process holds.
    Bind(*t.ibm_module, kIbmEntryNames, t.ibm);
    return;
  }
  // The user is told once for each failed call, and all IBM entries are emptied so callers see
  // them as not bound.
  Loader().ReportIbmLoadFailure();
  t.ibm_module.reset();
  t.ibm.fill(nullptr);
}

void LoadSnaServer() {
  RouterEntryTable& t = Routers();
  // When both modules are held, it returns without binding again.
  if (t.wappc_module && t.wincsv_module) return;
  if (!t.wappc_module) t.wappc_module = Loader().Load(kSnaAppcDll);
  if (!t.wincsv_module) t.wincsv_module = Loader().Load(kSnaCsvDll);
  if (!t.wappc_module || !t.wincsv_module) {
    // The library that did load stays; the next call loads only the other.
    t.appc.fill(nullptr);
    t.csv.fill(nullptr);
    return;
  }
  Bind(*t.wappc_module, kAppcEntryNames, t.appc);
  Bind(*t.wincsv_module, kCsvEntryNames, t.csv);
}

}  // namespace

RouterEntryTable& Routers() {
  // Never destroyed: the library's exit step still deallocates through the
  // table and then frees the routers itself (UnloadRouters).
  static RouterEntryTable* table = new RouterEntryTable;
  return *table;
}

// The previous loader is returned so that a caller can reinstall it afterwards.
CRouterLoader* SetRouterLoader(CRouterLoader* loader) {
  CRouterLoader* previous = g_loader;
  g_loader = loader;
  return previous;
}

void LoadRouter(uint16_t routerType) {
  switch (routerType) {
    case kRouterIbm:
    case kRouterIbmEhnap:
    case kRouterIbmAlt:
      LoadIbm(routerType);
      break;
    case kRouterSnaServer:
      LoadSnaServer();
      break;
    default:
      break;
  }
}

// After this, every EntryOf returns nullptr, and the next LoadRouter loads and binds the libraries
// afresh.
void UnloadRouters() {
  RouterEntryTable& t = Routers();
  t.ibm_module.reset();
  t.wappc_module.reset();
  t.wincsv_module.reset();
  t.ibm.fill(nullptr);
  t.appc.fill(nullptr);
  t.csv.fill(nullptr);
}

std::chrono::milliseconds ConfiguredPartnerWait() {
  namespace pw = outside::partner_wait;
  // The profile integer, or pw::kDefaultSeconds as its default, is turned into a duration by
  // pw::FromSetting.
  return pw::FromSetting(
      platform::GetProfileInt(pw::kFile, pw::kSection, pw::kKey, pw::kDefaultSeconds));
}

}  // namespace qx::drda::appc
