// The host's system cross-reference files, generated from its catalog: in
// QSYS the file list QADBXDIC, the field list QADBILFI, the dependencies
// QADBLDEP and the key fields QADBKATR; on the older releases (index below 4)
// each library's SQL catalog files QIDCTP30 (keyed files), QIDCTP51 (key
// fields) and QIDCTP10 (fields) instead of QADBILFI and QADBKATR. Which files
// and columns exist follows the release the host announces.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_types.h"

namespace qx::hostsim {

// The release index 0 to 7 of a product identifier ("QSQ02010" 0 ...
// "QSQ03070" 7, compared without regard to case); nullopt for any other.
std::optional<int> ReleaseIndexOfProduct(std::string_view productId);
// The product identifier of a release index 0 to 7.
const char* ProductOfReleaseIndex(int releaseIndex);
// The release index the catalog is built for: a product identifier outside
// the list stands for the newest release.
inline constexpr int kNewestRelease = 7;

// Drops the files of the last build and builds them again for the release
// from the catalog tables of `db` (the host's writable handle), in one
// transaction; records each file in hs_system_file and its columns in
// hs_column. Every row also carries the library and name of the file it
// describes (HS_LIB, HS_FILE), which the row filter reads.
bool GenerateCrossReference(sqlite3* db, int releaseIndex, std::string& error);

// The SQLite text that stands for a system file in a client statement: its
// described columns, and only the rows about files that HS_SEES (the
// statement's authority filter) lets through. `columns` are the file's
// columns as the catalog describes them.
std::string SystemFileSource(const std::string& lib, const std::string& name,
                             const std::vector<HostColumn>& columns);

// The name of the authority filter function of client statements.
inline constexpr const char* kSeesFunction = "HS_SEES";

}  // namespace qx::hostsim
