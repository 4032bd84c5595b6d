// The DRDA query path: a query is prepared into a cursor of the connection's
// DRDA conversation, described column by column, opened (with a parameter
// block when it has markers), fetched row by row and closed.
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/convert/parameter_rules.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/host_access.h"
#include "driver/host/statement_conversion.h"
#include "driver/translate/pass_through_check.h"
#include "resources/string_table.h"
#include "shared/date_time.h"
#include "shared/packed_zoned.h"

namespace qx::driver {

namespace {
constexpr std::int32_t kDrdaWarning = 1;
// WENDOK32's code of a row value its column's form forbids: the native error
// of the same fault found by the driver.
constexpr std::int32_t kDrdaValueNotValidCode = 8230;
constexpr std::size_t kDrdaMessageBuffer = 512;
// A character or binary value's length travels in two bytes of the
// parameter data: a longer value cannot be sent whole.
constexpr std::size_t kLongestDrdaValue = 0xFFFF;
static_assert(kLongestDrdaValue == 65535, "the refusal's message names the limit");

// The conversation of a statement's connection, or null when the statement
// has no host statement, connection or profile.
CDataSourceProfile* ProfileOf(HostStatementRecord& statement) {
  HostConnectionRecord* connection = statement.connection();
  if (statement.host_statement() == nullptr || connection == nullptr) return nullptr;
  return connection->profile();
}

const char* HostTextOf(HostStatementRecord& statement) {
  const char* text = statement.HostText();
  if (text == nullptr) return "";
  while (*text == ' ') ++text;
  // Whatever the text was built from, none that could change data is sent.
  if (qx::translate::PassThroughMayChangeData(text, std::string_view::npos))
    FailStatement(statement, diag::kReadOnlyDriver);
  return text;
}

// Describes every column of the cursor into the host statement's descriptors.
void DescribeColumns(DrdaLibrary& drda, std::int32_t conversation, CHostStatement& host) {
  for (std::size_t i = 0; i < host.drda_descriptors.size(); ++i)
    drda.DescribeColumn(conversation, host.drda_cursor, static_cast<std::uint16_t>(i + 1),
                        &host.drda_descriptors[i]);
}
}  // namespace

// ---------------------------------------------------------------- conversion context

StatementConversion::StatementConversion(HostStatementRecord& statement,
                                         OutsideLibraries* libraries)
    : statement_(statement), libraries_(libraries) {}

StatementConversion::StatementConversion(HostStatementRecord& statement,
                                         OutsideLibraries* libraries, const CHostStatement& host,
                                         std::uint16_t path)
    : statement_(statement), libraries_(libraries), path_known_(true) {
  if (path == kPathTransfer) {
    found_ = true;
    transfer_ = true;
    conversation_ = host.transfer_handle;
  }
}

void StatementConversion::FindConversation() {
  found_ = true;
  HostConnectionRecord* connection = statement_.connection();
  if (connection != nullptr && connection->profile() != nullptr)
    conversation_ = connection->profile()->conversation_handle;
  if (path_known_) return;  // a DRDA query's: the conversation is all
  const CHostStatement* host = statement_.host_statement();
  std::uint16_t path = 0;
  if (host != nullptr && host->GetQueryPath(&path) && path == kPathTransfer) {
    transfer_ = true;
    conversation_ = host->transfer_handle;
  }
}

void StatementConversion::PostDiagnostic(DiagnosticPair pair) { statement_.PostError(pair, 0); }

namespace {
// The report's picture of a value as read: printable characters as they
// are, any other byte as \xNN, at most 40 characters.
std::string ShownValue(std::string_view text) {
  constexpr std::size_t kMostShown = 40;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kMostShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > kMostShown) out += "...";
  return out;
}

void PutToken(std::string& text, std::string_view mark, std::string_view value) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
}
}  // namespace

void StatementConversion::PostHostForm(HostValueKind kind, std::string_view text,
                                       SQLUSMALLINT column) {
  if (!found_) FindConversation();
  const auto& strings = qx::resources::kMorven32Strings;
  // On each path as that path's library reports a value its column's form
  // forbids: the host's reply is at fault, not the conversion.
  std::string message(strings.Load(transfer_ ? diag::kPrefixTransfer : diag::kPrefixSql400));
  if (!transfer_) message += strings.Load(diag::kPrefixDrdaError);
  std::string detail(
      strings.Load(transfer_ ? diag::kTransferDateTimeForm : diag::kDrdaDateTimeForm));
  const bool date = kind == HostValueKind::kDate;
  const bool time = kind == HostValueKind::kTime;
  PutToken(detail, "&1", date ? "DATE" : time ? "TIME" : "TIMESTAMP");
  PutToken(detail, "&2", ShownValue(text));
  PutToken(detail, "&3", std::to_string(column));
  PutToken(detail, "&4", date ? "YYYY-MM-DD" : time ? "HH.MM.SS" : "YYYY-MM-DD-HH.MM.SS.NNNNNN");
  message += detail;
  statement_.PostErrorText(strings.Load(diag::kStateGeneral),
                           transfer_ ? kStfProtocolError : kDrdaValueNotValidCode, message);
}

void StatementConversion::HostTextToAnsi(char* destination, const char* source,
                                         std::size_t length) {
  if (!found_) FindConversation();
  constexpr std::size_t kChunk = 0xFFFF;
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min(kChunk, length - done);
    if (transfer_ && libraries_ != nullptr) {
      libraries_->transfer().EbcdicToAnsi(conversation_, destination + done, source + done,
                                          static_cast<std::uint16_t>(n));
    } else if (libraries_ == nullptr ||
               !libraries_->drda().EbcdicToAnsi(conversation_, destination + done, source + done,
                                                static_cast<std::uint16_t>(n))) {
      // Without the library there is no table: the bytes pass unchanged.
      if (destination != source) std::memmove(destination + done, source + done, n);
    }
    done += n;
  }
}

// ---------------------------------------------------------------- steps

void CHostAccess::ReportDrdaError(std::int32_t result, HostStatementRecord& statement) {
  if (result == DRDA_NO_MORE_ROWS) throw CODBCException(SQL_NO_DATA_FOUND);
  PostDrdaReport(result, statement);
  throw CODBCException(result == kDrdaWarning ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
}

DrdaReport ComposeDrdaReport(bool warning, std::uint16_t failure_kind,
                             std::string_view explanation) {
  const auto& strings = qx::resources::kMorven32Strings;
  DrdaReport report;
  if (!warning && failure_kind == DRDA_FAILURE_MEMORY) {
    // The driver's own words name the cause even when the library had no
    // memory left to explain it; its explanation follows when it has one.
    report.state_id = diag::kStateMemory;
    report.message = strings.Load(diag::kMemoryFailure.message_id);
    if (!explanation.empty()) {
      report.message += "\r\n";
      report.message += strings.Load(diag::kPrefixDrdaError);
      report.message += explanation;
    }
    // The library ended the conversation, whose replies could no longer be
    // told apart.
    report.ends_link = true;
    return report;
  }
  report.message = strings.Load(diag::kPrefixSql400);
  report.message += strings.Load(diag::kPrefixDrdaError);
  report.message += explanation;
  report.state_id = warning ? diag::kStateWarning : diag::kStateGeneral;
  if (!warning && failure_kind != DRDA_FAILURE_NONE) {
    // The conversation is gone either way (a reply that did not come in time
    // ends it): the connection reports a failed link from now on.
    report.state_id =
        failure_kind == DRDA_FAILURE_TIMEOUT ? diag::kStateTimeout : diag::kStateLinkFailure;
    report.ends_link = true;
  }
  return report;
}

void CHostAccess::PostDrdaReport(std::int32_t result, HostStatementRecord& statement) {
  DrdaLibrary& drda = libraries_->drda();
  // Both explain the call just made, so both are asked before anything else.
  const std::uint16_t kind = drda.FailureKind();
  char buffer[kDrdaMessageBuffer] = {};
  std::uint16_t length = sizeof buffer - 1;
  drda.ErrorMsg(buffer, &length);
  buffer[sizeof buffer - 1] = '\0';
  DrdaReport report = ComposeDrdaReport(result == kDrdaWarning, kind, buffer);
  if (report.ends_link) {
    if (HostConnectionRecord* connection = statement.connection()) connection->MarkLinkLost();
  }
  PostHostFailure(statement, report.state_id, result, std::move(report.message));
}

void CHostAccess::PrepareDRDA(HostStatementRecord& statement) {
  CDataSourceProfile* profile = ProfileOf(statement);
  DrdaLibrary& drda = libraries_->drda();
  if (profile == nullptr) return;
  CHostStatement& host = *statement.host_statement();
  host.prepared = true;
  std::uint16_t cursor = 0;
  std::uint16_t count = 0;
  const std::uint16_t result =
      drda.PrepareSelect(profile->conversation_handle, HostTextOf(statement), &cursor, &count);
  if (result != 0 && result != kDrdaWarning) ReportDrdaError(result, statement);
  // A warning still prepared the statement: its report is taken now (the
  // describe calls explain themselves), and given once it is described.
  if (result == kDrdaWarning) PostDrdaReport(result, statement);
  host.drda_cursor = cursor;
  statement.set_result_columns(static_cast<std::int16_t>(count));
  host.drda_descriptors.assign(count, DRDAColumnDescription{});
  DescribeColumns(drda, profile->conversation_handle, host);
  if (result == kDrdaWarning) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CHostAccess::OpenDRDA(HostStatementRecord& statement) {
  CDataSourceProfile* profile = ProfileOf(statement);
  DrdaLibrary& drda = libraries_->drda();
  if (profile == nullptr) return;
  CHostStatement& host = *statement.host_statement();
  const std::int32_t conversation = profile->conversation_handle;
  bool warned = false;
  if (host.drda_cursor == 0) {
    // A close released the cursor (or none was prepared): prepare again; the
    // descriptors are refreshed after the open. A warning of the prepare is
    // posted now and given with the open's outcome.
    std::uint16_t cursor = 0;
    std::uint16_t count = 0;
    const std::uint16_t result =
        drda.PrepareSelect(conversation, HostTextOf(statement), &cursor, &count);
    if (result != 0 && result != kDrdaWarning)
      ReportDrdaError(static_cast<std::int16_t>(result), statement);
    if (result == kDrdaWarning) {
      PostDrdaReport(result, statement);
      warned = true;
    }
    host.drda_cursor = cursor;
    statement.set_result_columns(static_cast<std::int16_t>(count));
    host.drda_descriptors.assign(count, DRDAColumnDescription{});
  }
  std::uint16_t result = DrdaLibrary::kMissing;
  const std::uint16_t markers = statement.ParameterCount();
  if (markers == 0) {
    result = drda.Select(conversation, host.drda_cursor);
  } else {
    if (!BuildParamBlock(statement)) throw CODBCException(SQL_ERROR);
    result =
        drda.SelectWithParams(conversation, host.drda_cursor, host.param_block.data(), markers);
  }
  host.row_data = nullptr;
  host.row_lengths = nullptr;
  host.pieces.Reset();
  if (result != 0 && result != kDrdaWarning)
    ReportDrdaError(static_cast<std::int16_t>(result), statement);
  // A warning still opens the cursor: its report is taken before the
  // describe calls (which explain themselves), and given after them.
  if (result == kDrdaWarning) PostDrdaReport(result, statement);
  DescribeColumns(drda, conversation, host);
  if (result == kDrdaWarning || warned) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CHostAccess::FetchDRDA(HostStatementRecord& statement) {
  CDataSourceProfile* profile = ProfileOf(statement);
  if (profile == nullptr) return;
  CHostStatement& host = *statement.host_statement();
  host.pieces.Reset();
  const std::uint16_t result = libraries_->drda().Fetch(
      profile->conversation_handle, host.drda_cursor, &host.row_data, &host.row_lengths);
  if (result == 0) [[likely]]
    return;
  if (result == kDrdaWarning) {
    // The row is read; its query block came with the host's warning, which
    // the call gives once its rows are filled.
    PostDrdaReport(result, statement);
    host.fetch_warning = true;
    return;
  }
  host.row_data = nullptr;
  host.row_lengths = nullptr;
  ReportDrdaError(static_cast<std::int16_t>(result), statement);
}

void CHostAccess::CloseDRDA(HostStatementRecord& statement, std::uint16_t release) {
  CDataSourceProfile* profile = ProfileOf(statement);
  if (profile == nullptr) return;
  CHostStatement& host = *statement.host_statement();
  libraries_->drda().Close(profile->conversation_handle, host.drda_cursor, release);
  host.row_data = nullptr;
  host.row_lengths = nullptr;
  host.pieces.Reset();
  if (release != 0) host.drda_cursor = 0;
}

// ---------------------------------------------------------------- parameters

namespace {

void AppendBytes(std::vector<std::uint8_t>& data, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  data.insert(data.end(), p, p + n);
}

template <typename T>
void AppendNumber(std::vector<std::uint8_t>& data, T value, std::uint16_t& length) {
  AppendBytes(data, &value, sizeof value);
  length = sizeof value;
}

// A date, time or timestamp in its host text, which has exactly the form's
// length: the block carries every byte of the field, then a terminator.
bool AppendDateTime(const HostParameterValue& v, std::vector<std::uint8_t>& data,
                    std::uint16_t& length) {
  std::string formed;
  switch (v.form) {
    case DrdaParameterForm::kDateText:
      qx::shared::FormatHostDate(formed, DATE_STRUCT{v.stamp.year, v.stamp.month, v.stamp.day});
      break;
    case DrdaParameterForm::kTimeText:
      qx::shared::FormatHostTime(formed, TIME_STRUCT{v.stamp.hour, v.stamp.minute, v.stamp.second});
      break;
    default:
      assert(v.form == DrdaParameterForm::kTimestampText);
      qx::shared::FormatHostTimestamp(formed, v.stamp);
      break;
  }
  length = DrdaTextFormLength(v.form);
  // The conversion admits only values whose host text has the form's length.
  if (formed.size() != length) return false;
  AppendBytes(data, formed.c_str(), formed.size() + 1);
  return true;
}

// Appends the host value in its DRDA form and gives the length its entry
// carries; the status of a value the form cannot carry otherwise.
ParameterStatus EncodeValue(const HostParameterValue& v, std::vector<std::uint8_t>& data,
                            std::uint16_t& length) {
  switch (v.form) {
    case DrdaParameterForm::kSmallint:
      AppendNumber(data, static_cast<std::int16_t>(v.integer), length);
      return ParameterStatus::kConverted;
    case DrdaParameterForm::kInteger:
      AppendNumber(data, static_cast<std::int32_t>(v.integer), length);
      return ParameterStatus::kConverted;
    case DrdaParameterForm::kReal:
      AppendNumber(data, static_cast<float>(v.real), length);
      return ParameterStatus::kConverted;
    case DrdaParameterForm::kDouble:
      AppendNumber(data, v.real, length);
      return ParameterStatus::kConverted;
    case DrdaParameterForm::kPacked:
    case DrdaParameterForm::kBigint: {
      const bool bigint = v.form == DrdaParameterForm::kBigint;
      const std::uint16_t precision = bigint ? kBigintPrecision : v.precision;
      const std::uint16_t scale = bigint ? 0 : v.scale;
      const std::string text = bigint ? std::to_string(v.integer) : v.text;
      std::vector<std::uint8_t> packed(qx::shared::PackedLength(precision), 0);
      const SQLLEN text_length = static_cast<SQLLEN>(text.size());
      if (qx::shared::TextToPacked(text.c_str(), &text_length, packed.data(), precision, scale) !=
          qx::shared::DecimalStatus::kOk)
        return ParameterStatus::kOutOfRange;
      AppendBytes(data, packed.data(), packed.size());
      length = static_cast<std::uint16_t>(packed.size());
      return ParameterStatus::kConverted;
    }
    case DrdaParameterForm::kDateText:
    case DrdaParameterForm::kTimeText:
    case DrdaParameterForm::kTimestampText:
      return AppendDateTime(v, data, length) ? ParameterStatus::kConverted
                                             : ParameterStatus::kBadDateTime;
    case DrdaParameterForm::kText:
      if (v.text.size() > kLongestDrdaValue) return ParameterStatus::kRightTruncated;
      AppendBytes(data, v.text.data(), v.text.size());
      data.push_back(0);
      length = static_cast<std::uint16_t>(v.text.size());
      return ParameterStatus::kConverted;
    case DrdaParameterForm::kNone:
      break;
  }
  return ParameterStatus::kNoRule;
}

}  // namespace

bool CHostAccess::BuildParamBlock(HostStatementRecord& statement) {
  CHostStatement& host = *statement.host_statement();
  const std::uint16_t markers = statement.ParameterCount();
  std::vector<std::size_t> offsets(markers, 0);
  try {
    host.param_block.assign(markers, DRDAParameter{});
    host.param_data.clear();
    host.param_data.reserve(64);
  } catch (const std::bad_alloc&) {
    statement.PostError(diag::kMemoryFailure, 0);
    return false;
  }
  bool truncated = false;
  for (std::uint16_t i = 0; i < markers; ++i) {
    DRDAParameter& entry = host.param_block[i];
    ParameterValue b;
    const bool bound = statement.GetParameter(i, b);
    if (!bound || b.value == nullptr ||
        (b.length_indicator != nullptr && *b.length_indicator == SQL_NULL_DATA)) {
      entry.sqlType = static_cast<std::int16_t>(bound ? b.sql_type : SQL_CHAR);
      entry.nullFlag = 1;
      continue;
    }
    offsets[i] = host.param_data.size();
    std::uint16_t length = 0;
    HostParameterValue value;
    ParameterStatus status = ParameterStatus::kNoRule;
    try {
      status = ConvertParameter(b, value);
      if (status == ParameterStatus::kConverted || status == ParameterStatus::kTruncated) {
        const ParameterStatus encoded = EncodeValue(value, host.param_data, length);
        if (encoded != ParameterStatus::kConverted) status = encoded;
      }
    } catch (const std::bad_alloc&) {
      statement.PostError(diag::kMemoryFailure, 0);
      return false;
    }
    // A value that cannot be given to the host stops the execution before
    // anything is sent.
    if (status == ParameterStatus::kRightTruncated && value.form == DrdaParameterForm::kText &&
        value.text.size() > kLongestDrdaValue) {
      const auto& strings = qx::resources::kMorven32Strings;
      std::string message(strings.Load(diag::kStringTruncation.message_id));
      message += " - parameter " + std::to_string(i + 1) + " holds " +
                 std::to_string(value.text.size()) +
                 " bytes; a character or binary value sent to the host holds at most 65,535";
      statement.PostErrorText(strings.Load(diag::kStringTruncation.state_id), 0, message);
      return false;
    }
    if (status != ParameterStatus::kConverted && status != ParameterStatus::kTruncated) {
      statement.PostError(ParameterDiagnostic(status), 0);
      return false;
    }
    truncated = truncated || status == ParameterStatus::kTruncated;
    // NUMERIC travels as DECIMAL, and a BIGINT as the DECIMAL that holds
    // every 64-bit value.
    switch (value.form) {
      case DrdaParameterForm::kPacked:
        entry.sqlType = SQL_DECIMAL;
        entry.precision = static_cast<std::uint8_t>(value.precision);
        entry.scale = static_cast<std::uint8_t>(value.scale);
        break;
      case DrdaParameterForm::kBigint:
        entry.sqlType = SQL_DECIMAL;
        entry.precision = kBigintPrecision;
        entry.scale = 0;
        break;
      default:
        entry.sqlType = static_cast<std::int16_t>(b.sql_type);
        break;
    }
    entry.length = length;
  }
  // The data block no longer moves: the entries get their addresses now.
  for (std::uint16_t i = 0; i < markers; ++i)
    host.param_block[i].value =
        host.param_data.data() + (host.param_block[i].nullFlag != 0 ? 0 : offsets[i]);
  if (truncated) statement.PostWarning(ParameterDiagnostic(ParameterStatus::kTruncated));
  return true;
}

}  // namespace qx::driver
