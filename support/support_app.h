// The support library's application object: one per process, it owns the
// trace manager, the host-procedure bridge, the host-library tables and the
// binding of the transfer library; every export reaches its member through
// the process-wide pointer to the current application object. While a member
// is missing (before the library's start, after its exit, or when it could
// not be made) value-returning exports give 0 and the others do nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/host_library_table.h"
#include "support/host_procedure_bridge.h"
#include "support/trace_manager.h"
#include "support/transfer_library.h"

namespace qx::support {

class CSupportApp {
 public:
  explicit CSupportApp(std::string_view app_name = "telsar32.dll");
  virtual ~CSupportApp();
  CSupportApp(const CSupportApp&) = delete;
  CSupportApp& operator=(const CSupportApp&) = delete;

  // Makes the trace manager (which opens nothing) and the bridge, clears the
  // host-library tables and publishes this object.
  virtual bool InitInstance();
  // Deletes the trace manager (ending its traces) and the bridge, clears the
  // tables, unloads the transfer library and withdraws this object.
  virtual int ExitInstance();

  const std::string& app_name() const { return app_name_; }
  CTraceManager* trace_manager() const { return trace_manager_.get(); }
  CHostProcedureBridge* bridge() const { return bridge_.get(); }
  TransferLibrary& transfer_library() { return transfer_library_; }

  // The current application object of the process, or nullptr.
  static CSupportApp* Current();

 private:
  std::string app_name_;
  std::unique_ptr<CTraceManager> trace_manager_;
  std::unique_ptr<CHostProcedureBridge> bridge_;
  HostLibraryTable table_a_{kDataQueueTableEntries, kDataQueueTableMissing};
  HostLibraryTable table_b_{kMessageTableEntries, kMessageTableMissing};
  TransferLibrary transfer_library_;
};

// The trace manager of the current application object, or nullptr.
CTraceManager* CurrentTraceManager();
// The host-procedure bridge of the current application object, or nullptr.
CHostProcedureBridge* CurrentBridge();

// Runs `work` on the trace manager; `fallback` when there is none or the work
// fails: no export lets an exception out.
template <class Result, class Work>
Result WithTraceManager(Result fallback, Work&& work) {
  CTraceManager* manager = CurrentTraceManager();
  if (manager == nullptr) return fallback;
  try {
    return work(*manager);
  } catch (...) {
    return fallback;
  }
}

// Runs `work` on the bridge, as WithTraceManager does on the trace manager.
template <class Result, class Work>
Result WithBridge(Result fallback, Work&& work) {
  CHostProcedureBridge* bridge = CurrentBridge();
  if (bridge == nullptr) return fallback;
  try {
    return work(*bridge);
  } catch (...) {
    return fallback;
  }
}

template <class Work>
void WithTraceManager(Work&& work) {
  CTraceManager* manager = CurrentTraceManager();
  if (manager == nullptr) return;
  try {
    work(*manager);
  } catch (...) {
  }
}

}  // namespace qx::support
