// The router stand-in's settings, from "ROUTER.INI" in the Windows directory.
#include "outside/router/router_config.h"

#include <cctype>

#include "contract/partner_wait.h"
#include "platform/profile.h"
#include "platform/text_case.h"

namespace qx::outside::router {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr uint16_t kDefaultHostCcsid = 37;
constexpr uint16_t kDefaultPcCodePage = 1252;

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsHostText(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '.' && c != '-' && c != ':' && c != '_') return false;
  }
  return true;
}

uint16_t ReadCode(const char* key, uint16_t def) {
  int value = platform::GetProfileInt(kRouterIni, kCodePageSection, key, def);
  return (value > 0 && value <= 0xFFFF) ? static_cast<uint16_t>(value) : def;
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view value) {
  if (IsPort(value)) return Endpoint{kLoopback, std::string(value)};
  std::string_view host, port;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos || close + 1 >= value.size() || value[close + 1] != ':') {
      return std::nullopt;
    }
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
  } else {
    size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // bare v6 needs brackets
  }
  if (!IsHostText(host) || !IsPort(port)) return std::nullopt;
  return Endpoint{std::string(host), std::string(port)};
}

std::optional<Endpoint> FindLocation(std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (const auto& [key, value] : platform::GetProfileSection(kRouterIni, kLocationsSection)) {
    if (qx::platform::EqualNoCase(key, location)) return ParseEndpoint(value);
  }
  return std::nullopt;
}

std::vector<std::string> LocationNames() {
  std::vector<std::string> names;
  for (auto& entry : platform::GetProfileSection(kRouterIni, kLocationsSection)) {
    names.push_back(std::move(entry.first));
  }
  return names;
}

uint16_t HostCcsid() { return ReadCode("HostCCSID", kDefaultHostCcsid); }
uint16_t PcCodePage() { return ReadCode("PCCodePage", kDefaultPcCodePage); }

std::chrono::milliseconds PartnerWait() {
  namespace pw = partner_wait;
  return pw::FromSetting(
      platform::GetProfileInt(pw::kFile, pw::kSection, pw::kKey, pw::kDefaultSeconds));
}

}  // namespace qx::outside::router
