// Prepare and execute by statement kind and query path, closing, fetching
// the next row, and the result questions answered from the path's host
// description.
#include <string>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/common/statement_kinds.h"
#include "driver/host/catalog_values.h"
#include "driver/host/host_access.h"
#include "driver/host/statement_conversion.h"
#include "driver/host/statement_viewer.h"
#include "shared/numbers.h"

namespace qx::driver {

namespace {
constexpr std::string_view kPrepareLabel = "SQLPrepare";
constexpr std::string_view kExecuteLabel = "SQLExecute/SQLExecuteDirect";
constexpr std::uint16_t kStatePrepared = 2;

// Statements that would change the host (and statements of no known kind):
// this driver only reads.
bool IsRefusedKind(std::uint16_t kind) { return kind <= 15 && kind != kKindSelect; }
bool IsRefusedKindHigh(std::uint16_t kind) { return kind >= 30 && kind <= 32; }

// Whether the statement's translated text names the table never sent; marks
// it so that its first fetch finds no rows.
bool MarkNotSent(HostStatementRecord& statement) {
  const char* text = statement.HostText();
  if (text == nullptr || !NamesNotSentTable(text)) return false;
  if (CHostStatement* host = statement.host_statement()) host->not_sent = true;
  return true;
}

// Refuses what this driver does not run; true for a query.
bool CheckKind(HostStatementRecord& statement) {
  const std::uint16_t kind = statement.StatementKind();
  // Escapes alone are no statement: a syntax error, not a change refused.
  if (kind == kKindNone && !statement.NoStatementToken().empty()) {
    FailStatementWithDetail(
        statement, diag::kSyntaxError,
        std::string(diag::kSyntaxErrorTokenPrefix) + std::string(statement.NoStatementToken()));
  }
  if (IsRefusedKind(kind) || IsRefusedKindHigh(kind))
    FailStatement(statement, diag::kReadOnlyDriver);
  return kind == kKindSelect;
}

std::uint16_t PathOf(const HostStatementRecord& statement) {
  std::uint16_t path = 0;
  const CHostStatement* host = statement.host_statement();
  if (host == nullptr || !host->GetQueryPath(&path)) return 0;
  return path;
}

QueryColumns ColumnsOf(const HostStatementRecord& statement) {
  QueryColumns columns;
  const CHostStatement* host = statement.host_statement();
  if (host == nullptr) return columns;
  columns.path = PathOf(statement);
  columns.drda = host->drda_descriptors;
  columns.transfer = host->transfer_fields;
  return columns;
}

[[noreturn]] void EndOfRows(HostStatementRecord& statement, bool with_pair) {
  if (with_pair) statement.PostError(diag::kEmpty, 0);
  throw CODBCException(SQL_NO_DATA_FOUND);
}
}  // namespace

// ---------------------------------------------------------------- prepare and execute

void CHostAccess::Prepare(HostStatementRecord& statement) {
  if (!statement.IsTranslated()) return;
  if (MarkNotSent(statement)) return;
  ClosePendingRequest(statement);
  if (!CheckKind(statement)) return;
  if (CHostStatement* host = statement.host_statement()) host->not_sent = false;
  ShowQueryInspect(kPrepareLabel, statement);
  PrepareOnHost(statement);
}

// SQLExecDirect between translation and execution: only the statement's
// pending request ends here. The host work is the execution's, so the
// inspection dialog names the execute call, and a DRDA statement is prepared
// inside its open.
void CHostAccess::PrepareTranslated(HostStatementRecord& statement) {
  if (!statement.IsTranslated()) return;
  if (MarkNotSent(statement)) return;
  ClosePendingRequest(statement);
}

void CHostAccess::Execute(HostStatementRecord& statement) {
  if (!statement.IsTranslated()) return;
  if (MarkNotSent(statement)) return;
  BringPartnerWait(statement);
  if (!CheckKind(statement)) return;
  CHostStatement* host = statement.host_statement();
  if (host != nullptr) host->not_sent = false;
  // What was sent at the prepare was shown then.
  const std::uint16_t path = PathOf(statement);
  const bool sent_at_prepare =
      host != nullptr && ((path == kPathDRDA && host->prepared) ||
                          (path == kPathTransfer && host->described_at_prepare &&
                           !host->described_without_false_where));
  if (!sent_at_prepare) ShowQueryInspect(kExecuteLabel, statement);
  ExecuteOnHost(statement);
}

void CHostAccess::PrepareOnHost(HostStatementRecord& statement) {
  CHostStatement* host = statement.host_statement();
  switch (PathOf(statement)) {
    case kPathDRDA:
      PrepareDRDA(statement);
      return;
    case kPathTransfer: {
      // Parameter values are written into the text: a statement whose
      // markers are not all bound yet is described when it executes.
      if (statement.ParameterCount() > 0 &&
          statement.BoundParameterCount() != statement.ParameterCount())
        return;
      DescribeTransferResult(statement, false);
      if (host != nullptr && PathOf(statement) == kPathTransfer) host->described_at_prepare = true;
      return;
    }
    default:
      return;
  }
}

void CHostAccess::ExecuteOnHost(HostStatementRecord& statement) {
  CHostStatement* host = statement.host_statement();
  switch (PathOf(statement)) {
    case kPathDRDA:
      OpenDRDA(statement);
      return;
    case kPathTransfer:
      if (host != nullptr && host->described_at_prepare) {
        host->described_at_prepare = false;
        // The request of the prepare ran without its false condition: it is
        // not this statement's result.
        if (!host->described_without_false_where) return;
      }
      if (host != nullptr && host->transfer_handle != -1) EndTransferRequest(statement);
      DescribeTransferResult(statement, true);
      return;
    default:
      return;
  }
}

void CHostAccess::ClosePendingRequest(HostStatementRecord& statement) {
  BringPartnerWait(statement);
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  if (host->transfer_handle != -1) {
    EndTransferRequest(statement);
  } else if (host->drda_cursor != 0) {
    CloseDRDA(statement, 1);
  }
  host->prepared = false;
  host->described_at_prepare = false;
}

void CHostAccess::CloseCursor(HostStatementRecord& statement) {
  BringPartnerWait(statement);
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  const std::uint16_t kind = statement.StatementKind();
  if (kind == kKindSelect && PathOf(statement) == kPathDRDA && host->drda_cursor != 0)
    CloseDRDA(statement, 0);
  // A statement prepared but not executed keeps the request of its prepare.
  if (kind == kKindSelect && PathOf(statement) == kPathTransfer &&
      statement.state() != kStatePrepared && host->transfer_handle != -1)
    EndTransferRequest(statement);
  if (kind == kKindBuiltinProcedure) host->builtin_procedure = 0;
  // A catalog result read only in part still holds its request.
  if (IsCatalogKind(kind) && host->transfer_handle != -1) EndTransferRequest(statement);
}

// ---------------------------------------------------------------- fetch

void CHostAccess::FetchByPath(HostStatementRecord& statement) {
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  if (host->not_sent) {
    host->not_sent = false;
    EndOfRows(statement, true);
  }
  BringPartnerWait(statement);
  const SQLULEN limit = statement.OptionValue(SQL_MAX_ROWS);
  const std::int32_t counter = statement.row_counter();
  const std::uint16_t kind = statement.StatementKind();
  // The type information's counter is a (possibly negative) cursor; it
  // applies the limit itself.
  if (counter == -1 || (kind != kKindTypeInfo && limit != 0 && counter >= 0 &&
                        static_cast<SQLULEN>(counter) >= limit)) {
    statement.set_row_counter(-1);
    EndOfRows(statement, true);
  }
  if (IsCatalogKind(kind)) {
    FetchCatalogRow(statement);
    return;
  }
  if (kind != kKindSelect && kind != kKindBuiltinProcedure) EndOfRows(statement, true);
  std::uint16_t path = 0;
  if (!host->GetQueryPath(&path)) return;
  if (path == kPathDRDA) {
    // The end of the rows leaves the counter as it was.
    FetchDRDA(statement);
  } else if (path == kPathTransfer) {
    FetchTransfer(statement);
  } else {
    return;
  }
  statement.set_row_counter(counter + 1);
  statement.set_current_row(counter + 1);
}

// ---------------------------------------------------------------- result questions

void CHostAccess::GetResultColumnCount(HostStatementRecord& statement, SQLSMALLINT* count) {
  if (count == nullptr) return;
  const std::uint16_t kind = statement.StatementKind();
  if (IsCatalogKind(kind)) {
    *count = CatalogColumnCount(kind);
    return;
  }
  const bool query = kind == kKindSelect || kind == kKindBuiltinProcedure;
  *count = query && statement.result_columns() > 0 ? statement.result_columns() : 0;
}

void CHostAccess::DescribeColumnByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                                       const DescribeOutputs& out) {
  if (IsCatalogKind(statement.StatementKind())) {
    DescribeCatalogColumn(statement, column, out);
    return;
  }
  StatementConversion context(statement, libraries_.get());
  DescribeQueryColumn(context, ColumnsOf(statement), column, out);
}

void CHostAccess::ColumnAttributesByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                                         SQLUSMALLINT descriptor, const AttributeOutputs& out) {
  if (IsCatalogKind(statement.StatementKind())) {
    CatalogColumnAttributes(statement, column, descriptor, out);
    return;
  }
  StatementConversion context(statement, libraries_.get());
  const HostConnectionRecord* connection = statement.connection();
  QueryColumnAttributes(context, ColumnsOf(statement), column, descriptor,
                        statement.result_columns() > 0 ? statement.result_columns() : 0,
                        connection != nullptr ? &connection->database() : nullptr, out);
}

void CHostAccess::GetResultValue(HostStatementRecord& statement, SQLUSMALLINT column,
                                 const GetDataTarget& target, GetDataPieces* pieces) {
  const std::uint16_t kind = statement.StatementKind();
  if (kind == kKindSelect || kind == kKindBuiltinProcedure) {
    ConvertColumnValue(statement, column, target, pieces);
  } else if (IsCatalogKind(kind)) {
    GetCatalogValue(statement, column, target, pieces);
  }
}

SQLSMALLINT CHostAccess::DefaultCTypeOf(const HostStatementRecord& statement,
                                        SQLUSMALLINT column) const {
  const std::uint16_t kind = statement.StatementKind();
  if (column == 0) return SQL_C_DEFAULT;
  if (IsCatalogKind(kind)) {
    const auto layout = CatalogLayout(kind);
    if (column > layout.size()) return SQL_C_DEFAULT;
    return qx::shared::DefaultCTypeOfSqlType(layout[column - 1u].sql_type);
  }
  const QueryColumns columns = ColumnsOf(statement);
  if (columns.path == kPathDRDA && column <= columns.drda.size()) {
    const DRDAColumnDescription& d = columns.drda[column - 1u];
    return DefaultCTypeOfSqlda(d.sqlType, d.length, d.precision, d.scale);
  }
  if (columns.path == kPathTransfer && column <= columns.transfer.size()) {
    const TransferField& f = columns.transfer[column - 1u];
    return DefaultCTypeOfField(f.type, f.length, f.scale);
  }
  return SQL_C_DEFAULT;
}

void CHostAccess::ConvertColumnValue(HostStatementRecord& statement, SQLUSMALLINT column,
                                     const GetDataTarget& target, GetDataPieces* pieces) {
  CHostStatement* host = statement.host_statement();
  std::uint16_t path = 0;
  if (host == nullptr || !host->GetQueryPath(&path)) return;
  StatementConversion context(statement, libraries_.get(), *host, path);
  if (path == kPathDRDA) {
    if (host->row_data == nullptr || host->row_lengths == nullptr)
      FailStatement(statement, diag::kFunctionSequence);
    const DrdaRow row{host->row_data, host->row_lengths, host->drda_descriptors};
    ConvertDrdaColumn(context, row, column, target, pieces);
  } else if (path == kPathTransfer) {
    if (host->transfer_record.empty()) FailStatement(statement, diag::kFunctionSequence);
    TransferRecord record{host->transfer_record.data(), host->transfer_record.size(),
                          host->transfer_fields};
    ConvertTransferColumn(context, record, column, target, pieces);
  }
}

}  // namespace qx::driver
