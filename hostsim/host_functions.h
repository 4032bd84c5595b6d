// The host's scalar functions that SQLite lacks (and LIKE, which SQLite reads
// without regard to letter case), registered on every SQLite handle that runs
// host SQL, and the list of functions client SQL may call.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace qx::hostsim {

bool RegisterHostFunctions(sqlite3* db);
// Whether client SQL may call this function (names compare without case).
bool IsAllowedFunction(std::string_view name);

}  // namespace qx::hostsim
