// A stand-in for the assistant's side of the trace channel, for end-to-end
// tests: it takes the assistant's window, makes the exchange areas and loads
// them from "QX400.INI" and the driver manager's data sources, then readies
// the window, as the assistant does at start-up; then it changes switches as
// told on stdin, one command per line, answering one line each:
//   global <hex flags> [<file name>]     the six global flags (and name)
//   record <dsn> <20 hex digits> [<file>] a record's function bits and flags
//   flags                                 the global flags now, in hex
//   quit
// With --window-only it takes the ready window and makes no area: a test
// that writes an area image of its own stands up the assistant that owns it
// (readers honour the areas only while it runs); it answers "ready" and
// ends at "quit" or the end of stdin.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "exchange/memory_exchange.h"
#include "exchange/trace_settings.h"
#include "platform/window_presence.h"

namespace {

using namespace qx::exchange;

bool ParseBits(const std::string& hex, std::uint8_t (&bits)[DsnRecordLayout::kFunctionBitsSize]) {
  if (hex.size() != 2 * sizeof bits) return false;
  for (std::size_t i = 0; i < sizeof bits; ++i) {
    bits[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return true;
}

bool Run(CMemoryExchange& exchange, const std::string& line, std::string& reply) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "global") {
    std::string hex, name;
    in >> hex >> name;
    const unsigned flags = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    GlobalSwitches s;
    s.master = (flags & kMasterSwitch) != 0;
    s.global = (flags & kGlobalSelected) != 0;
    s.start_global = (flags & kGlobalStart) != 0;
    s.stop_global = (flags & kGlobalStop) != 0;
    s.start_dsn = (flags & kDsnStart) != 0;
    s.restart_dsn = (flags & kDsnRestart) != 0;
    reply = exchange.SetGlobalTraceBlock(
                s, name.empty() ? std::nullopt : std::optional<std::string_view>(name))
                ? "ok"
                : "fail";
  } else if (command == "record") {
    std::string dsn, hex, file;
    in >> dsn >> hex >> file;
    std::uint8_t bits[DsnRecordLayout::kFunctionBitsSize];
    const bool ok = ParseBits(hex, bits) &&
                    exchange.UpdateDsnTraceRecord(
                        dsn, bits, nullptr,
                        file.empty() ? std::nullopt : std::optional<std::string_view>(file));
    reply = ok ? "ok" : "fail";
  } else if (command == "flags") {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", exchange.GlobalFlags());
    reply = text;
  } else if (command == "quit") {
    return false;
  } else {
    reply = "unknown command";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool window_only = argc > 1 && std::string_view(argv[1]) == "--window-only";
  auto window = qx::platform::WindowPresence::Claim(
      kAssistantWindowTitle,
      window_only ? qx::platform::Readiness::kNow : qx::platform::Readiness::kLater);
  if (window == nullptr) {
    std::cout << "fail: another assistant runs" << std::endl;
    return 1;
  }
  if (window_only) {
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line) && line != "quit";) {
    }
    return 0;
  }
  CMemoryExchange exchange;
  if (!exchange.has_dsn_table() || !exchange.has_global_block()) {
    std::cout << "fail: no areas" << std::endl;
    return 1;
  }
  OptionState state;
  LoadTraceSettings(exchange, ListSystemDataSources(), state);
  if (!window->MarkReady()) {
    std::cout << "fail: the window cannot be readied" << std::endl;
    return 1;
  }
  std::cout << "ready " << exchange.record_count() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::string reply;
    try {
      if (!Run(exchange, line, reply)) break;
    } catch (const std::exception&) {
      reply = "fail: bad command";
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
