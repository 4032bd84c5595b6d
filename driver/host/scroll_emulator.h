// The moves of SQLExtendedFetch emulated over rows that can only be read
// forward: where each fetch type puts the rowset, which rows are read on,
// when the result is run again, and what the row count and the row status
// array report. It sees the host only through a few calls of a Rows type:
//
//   bool ReadOne();                     the next row becomes the host's
//                                       current row; false at the end
//   void RunAgain(std::int32_t first);  the result from its first row again
//                                       (`first`: the row counter noted
//                                       before the first read); may throw
//   bool Capture(CRowBuffer& entry);    copies the current row into a cache
//                                       entry; false when it cannot be kept
//   std::int32_t RowCounter() const;    the host's row counter now
//
// A template rather than an interface: the read and the capture are done
// for every row, and a virtual call there would cost on the fetch path.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "driver/common/odbc_exception.h"
#include "driver/host/scroll_cursor.h"

namespace qx::driver {

// The ODBC positioning rules of SQLExtendedFetch, rows counted from 0: the
// first row of the new rowset from the current position, the rowset size
// and, once the host has reported the end, the number of rows. A rowset
// that would begin past the last row is after the end.
ScrollTarget TargetOf(const ScrollCursor& cursor, SQLUSMALLINT type, std::int64_t offset,
                      std::int64_t size);

// A row number for the cache: positions past the largest are all alike.
std::int32_t RowNumber(std::int64_t row);

// Whether every row from `first` up to `end` is cached.
bool HoldsAll(ScrollCursor& cursor, std::int64_t first, std::int64_t end);

// The row count and the row status array from the cache: the rows of the
// current rowset that are cached report their status, the other positions
// SQL_ROW_NOROW. Never more than the rowset's entries are written.
void ReportRowset(ScrollCursor& cursor, std::int64_t size, SQLULEN* row_count,
                  SQLUSMALLINT* row_status);
void ReportNoRows(std::int64_t size, SQLULEN* row_count, SQLUSMALLINT* row_status);

template <class Rows>
class ScrollEmulator {
 public:
  // `size`: the rowset size, at least 1 (ScrollCursor::RowsetSizeOf).
  ScrollEmulator(ScrollCursor& cursor, Rows& rows, std::int64_t size)
      : cursor_(cursor), rows_(rows), size_(size) {
    assert(size_ >= 1);
  }

  // Notes the host's row counter before the first row is read: what a
  // result that is not run again starts from again.
  void Start() {
    if (cursor_.started) return;
    cursor_.started = true;
    cursor_.first_counter = rows_.RowCounter();
  }

  // A move by fetch type (SQL_FETCH_NEXT to SQL_FETCH_RELATIVE), reporting
  // the new rowset's rows; a move that finds none reports no rows and ends
  // with CODBCException(SQL_NO_DATA_FOUND).
  void Move(SQLUSMALLINT type, std::int64_t offset, SQLULEN* row_count, SQLUSMALLINT* row_status) {
    try {
      MoveTo(TargetOf(cursor_, type, offset, size_), type == SQL_FETCH_ABSOLUTE && offset == 0,
             row_count, row_status);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() == SQL_NO_DATA_FOUND) ReportNoRows(size_, row_count, row_status);
      throw;
    }
  }

  // Makes the rowset that starts at row `target` (from 0) current and
  // reports its rows; `refresh`: its rows are read again from a new run.
  // No data when the result ends before it.
  void FetchRowset(std::int64_t target, bool refresh, SQLULEN* row_count,
                   SQLUSMALLINT* row_status) {
    Start();
    const std::int64_t end = target + size_;
    // Rows read so far; after the end of the rows (or SQL_MAX_ROWS) nothing
    // more is read until the result runs again.
    const std::int64_t counter = cursor_.rows_read;
    std::int64_t keep = counter;
    if (counter == 0) {
      keep = 0;
    } else if (target < counter) {
      // Rows from the target up to the row counter are served from the
      // cache only when they are all there; otherwise the result runs again.
      if (!refresh && HoldsAll(cursor_, target, counter)) {
        keep = target;
      } else {
        RunAgain();
        keep = 0;
      }
    }
    cursor_.KeepOnly(RowNumber(keep), RowNumber(end));

    if (ReadRows(end)) {
      // The end of the rows: the rowset holds the rows from the target on;
      // with none, the move is after the end.
      cursor_.KeepOnly(RowNumber(target), RowNumber(end));
      if (cursor_.Find(RowNumber(target)) == nullptr) {
        Leave(kScrollAfterEnd);
        NoData();
      }
    }
    Stand(target, static_cast<std::int32_t>(size_), cursor_.exhausted && end >= cursor_.rows_read);
    assert(cursor_.Find(cursor_.rowset_start) != nullptr);
    ReportRowset(cursor_, size_, row_count, row_status);
  }

  // Whether a NEXT is a step of one row to the row after the last one
  // read, with the host still reading: the only NEXT that NextRow serves.
  // Every other NEXT may be served from the cache or need a new run.
  bool StepsOnByOne() const {
    const bool reads_on =
        cursor_.state == kScrollBeforeFirst
            ? cursor_.rows_read == 0
            : (cursor_.state == kScrollAtFirst || cursor_.state == kScrollAfterFirst) &&
                  cursor_.rowset_start + cursor_.rowset_size == cursor_.rows_read;
    return reads_on && !cursor_.exhausted && size_ == 1;
  }

  // The step StepsOnByOne allows: the next row is read, cached alone, and
  // stays the host's current row.
  void NextRow(SQLULEN* row_count, SQLUSMALLINT* row_status) {
    assert(StepsOnByOne());
    Start();
    if (!rows_.ReadOne()) {
      // Every cached row lies before the row asked for: none is kept.
      cursor_.Clear();
      cursor_.exhausted = true;
      cursor_.host_row = -1;
      ReportNoRows(1, row_count, row_status);
      Leave(kScrollAfterEnd);
      NoData();
    }
    const std::int32_t row = cursor_.rows_read++;
    // Captured before the caller fills the bound columns from it: a
    // transfer record is converted in place.
    if (!rows_.Capture(cursor_.StoreOnly(row))) {
      cursor_.Remove(row);
      NoData();
    }
    Stand(row, 1, false);
    cursor_.host_row = row;
    if (row_count != nullptr) *row_count = 1;
    if (row_status != nullptr) row_status[0] = SQL_ROW_SUCCESS;
  }

 private:
  [[noreturn]] static void NoData() { throw CODBCException(SQL_NO_DATA_FOUND); }

  // Puts the cursor where a move's target says; a move before the first
  // row or after the last one ends with no data (`forget`: the cached rows
  // are dropped as well).
  void MoveTo(const ScrollTarget& target, bool forget, SQLULEN* row_count,
              SQLUSMALLINT* row_status) {
    switch (target.kind) {
      case ScrollTarget::kBefore:
        Leave(kScrollBeforeFirst);
        // ABSOLUTE 0 also drops the rows: the next move reads them again.
        if (forget) {
          cursor_.rowset_start = -1;
          cursor_.Clear();
        }
        NoData();
      case ScrollTarget::kAfter:
        Leave(kScrollAfterEnd);
        NoData();
      case ScrollTarget::kLast:
        // The end is not known: the rows are read to it, the last rowset's
        // rows staying in the cache, and the last rowset is then made
        // current.
        Start();
        ReadRows(std::numeric_limits<std::int64_t>::max());
        if (cursor_.rows_read == 0) {
          Leave(kScrollAfterEnd);
          NoData();
        }
        FetchRowset(std::max<std::int64_t>(cursor_.rows_read - size_, 0), false, row_count,
                    row_status);
        return;
      case ScrollTarget::kFromEnd:
        // The rows are read to the end; their number then places the rowset.
        Start();
        ReadRows(std::numeric_limits<std::int64_t>::max());
        MoveTo(TargetOf(cursor_, SQL_FETCH_ABSOLUTE, target.row, size_), false, row_count,
               row_status);
        return;
      case ScrollTarget::kRow:
        FetchRowset(target.row, target.refresh, row_count, row_status);
        return;
    }
  }

  // Reads on until `end` rows of this run are read, caching each and
  // keeping the last rowset's rows; true when the end of the rows came
  // first.
  bool ReadRows(std::int64_t end) {
    while (cursor_.rows_read < end) {
      bool got = false;
      if (!cursor_.exhausted) {
        // A read that moved nothing ends the rows as well.
        got = rows_.ReadOne();
        if (!got) cursor_.exhausted = true;
      }
      if (!got) {
        // The host holds no row of the result any more.
        cursor_.host_row = -1;
        return true;
      }
      const std::int32_t counter = ++cursor_.rows_read;
      if (counter - size_ - 1 >= 0) cursor_.Remove(static_cast<std::int32_t>(counter - size_ - 1));
      if (!rows_.Capture(cursor_.Store(counter - 1))) {
        cursor_.Remove(counter - 1);
        NoData();
      }
      cursor_.host_row = counter - 1;
      // The cursor stands on the last rows read, should a later read fail.
      Stand(std::max<std::int64_t>(counter - size_, 0), cursor_.rowset_size, false);
    }
    return false;
  }

  // The result runs again and is read from its first row; rows cached
  // from the earlier run are dropped (the new run may not return them).
  void RunAgain() {
    rows_.RunAgain(cursor_.first_counter);
    cursor_.rows_read = 0;
    cursor_.exhausted = false;
    cursor_.host_row = -1;
    cursor_.Clear();
  }

  // The one place a rowset becomes the cursor's position: it starts at row
  // `start`, is positioned on its first row, and the next rowset begins
  // `size` rows on; `at_end`: its read reached the end of the rows.
  void Stand(std::int64_t start, std::int32_t size, bool at_end) {
    assert(start >= 0);
    cursor_.rowset_start = RowNumber(start);
    cursor_.positioned_row = cursor_.rowset_start;
    cursor_.rowset_size = size;
    cursor_.state = at_end                     ? kScrollAtEnd
                    : cursor_.rowset_start > 0 ? kScrollAfterFirst
                                               : kScrollAtFirst;
  }

  // Before the first row or after the end: no row is positioned on.
  void Leave(ScrollState state) {
    assert(state == kScrollBeforeFirst || state == kScrollAfterEnd);
    cursor_.state = state;
    cursor_.positioned_row = -1;
  }

  ScrollCursor& cursor_;
  Rows& rows_;
  const std::int64_t size_;
};

}  // namespace qx::driver
