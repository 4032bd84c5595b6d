// The TCP stream to an APPC partner, shared by every stand-in that carries
// conversations (the IBM router, SNA Server, the transfer library).
#pragma once

#include <chrono>

#include "outside/router/router_config.h"

namespace qx::outside::router {

// A connected, non-blocking, close-on-exec stream to `endpoint` (no delay on
// small writes), or -1 when no address of it answers within `timeout`.
int ConnectToPartner(const Endpoint& endpoint, std::chrono::milliseconds timeout);

}  // namespace qx::outside::router
