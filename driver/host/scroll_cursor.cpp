// The scrollable cursor emulated over the host's forward fetch: the
// rowset's row cache, the statement's rows as the scroll emulator reads
// them, selecting a cached row as the current row, the place of a row in
// the bound arrays, and SQLSetPos.
#include "driver/host/scroll_cursor.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/common/statement_kinds.h"
#include "driver/host/host_access.h"
#include "driver/host/scroll_emulator.h"
#include "shared/c_types.h"

namespace qx::driver {

// ---------------------------------------------------------------- the row cache

void ScrollCursor::Reset() {
  rowset_start = -1;
  positioned_row = -1;
  rowset_size = 0;
  host_row = -1;
  rowset_current = false;
  state = kScrollBeforeFirst;
  rows_read = 0;
  exhausted = false;
  started = false;
  first_counter = 0;
  Clear();
}

std::vector<ScrollCursor::Entry>::iterator ScrollCursor::LowerBound(std::int32_t row) {
  // The rows of a rowset are nearly always numbered without a gap: the row
  // is then at its distance from the first.
  if (!rows_.empty()) {
    const std::int32_t first = rows_.front().first;
    if (row <= first) return rows_.begin();
    const auto distance = static_cast<std::size_t>(row - first);
    if (distance < rows_.size() && rows_[distance].first == row) return rows_.begin() + distance;
  }
  return std::lower_bound(rows_.begin(), rows_.end(), row,
                          [](const Entry& e, std::int32_t r) { return e.first < r; });
}

void ScrollCursor::Recycle(std::unique_ptr<CRowBuffer> buffer) {
  if (buffer == nullptr) return;
  buffer->catalog_row.reset();
  spare_.push_back(std::move(buffer));
}

CRowBuffer* ScrollCursor::Find(std::int32_t row) {
  auto at = LowerBound(row);
  return at != rows_.end() && at->first == row ? at->second.get() : nullptr;
}

CRowBuffer& ScrollCursor::Store(std::int32_t row) {
  std::unique_ptr<CRowBuffer> buffer;
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  } else {
    buffer = std::make_unique<CRowBuffer>();
  }
  buffer->status = SQL_ROW_SUCCESS;
  CRowBuffer& stored = *buffer;
  // Rows are mostly stored in increasing order: at the end.
  if (rows_.empty() || rows_.back().first < row) {
    rows_.emplace_back(row, std::move(buffer));
    return stored;
  }
  auto at = LowerBound(row);
  if (at != rows_.end() && at->first == row) {
    Recycle(std::move(at->second));
    at->second = std::move(buffer);
  } else {
    rows_.emplace(at, row, std::move(buffer));
  }
  // Find and KeepOnly rely on the order by row number.
  assert(std::is_sorted(rows_.begin(), rows_.end(),
                        [](const Entry& a, const Entry& b) { return a.first < b.first; }));
  return stored;
}

CRowBuffer& ScrollCursor::StoreOnly(std::int32_t row) {
  if (rows_.size() != 1) {
    Clear();
    return Store(row);
  }
  rows_.front().first = row;
  CRowBuffer& buffer = *rows_.front().second;
  buffer.status = SQL_ROW_SUCCESS;
  return buffer;
}

void ScrollCursor::Remove(std::int32_t row) {
  auto at = LowerBound(row);
  if (at == rows_.end() || at->first != row) return;
  Recycle(std::move(at->second));
  rows_.erase(at);
}

void ScrollCursor::KeepOnly(std::int32_t first, std::int32_t end) {
  auto keep_begin = LowerBound(first);
  auto keep_end = std::max(keep_begin, LowerBound(end));
  for (auto it = rows_.begin(); it != keep_begin; ++it) Recycle(std::move(it->second));
  for (auto it = keep_end; it != rows_.end(); ++it) Recycle(std::move(it->second));
  rows_.erase(keep_end, rows_.end());
  rows_.erase(rows_.begin(), keep_begin);
}

void ScrollCursor::Clear() {
  for (Entry& e : rows_) Recycle(std::move(e.second));
  rows_.clear();
}

namespace {

// How the selected row was made current, so that it is put back the same way.
enum SelectedForm : std::uint8_t {
  kSelectedNone = 0,
  kSelectedDrda = 1,
  kSelectedTransfer = 2,
  kSelectedCatalog = 3,
};

bool IsQueryKind(std::uint16_t kind) {
  return kind == kKindSelect || kind == kKindBuiltinProcedure;
}

// The catalog row the getters read now, and putting one in its place.
void CaptureCatalogRow(const HostStatementRecord& statement, const CHostStatement& host,
                       CatalogRowState& out) {
  const CatalogResult& c = host.catalog;
  out.current_row = statement.current_row();
  out.list_row = c.current_row;
  out.record = c.record;
  out.column = c.column;
  out.qualifier = c.qualifier;
  out.owner = c.owner;
  out.table = c.table;
}
void PlaceCatalogRow(HostStatementRecord& statement, CHostStatement& host,
                     const CatalogRowState& row) {
  CatalogResult& c = host.catalog;
  statement.set_current_row(row.current_row);
  c.current_row = row.list_row;
  c.record = row.record;
  c.column = row.column;
  c.qualifier = row.qualifier;
  c.owner = row.owner;
  c.table = row.table;
}

// Catalog results whose rows the statement holds (the SQLColumns and
// SQLColumnPrivileges rows come from an open request instead).
bool CatalogRowsKept(std::uint16_t kind) {
  return IsCatalogKind(kind) && kind != kKindColumns && kind != kKindColumnPrivileges;
}

std::uint16_t PathOf(const CHostStatement& host) {
  std::uint16_t path = 0;
  return host.GetQueryPath(&path) ? path : 0;
}

// The rowset size the statement's option gives.
std::int64_t RowsetSize(const HostStatementRecord& statement) {
  return ScrollCursor::RowsetSizeOf(statement.OptionValue(SQL_ROWSET_SIZE));
}

// The place of row `index` in a bound column's arrays. Column-wise, a value
// array's elements are the buffer length apart, or the C type's own size
// for a type of fixed length (whose buffer length an application need not
// give), and the length/indicator array's elements are SQLLENs.
GetDataTarget ElementOf(const GetDataTarget& bound, std::int32_t index, SQLULEN bind_type) {
  GetDataTarget element = bound;
  const auto r = static_cast<std::size_t>(index);
  if (bind_type == SQL_BIND_BY_COLUMN) {
    const std::size_t fixed = qx::shared::FixedCTypeSize(bound.c_type);
    const std::size_t step =
        fixed != 0 ? fixed : static_cast<std::size_t>(std::max<SQLLEN>(bound.buffer_length, 0));
    if (bound.buffer != nullptr) element.buffer = static_cast<char*>(bound.buffer) + r * step;
    if (bound.indicator != nullptr) element.indicator = bound.indicator + r;
  } else {
    const std::size_t step = static_cast<std::size_t>(bind_type);
    if (bound.buffer != nullptr) element.buffer = static_cast<char*>(bound.buffer) + r * step;
    if (bound.indicator != nullptr)
      element.indicator =
          reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(bound.indicator) + r * step);
  }
  return element;
}

}  // namespace

// ---------------------------------------------------------------- selecting a cached row

namespace {
void SwapTransferRow(CHostStatement& host, CRowBuffer& row) {
  std::vector<TransferField>& fields = host.transfer_fields;
  if (row.flags.size() != fields.size()) {
    // First selected since it was read: none of its values is converted.
    row.flags.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) row.flags[i] = fields[i].UnconvertedFlags();
  }
  host.transfer_record.swap(row.data);
  for (std::size_t i = 0; i < fields.size(); ++i) std::swap(fields[i].flags2, row.flags[i]);
}
}  // namespace

bool CHostAccess::SelectCachedRow(HostStatementRecord& statement, std::int32_t index) {
  CHostStatement* host = statement.host_statement();
  ScrollCursor& cursor = statement.scroll();
  if (host == nullptr || cursor.rowset_start < 0) return false;
  CRowBuffer* row = cursor.Find(cursor.rowset_start + index);
  if (row == nullptr) return false;
  if (host->selected_row_form != kSelectedNone) RestoreCurrentRow(statement);
  // One row is selected at a time: the statement's own row is back in place.
  assert(host->selected_row_form == kSelectedNone);
  if (IsCatalogKind(statement.StatementKind())) {
    // Each cached catalog row keeps its own state: a rowset of catalog rows
    // delivers every row's own values.
    if (row->catalog_row == nullptr) return false;
    CaptureCatalogRow(statement, *host, host->saved_catalog_row);
    PlaceCatalogRow(statement, *host, *row->catalog_row);
    host->selected_row_form = kSelectedCatalog;
    return true;
  }
  if (!IsQueryKind(statement.StatementKind())) return false;
  if (PathOf(*host) == kPathDRDA) {
    // The cached row becomes current by pointer exchange: DRDA values are
    // never changed in place.
    host->saved_row_data = host->row_data;
    host->saved_row_lengths = host->row_lengths;
    host->row_data = row->data.data();
    host->row_lengths = row->offsets.data();
    host->selected_row_form = kSelectedDrda;
    return true;
  }
  // A transfer record is converted in place: the cached row's bytes and
  // flags change places with the statement's own, each keeping its own
  // converted values, and change back when the row is put back.
  SwapTransferRow(*host, *row);
  host->selected_row = row;
  host->selected_row_form = kSelectedTransfer;
  return true;
}

void CHostAccess::RestoreCurrentRow(HostStatementRecord& statement) {
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  switch (host->selected_row_form) {
    case kSelectedDrda:
      host->row_data = host->saved_row_data;
      host->row_lengths = host->saved_row_lengths;
      break;
    case kSelectedCatalog:
      PlaceCatalogRow(statement, *host, host->saved_catalog_row);
      break;
    case kSelectedTransfer:
      // The record's bytes are the selected row's until swapped back.
      assert(host->selected_row != nullptr);
      SwapTransferRow(*host, *host->selected_row);
      host->selected_row = nullptr;
      break;
    default:
      return;
  }
  host->saved_row_data = nullptr;
  host->saved_row_lengths = nullptr;
  host->selected_row_form = kSelectedNone;
}

namespace {

// The rows of a statement's result as the scroll emulator reads them.
class StatementRows {
 public:
  StatementRows(CHostAccess& access, HostStatementRecord& statement)
      : access_(access), statement_(statement) {}

  bool ReadOne() {
    const std::int32_t counter_before = statement_.row_counter();
    const std::int32_t current_before = statement_.current_row();
    try {
      access_.FetchByPath(statement_);
      // A fetch that moved nothing (no host statement, no valid path) ends
      // the rows as well.
      return statement_.row_counter() != counter_before ||
             statement_.current_row() != current_before;
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() != SQL_NO_DATA_FOUND) throw;
    }
    return false;
  }

  void RunAgain(std::int32_t first_counter) {
    const std::uint16_t kind = statement_.StatementKind();
    if (IsQueryKind(kind)) {
      access_.CloseCursor(statement_);
      if (statement_.IsTranslated()) statement_.RebuildHostText();
      access_.Execute(statement_);
      statement_.set_row_counter(0);
    } else if (!CatalogRowsKept(kind)) {
      // The rows of an open catalog request are read once.
      FailStatement(statement_, diag::kNotCapable);
    } else {
      // A catalog result's rows stay on the statement: it is read again
      // from its first row.
      statement_.set_row_counter(first_counter);
    }
    statement_.set_current_row(0);
  }

  bool Capture(CRowBuffer& entry) { return access_.CacheCurrentRow(statement_, entry); }

  std::int32_t RowCounter() const { return statement_.row_counter(); }

 private:
  CHostAccess& access_;
  HostStatementRecord& statement_;
};

using StatementScroll = ScrollEmulator<StatementRows>;

}  // namespace

void CHostAccess::ExtendedFetch(HostStatementRecord& statement, SQLUSMALLINT type, SQLLEN irow,
                                SQLULEN* row_count, SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  // Further than any row number reaches: such a move finds no rows.
  constexpr std::int64_t kFar = std::numeric_limits<std::int32_t>::max();
  const std::int64_t offset = std::clamp<std::int64_t>(irow, -kFar, kFar);
  cursor.rowset_current = true;
  // A new rowset: SQLGetData starts every value of it from its beginning.
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  // The statement took only NEXT to RELATIVE (no bookmarks are kept).
  StatementRows rows(*this, statement);
  StatementScroll(cursor, rows, RowsetSize(statement)).Move(type, offset, row_count, row_status);
}

bool CHostAccess::FetchNextRow(HostStatementRecord& statement, SQLULEN* row_count,
                               SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  StatementRows rows(*this, statement);
  StatementScroll scroll(cursor, rows, RowsetSize(statement));
  if (!scroll.StepsOnByOne()) return false;
  scroll.Start();
  cursor.rowset_current = true;
  // A new row: SQLGetData starts every value of it from its beginning.
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  scroll.NextRow(row_count, row_status);
  return true;
}

bool CHostAccess::CacheCurrentRow(HostStatementRecord& statement, CRowBuffer& entry) {
  const CHostStatement* host = statement.host_statement();
  if (host == nullptr) return false;
  if (IsCatalogKind(statement.StatementKind())) {
    // A catalog row is the catalog result's current-row state, not bytes
    // behind the row pointer.
    if (entry.catalog_row == nullptr) entry.catalog_row = std::make_shared<CatalogRowState>();
    CaptureCatalogRow(statement, *host, *entry.catalog_row);
    entry.data.clear();
    entry.offsets.clear();
    return true;
  }
  if (!IsQueryKind(statement.StatementKind())) return false;
  entry.catalog_row.reset();
  if (PathOf(*host) == kPathDRDA) {
    if (host->row_data == nullptr || host->row_lengths == nullptr) return false;
    const auto columns =
        static_cast<std::size_t>(std::max<std::int16_t>(statement.result_columns(), 0));
    const std::uint16_t total = host->row_lengths[columns];
    entry.data.assign(host->row_data, host->row_data + total);
    entry.offsets.assign(host->row_lengths, host->row_lengths + columns + 1);
    return true;
  }
  // The record as fetched: nothing has converted it in place yet, and its
  // flags are made when it is first selected.
  entry.data.assign(host->transfer_record.begin(), host->transfer_record.end());
  entry.offsets.clear();
  entry.flags.clear();
  return true;
}

// ---------------------------------------------------------------- the bound arrays

GetDataTarget RowElement(const GetDataTarget& bound, std::int32_t index, SQLULEN bind_type) {
  return ElementOf(bound, index, bind_type);
}

// ---------------------------------------------------------------- SQLSetPos

std::int32_t ScrollCursor::RowsetRows(std::int64_t size) {
  std::int32_t rows = 0;
  if (rowset_start < 0) return 0;
  while (rows < size && Find(rowset_start + rows) != nullptr) ++rows;
  return rows;
}

void CHostAccess::SetPos(HostStatementRecord& statement, SQLSETPOSIROW row, SQLUSMALLINT option,
                         SQLUSMALLINT /*lock: rows are never locked*/) {
  ScrollCursor& cursor = statement.scroll();
  if (option != SQL_POSITION && option != SQL_REFRESH) FailStatement(statement, diag::kNotCapable);
  // A row of the rowset, counted from 1; 0 stands for the whole rowset.
  const bool on_rowset = cursor.rowset_start >= 0 && cursor.state != kScrollBeforeFirst &&
                         cursor.state != kScrollAfterEnd;
  if (!on_rowset) FailStatement(statement, diag::kInvalidCursorState);
  const std::int64_t size = cursor.rowset_size > 0 ? cursor.rowset_size : RowsetSize(statement);
  if (row > static_cast<SQLSETPOSIROW>(cursor.RowsetRows(size)))
    FailStatement(statement, diag::kRowValueRange);
  const auto row_in_rowset = static_cast<std::int32_t>(row);
  if (option == SQL_POSITION) {
    if (row == 0) FailStatement(statement, diag::kInvalidCursorPosition);
    const auto current =
        static_cast<std::uint16_t>(cursor.positioned_row - cursor.rowset_start + 1);
    if (statement.OptionValue(SQL_CURSOR_TYPE) == SQL_CURSOR_FORWARD_ONLY && current >= row)
      FailStatement(statement, diag::kInvalidCursorPosition);
  } else {
    // The rowset is read again from a new run of the query (a result that
    // cannot be read again refuses before anything changed).
    StatementRows rows(*this, statement);
    StatementScroll(cursor, rows, RowsetSize(statement))
        .FetchRowset(cursor.rowset_start, true, nullptr, nullptr);
  }
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  cursor.positioned_row = cursor.rowset_start + (row_in_rowset > 0 ? row_in_rowset - 1 : 0);
  // A row checked against the rowset's rows: SQLGetData finds it cached (a
  // refresh may have found fewer rows than there were).
  assert(option != SQL_POSITION || cursor.Find(cursor.positioned_row) != nullptr);
  cursor.rowset_current = true;
}

}  // namespace qx::driver
