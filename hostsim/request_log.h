// The request log of the simulated host: one line per query that the host
// starts (a DRDA open, a transfer request's SELECT), so that a test sees
// when a client runs a query again. Off unless --request-log names a file.
#pragma once

#include <string>
#include <string_view>

namespace qx::hostsim {

// Opens (creates or empties) the log; false with a message when it cannot.
bool OpenRequestLog(const std::string& path, std::string& error);
// Appends "<what> <text>" as one line, flushed at once; nothing while no
// log is open. Safe from every conversation's thread.
void LogRequest(std::string_view what, std::string_view text);

}  // namespace qx::hostsim
