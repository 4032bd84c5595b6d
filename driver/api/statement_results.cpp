// The result functions of a statement: row count, column count and
// descriptions, fetching with bound columns, and reading one column.
#include "driver/api/statement.h"

#include "driver/common/diagnostics.h"
#include "driver/api/driver_app.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/host_access.h"

namespace qx::driver {

namespace {
constexpr SQLUSMALLINT kLastStandardDescriptor = 18;
constexpr SQLUSMALLINT kFirstDriverDescriptor = 1000;
}  // namespace

void CODBCStatement::RowCount(SQLLEN* count) {
  ArmError();
  if (count != nullptr) *count = row_count_;
  ClearError();
}

void CODBCStatement::NumResultCols(SQLSMALLINT* count) {
  ArmError();
  if (CHostAccess* host = GetHostAccess()) host->GetResultColumnCount(*this, count);
  ClearError();
}

void CODBCStatement::DescribeCol(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT name_max,
                                 SQLSMALLINT* name_length, SQLSMALLINT* sql_type,
                                 SQLULEN* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  ArmError();
  if (column == 0 || column > static_cast<SQLUSMALLINT>(result_columns_ > 0 ? result_columns_ : 0))
    Fail(diag::kInvalidColumn);
  if (CHostAccess* host = GetHostAccess())
    host->DescribeColumnByPath(*this, column,
                               DescribeOutputs{name, name_max, name_length, sql_type, precision,
                                               scale, nullable});
  ClearError();
}

void CODBCStatement::ColAttributes(SQLUSMALLINT column, SQLUSMALLINT descriptor,
                                   SQLPOINTER text, SQLSMALLINT text_max,
                                   SQLSMALLINT* text_length, SQLLEN* number) {
  ArmError();
  const SQLUSMALLINT count = static_cast<SQLUSMALLINT>(result_columns_ > 0 ? result_columns_ : 0);
  if (column > count || (column == 0 && descriptor != SQL_COLUMN_COUNT)) Fail(diag::kInvalidColumn);
  if (descriptor >= kFirstDriverDescriptor) {
    ClearError();
    return;
  }
  if (descriptor > kLastStandardDescriptor) Fail(diag::kDescriptorTypeRange);
  if (CHostAccess* host = GetHostAccess())
    host->ColumnAttributesByPath(*this, column, descriptor,
                                 AttributeOutputs{text, text_max, text_length, number});
  ClearError();
}

void CODBCStatement::Fetch() {
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) return;
  // Nothing executed: no result to fetch from. After the end of the rows
  // (counter -1) every fetch answers no data until the next execution.
  if (!result_open_ && row_counter_ != -1) Fail(diag::kFunctionSequence);
  try {
    host->FetchByPath(*this);
  } catch (const CODBCException& e) {
    if (e.GetReturnCode() == SQL_NO_DATA_FOUND) {
      result_open_ = false;
      state_ = kStatePrepared;
      current_row_ = 0;
      row_counter_ = -1;
      throw;
    }
    if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
  }
  bool truncated = false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == nullptr) continue;
    GetDataTarget target;
    columns_[i]->GetBinding(target.c_type, target.buffer, target.buffer_length, target.indicator);
    try {
      host->GetCatalogColumn(*this, static_cast<SQLUSMALLINT>(i + 1), target, nullptr);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
      truncated = true;
    }
  }
  if (truncated) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CODBCStatement::ExtendedFetchNext(SQLUSMALLINT type, SQLULEN* row_count,
                                      SQLUSMALLINT* row_status) {
  // Only the one-row forward step is served here: the driver manager maps an
  // ODBC 3 application's SQLFetch onto it. Scrolling is not built.
  if (type != SQL_FETCH_NEXT || OptionValue(SQL_ROWSET_SIZE) > 1) NotAvailable();
  if (row_count != nullptr) *row_count = 0;
  try {
    Fetch();
  } catch (const CODBCException& e) {
    if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
    if (row_count != nullptr) *row_count = 1;
    if (row_status != nullptr) *row_status = SQL_ROW_SUCCESS;
    throw;
  }
  if (row_count != nullptr) *row_count = 1;
  if (row_status != nullptr) *row_status = SQL_ROW_SUCCESS;
}

void CODBCStatement::GetData(SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER value,
                             SQLLEN buffer_length, SQLLEN* indicator) {
  if (column == 0 || column > static_cast<SQLUSMALLINT>(result_columns_ > 0 ? result_columns_ : 0))
    Fail(diag::kInvalidColumn);
  if (current_row_ == 0) Fail(diag::kFunctionSequence);
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) return;
  host->GetCatalogColumn(*this, column, GetDataTarget{c_type, value, buffer_length, indicator},
                         host_statement_ != nullptr ? &host_statement_->pieces : nullptr);
}

}  // namespace qx::driver
