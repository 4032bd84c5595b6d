// The router stand-in's settings, from "ROUTER.INI" in the Windows directory.
#include "outside/router/router_config.h"

#include <filesystem>
#include <system_error>

#include "contract/partner_wait.h"
#include "outside/router/partner_socket.h"
#include "platform/profile.h"
#include "platform/text_case.h"
#include "platform/windows_dir.h"

namespace qx::outside::router {
namespace {

// The host given to an entry whose value is a port alone.
constexpr char kLoopback[] = "127.0.0.1";
constexpr uint16_t kDefaultHostCcsid = 37;
constexpr uint16_t kDefaultPcCodePage = 1252;

// Five digits at most, so the value cannot overflow before the range test; "0" and "65536" both
// fail, "446" passes.
bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!platform::IsAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Digits of any length: LocationMissText uses it to tell a numeric port that is out of range from
// text that is no number at all.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!platform::IsAsciiDigit(c)) return false;
  }
  return true;
}

// A value quoted in a message: its start only, when it is long.
constexpr std::size_t kQuotedValue = 60;
// Keeps the first 60 characters and marks a cut value with "..." inside the closing quote.
std::string Quoted(std::string_view value) {
  return "\"" + std::string(value.substr(0, kQuotedValue)) +
         (value.size() > kQuotedValue ? "...\"" : "\"");
}

// Checks only the characters, not the shape; ':' is let through for IPv6 literals, and resolving
// the name is left to getaddrinfo.
bool IsHostText(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!platform::IsAsciiAlnum(c) && c != '.' && c != '-' && c != ':' && c != '_') return false;
  }
  return true;
}

// A zero, negative or above-65535 setting falls back to `def`, so HostCCSID=70000 gives 37.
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
    // The last colon splits host from port, so the port never contains one.
    size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // bare v6 needs brackets
  }
  if (!IsHostText(host) || !IsPort(port)) return std::nullopt;
  return Endpoint{std::string(host), std::string(port)};
}

// The first line whose key matches decides: a malformed value there yields nullopt even if a later
// line would parse.
std::optional<Endpoint> FindLocation(std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (const auto& [key, value] : platform::GetProfileSection(kRouterIni, kLocationsSection)) {
    if (qx::platform::EqualNoCase(key, location)) return ParseEndpoint(value);
  }
  return std::nullopt;
}

// The checks run from the broadest cause to the narrowest, so the message names the first thing
// that stops the lookup.
std::string LocationMissText(std::string_view location) {
  namespace fs = std::filesystem;
  if (location.empty()) return UnknownLocationText(location);
  const std::string where = std::string(kRouterIni) + " [" + kLocationsSection + "]";
  const fs::path directory = platform::WindowsDirectory();
  std::error_code error;
  if (directory.empty()) {
    return std::string("no Windows directory is set (QX400_WINDIR or HOME), so ") + kRouterIni +
           " cannot be read for " + std::string(location);
  }
  if (!fs::is_directory(directory, error)) {
    return "the Windows directory " + directory.string() + " does not exist, so " + kRouterIni +
           " cannot be read for " + std::string(location);
  }
  const fs::path file = platform::ResolveWindowsPath(kRouterIni);
  if (!fs::is_regular_file(file, error))
    return file.string() + " does not exist, so it lists no " + std::string(location);
  for (const auto& [key, value] : platform::GetProfileSection(kRouterIni, kLocationsSection)) {
    if (!qx::platform::EqualNoCase(key, location)) continue;
    // With no colon the whole value is taken as the port: "host:70000" reports the port as out of
    // range, while "host:44a" reports that the value is no address.
    const std::size_t colon = value.rfind(':');
    const std::string_view port = colon == std::string::npos
                                      ? std::string_view(value)
                                      : std::string_view(value).substr(colon + 1);
    if (IsDigits(port) && !IsPort(port)) {
      return where + " gives " + std::string(location) + " the port " + Quoted(port) +
             ", which is out of range (1 to 65535)";
    }
    return where + " gives " + std::string(location) + " " + Quoted(value) +
           ", which is no address (host:port, [IPv6 address]:port or a port alone)";
  }
  // A file that is there but could not be read lists nothing: it is named
  // with the reason, never blamed for a missing entry.
  const std::string fault = platform::LastProfileReadFault();
  if (!fault.empty()) return fault + ", so " + std::string(location) + " cannot be looked up";
  return UnknownLocationText(location);
}

// Keys are moved out of the section copy just read, in the order GetProfileSection gives them.
std::vector<std::string> LocationNames() {
  std::vector<std::string> names;
  for (auto& entry : platform::GetProfileSection(kRouterIni, kLocationsSection)) {
    names.push_back(std::move(entry.first));
  }
  return names;
}

// Both are read again on every call, so a change to the file shows on the next call.
uint16_t HostCcsid() { return ReadCode("HostCCSID", kDefaultHostCcsid); }
uint16_t PcCodePage() { return ReadCode("PCCodePage", kDefaultPcCodePage); }

// The raw integer, or the default when the key is absent, is handed to FromSetting, which turns it
// into the wait.
std::chrono::milliseconds PartnerWait() {
  namespace pw = partner_wait;
  return pw::FromSetting(
      platform::GetProfileInt(pw::kFile, pw::kSection, pw::kKey, pw::kDefaultSeconds));
}

}  // namespace qx::outside::router
