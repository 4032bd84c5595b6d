// The router stand-in's settings, from "ROUTER.INI" in the Windows directory:
//   [Locations]  <location or system name>=<host>:<port>  (or just <port>,
//                which means the loopback address)
//   [CodePage]   HostCCSID=<EBCDIC CCSID, default 37>
//                PCCodePage=<1252 (default) or 819 for ISO-8859-1>
//   [Conversation] PartnerWait=<seconds a silent partner is waited for, default
//                300> (contract/partner_wait.h)
// A location that the file does not name is unknown: the stand-in never
// resolves a location name by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::outside::router {

inline constexpr char kRouterIni[] = "ROUTER.INI";
inline constexpr char kLocationsSection[] = "Locations";
inline constexpr char kCodePageSection[] = "CodePage";

struct Endpoint {
  std::string host;  // as written; "127.0.0.1" when the value named only a port
  std::string port;
};

// Parses "host:port", "[v6-address]:port" or "port". nullopt when malformed.
std::optional<Endpoint> ParseEndpoint(std::string_view value);

// The partner named for `location` (compared without regard to case).
std::optional<Endpoint> FindLocation(std::string_view location);

// Why FindLocation found no partner for `location`, in words that name what
// is wrong: no location, no Windows directory to read "ROUTER.INI" in, no
// such file, a port out of range, a value that is no address, or no line.
std::string LocationMissText(std::string_view location);

// The location names in file order.
std::vector<std::string> LocationNames();

uint16_t HostCcsid();
uint16_t PcCodePage();
// How long a partner may stay silent before the conversation fails; read
// at each allocation, so a conversation keeps the wait it started with.
std::chrono::milliseconds PartnerWait();

}  // namespace qx::outside::router
