// The scrollable cursor emulated over the host's forward fetch: positioning
// by fetch type, the rowset's row cache, selecting a cached row as the
// current row, filling the bound arrays of a rowset, and SQLSetPos.
#include "driver/host/scroll_cursor.h"

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/common/statement_kinds.h"
#include "driver/host/host_access.h"
#include "shared/c_types.h"

#include <algorithm>
#include <cassert>
#include <limits>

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

[[noreturn]] void NoData() { throw CODBCException(SQL_NO_DATA_FOUND); }

bool IsQueryKind(std::uint16_t kind) {
  return kind == kKindSelect || kind == kKindBuiltinProcedure;
}

bool IsCatalogKind(std::uint16_t kind) {
  return kind >= kKindFirstCatalog && kind <= kKindLastCatalog;
}

// The catalog row the getters read now, and putting one in its place.
void CaptureCatalogRow(const HostStatementRecord& statement, const CHostStatement& host,
                       CatalogRowState& out) {
  const CatalogResult& c = host.catalog;
  out.current_row = statement.current_row();
  out.list_row = c.current_row;
  out.table_row = c.table_row;
  out.record = c.record;
  out.column = c.column;
  out.index_row = c.index_row;
}
void PlaceCatalogRow(HostStatementRecord& statement, CHostStatement& host,
                     const CatalogRowState& row) {
  CatalogResult& c = host.catalog;
  statement.set_current_row(row.current_row);
  c.current_row = row.list_row;
  c.table_row = row.table_row;
  c.record = row.record;
  c.column = row.column;
  c.index_row = row.index_row;
}

// Catalog results whose rows the statement holds (the SQLColumns and
// SQLColumnPrivileges rows come from an open request instead).
bool CatalogRowsKept(std::uint16_t kind) {
  return kind >= kKindFirstCatalog && kind <= kKindLastCatalog && kind != kKindColumns &&
         kind != 23;
}

std::uint16_t PathOf(const CHostStatement& host) {
  std::uint16_t path = 0;
  return host.GetQueryPath(&path) ? path : 0;
}

// The rowset size: at least 1, and small enough that row arithmetic stays
// inside the 32-bit row numbers.
std::int64_t RowsetSize(const HostStatementRecord& statement) {
  constexpr SQLULEN kLargest = std::numeric_limits<std::int32_t>::max() / 4;
  const SQLULEN size = statement.OptionValue(SQL_ROWSET_SIZE);
  return static_cast<std::int64_t>(std::clamp<SQLULEN>(size, 1, kLargest));
}

// A row number for the cache: positions past the largest are all alike.
std::int32_t RowNumber(std::int64_t row) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(row, -1, std::numeric_limits<std::int32_t>::max()));
}

// Whether every row from `first` up to `end` is cached.
bool HoldsAll(ScrollCursor& cursor, std::int64_t first, std::int64_t end) {
  if (end - first > static_cast<std::int64_t>(cursor.size())) return false;
  for (std::int64_t row = first; row < end; ++row)
    if (cursor.Find(static_cast<std::int32_t>(row)) == nullptr) return false;
  return true;
}

// The row count and the row status array from the cache: the rows of the
// current rowset that are cached report their status, the other positions
// SQL_ROW_NOROW. Never more than the rowset's entries are written.
void ReportRowset(ScrollCursor& cursor, std::int64_t size, SQLULEN* row_count,
                  SQLUSMALLINT* row_status) {
  SQLULEN count = 0;
  for (std::int64_t i = 0; i < size; ++i) {
    const CRowBuffer* row =
        cursor.rowset_start < 0 ? nullptr
                                : cursor.Find(static_cast<std::int32_t>(cursor.rowset_start + i));
    if (row != nullptr) ++count;
    if (row_status != nullptr) row_status[i] = row != nullptr ? row->status : SQL_ROW_NOROW;
  }
  if (row_count != nullptr) *row_count = count;
}

void ReportNoRows(std::int64_t size, SQLULEN* row_count, SQLUSMALLINT* row_status) {
  if (row_status != nullptr)
    for (std::int64_t i = 0; i < size; ++i) row_status[i] = SQL_ROW_NOROW;
  if (row_count != nullptr) *row_count = 0;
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

// ---------------------------------------------------------------- positioning

namespace {

// The ODBC positioning rules of SQLExtendedFetch, rows counted from 0: the
// first row of the new rowset from the current position, the rowset size
// and, once the host has reported the end, the number of rows. A rowset
// that would begin past the last row is after the end.
ScrollTarget TargetOf(const ScrollCursor& cursor, SQLUSMALLINT type, std::int64_t offset,
                std::int64_t size) {
  const bool before = cursor.state == kScrollBeforeFirst;
  const bool after = cursor.state == kScrollAfterEnd;
  const std::int64_t start = cursor.rowset_start;
  // After the end of the rows, the rows read are all the rows there are.
  const bool known = cursor.exhausted;
  const std::int64_t rows = cursor.rows_read;
  const auto at = [&](std::int64_t row) {
    if (known && row >= rows) return ScrollTarget{ScrollTarget::kAfter};
    return ScrollTarget{ScrollTarget::kRow, row};
  };
  const auto absolute = [&](std::int64_t k) {
    if (k == 0) return ScrollTarget{ScrollTarget::kBefore};
    if (k > 0) return at(k - 1);
    // From the end: only a relative move back from after the end comes
    // here, and the number of rows is then known.
    if (-k <= rows) return at(rows + k);
    return -k > size ? ScrollTarget{ScrollTarget::kBefore} : at(0);
  };
  switch (type) {
    case SQL_FETCH_NEXT:
      if (before) return at(0);
      if (after) return {ScrollTarget::kAfter};
      return at(start + (cursor.rowset_size > 0 ? cursor.rowset_size : size));
    case SQL_FETCH_FIRST:
      return at(0);
    case SQL_FETCH_LAST:
      if (!known) return {ScrollTarget::kLast};
      return at(std::max<std::int64_t>(rows - size, 0));
    case SQL_FETCH_PRIOR:
      if (before || (!after && start == 0)) return {ScrollTarget::kBefore};
      if (after) {
        if (!known) return {ScrollTarget::kLast};
        return at(std::max<std::int64_t>(rows - size, 0));
      }
      return at(std::max<std::int64_t>(start - size, 0));
    case SQL_FETCH_ABSOLUTE:
      return absolute(offset);
    case SQL_FETCH_RELATIVE:
      if ((before && offset > 0) || (after && offset < 0)) return absolute(offset);
      if (before) return {ScrollTarget::kBefore};
      if (after) return {ScrollTarget::kAfter};
      if (offset == 0) {
        ScrollTarget same = at(start);
        same.refresh = true;
        return same;
      }
      if (start + offset < 0) {
        if (start == 0 || -offset > size) return {ScrollTarget::kBefore};
        return at(0);
      }
      return at(start + offset);
    default:
      return {ScrollTarget::kBefore};
  }
}

}  // namespace

void CHostAccess::ExtendedFetch(HostStatementRecord& statement, SQLUSMALLINT type, SQLLEN irow,
                                SQLULEN* row_count, SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  const std::int64_t size = RowsetSize(statement);
  // Further than any row number reaches: such a move finds no rows.
  constexpr std::int64_t kFar = std::numeric_limits<std::int32_t>::max();
  const std::int64_t offset = std::clamp<std::int64_t>(irow, -kFar, kFar);
  if (type == SQL_FETCH_ABSOLUTE && offset < 0) return;  // refused by the statement body
  cursor.rowset_current = true;
  // A new rowset: SQLGetData starts every value of it from its beginning.
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  if (type >= SQL_FETCH_NEXT && type <= SQL_FETCH_RELATIVE) {
    try {
      MoveTo(statement, TargetOf(cursor, type, offset, size),
             type == SQL_FETCH_ABSOLUTE && offset == 0, row_count, row_status);
    } catch (const CODBCException& e) {
      // Every move that finds no rows says so in the row count and the
      // row status array.
      if (e.GetReturnCode() == SQL_NO_DATA_FOUND) ReportNoRows(size, row_count, row_status);
      throw;
    }
  }
  // Any other type (a bookmark): the current rowset is delivered again; row
  // count and status array are left as they are.
  FillRowset(statement, size);
}

void CHostAccess::MoveTo(HostStatementRecord& statement, const ScrollTarget& target, bool forget,
                         SQLULEN* row_count, SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  const std::int64_t size = RowsetSize(statement);
  switch (target.kind) {
    case ScrollTarget::kBefore:
      cursor.state = kScrollBeforeFirst;
      cursor.positioned_row = -1;
      // ABSOLUTE 0 also drops the rows: the next move reads them again.
      if (forget) {
        cursor.rowset_start = -1;
        cursor.Clear();
      }
      NoData();
    case ScrollTarget::kAfter:
      cursor.state = kScrollAfterEnd;
      cursor.positioned_row = -1;
      NoData();
    case ScrollTarget::kLast:
      // The end is not known: the rows are read to it, the last rowset's
      // rows staying in the cache, and the last rowset is then made current.
      StartScrolling(statement);
      ReadRows(statement, size, std::numeric_limits<std::int64_t>::max());
      if (cursor.rows_read == 0) {
        cursor.state = kScrollAfterEnd;
        cursor.positioned_row = -1;
        NoData();
      }
      FetchRowset(statement, std::max<std::int64_t>(cursor.rows_read - size, 0), row_count, false,
                  row_status);
      return;
    case ScrollTarget::kRow:
      FetchRowset(statement, target.row, row_count, target.refresh, row_status);
      return;
  }
}

void CHostAccess::StartScrolling(HostStatementRecord& statement) {
  ScrollCursor& cursor = statement.scroll();
  if (cursor.started) return;
  cursor.started = true;
  cursor.first_counter = statement.row_counter();
}

bool CHostAccess::ReadRows(HostStatementRecord& statement, std::int64_t size, std::int64_t end) {
  ScrollCursor& cursor = statement.scroll();
  while (cursor.rows_read < end) {
    const std::int32_t counter_before = statement.row_counter();
    const std::int32_t current_before = statement.current_row();
    bool got = false;
    if (!cursor.exhausted) {
      try {
        FetchByPath(statement);
        // A fetch that moved nothing (no host statement, no valid path)
        // ends the rows as well.
        got = statement.row_counter() != counter_before ||
              statement.current_row() != current_before;
      } catch (const CODBCException& e) {
        if (e.GetReturnCode() != SQL_NO_DATA_FOUND) throw;
      }
      if (!got) cursor.exhausted = true;
    }
    if (!got) {
      // The host statement holds no row of the result any more.
      cursor.host_row = -1;
      return true;
    }
    const std::int32_t counter = ++cursor.rows_read;
    if (counter - size - 1 >= 0) cursor.Remove(static_cast<std::int32_t>(counter - size - 1));
    if (!CacheCurrentRow(statement, cursor.Store(counter - 1))) {
      cursor.Remove(counter - 1);
      NoData();
    }
    cursor.host_row = counter - 1;
    // The cursor stands on the last rows read, should a later read fail.
    cursor.rowset_start = static_cast<std::int32_t>(std::max<std::int64_t>(counter - size, 0));
    cursor.positioned_row = cursor.rowset_start;
    cursor.state = cursor.rowset_start > 0 ? kScrollAfterFirst : kScrollAtFirst;
  }
  return false;
}

void CHostAccess::FetchRowset(HostStatementRecord& statement, std::int64_t target,
                              SQLULEN* row_count, bool refresh, SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  const std::int64_t size = RowsetSize(statement);
  StartScrolling(statement);

  // The query runs again and is read from its first row; rows cached from
  // the earlier run are dropped (the new run may not return them).
  auto run_again = [&] {
    const std::uint16_t kind = statement.StatementKind();
    if (IsQueryKind(kind)) {
      CloseCursor(statement);
      if (statement.IsTranslated()) statement.RebuildHostText();
      Execute(statement);
      statement.set_row_counter(0);
    } else if (!CatalogRowsKept(kind)) {
      // The rows of an open catalog request are read once.
      FailStatement(statement, diag::kNotCapable);
    } else {
      // A catalog result's rows stay on the statement: it is read again
      // from its first row.
      statement.set_row_counter(cursor.first_counter);
    }
    statement.set_current_row(0);
    cursor.rows_read = 0;
    cursor.exhausted = false;
    cursor.host_row = -1;
    cursor.Clear();
  };

  const std::int64_t end = target + size;
  // Rows read so far; after the end of the rows (or SQL_MAX_ROWS) nothing
  // more is read until the query runs again.
  const std::int64_t counter = cursor.rows_read;
  std::int64_t keep = counter;
  if (counter == 0) {
    keep = 0;
  } else if (target < counter) {
    // Rows from the target up to the row counter are served from the cache
    // only when they are all there; otherwise the query runs again.
    if (!refresh && HoldsAll(cursor, target, counter)) {
      keep = target;
    } else {
      run_again();
      keep = 0;
    }
  }
  cursor.KeepOnly(RowNumber(keep), RowNumber(end));

  if (ReadRows(statement, size, end)) {
    // The end of the rows: the rowset holds the rows from the target on;
    // with none, the move is after the end.
    cursor.KeepOnly(RowNumber(target), RowNumber(end));
    if (cursor.Find(RowNumber(target)) == nullptr) {
      cursor.state = kScrollAfterEnd;
      cursor.positioned_row = -1;
      NoData();
    }
  }
  cursor.rowset_start = RowNumber(target);
  cursor.positioned_row = cursor.rowset_start;
  cursor.rowset_size = static_cast<std::int32_t>(size);
  cursor.state = cursor.exhausted && end >= cursor.rows_read ? kScrollAtEnd
                 : cursor.rowset_start > 0                   ? kScrollAfterFirst
                                                             : kScrollAtFirst;
  ReportRowset(cursor, size, row_count, row_status);
}

void CHostAccess::FillRowset(HostStatementRecord& statement, std::int64_t size) {
  // Every bound column of every cached row of the rowset, each row made
  // current in turn.
  std::vector<BoundValue> bound;
  const std::size_t slots = statement.BoundColumnSlots();
  for (std::size_t i = 0; i < slots; ++i) {
    GetDataTarget target;
    if (statement.BoundColumn(i, target))
      bound.push_back(BoundValue{static_cast<SQLUSMALLINT>(i + 1), target});
  }
  bool truncated = false;
  for (std::int32_t r = 0; r < size; ++r) {
    if (!SelectCachedRow(statement, r)) break;
    try {
      truncated = FillBoundColumns(statement, r, bound) || truncated;
    } catch (...) {
      RestoreCurrentRow(statement);
      throw;
    }
    RestoreCurrentRow(statement);
  }
  if (truncated) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

bool CHostAccess::FetchNextRow(HostStatementRecord& statement, SQLULEN* row_count,
                               SQLUSMALLINT* row_status) {
  ScrollCursor& cursor = statement.scroll();
  // Only a step to the row after the last one read, with the host still
  // reading: every other NEXT may be served from the cache or need a new run.
  const bool reads_on =
      cursor.state == kScrollBeforeFirst
          ? cursor.rows_read == 0
          : (cursor.state == kScrollAtFirst || cursor.state == kScrollAfterFirst) &&
                cursor.rowset_start + cursor.rowset_size == cursor.rows_read;
  if (!reads_on || cursor.exhausted || RowsetSize(statement) != 1) return false;
  if (!cursor.started) StartScrolling(statement);
  cursor.rowset_current = true;
  // A new row: SQLGetData starts every value of it from its beginning.
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  const std::int32_t counter_before = statement.row_counter();
  const std::int32_t current_before = statement.current_row();
  bool got = false;
  try {
    FetchByPath(statement);
    got = statement.row_counter() != counter_before ||
          statement.current_row() != current_before;
  } catch (const CODBCException& e) {
    if (e.GetReturnCode() != SQL_NO_DATA_FOUND) throw;
  }
  if (!got) {
    // Every cached row lies before the row asked for: none is kept.
    cursor.Clear();
    cursor.exhausted = true;
    cursor.host_row = -1;
    ReportNoRows(1, row_count, row_status);
    cursor.positioned_row = -1;
    cursor.state = kScrollAfterEnd;
    NoData();
  }
  const std::int32_t row = cursor.rows_read++;
  // Cached before the fill: a transfer record is converted in place.
  if (!CacheCurrentRow(statement, cursor.StoreOnly(row))) {
    cursor.Remove(row);
    NoData();
  }
  cursor.rowset_start = row;
  cursor.positioned_row = row;
  cursor.rowset_size = 1;
  cursor.host_row = row;
  cursor.state = row > 0 ? kScrollAfterFirst : kScrollAtFirst;
  if (row_count != nullptr) *row_count = 1;
  if (row_status != nullptr) row_status[0] = SQL_ROW_SUCCESS;
  return true;
}

bool CHostAccess::FillBoundColumns(HostStatementRecord& statement, std::int32_t index,
                                   std::span<const BoundValue> bound) {
  bool truncated = false;
  const SQLULEN bind_type = statement.OptionValue(SQL_BIND_TYPE);
  for (const BoundValue& value : bound) {
    const GetDataTarget element = ElementOf(value.target, index, bind_type);
    statement.BoundValueIn(value.column, element);
    try {
      GetCatalogColumn(statement, value.column, element, nullptr);
      statement.BoundValueOut(element);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
      truncated = true;
    }
  }
  return truncated;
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
    const auto columns = static_cast<std::size_t>(std::max<std::int16_t>(statement.result_columns(), 0));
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
    FetchRowset(statement, cursor.rowset_start, nullptr, true, nullptr);
  }
  if (CHostStatement* host = statement.host_statement()) host->pieces.Reset();
  cursor.positioned_row = cursor.rowset_start + (row_in_rowset > 0 ? row_in_rowset - 1 : 0);
  cursor.rowset_current = true;
  if (option == SQL_REFRESH) FillRowset(statement, RowsetSize(statement));
}

}  // namespace qx::driver
