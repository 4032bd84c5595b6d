// The host's log files (--wire-log, --request-log): every query text goes
// into them, so each is the host user's own from its creation on.
#pragma once

#include <cstdio>
#include <string>

namespace qx::hostsim {

// Opens `path` for writing from its start, created 0600 (a file found there
// is emptied and made 0600), never through a symbolic link at its name and
// never inherited by a program the host starts. nullptr when it cannot be.
std::FILE* OpenPrivateLog(const std::string& path);

}  // namespace qx::hostsim
