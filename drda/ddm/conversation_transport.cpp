// The seam between the DDM layer and the APPC router adapters.
#include "drda/ddm/conversation_transport.h"

#include <atomic>

namespace qx::drda {

namespace {
// Set and read by any thread, without the library's lock.
std::atomic<bool> g_waits_cancelled{false};
}  // namespace

bool WaitsCancelled() { return g_waits_cancelled.load(std::memory_order_acquire); }
void CancelWaits(bool on) { g_waits_cancelled.store(on, std::memory_order_release); }

// Stands until the router adapters are linked in (unit tests link the DDM
// layer alone): without them no router type has an adapter, so every router
// operation fails as an unbound router entry would.
__attribute__((weak)) std::unique_ptr<CConversationTransport> MakeRouterTransport(
    CDRDAConnection&) {
  return nullptr;
}

}  // namespace qx::drda
