// The result functions of a statement: row count, column count and
// descriptions, fetching with bound columns, and reading one column.
#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/statement.h"
#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/host_access.h"
#include "support/telsar32.h"

namespace qx::driver {

namespace {
// The rowset size held at 1 for one call, and given back at its end.
class RowsetOfOne {
 public:
  RowsetOfOne(SQLULEN& size, bool one) : size_(size), asked_(size), one_(one) {
    if (one_) size_ = 1;
  }
  ~RowsetOfOne() {
    if (one_) size_ = asked_;
  }
  RowsetOfOne(const RowsetOfOne&) = delete;
  RowsetOfOne& operator=(const RowsetOfOne&) = delete;

 private:
  SQLULEN& size_;
  SQLULEN asked_;
  bool one_;
};

// SQL_COLUMN_COUNT (0) to SQL_COLUMN_LABEL (18) are the descriptors answered.
// Every other number is refused: the driver manager passes an ODBC 3 field
// it cannot map (SQL_DESC_OCTET_LENGTH, 1013) through unchanged, and a
// success that writes nothing leaves the application reading its own stale
// variable as the answer.
constexpr SQLUSMALLINT kLastStandardDescriptor = 18;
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
  if (name_max < 0) Fail(diag::kInvalidLength);
  if (CHostAccess* host = GetHostAccess())
    host->DescribeColumnByPath(
        *this, column,
        DescribeOutputs{name, name_max, name_length, sql_type, precision, scale, nullable});
  ClearError();
}

void CODBCStatement::ColAttributes(SQLUSMALLINT column, SQLUSMALLINT descriptor, SQLPOINTER text,
                                   SQLSMALLINT text_max, SQLSMALLINT* text_length, SQLLEN* number) {
  ArmError();
  const SQLUSMALLINT count = static_cast<SQLUSMALLINT>(result_columns_ > 0 ? result_columns_ : 0);
  if (column > count || (column == 0 && descriptor != SQL_COLUMN_COUNT)) Fail(diag::kInvalidColumn);
  if (descriptor > kLastStandardDescriptor) Fail(diag::kDescriptorTypeRange);
  if (text_max < 0) Fail(diag::kInvalidLength);
  if (CHostAccess* host = GetHostAccess())
    host->ColumnAttributesByPath(*this, column, descriptor,
                                 AttributeOutputs{text, text_max, text_length, number});
  ClearError();
}

// Inlined: SQLFetch and the one-row NEXT pay it for every row.
[[gnu::always_inline]] inline void CODBCStatement::FillBoundColumns(CHostAccess& host,
                                                                    SQLUSMALLINT* row_status) {
  value_trace_ = ValueTrace{};
  // An application that reads with SQLGetData binds nothing.
  if (columns_.empty()) return;
  const unsigned outcome = FillBoundRow(host, 0, true);
  if (outcome != 0) [[unlikely]] {
    const bool failed = (outcome & kFillFailed) != 0;
    if (failed && row_status != nullptr) row_status[0] = SQL_ROW_ERROR;
    EndFill(1, failed ? 1 : 0, (outcome & kFillCut) != 0);
  }
}

void CODBCStatement::Fetch() {
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) return;
  // Nothing executed: no result to fetch from. After the end of the rows
  // every fetch answers no data until the next execution.
  if (!result_open_ && !rows_ended_) Fail(diag::kFunctionSequence);
  // SQLGetData reads the row read now, not a row of an earlier rowset.
  scroll_.rowset_current = false;
  RequireLink();
  if (host_statement_ != nullptr) host_statement_->fetch_warning = false;
  try {
    host->FetchByPath(*this);
  } catch (const CODBCException& e) {
    if (e.GetReturnCode() == SQL_NO_DATA_FOUND) {
      // The row counter stays as the path left it (the DRDA path: the rows
      // read), so that a scroll knows whether to run the query again.
      result_open_ = false;
      rows_ended_ = true;
      state_ = kStatePrepared;
      current_row_ = 0;
      throw;
    }
    if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
  }
  FillBoundColumns(*host, nullptr);
  // The row came with the host's warning, posted as it was read.
  if (host_statement_ != nullptr && host_statement_->fetch_warning) [[unlikely]]
    throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CODBCStatement::FillRowset(CHostAccess& host, SQLUSMALLINT* row_status) {
  const std::int64_t size = ScrollCursor::RowsetSizeOf(options_[SQL_ROWSET_SIZE]);
  std::int32_t rows = 0;
  std::int32_t failed = 0;
  bool cut = false;
  for (std::int32_t r = 0; r < size; ++r) {
    if (!host.SelectCachedRow(*this, r)) break;
    unsigned outcome = 0;
    try {
      outcome = FillBoundRow(host, r, failed == 0);
    } catch (...) {
      host.RestoreCurrentRow(*this);
      throw;
    }
    host.RestoreCurrentRow(*this);
    ++rows;
    if (outcome != 0) [[unlikely]] {
      cut = cut || (outcome & kFillCut) != 0;
      if ((outcome & kFillFailed) != 0) {
        ++failed;
        if (row_status != nullptr) row_status[r] = SQL_ROW_ERROR;
      }
    }
  }
  if (failed != 0 || cut) [[unlikely]]
    EndFill(rows, failed, cut);
}

unsigned CODBCStatement::FillBoundRow(CHostAccess& host, std::int32_t index, bool keep_failure) {
  unsigned outcome = 0;
  const SQLULEN bind_type = options_[SQL_BIND_TYPE];
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == nullptr) continue;
    GetDataTarget target;
    columns_[i]->GetBinding(target.c_type, target.buffer, target.buffer_length, target.indicator);
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    // Row 0's elements are the arrays' first: the bound addresses as they are.
    if (index != 0) {
      // SQL_C_DEFAULT's elements are as far apart as the column's own C type
      // needs (a SMALLINT's 2 bytes, not the buffer length).
      GetDataTarget step = target;
      if (step.c_type == SQL_C_DEFAULT) step.c_type = host.DefaultCTypeOf(*this, column);
      const GetDataTarget element = RowElement(step, index, bind_type);
      target.buffer = element.buffer;
      target.indicator = element.indicator;
    }
    TraceValueIn(column, target);
    try {
      ReadValue(host, column, target, nullptr);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() == SQL_SUCCESS_WITH_INFO) {
        outcome |= kFillCut;
      } else if (e.GetReturnCode() == SQL_ERROR) {
        // A value that does not convert costs its row, not the rowset: the
        // other columns and rows are still written.
        if (keep_failure && (outcome & kFillFailed) == 0) KeepFillFailure();
        outcome |= kFillFailed;
      } else {
        throw;
      }
    }
  }
  return outcome;
}

void CODBCStatement::KeepFillFailure() {
  CODBCError& slot = error();
  fill_failure_.state = slot.GetState();
  fill_failure_.native_error = slot.GetNativeError();
  fill_failure_.message = slot.GetMessage();
}

void CODBCStatement::EndFill(std::int32_t rows, std::int32_t failed, bool cut) {
  if (failed > 0) {
    // The first failed value's diagnostic, whatever a later value posted.
    PostErrorText(fill_failure_.state, fill_failure_.native_error, fill_failure_.message);
    // Only a fill in which no row converted is a failure of the call.
    throw CODBCException(failed < rows ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
  }
  if (cut) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CODBCStatement::ReadValue(CHostAccess& host, SQLUSMALLINT column, const GetDataTarget& target,
                               GetDataPieces* pieces) {
  try {
    // The product's own conversion, called directly: this runs for every
    // value of every row.
    host.CHostAccess::GetResultValue(*this, column, target, pieces);
  } catch (const CODBCException& e) {
    if (e.GetReturnCode() == SQL_SUCCESS_WITH_INFO) TraceValueOut(target);
    throw;
  }
  TraceValueOut(target);
}

void CODBCStatement::TraceValue(SQLUSMALLINT column, const GetDataTarget& target) {
  if (!value_trace_.asked) {
    value_trace_.asked = true;
    CODBCConnection* connection = connection_;
    value_trace_.on =
        connection != nullptr && IsTraceOn(SQL_API_SQLGETDATA, connection->handle(), 1) != 0;
  }
  if (!value_trace_.on) return;
  value_trace_.sql_type = 0;
  CHostAccess* host = GetHostAccess();
  if (host != nullptr && column != 0 && static_cast<std::int32_t>(column) <= result_columns_) {
    SQLLEN type = 0;
    try {
      host->ColumnAttributesByPath(*this, column, SQL_COLUMN_TYPE,
                                   AttributeOutputs{nullptr, 0, nullptr, &type});
      value_trace_.sql_type = static_cast<SQLSMALLINT>(type);
    } catch (...) {
      value_trace_.sql_type = 0;  // shown as a column of unknown type
    }
  }
  GetDataInTrace(column, target.c_type, target.buffer_length);
}

void CODBCStatement::TraceValueWritten(const GetDataTarget& target) {
  GetDataOutTrace(value_trace_.sql_type, target.c_type, target.buffer, target.indicator,
                  target.buffer_length);
}

void CODBCStatement::ExtendedFetch(SQLUSMALLINT type, SQLLEN irow, SQLULEN* row_count,
                                   SQLUSMALLINT* row_status) {
  ArmError();
  value_trace_ = ValueTrace{};
  if (state_ != kStateExecuted) Fail(diag::kFunctionSequence);
  // The driver keeps no bookmarks (SQL_FETCH_DIRECTION claims none): a fetch
  // by bookmark has nothing to find, and delivering the current rowset again
  // would pass for the row asked for.
  if (type == SQL_FETCH_BOOKMARK) Fail(diag::kNotCapable);
  const bool scrolls = type >= SQL_FETCH_FIRST && type <= SQL_FETCH_RELATIVE;
  if (scrolls && OptionValue(SQL_CURSOR_TYPE) == SQL_CURSOR_FORWARD_ONLY)
    Fail(diag::kFetchTypeRange);
  if (type < SQL_FETCH_NEXT || type > SQL_FETCH_RELATIVE) Fail(diag::kInvalidArgument);
  if (options_[SQL_ROWSET_SIZE] == 0) options_[SQL_ROWSET_SIZE] = 1;
  RequireLink();
  if (CHostAccess* host = GetHostAccess()) {
    // unixODBC makes SQLFetch of a 2.x driver SQLExtendedFetch(SQL_FETCH_NEXT)
    // without a row-count address, passing a status array of its own that
    // is sized by SQL_ATTR_ROW_ARRAY_SIZE, which an ODBC 2 application never
    // sets: one entry, whatever SQL_ROWSET_SIZE says. Such a call cannot be
    // told from an application's, so a NEXT without a row-count address
    // reads one row and writes one status, as SQLFetch does.
    const bool one_row = options_[SQL_ROWSET_SIZE] > 1 && type == SQL_FETCH_NEXT &&
                         row_count == nullptr && row_status != nullptr;
    RowsetOfOne one(options_[SQL_ROWSET_SIZE], one_row);
    if (host_statement_ != nullptr) host_statement_->fetch_warning = false;
    try {
      if (type == SQL_FETCH_NEXT && options_[SQL_ROWSET_SIZE] == 1 &&
          host->FetchNextRow(*this, row_count, row_status)) {
        FillBoundColumns(*host, row_status);
      } else {
        host->ExtendedFetch(*this, type, irow, row_count, row_status);
        FillRowset(*host, row_status);
      }
    } catch (const CODBCException& e) {
      // No data leaves no diagnostic; a truncation keeps its own.
      if (e.GetReturnCode() == SQL_NO_DATA_FOUND) ClearError();
      throw;
    }
    // A row of the rowset came with the host's warning, posted as it was read.
    if (host_statement_ != nullptr && host_statement_->fetch_warning) [[unlikely]]
      throw CODBCException(SQL_SUCCESS_WITH_INFO);
  }
  ClearError();
}

void CODBCStatement::SetPos(SQLSETPOSIROW row, SQLUSMALLINT option, SQLUSMALLINT lock) {
  ArmError();
  value_trace_ = ValueTrace{};
  if (state_ != kStateExecuted) Fail(diag::kFunctionSequence);
  if (option > SQL_ADD || lock > SQL_LOCK_UNLOCK) Fail(diag::kInvalidArgument);
  RequireLink();
  if (CHostAccess* host = GetHostAccess()) {
    try {
      host->SetPos(*this, row, option, lock);
      if (option == SQL_REFRESH) FillRowset(*host, nullptr);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() == SQL_NO_DATA_FOUND) ClearError();
      throw;
    }
  }
  ClearError();
}

void CODBCStatement::GetData(SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER value,
                             SQLLEN buffer_length, SQLLEN* indicator) {
  CHostAccess* host = GetHostAccess();
  const GetDataTarget target{c_type, value, buffer_length, indicator};
  const auto count = static_cast<SQLUSMALLINT>(result_columns_ > 0 ? result_columns_ : 0);
  value_trace_ = ValueTrace{};
  TraceValueIn(column, target);
  if (column == 0 || column > count) Fail(diag::kInvalidColumn);
  // A negative buffer length is refused where the conversion reads it.
  GetDataPieces* pieces = host_statement_ != nullptr ? &host_statement_->pieces : nullptr;
  if (scroll_.rowset_current && !scroll_.HostHoldsPositionedRow()) {
    // The positioned row of a rowset that is not the row the host statement
    // holds (a row before the last one read, or a rowset whose read reached
    // the end): it is made current from the rowset's cache for this call.
    if (host == nullptr) return;
    if (scroll_.positioned_row < 0 ||
        !host->SelectCachedRow(*this, scroll_.positioned_row - scroll_.rowset_start))
      Fail(diag::kFunctionSequence);
    try {
      ReadValue(*host, column, target, pieces);
    } catch (...) {
      host->RestoreCurrentRow(*this);
      throw;
    }
    host->RestoreCurrentRow(*this);
    return;
  }
  if (current_row_ == 0) Fail(diag::kFunctionSequence);
  if (host == nullptr) return;
  ReadValue(*host, column, target, pieces);
}

}  // namespace qx::driver
