// The host's scalar functions that SQLite lacks (and LIKE, which SQLite reads
// without regard to letter case), registered on every SQLite handle that runs
// host SQL, and the list of functions client SQL may call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace qx::hostsim {

// The collation that orders character values as the host does: by their
// bytes in the host's code page, the shorter padded with blanks (see
// EbcdicCodec::ComparePadded). The statement rewrite gives it to ORDER BY
// keys and to the arguments of MIN and MAX.
inline constexpr const char* kHostCollation = "HS_EBCDIC";

// Registers the functions, and the host's collation for the code page
// `ccsid` (one the host serves; false otherwise). The comparison function
// HS_CMP compares character strings in that page too.
bool RegisterHostFunctions(sqlite3* db, uint16_t ccsid);
// Whether client SQL may call this function (names compare without case).
bool IsAllowedFunction(std::string_view name);

}  // namespace qx::hostsim
