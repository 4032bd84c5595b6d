// Catalog requests through the transfer library.
#include "driver/host/catalog_request.h"

#include <algorithm>
#include <cstring>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/data_source_profile.h"
#include "driver/host/host_access.h"
#include "driver/host/host_records.h"
#include "driver/host/transfer_query.h"
#include "driver/translate/pass_through_check.h"
#include "platform/big_endian.h"
#include "resources/string_table.h"

namespace qx::driver {

// Field n's length is clamped to the bytes held, and a field past the length list reads as 0.
// Example: a length of 12 with 8 bytes held gives 8.
std::size_t CatalogRecord::Length(std::size_t n) const {
  return n < lengths.size() ? std::min<std::size_t>(lengths[n], bytes.size()) : 0;
}

// The sign-on holds c_str pointers into the connection and profile, so it is valid only while they
// live unchanged. Ending requests send a buffer length of 0.
TransferSignOn CatalogSignOn(const HostConnectionRecord& connection,
                             const CDataSourceProfile& profile, bool ending) {
  return TransferSignOn{
      profile.router_kind,
      profile.lu_alias.c_str(),
      connection.server().c_str(),
      connection.user().c_str(),
      connection.password().c_str(),
      profile.code_page,
      ending ? std::uint16_t{0} : static_cast<std::uint16_t>(profile.appc_buffer_length)};
}

CatalogRequest::CatalogRequest(CHostAccess& access, HostStatementRecord& statement,
                               std::int32_t& handle)
    : access_(access), statement_(statement), handle_(handle) {
  connection_ = statement.connection();
  if (connection_ != nullptr) profile_ = connection_->profile();
}

std::uint16_t CatalogRequest::Start(std::string text, std::string_view caption) {
  // Checked first, before handle_ or anything else is touched; the caller sees kCatalogNotSent.
  if (!sendable()) return kCatalogNotSent;
  // A request text built from the call's arguments passes the read-only
  // check that every text sent to the host passes.
  if (qx::translate::PassThroughMayChangeData(text, std::string::npos))
    FailStatement(statement_, diag::kReadOnlyDriver);
  // The statement's earlier request was closed by the caller.
  End();
  access_.ShowCatalogInspect(caption, text, statement_);
  TransferLibrary& transfer = access_.libraries().transfer();
  std::int32_t handle = -1;
  const std::uint16_t result = transfer.Request(CatalogSignOn(*connection_, *profile_, false),
                                                kStfStart, text.c_str(), &handle);
  if (result == 0) {
    handle_ = handle;
    // The host can accept a request yet name no handle; that is reported as kCatalogNothingOpened
    // rather than success.
    return handle == -1 ? kCatalogNothingOpened : 0;
  }
  // The host's message is kept before anything else is asked. A refusal
  // that still named a request ends it, so that nothing stays open on the
  // conversation.
  handle_ = handle;
  refusal_message_ = Message();
  End();
  return result;
}

std::uint16_t CatalogRequest::Next(CatalogRecord& record, std::size_t min_size) {
  // kCatalogNotSent also covers a request that was ended or never started.
  if (handle_ == -1) return kCatalogNotSent;
  const char* data = nullptr;
  TransferLengths lengths{};
  const std::uint16_t result = access_.libraries().transfer().FetchRecord(handle_, &data, &lengths);
  if (result != 0) return result;
  // The record's size is its longest field length. An empty record, a null one, or one shorter
  // than min_size gives kShortCatalogRecord, which FailCatalogRequest turns into a general error.
  const std::size_t size = *std::max_element(lengths.begin(), lengths.end());
  if (data == nullptr || size < min_size || size == 0) return kShortCatalogRecord;
  record.bytes.assign(reinterpret_cast<const std::uint8_t*>(data),
                      reinterpret_cast<const std::uint8_t*>(data) + size);
  record.lengths = lengths;
  return 0;
}

void CatalogRequest::ToAnsi(CatalogRecord& record, std::size_t offset, std::size_t count) {
  // The conversion is done in place, clamped to the bytes past offset; an offset past the end or a
  // zero count does nothing.
  if (offset >= record.bytes.size() || count == 0) return;
  count = std::min(count, record.bytes.size() - offset);
  char* bytes = reinterpret_cast<char*>(record.bytes.data() + offset);
  access_.libraries().transfer().EbcdicToAnsi(handle_, bytes, bytes,
                                              static_cast<std::uint16_t>(count));
}

void CatalogRequest::End() {
  // Whatever happens, handle_ ends as -1. The end-data and release requests are sent in that
  // order, and their results are ignored.
  if (handle_ == -1 || !sendable()) {
    handle_ = -1;
    return;
  }
  TransferLibrary& transfer = access_.libraries().transfer();
  const TransferSignOn ending = CatalogSignOn(*connection_, *profile_, true);
  transfer.Request(ending, kStfEndData, "", &handle_);
  transfer.Request(ending, kStfRelease, "", &handle_);
  handle_ = -1;
}

std::string CatalogRequest::Message() {
  // After End has cleared the handle, the message kept from the last refused start is returned
  // instead of asking the host.
  if (handle_ == -1 && !refusal_message_.empty()) return refusal_message_;
  const char* data = nullptr;
  std::uint16_t length = 0;
  if (access_.libraries().transfer().Fetch(handle_, kStfMessage, &data, &length) != 0 ||
      data == nullptr)
    return {};
  return std::string(data, length);
}

void FailCatalogRequest(HostStatementRecord& statement, CatalogRequest& request,
                        std::uint16_t status) {
  // A short record and a request that opened nothing get their own diagnostics once the request is
  // ended. Every other status posts the host's message.
  if (status == kShortCatalogRecord) {
    request.End();
    FailStatement(statement, diag::kGeneralError);
  }
  if (status == kCatalogNothingOpened) {
    request.End();
    FailNothingOpened(statement);
  }
  // The message is asked for while the request is still open.
  const std::string message = request.Message();
  request.End();
  const auto& strings = qx::resources::kMorven32Strings;
  PostHostFailure(statement, TransferFailureState(status), status,
                  std::string(strings.Load(diag::kPrefixTransfer)) + message);
  // Reached only for statuses other than the two handled above, after the failure has been posted.
  throw CODBCException(SQL_ERROR);
}

void FailCatalogRecord(HostStatementRecord& statement, CatalogRequest& request,
                       const RecordLengthFault& fault) {
  // The fault's field, length and width fill in the record-length message.
  request.End();
  PostHostFailure(statement, diag::kStateGeneral, 0,
                  TransferText(diag::kRecordLengthFault, {fault.field, std::to_string(fault.length),
                                                          std::to_string(fault.width)}));
  throw CODBCException(SQL_ERROR);
}

void SwapRecord16(CatalogRecord& record, std::size_t offset) {
  // Reads a big-endian value and stores it in native order in place. Example: bytes 01 02 give
  // 258. An offset without two bytes left leaves the record unchanged.
  if (offset + 2 > record.bytes.size()) return;
  const std::uint16_t value = qx::platform::LoadBE16(record.bytes.data() + offset);
  std::memcpy(record.bytes.data() + offset, &value, sizeof value);
}

void SwapRecord32(CatalogRecord& record, std::size_t offset) {
  // The same in-place swap for four bytes; it likewise does nothing when fewer than four bytes
  // remain.
  if (offset + 4 > record.bytes.size()) return;
  const std::uint32_t value = qx::platform::LoadBE32(record.bytes.data() + offset);
  std::memcpy(record.bytes.data() + offset, &value, sizeof value);
}

}  // namespace qx::driver
