// DownloadFile: the DOWNLOAD statement's query-definition file as a SELECT
// text appended to the caller's buffer. Nothing outlives the call; no
// exception leaves it.
#include "support/query_definition.h"
#include "support/telsar32.h"

int DownloadFile(const char* statement, char* out, int capacity) {
  if (statement == nullptr) return 0;
  try {
    const std::optional<std::string> name = qx::support::DefinitionFileName(statement);
    if (!name) return 0;
    return qx::support::BuildSelectFromDefinition(*name, out, capacity);
  } catch (...) {
    return 0;
  }
}
