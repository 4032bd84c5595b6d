// The support library's application object and the process-wide pointer to it.
#include "support/support_app.h"

#include <atomic>
#include <new>

#include "platform/process.h"

namespace qx::support {

namespace {
std::atomic<CSupportApp*> g_current{nullptr};

void FreeTraceLockInForkedChild() {
  // This runs in the child after a fork and does nothing when no application object is published.
  if (CTraceManager* manager = CurrentTraceManager()) manager->StartFreeInForkedChild();
}
}  // namespace

CSupportApp::CSupportApp(std::string_view app_name) : app_name_(app_name) {}

CSupportApp::~CSupportApp() {
  CSupportApp* self = this;
  // The pointer is cleared only while it still names this object, so destroying another instance
  // keeps the current one.
  g_current.compare_exchange_strong(self, nullptr);
}

bool CSupportApp::InitInstance() {
  try {
    trace_manager_ = std::make_unique<CTraceManager>();
  } catch (const std::bad_alloc&) {
    // InitInstance still succeeds without these members; exports then use their fallbacks.
    trace_manager_.reset();  // tracing is simply off
  }
  try {
    bridge_ = std::make_unique<CHostProcedureBridge>(
        BridgeServices{&table_a_, &table_b_, &transfer_library_});
  } catch (const std::bad_alloc&) {
    bridge_.reset();  // the bridge exports then do nothing
  }
  table_a_.Clear();
  table_b_.Clear();
  // The object is published only after its members are made and the tables cleared.
  g_current.store(this);
  qx::platform::AtForkInChild(&FreeTraceLockInForkedChild);
  return true;
}

int CSupportApp::ExitInstance() {
  CSupportApp* self = this;
  // The object is withdrawn before its members are reset, so new lookups get nullptr rather than a
  // member being deleted.
  g_current.compare_exchange_strong(self, nullptr);
  trace_manager_.reset();
  bridge_.reset();
  table_a_.Clear();
  table_b_.Clear();
  transfer_library_.UnloadTransferLibrary();
  return 0;
}

CSupportApp* CSupportApp::Current() { return g_current.load(); }

CTraceManager* CurrentTraceManager() {
  CSupportApp* app = CSupportApp::Current();
  return app != nullptr ? app->trace_manager() : nullptr;
}

CHostProcedureBridge* CurrentBridge() {
  CSupportApp* app = CSupportApp::Current();
  return app != nullptr ? app->bridge() : nullptr;
}

}  // namespace qx::support
