// Opening a conversation with the partner that "ROUTER.INI" names for a
// location: connect over TCP and send the attach record. Used by the SNA
// Server stand-in; the conversation itself is the router stand-in's.
#pragma once

#include <chrono>
#include <cstdint>

#include "outside/router/appc_frame.h"
#include "outside/router/router_config.h"

namespace qx::outside::sna {

// A connected stream with the attach sent, or -1 (`connected` tells whether
// the partner could be reached at all). The attach record's bytes are wiped.
int OpenPartnerStream(const router::Endpoint& endpoint, const appc::AttachRequest& attach,
                      std::chrono::milliseconds connectTimeout,
                      std::chrono::milliseconds writeTimeout, bool& connected);

}  // namespace qx::outside::sna
