// The positioning rules of the scroll emulator and the row count and row
// status array it reports; the moves themselves are in the header.
#include "driver/host/scroll_emulator.h"

#include <algorithm>
#include <limits>

namespace qx::driver {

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
    // From the end (-1 is the last row): the rows are read to the end first
    // while their number is not known.
    if (!known) return ScrollTarget{ScrollTarget::kFromEnd, k};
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
    const CRowBuffer* row = cursor.rowset_start < 0
                                ? nullptr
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

}  // namespace qx::driver
