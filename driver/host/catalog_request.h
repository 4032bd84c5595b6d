// One catalog request through the transfer library: the text shown for
// inspection, sent with the names and password of the statement's own
// connection, its answer records copied out of the library's buffer with
// every length they came with, and its end. A record shorter than the
// layout its reader needs is refused rather than read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/gateway/outside_libraries.h"
#include "driver/host/catalog_values.h"
#include "driver/host/record_fields.h"

namespace qx::driver {

class CHostAccess;
class HostStatementRecord;
class HostConnectionRecord;
class CDataSourceProfile;

// The status of a record shorter than its layout.
inline constexpr std::uint16_t kShortCatalogRecord = 0xFFFE;
// The status of a request that was never sent (no connection or profile).
inline constexpr std::uint16_t kCatalogNotSent = 0xFFFD;
// The status of a start that the host accepted without opening anything to
// read records from (no handle): only an OPTIONS request opens nothing, and
// every catalog request has records to read.
inline constexpr std::uint16_t kCatalogNothingOpened = 0xFFFC;

struct CatalogRecord {
  std::vector<std::uint8_t> bytes;
  TransferLengths lengths{};
  // The n-th length (from 0), never beyond the bytes held.
  std::size_t Length(std::size_t n) const;
};

// `count` bytes of the record at `offset` as text, cut at the record's end.
inline std::string TextOf(const CatalogRecord& record, std::size_t offset, std::size_t count) {
  return RecordText(record.bytes, offset, count);
}

// The sign-on values of a request of `connection` (ending requests carry no
// buffer length).
TransferSignOn CatalogSignOn(const HostConnectionRecord& connection,
                             const CDataSourceProfile& profile, bool ending);

class CatalogRequest {
 public:
  // The request's handle is `handle` (the host statement's, so that closing
  // the statement ends a request left open).
  CatalogRequest(CHostAccess& access, HostStatementRecord& statement, std::int32_t& handle);

  // Shows the text for inspection under `caption` and sends it; 0 when the
  // host accepted it. A refused request that still named a handle is ended.
  std::uint16_t Start(std::string text, std::string_view caption);
  // The next record, copied; 0 for a record, 9 at the end, another code for
  // a failure (kShortCatalogRecord for a record shorter than `min_size`).
  std::uint16_t Next(CatalogRecord& record, std::size_t min_size);
  // Host text to ANSI in place, for the bytes the record holds.
  void ToAnsi(CatalogRecord& record, std::size_t offset, std::size_t count);
  // Ends the open request (data ended, then released); nothing when none.
  void End();
  // The message of the request's last failure.
  std::string Message();
  bool sendable() const { return connection_ != nullptr && profile_ != nullptr; }

 private:
  CHostAccess& access_;
  HostStatementRecord& statement_;
  std::int32_t& handle_;
  HostConnectionRecord* connection_ = nullptr;
  const CDataSourceProfile* profile_ = nullptr;
  std::string refusal_message_;
};

// Whether a request's start failed: refused by the host or not carried (a
// request that could not be sent at all, for want of a data-source profile,
// asks nothing and fails nothing).
inline bool StartFailed(std::uint16_t status) { return status != 0 && status != kCatalogNotSent; }

// A catalog request that ended other than by its normal end (refused, cut,
// lost, stalled, a record shorter than its layout): the rows read so far are
// no answer. The request is ended, the host's reason posted on the
// statement ("08S01" when the conversation was lost, else "S1000"), and the
// call fails with SQL_ERROR.
[[noreturn]] void FailCatalogRequest(HostStatementRecord& statement, CatalogRequest& request,
                                     std::uint16_t status);

// A record with a varying field whose length passes the field: the request
// is ended, "S1000" posted with a text that names the field and what the
// record gives, and the call fails with SQL_ERROR.
[[noreturn]] void FailCatalogRecord(HostStatementRecord& statement, CatalogRequest& request,
                                    const RecordLengthFault& fault);

// A big-endian integer of the record turned to machine order in place.
void SwapRecord16(CatalogRecord& record, std::size_t offset);
void SwapRecord32(CatalogRecord& record, std::size_t offset);

}  // namespace qx::driver
