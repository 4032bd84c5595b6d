// The TCP stream to an APPC partner, shared by every stand-in that carries
// conversations (the IBM router, SNA Server, the transfer library).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "outside/router/router_config.h"

namespace qx::outside::router {

// Why no stream to the partner came about.
enum class PartnerMiss {
  kNone,       // connected
  kNoAddress,  // the host name names no address
  kRefused,    // something answered and refused: nothing listens there
  kNoAnswer,   // nothing answered within the wait
  kFailed,     // any other failure (no route, no socket)
};

// A connected, non-blocking, close-on-exec stream to `endpoint` (no delay on
// small writes, keepalive on), or -1 when no address of it answers within
// `timeout`; `miss`, when given, says why (of the last address tried). A
// signal during the wait only resumes it.
int ConnectToPartner(const Endpoint& endpoint, std::chrono::milliseconds timeout,
                     PartnerMiss* miss = nullptr);

// Why `location`'s partner could not be reached, in words that name where
// it was looked for: "the host at 127.0.0.1:446 (MYSYS in ROUTER.INI
// [Locations]) refused the connection: nothing listens there", "... did not
// answer within 300 s".
std::string PartnerMissText(std::string_view location, const Endpoint& endpoint, PartnerMiss miss,
                            std::chrono::milliseconds timeout);
// A location that "ROUTER.INI" does not name (or names with no address).
std::string UnknownLocationText(std::string_view location);

// TCP keepalive on every partner stream: the first probe after a minute of
// quiet, then every 15 s; four unanswered probes end the stream.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 15;
inline constexpr int kKeepAliveProbes = 4;

// Sets keepalive and no-delay on a partner stream (ConnectToPartner does).
void KeepPartnerSocket(int fd);

}  // namespace qx::outside::router
