// Lookups in the handle maps.
#include "support/handle_maps.h"

namespace qx::support {

// A statement that was never mapped, or was unmapped with UnmapStatement, gives nullptr, so
// callers must check before walking on to the connection.
const void* CHandleMaps::ConnectionOf(const void* hstmt) const {
  const auto it = connections_.find(hstmt);
  return it != connections_.end() ? it->second : nullptr;
}

const void* CHandleMaps::EnvironmentOf(const void* hdbc) const {
  const auto it = environments_.find(hdbc);
  return it != environments_.end() ? it->second : nullptr;
}

// The pointer refers to the string stored in the map. It stays usable until the connection is
// unmapped or Clear runs, and a later MapConnectionToDataSource changes the text it shows.
const std::string* CHandleMaps::DataSourceOf(const void* hdbc) const {
  const auto it = data_sources_.find(hdbc);
  return it != data_sources_.end() ? &it->second : nullptr;
}

// Empties all three relations together, so no lookup can reach a handle through a stale link.
void CHandleMaps::Clear() {
  connections_.clear();
  environments_.clear();
  data_sources_.clear();
}

}  // namespace qx::support
