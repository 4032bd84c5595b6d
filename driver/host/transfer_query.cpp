// The transfer query path: the translated statement, with its parameter
// values written in as literals, goes to the host's file-transfer function;
// field descriptions and then one record per row come back in host form.
// A refusal with one of the listed host messages moves the statement to the
// DRDA path in the same call.
#include "driver/host/transfer_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/host_access.h"
#include "driver/translate/pass_through_check.h"
#include "resources/string_table.h"

namespace qx::driver {

namespace {
constexpr std::uint16_t kRequestStart = kStfStart;
constexpr std::uint16_t kRequestEndData = kStfEndData;
constexpr std::uint16_t kRequestRelease = kStfRelease;
constexpr std::uint16_t kFetchDescription = kStfNextDescription;
constexpr std::uint16_t kFetchMessage = kStfMessage;
constexpr std::uint16_t kResultRefused = kStfRefused;
constexpr std::uint16_t kResultEnd = kStfEndOfData;

struct Clause {
  char code;
  const char* text;
};
constexpr Clause kTimeFormats[] = {{'0', " TIMFMT(USA) "},
                                   {'1', " TIMFMT(ISO) "},
                                   {'2', " TIMFMT(EUR) "},
                                   {'3', " TIMFMT(JIS) "},
                                   {'4', " TIMFMT(HMS) "}};
constexpr Clause kTimeSeparators[] = {
    {'0', " TIMSEP('.') "}, {'1', " TIMSEP(',') "}, {'2', " TIMSEP(' ') "}, {'3', " TIMSEP(':') "}};
constexpr Clause kDateFormats[] = {
    {'0', " DATFMT(USA) "}, {'1', " DATFMT(ISO) "}, {'2', " DATFMT(EUR) "}, {'3', " DATFMT(JIS) "},
    {'4', " DATFMT(MDY) "}, {'5', " DATFMT(DMY) "}, {'6', " DATFMT(YMD) "}, {'7', " DATFMT(JUL) "}};
constexpr Clause kDateSeparators[] = {{'0', " DATSEP('.') "},
                                      {'1', " DATSEP(',') "},
                                      {'2', " DATSEP(' ') "},
                                      {'3', " DATSEP('/') "},
                                      {'4', " DATSEP('-') "}};
constexpr std::string_view kFalseWheres[] = {"WHERE 0 = 1", "WHERE 1 = 0", "WHERE 1 = 2"};
constexpr std::string_view kFallbackMessages[] = {"WS9826", "WS2553", "WS2565",
                                                  "WS2560", "WS2561", "WS2506"};
// The refusals that depend on the result's columns alone: a field type the
// transfer form cannot carry, a record too long.
constexpr std::string_view kColumnMessages[] = {"WS2561", "WS2506"};

template <std::size_t N>
void AppendClause(std::string& out, const Clause (&table)[N], std::uint8_t code) {
  for (const Clause& c : table)
    if (static_cast<std::uint8_t>(c.code) == code) out += c.text;
}

bool HasTypedLengthAndScale(std::uint8_t type) { return type == 1 || type == 3 || type == 4; }

CDataSourceProfile* ProfileOf(HostStatementRecord& statement) {
  HostConnectionRecord* connection = statement.connection();
  if (statement.host_statement() == nullptr || connection == nullptr) return nullptr;
  return connection->profile();
}

// A request of the statement: each signs on by itself with the names and
// password of the statement's own connection.
std::uint16_t SendRequest(TransferLibrary& transfer, HostStatementRecord& statement,
                          std::uint16_t kind, const char* text, std::int32_t* handle) {
  // Whatever a text was built from (the application's SQL, a definition
  // file, the library list), none that could change data is sent.
  if (text != nullptr && qx::translate::PassThroughMayChangeData(text, std::string_view::npos))
    FailStatement(statement, diag::kReadOnlyDriver);
  const HostConnectionRecord& connection = *statement.connection();
  const CDataSourceProfile& profile = *connection.profile();
  const bool ending = kind == kRequestEndData || kind == kRequestRelease;
  const TransferSignOn sign_on{
      profile.router_kind,
      profile.lu_alias.c_str(),
      connection.server().c_str(),
      connection.user().c_str(),
      connection.password().c_str(),
      profile.code_page,
      ending ? std::uint16_t{0} : static_cast<std::uint16_t>(profile.appc_buffer_length)};
  return transfer.Request(sign_on, kind, text, handle);
}

// The message of the last failure of the request, "" when there is none.
std::string TransferMessage(TransferLibrary& transfer, std::int32_t handle) {
  const char* data = nullptr;
  std::uint16_t length = 0;
  if (transfer.Fetch(handle, kFetchMessage, &data, &length) != 0 || data == nullptr) return {};
  return std::string(data, length);
}

}  // namespace

unsigned TransferFailureState(std::uint16_t result) {
  switch (result) {
    case kStfTimedOut:
      return diag::kStateTimeout;
    case kStfConversationLost:
      return diag::kStateLinkFailure;
    case kStfOutOfMemory:
      return diag::kStateMemory;
    default:
      return diag::kStateGeneral;
  }
}

// ---------------------------------------------------------------- pure steps

TransferOptionBlock MakeTransferOptionBlock(std::uint8_t commit_level) {
  return {1, '1', 1, commit_level, 1, '1', 1, '4', 1, '1', 1, '0', 1, '0'};
}

std::string BuildTransferOptions(const TransferOptionBlock* block) {
  std::string out;
  if (block == nullptr) return out;
  AppendClause(out, kTimeFormats, (*block)[9]);
  AppendClause(out, kTimeSeparators, (*block)[11]);
  AppendClause(out, kDateFormats, (*block)[5]);
  AppendClause(out, kDateSeparators, (*block)[7]);
  if (!out.empty()) out = " OPTIONS " + out;
  return out;
}

TransferField TransferFieldFromDescription(const std::uint8_t* d, std::uint16_t offset) {
  TransferField field;
  field.type = d[0];
  if (HasTypedLengthAndScale(field.type)) {
    field.length = static_cast<std::int8_t>(d[1]);
    field.scale = static_cast<std::int8_t>(d[2]);
  } else {
    std::uint16_t length = 0;
    std::memcpy(&length, d + 1, sizeof length);
    field.length = static_cast<std::int16_t>(length);
  }
  field.offset = offset;
  std::string name(reinterpret_cast<const char*>(d + 3), 30);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos && dot != 0) name.erase(0, dot + 1);
  const std::size_t first = name.find_first_not_of(' ');
  const std::size_t last = name.find_last_not_of(' ');
  field.name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  field.flags1 = d[33];
  field.flags2 = static_cast<std::uint8_t>(d[34] & 0xF0);
  return field;
}

std::string_view CutFalseWhere(std::string_view text) {
  if (text.size() < 12) return text;
  for (std::string_view ending : kFalseWheres)
    if (text.substr(text.size() - ending.size()) == ending)
      return text.substr(0, text.size() - ending.size());
  return text;
}

std::string TransferText(unsigned id, std::initializer_list<std::string> tokens) {
  const auto& strings = qx::resources::kMorven32Strings;
  std::string text(strings.Load(id));
  int n = 0;
  for (const std::string& token : tokens) {
    const std::string mark = "&" + std::to_string(++n);
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), token);
  }
  return std::string(strings.Load(diag::kPrefixTransfer)) + text;
}

bool IsDrdaFallbackMessage(std::string_view message) {
  for (std::string_view id : kFallbackMessages)
    if (message.find(id) != std::string_view::npos) return true;
  return false;
}

// ---------------------------------------------------------------- requests

void FailNothingOpened(HostStatementRecord& statement) {
  PostHostFailure(statement, diag::kStateGeneral, kStfUnknownHandle,
                  TransferText(diag::kNothingOpened, {}));
  throw CODBCException(SQL_ERROR);
}

void CHostAccess::ReportTransferError(std::uint16_t stage, std::uint16_t result,
                                      HostStatementRecord& statement) {
  constexpr std::uint16_t kStageFetch = 3;
  if (stage == kStageFetch && result == kResultEnd) return;
  const CHostStatement* host = statement.host_statement();
  const std::string message =
      TransferMessage(libraries_->transfer(), host != nullptr ? host->transfer_handle : -1);
  const auto& strings = qx::resources::kMorven32Strings;
  std::string text(strings.Load(diag::kPrefixTransfer));
  text += message;
  PostHostFailure(statement, TransferFailureState(result), result, std::move(text));
  throw CODBCException(SQL_ERROR);
}

void CHostAccess::EndTransferRequest(HostStatementRecord& statement) {
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  if (ProfileOf(statement) != nullptr && host->transfer_handle != -1) {
    TransferLibrary& transfer = libraries_->transfer();
    SendRequest(transfer, statement, kRequestEndData, "", &host->transfer_handle);
    SendRequest(transfer, statement, kRequestRelease, "", &host->transfer_handle);
  }
  host->transfer_handle = -1;
  host->transfer_record.clear();
  host->pieces.Reset();
}

bool CHostAccess::TransferRefusesQuery(HostStatementRecord& statement, bool columns_only) {
  CDataSourceProfile* profile = ProfileOf(statement);
  const HostConnectionRecord* connection = statement.connection();
  if (profile == nullptr || connection == nullptr || !connection->IsConnected()) return false;
  const char* host_text = statement.HostText();
  std::string_view text = host_text != nullptr ? std::string_view(host_text) : std::string_view();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  BringPartnerWait(statement);
  TransferLibrary& transfer = libraries_->transfer();
  std::int32_t handle = -1;
  const std::uint16_t result =
      SendRequest(transfer, statement, kRequestStart, std::string(text).c_str(), &handle);
  const std::string message = result != 0 ? TransferMessage(transfer, handle) : std::string();
  // A request the host took runs a query: it ends here, unread.
  if (result == 0 && handle != -1) {
    SendRequest(transfer, statement, kRequestEndData, "", &handle);
    SendRequest(transfer, statement, kRequestRelease, "", &handle);
  }
  if (result != kResultRefused || message.empty() || !IsDrdaFallbackMessage(message)) return false;
  if (!columns_only) return true;
  for (std::string_view id : kColumnMessages)
    if (message.find(id) != std::string::npos) return true;
  return false;
}

void CHostAccess::SetTransferOptions(HostStatementRecord& statement, const std::string& options) {
  TransferLibrary& transfer = libraries_->transfer();
  std::int32_t opened = -1;
  std::uint16_t result = SendRequest(transfer, statement, kRequestStart, options.c_str(), &opened);
  std::string message;
  if (result == 0 && opened != -1) {
    // OPTIONS opens nothing: a reply that opened a request answered another
    // one. The request is released, and the forms are not known to be set.
    SendRequest(transfer, statement, kRequestRelease, "", &opened);
    result = kStfProtocolError;
    message = qx::resources::kMorven32Strings.Load(diag::kTransferOptionsOpened);
  } else if (result != 0) {
    message = TransferMessage(transfer, -1);
  }
  if (result == 0) return;
  // The query would run with the host's own date and time forms, which its
  // values would then be read in as if they were the ISO forms asked for.
  const auto& strings = qx::resources::kMorven32Strings;
  PostHostFailure(statement, TransferFailureState(result), result,
                  std::string(strings.Load(diag::kPrefixTransfer)) + message);
  throw CODBCException(SQL_ERROR);
}

void CHostAccess::FallBackToDrda(HostStatementRecord& statement, bool executing) {
  CHostStatement& host = *statement.host_statement();
  host.runtime_path = kPathDRDA;
  host.described_without_false_where = false;
  statement.RebuildHostText();
  ShowQueryInspect("SQLExecute/SQLExecuteDirect", statement);
  executing ? OpenDRDA(statement) : PrepareDRDA(statement);
}

void CHostAccess::DescribeTransferResult(HostStatementRecord& statement, bool executing) {
  CDataSourceProfile* profile = ProfileOf(statement);
  TransferLibrary& transfer = libraries_->transfer();
  if (profile == nullptr) return;
  CHostStatement& host = *statement.host_statement();

  // The commit level of the statement's own data source.
  BringPartnerWait(statement);
  const int commit_level = ReadDsnInt(*statement.connection(), "CommitLevel", 0);
  transfer_options_ = MakeTransferOptionBlock(static_cast<std::uint8_t>(commit_level));
  const std::string options = BuildTransferOptions(&transfer_options_);
  if (!options.empty()) SetTransferOptions(statement, options);

  const char* host_text = statement.HostText();
  std::string_view text = host_text != nullptr ? std::string_view(host_text) : std::string_view();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Describing at prepare needs no rows; the execution runs the real text.
  const std::string_view sent = executing ? text : CutFalseWhere(text);
  host.described_without_false_where = sent.size() != text.size();
  // The transfer function takes a text of kStfLongestText bytes at most,
  // which long parameter values written into it may pass: the query goes on
  // the DRDA path, which sends the values apart from the text, when it may
  // take it; else it is refused before anything is sent, saying why.
  if (sent.size() > kStfLongestText) {
    if (host.configured_path == kPathAutomatic) {
      FallBackToDrda(statement, executing);
      return;
    }
    FailStatementWithDetail(
        statement, statement.ParameterCount() != 0 ? diag::kStringTruncation : diag::kGeneralError,
        " - the statement's text" +
            std::string(statement.ParameterCount() != 0 ? " with its parameter values" : "") +
            " holds " + std::to_string(sent.size()) +
            " bytes; a query on the transfer path holds at most 32,767");
  }
  const std::uint16_t result = SendRequest(transfer, statement, kRequestStart,
                                           std::string(sent).c_str(), &host.transfer_handle);
  if (result != 0) {
    const std::string message = TransferMessage(transfer, host.transfer_handle);
    host.transfer_handle = -1;
    if (result == kResultRefused && !message.empty() && IsDrdaFallbackMessage(message) &&
        host.configured_path == kPathAutomatic) {
      FallBackToDrda(statement, executing);
      return;
    }
    const auto& strings = qx::resources::kMorven32Strings;
    PostHostFailure(statement, TransferFailureState(result), result,
                    std::string(strings.Load(diag::kPrefixTransfer)) + message);
    throw CODBCException(SQL_ERROR);
  }
  // A query always opens its rows, even none: a start that opened nothing
  // (no handle) can give no result.
  if (host.transfer_handle == -1) FailNothingOpened(statement);
  // The field list is rebuilt for this result: its count, the column count
  // and the record length always agree.
  host.transfer_fields.clear();
  std::uint16_t offset = 0;
  std::size_t record_length = 0;
  for (;;) {
    const char* data = nullptr;
    std::uint16_t length = 0;
    const std::uint16_t fetched =
        transfer.Fetch(host.transfer_handle, kFetchDescription, &data, &length);
    if (fetched != 0 || data == nullptr || length < kTransferDescriptionSize) break;
    TransferField field =
        TransferFieldFromDescription(reinterpret_cast<const std::uint8_t*>(data), offset);
    offset = static_cast<std::uint16_t>(offset + field.RecordSize());
    record_length += field.RecordSize();
    host.transfer_fields.push_back(std::move(field));
  }
  statement.set_result_columns(static_cast<std::int16_t>(host.transfer_fields.size()));
  host.transfer_record_length =
      static_cast<std::uint16_t>(record_length + host.transfer_fields.size());
  host.transfer_record.clear();
  host.pieces.Reset();
}

void CHostAccess::FetchTransfer(HostStatementRecord& statement) {
  constexpr int kAttempts = 100;
  constexpr std::uint16_t kFetchRecord = kStfNextRecord;
  CHostStatement& host = *statement.host_statement();
  TransferLibrary& transfer = libraries_->transfer();
  std::uint16_t result = TransferLibrary::kMissing;
  host.pieces.Reset();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const char* data = nullptr;
    std::uint16_t length = 0;
    result = transfer.Fetch(host.transfer_handle, kFetchRecord, &data, &length);
    if (result == 0 && data != nullptr) {
      // The record is converted in place once per column: into our own copy,
      // at least as long as the description says, so no read passes its end.
      host.transfer_record.assign(std::max<std::size_t>(length, host.transfer_record_length), 0);
      std::memcpy(host.transfer_record.data(), data, length);
      ResetRowConversion(host.transfer_fields);
      return;
    }
    if (result == kResultEnd) {
      host.transfer_record.clear();
      statement.set_row_counter(-1);
      statement.PostError(diag::kEmpty, 0);
      throw CODBCException(SQL_NO_DATA_FOUND);
    }
  }
  host.transfer_record.clear();
  ReportTransferError(3, result, statement);
  throw CODBCException(SQL_ERROR);
}

}  // namespace qx::driver
