// The scroll position of a statement's result and the rows of its current
// rowset, cached by absolute row number, on which the scrollable cursor of
// SQLExtendedFetch is emulated over a host that only reads forward.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace qx::driver {

struct CatalogRowState;
struct GetDataTarget;

// One cached row, copied out of the host statement's current row. Query
// rows keep their bytes (and on the DRDA path the column offsets); a
// catalog row keeps the catalog result's own current-row state instead,
// since a catalog row is not a block of bytes behind the row pointer.
struct CRowBuffer {
  std::vector<std::uint8_t> data;
  std::vector<std::uint16_t> offsets;
  // A transfer row's fields' flags, whose converted bits go with its bytes
  // (empty until the row is first selected).
  std::vector<std::uint8_t> flags;
  // The catalog row's state (null for query rows).
  std::shared_ptr<CatalogRowState> catalog_row;
  // What the row status array reports for this row.
  SQLUSMALLINT status = SQL_ROW_SUCCESS;
};

// Scroll states: before the first row, a rowset at row 0, a rowset after
// row 0, a rowset whose read reached the end of the result, and after the
// end (no rowset).
enum ScrollState : std::int16_t {
  kScrollBeforeFirst = -1,
  kScrollAtFirst = -2,
  kScrollAfterFirst = -3,
  kScrollAtEnd = -4,
  kScrollAfterEnd = -5,
};

// Where a move puts the cursor: before the first row, after the last one,
// on the rowset that begins at `row` (from 0), on the last rowset of a
// result whose end the host has not reported yet, or `row` rows from the
// end of such a result (ABSOLUTE with a negative row: -1 is the last).
struct ScrollTarget {
  enum Kind : std::uint8_t { kBefore, kAfter, kRow, kLast, kFromEnd };
  Kind kind = kRow;
  std::int64_t row = 0;
  // The rowset is read again from a new run of the query.
  bool refresh = false;
};

// Kept on the statement record; the host side positions it. The cache
// holds at most about one rowset, ordered by row number; a removed row's
// buffer is kept for the next row stored, so that reading forward row by
// row allocates nothing once the first rowset is read.
class ScrollCursor {
 public:
  // Absolute number (from 0) of the first row of the current rowset, -1
  // before the first rowset.
  std::int32_t rowset_start = -1;
  // The row SQLSetPos positioned on; -1 when none.
  std::int32_t positioned_row = -1;
  // The rowset size the current rowset was read with: the next rowset
  // begins after it.
  std::int32_t rowset_size = 0;
  // The row the host statement holds as its own current row (the last row
  // read); -1 when it holds none.
  std::int32_t host_row = -1;
  // Set by SQLExtendedFetch and SQLSetPos, cleared by SQLFetch: SQLGetData
  // reads the positioned row of the rowset, not the last row read.
  bool rowset_current = false;
  std::int16_t state = kScrollBeforeFirst;
  // Rows read from the host since the query last ran (the row counter of
  // a query; a catalog result's counter may be a cursor of its own).
  std::int32_t rows_read = 0;
  // Set when the host reported the end of the rows of the current
  // execution: nothing more is asked of it until the query runs again.
  bool exhausted = false;
  // The statement's row counter before the first row was read: what a
  // catalog result starts from again.
  bool started = false;
  std::int32_t first_counter = 0;

  // The rowset size SQL_ROWSET_SIZE gives: at least 1, and small enough
  // that row arithmetic stays inside the 32-bit row numbers.
  static std::int64_t RowsetSizeOf(SQLULEN option) {
    constexpr SQLULEN kLargest = std::numeric_limits<std::int32_t>::max() / 4;
    return static_cast<std::int64_t>(std::clamp<SQLULEN>(option, 1, kLargest));
  }

  // Back to a closed result: no rowset, no rows.
  void Reset();
  // Whether SQLGetData finds the positioned row in the host statement's own
  // row, so that nothing need be selected from the cache.
  bool HostHoldsPositionedRow() const { return positioned_row >= 0 && positioned_row == host_row; }
  // The number of the rowset's rows that the cache holds, from its first.
  std::int32_t RowsetRows(std::int64_t size);

  CRowBuffer* Find(std::int32_t row);
  // A buffer for `row`, replacing the entry stored under it; its old bytes
  // may still be there and are overwritten by the caller.
  CRowBuffer& Store(std::int32_t row);
  // Drops every row and gives a buffer for `row`: the cache of a rowset of
  // one row read on. The one row cached is re-keyed, not moved.
  CRowBuffer& StoreOnly(std::int32_t row);
  void Remove(std::int32_t row);
  // Removes every row outside [first, end).
  void KeepOnly(std::int32_t first, std::int32_t end);
  void Clear();
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // The smallest cached row number; -1 when none.
  std::int32_t Smallest() const { return rows_.empty() ? -1 : rows_.front().first; }

 private:
  using Entry = std::pair<std::int32_t, std::unique_ptr<CRowBuffer>>;
  std::vector<Entry>::iterator LowerBound(std::int32_t row);
  void Recycle(std::unique_ptr<CRowBuffer> buffer);
  std::vector<Entry> rows_;
  std::vector<std::unique_ptr<CRowBuffer>> spare_;
};

// The elements of a bound column's arrays that belong to row `index` (from
// 0) of the rowset, with SQL_BIND_TYPE `bind_type`; row 0's are the arrays'
// first elements.
GetDataTarget RowElement(const GetDataTarget& bound, std::int32_t index, SQLULEN bind_type);

}  // namespace qx::driver
