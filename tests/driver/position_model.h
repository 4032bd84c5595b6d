// A model of the ODBC positioning rules of SQLExtendedFetch over a result
// of a known number of rows: the oracle of the scroll tests.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace qx::driver::testing {

// The ODBC positioning rules of SQLExtendedFetch, as the reference states
// them (rows counted from 1): the rowset each move gives on a result of
// `rows` rows read with rowsets of `size`. The oracle of the scroll scripts.
class PositionModel {
 public:
  PositionModel(int rows, int size) : rows_(rows), size_(size) {}

  // The first row (from 0) and the number of rows of the rowset the move
  // gives; nothing for no data.
  std::optional<std::pair<int, int>> Move(SQLUSMALLINT type, SQLLEN k) {
    const long L = rows_, S = size_;
    const auto absolute = [&](long n) -> long {
      if (n < 0) {
        if (-n <= L) return L + n + 1;
        return -n > S ? kBefore : 1;
      }
      return n == 0 ? kBefore : n;
    };
    long first = 0;
    switch (type) {
      case SQL_FETCH_NEXT:
        first = where_ == kBefore ? 1 : where_ == kAfter ? kAfter : start_ + S;
        break;
      case SQL_FETCH_PRIOR:
        if (where_ == kBefore)
          first = kBefore;
        else if (where_ == kAfter)
          first = L < S ? 1 : L - S + 1;
        else if (start_ == 1)
          first = kBefore;
        else
          first = start_ <= S ? 1 : start_ - S;
        break;
      case SQL_FETCH_FIRST:
        first = 1;
        break;
      case SQL_FETCH_LAST:
        first = S <= L ? L - S + 1 : 1;
        break;
      case SQL_FETCH_ABSOLUTE:
        first = absolute(k);
        break;
      case SQL_FETCH_RELATIVE:
        if ((where_ == kBefore && k > 0) || (where_ == kAfter && k < 0))
          first = absolute(k);
        else if (where_ == kBefore)
          first = kBefore;
        else if (where_ == kAfter)
          first = kAfter;
        else if (start_ == 1 && k < 0)
          first = kBefore;
        else if (start_ + k < 1)
          first = -k > S ? kBefore : 1;
        else
          first = start_ + k;
        break;
      default:  // a bookmark: the current rowset again
        first = where_ == kOn ? start_ : where_;
        break;
    }
    if (first != kBefore && first > L) first = kAfter;
    if (first == kBefore || first == kAfter) {
      where_ = first;
      return std::nullopt;
    }
    where_ = kOn;
    start_ = first;
    return std::make_pair(static_cast<int>(first - 1),
                          static_cast<int>(std::min(S, L - first + 1)));
  }

  // After a move that gave no rows: whether it left the cursor before the
  // first row (else after the last).
  bool before() const { return where_ == kBefore; }

 private:
  static constexpr long kBefore = -1, kAfter = -2, kOn = 0;
  long rows_, size_;
  long where_ = kBefore;
  long start_ = 0;
};

}  // namespace qx::driver::testing
