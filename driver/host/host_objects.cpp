/*
 * Reports a host statement's query path: the configured one, or the run-time path when configured
 * as automatic.
 */
#include "driver/host/host_objects.h"

namespace qx::driver {

int CHostStatement::GetQueryPath(std::uint16_t* path, std::uint16_t*) const {
  // Values past the remote-SQL path answer 0, leaving `path` untouched.
  if (configured_path > kPathRemoteSql) return 0;
  if (path != nullptr) {
    *path = configured_path != kPathAutomatic ? configured_path : runtime_path;
  }
  return 1;
}

}  // namespace qx::driver
