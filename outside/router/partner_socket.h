// The TCP stream to an APPC partner, shared by every stand-in that carries
// conversations (the IBM router, SNA Server, the transfer library).
#pragma once

#include <chrono>

#include "outside/router/router_config.h"

namespace qx::outside::router {

// A connected, non-blocking, close-on-exec stream to `endpoint` (no delay on
// small writes, keepalive on), or -1 when no address of it answers within
// `timeout`.
int ConnectToPartner(const Endpoint& endpoint, std::chrono::milliseconds timeout);

// TCP keepalive on every partner stream: the first probe after a minute of
// quiet, then every 15 s; four unanswered probes end the stream.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 15;
inline constexpr int kKeepAliveProbes = 4;

// Sets keepalive and no-delay on a partner stream (ConnectToPartner does).
void KeepPartnerSocket(int fd);

}  // namespace qx::outside::router
