// The support library's application object: one per process, it owns the
// trace manager; every export reaches that manager through the process-wide
// pointer to the current application object. While there is no manager
// (before the library's start, after its exit, or when it could not be made)
// value-returning exports give 0 and the others do nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/trace_manager.h"

namespace qx::support {

class CSupportApp {
 public:
  explicit CSupportApp(std::string_view app_name = "telsar32.dll");
  virtual ~CSupportApp();
  CSupportApp(const CSupportApp&) = delete;
  CSupportApp& operator=(const CSupportApp&) = delete;

  // Makes the trace manager (which opens nothing) and publishes this object.
  virtual bool InitInstance();
  // Deletes the trace manager (ending its traces) and withdraws this object.
  virtual int ExitInstance();

  const std::string& app_name() const { return app_name_; }
  CTraceManager* trace_manager() const { return trace_manager_.get(); }

  // The current application object of the process, or nullptr.
  static CSupportApp* Current();

 private:
  std::string app_name_;
  std::unique_ptr<CTraceManager> trace_manager_;
};

// The trace manager of the current application object, or nullptr.
CTraceManager* CurrentTraceManager();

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
