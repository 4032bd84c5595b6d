// Result codes of the exports and the explanation of the last call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx::drda {

class CDRDAEngine;

// DRDAResultCode of a phase.
uint16_t ComputeResultCode(uint16_t phase);

// The explanation of the engine's current state.
std::string BuildErrorText(const CDRDAEngine& engine);

// The router's message for the recorded router codes ("" when none applies).
std::string RouterText(uint16_t routerType, uint16_t appcError, uint32_t appcSecond);

// The host message for an SQLCA: template with the message tokens put in,
// then the SQLCODE line.
std::string SqlcodeText(const CDRDAEngine& engine);

// The library's string-table text of `id` ("" when the table has none).
std::string LibraryText(unsigned id);

// Copies `text` into a caller's buffer as DRDA_ErrorMsg does.
void CopyErrorText(std::string_view text, char* buffer, uint16_t* length);

// The explanation of memory that ran out, as the string table holds it (no
// allocation: given when memory is still short).
std::string_view OutOfMemoryText();

// The SQLCODEs that have a host message, in the order of their string ids.
std::span<const int32_t> MessageKeys();
// String id of the i-th key.
unsigned MessageIdOfKey(size_t index);

}  // namespace qx::drda
