// The index catalog: the indexes of a whole library are read from the host
// once (the cross-reference files from release index 4 on, the library's
// own catalog files below it), kept per table in the catalog cache of the
// server and user, and a table's key columns are read the first time that
// table is asked for. The steps and each release's records are in
// index_readers.h; here the host is asked through catalog requests.
#include "driver/gateway/outside_libraries.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_request.h"
#include "driver/host/host_access.h"
#include "driver/host/index_readers.h"

namespace qx::driver {

namespace {

static_assert(kIndexRecordsEnd == kStfEndOfData);

// The first release index whose host keeps the cross-reference files, and
// the one taken when the probe for them is refused.
constexpr std::int16_t kCrossReferenceRelease = 4;
constexpr std::int16_t kOlderRelease = 2;

// The index readers' requests: the statement's catalog requests, whose
// failures are the call's.
class IndexCatalogRequests {
 public:
  using Record = CatalogRecord;

  IndexCatalogRequests(CHostAccess& access, HostStatementRecord& statement, std::int32_t& handle)
      : statement_(statement), request_(access, statement, handle) {}

  std::uint16_t Start(std::string text, std::string_view caption) {
    return request_.Start(std::move(text), caption);
  }
  std::uint16_t Next(Record& record, std::size_t min_size) {
    return request_.Next(record, min_size);
  }
  void ToAnsi(Record& record, std::size_t offset, std::size_t count) {
    request_.ToAnsi(record, offset, count);
  }
  void End() { request_.End(); }
  [[noreturn]] void Fail(std::uint16_t status) { FailCatalogRequest(statement_, request_, status); }
  // A step the host refused has nothing to tell (no such library or file):
  // the table has no index list. Any other failure of a step's start is the
  // call's error.
  bool Refused(std::uint16_t status) {
    if (status != static_cast<std::uint16_t>(kStfRefused) && StartFailed(status)) Fail(status);
    return true;
  }

 private:
  HostStatementRecord& statement_;
  CatalogRequest request_;
};

}  // namespace

std::shared_ptr<const CIndexList> CHostAccess::QueryIndexes(HostStatementRecord& statement,
                                                            const std::string& library,
                                                            const std::string& table) {
  CHostStatement* host = statement.host_statement();
  const HostConnectionRecord* connection = statement.connection();
  if (host == nullptr || connection == nullptr || connection->profile() == nullptr) return nullptr;
  std::int16_t release = HostReleaseCache(statement);
  CServerCatalogCache* cache = CatalogCache(statement);
  if (cache == nullptr) return nullptr;
  IndexCatalogRequests requests(*this, statement, host->transfer_handle);

  if (release == 0) {
    // The release is not known: a query that only a newer release answers
    // tells which. Its answer is not needed; the release it shows is kept.
    if (requests.Start(IndexProbeText(library), "GetIndexes - 1") == 0) {
      requests.End();
      release = kCrossReferenceRelease;
      cache->release = release;
    } else {
      release = kOlderRelease;
    }
  }
  if (release >= kCrossReferenceRelease)
    return ReadIndexList<NewerIndexReader>(requests, *cache, library, table, release);
  return ReadIndexList<OlderIndexReader>(requests, *cache, library, table, release);
}

}  // namespace qx::driver
