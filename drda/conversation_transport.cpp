#include "drda/conversation_transport.h"

namespace qx::drda {

// Stands until the router adapters are linked in (unit tests link the DDM
// layer alone): without them no router type has an adapter, so every router
// operation fails as an unbound router entry would.
__attribute__((weak)) std::unique_ptr<CConversationTransport> MakeRouterTransport(CDRDAConnection&) {
  return nullptr;
}

}  // namespace qx::drda
