// The router adapter a connection gets, chosen by its router type (MakeRouterTransport).
#include "drda/appc/ibm_router_transport.h"
#include "drda/appc/sna_server_transport.h"

namespace qx::drda {

std::unique_ptr<CConversationTransport> MakeRouterTransport(CDRDAConnection& connection) {
  switch (connection.router_type) {
    case kRouterIbm:
    case kRouterIbmEhnap:
    case kRouterIbmAlt:
      return std::make_unique<appc::CIbmRouterTransport>();
    case kRouterSnaServer:
      return std::make_unique<appc::CSnaServerTransport>();
    default:
      return nullptr;
  }
}

}  // namespace qx::drda
