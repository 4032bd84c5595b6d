// The relations the driver reports as handles come and go: statement to
// connection, connection to environment, connection to data-source name.
// Keys are whole handles (the driver's record addresses), never a part of
// them. The trace manager walks statement -> connection -> data source to
// decide a per-data-source trace; it guards these maps with its own lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qx::support {

class CHandleMaps {
 public:
  void MapConnectionToEnvironment(const void* hdbc, const void* henv) {
    environments_[hdbc] = henv;
  }
  bool UnmapConnectionFromEnvironment(const void* hdbc) { return environments_.erase(hdbc) != 0; }

  void MapStatementToConnection(const void* hstmt, const void* hdbc) { connections_[hstmt] = hdbc; }
  bool UnmapStatement(const void* hstmt) { return connections_.erase(hstmt) != 0; }

  // Keeps a copy of the name; a second call for the connection replaces it.
  void MapConnectionToDataSource(const void* hdbc, std::string_view dsn) {
    data_sources_[hdbc] = std::string(dsn);
  }
  bool UnmapConnectionFromDataSource(const void* hdbc) { return data_sources_.erase(hdbc) != 0; }

  // The connection of a statement, or nullptr.
  const void* ConnectionOf(const void* hstmt) const;
  // The environment of a connection, or nullptr.
  const void* EnvironmentOf(const void* hdbc) const;
  // The data-source name of a connection, or nullptr.
  const std::string* DataSourceOf(const void* hdbc) const;
  bool HasDataSources() const { return !data_sources_.empty(); }

  void Clear();

 private:
  std::unordered_map<const void*, const void*> connections_;   // statement -> connection
  std::unordered_map<const void*, const void*> environments_;  // connection -> environment
  std::unordered_map<const void*, std::string> data_sources_;  // connection -> name
};

}  // namespace qx::support
