// The scroll emulator alone, over a model of a result of N rows that reads
// forward only: every move's rowset, row count and row statuses against the
// ODBC positioning rules, when the result runs again, that the host is not
// asked for rows after it reported the end, and the cursor's states.
#include "driver/host/scroll_emulator.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/odbc_exception.h"
#include "tests/driver/position_model.h"

namespace qx::driver::testing {
namespace {

constexpr SQLUSMALLINT kUnwritten = 0xBEEF;
constexpr SQLULEN kUnsetCount = 12345;

// A result of `rows` rows; the current row is the last one read. It counts
// the rows handed out, the reads that found the end, and the runs.
struct ModelRows {
  int rows = 0;
  int next = 0;
  int current = -1;
  int reads = 0;
  int ends = 0;
  int runs = 0;
  // The row counter a run starts again from, as the emulator passed it.
  std::int32_t first_counter = -1;

  bool ReadOne() {
    if (next >= rows) {
      ++ends;
      current = -1;
      return false;
    }
    current = next++;
    ++reads;
    return true;
  }
  void RunAgain(std::int32_t first) {
    ++runs;
    next = 0;
    current = -1;
    first_counter = first;
  }
  bool Capture(CRowBuffer& entry) {
    entry.data.resize(sizeof current);
    std::memcpy(entry.data.data(), &current, sizeof current);
    return true;
  }
  // Any number: the emulator notes it once, before the first read.
  std::int32_t RowCounter() const { return 7 + reads; }
};

int RowIn(const CRowBuffer& entry) {
  int row = -1;
  if (entry.data.size() == sizeof row) std::memcpy(&row, entry.data.data(), sizeof row);
  return row;
}

struct Move {
  SQLUSMALLINT type;
  SQLLEN offset;
  int runs;  // how many times the result has run again after the move
};

struct Case {
  const char* name;
  int rows;
  int size;
  std::vector<Move> moves;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr auto kNext = SQL_FETCH_NEXT, kFirst = SQL_FETCH_FIRST, kLast = SQL_FETCH_LAST,
               kPrior = SQL_FETCH_PRIOR, kAbsolute = SQL_FETCH_ABSOLUTE,
               kRelative = SQL_FETCH_RELATIVE;

// The runs follow from what the cache holds: a move onto rows before the
// last one read runs again unless every row from its start to the last one
// read is still cached (the cache keeps one rowset); RELATIVE 0 always runs
// again; a move forward reads on.
const Case kCases[] = {
    {"ForwardToTheEnd", 25, 10, {{kNext, 0, 0}, {kNext, 0, 0}, {kNext, 0, 0}, {kNext, 0, 0}}},
    {"PriorRunsAgainFirstIsCached",
     25,
     10,
     {{kNext, 0, 0}, {kNext, 0, 0}, {kPrior, 0, 1}, {kFirst, 0, 1}, {kNext, 0, 1}}},
    {"LastReadsOnThenPriorRunsAgain",
     25,
     10,
     {{kLast, 0, 0}, {kPrior, 0, 1}, {kNext, 0, 1}, {kNext, 0, 1}, {kNext, 0, 1}}},
    {"RelativeZeroRefreshes",
     5,
     2,
     {{kNext, 0, 0}, {kRelative, 0, 1}, {kRelative, 2, 1}, {kRelative, -1, 2}}},
    {"AbsoluteZeroForgetsTheRows",
     3,
     10,
     {{kNext, 0, 0}, {kAbsolute, 0, 0}, {kNext, 0, 1}, {kPrior, 0, 1}}},
    {"EmptyResult", 0, 4, {{kNext, 0, 0}, {kLast, 0, 0}, {kFirst, 0, 0}, {kPrior, 0, 0}}},
    {"RowsetsOfOne",
     3,
     1,
     {{kNext, 0, 0}, {kNext, 0, 0}, {kNext, 0, 0}, {kNext, 0, 0}, {kPrior, 0, 1}}},
    {"RelativeBeforeTheStart",
     12,
     5,
     {{kAbsolute, 8, 0}, {kRelative, -10, 0}, {kRelative, -1, 0}, {kNext, 0, 1}}},
    {"PastTheEndOfAShortResult",
     12,
     100,
     {{kNext, 0, 0}, {kAbsolute, 13, 0}, {kPrior, 0, 0}, {kRelative, 11, 0}, {kLast, 0, 1}}},
    {"RelativeBackToTheFirstRowset",
     12,
     5,
     {{kAbsolute, 3, 0}, {kRelative, -1, 1}, {kRelative, -6, 1}, {kRelative, 4, 1}}},
    {"LastOfAShortLastRowset",
     12,
     5,
     {{kNext, 0, 0}, {kNext, 0, 0}, {kNext, 0, 0}, {kLast, 0, 1}, {kNext, 0, 1}}},
    // ABSOLUTE counts back from the end (-1 the last row): the rows are read
    // to the end while their number is not known.
    {"AbsoluteFromTheEnd",
     12,
     5,
     {{kAbsolute, -1, 0},
      {kAbsolute, -5, 1},
      {kAbsolute, -12, 2},
      {kAbsolute, -13, 2},
      {kAbsolute, -3, 2},
      {kNext, 0, 2},
      {kAbsolute, -1, 2},
      {kRelative, -2, 3}}},
    {"AbsoluteFromTheEndOfAShortResult",
     3,
     7,
     {{kAbsolute, -2, 0}, {kAbsolute, -5, 1}, {kAbsolute, -8, 1}, {kNext, 0, 1}}},
    {"AbsoluteFromTheEndOfNoRows", 0, 4, {{kAbsolute, -1, 0}, {kNext, 0, 0}}},
};

class ScrollEmulatorMoves : public ::testing::TestWithParam<Case> {};

TEST_P(ScrollEmulatorMoves, EachMoveGivesTheRowsetOfTheRules) {
  const Case& c = GetParam();
  ScrollCursor cursor;
  ModelRows rows;
  rows.rows = c.rows;
  PositionModel model(c.rows, c.size);
  const auto size = static_cast<std::size_t>(c.size);
  for (std::size_t step = 0; step < c.moves.size(); ++step) {
    const Move& move = c.moves[step];
    SCOPED_TRACE("move " + std::to_string(step) + ": type " + std::to_string(move.type) + " " +
                 std::to_string(move.offset));
    const auto want = model.Move(move.type, move.offset);
    std::vector<SQLUSMALLINT> status(size + 1, kUnwritten);
    SQLULEN count = kUnsetCount;
    bool found = true;
    try {
      ScrollEmulator<ModelRows>(cursor, rows, c.size)
          .Move(move.type, move.offset, &count, status.data());
    } catch (const CODBCException& e) {
      ASSERT_EQ(e.GetReturnCode(), SQL_NO_DATA_FOUND);
      found = false;
    }
    ASSERT_EQ(found, want.has_value());
    EXPECT_EQ(status[size], kUnwritten) << "an entry past the rowset was written";
    EXPECT_EQ(rows.runs, move.runs);
    // The host is not asked for rows after the end until the result runs again.
    EXPECT_LE(rows.ends, rows.runs + 1);
    // The cache keeps at most one rowset.
    EXPECT_LE(cursor.size(), size);
    const int first = want ? want->first : 0;
    const int n = want ? want->second : 0;
    EXPECT_EQ(count, static_cast<SQLULEN>(n));
    for (std::size_t i = 0; i < size; ++i)
      EXPECT_EQ(status[i], static_cast<int>(i) < n ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
    if (!want) {
      EXPECT_EQ(cursor.positioned_row, -1);
      EXPECT_EQ(cursor.state, model.before() ? kScrollBeforeFirst : kScrollAfterEnd);
      continue;
    }
    EXPECT_EQ(cursor.rowset_start, first);
    EXPECT_EQ(cursor.positioned_row, first);
    EXPECT_EQ(cursor.rowset_size, c.size);
    EXPECT_EQ(cursor.RowsetRows(c.size), n);
    for (int r = 0; r < n; ++r) {
      const CRowBuffer* row = cursor.Find(first + r);
      ASSERT_NE(row, nullptr) << r;
      EXPECT_EQ(RowIn(*row), first + r);
    }
    // The state says where the rowset lies; at the end only when its read
    // found the end of the rows.
    if (cursor.state != kScrollAtEnd) {
      EXPECT_EQ(cursor.state, first > 0 ? kScrollAfterFirst : kScrollAtFirst);
    } else {
      EXPECT_EQ(first + n, c.rows);
    }
    // The host's current row is the last one read, or none after the end.
    EXPECT_EQ(cursor.host_row, cursor.exhausted ? -1 : cursor.rows_read - 1);
    EXPECT_EQ(rows.current, cursor.host_row);
  }
  // A run starts again from the row counter noted before the first read.
  if (rows.runs > 0) {
    EXPECT_EQ(rows.first_counter, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Results, ScrollEmulatorMoves, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Reading forward rowset by rowset reads every row once, in one run, and
// asks for the end once.
TEST(ScrollEmulatorTest, ForwardRowsetsReadEachRowOnce) {
  for (const int size : {1, 3, 7, 10, 30}) {
    SCOPED_TRACE(size);
    ScrollCursor cursor;
    ModelRows rows;
    rows.rows = 21;
    int delivered = 0;
    for (;;) {
      SQLULEN count = 0;
      std::vector<SQLUSMALLINT> status(static_cast<std::size_t>(size));
      try {
        ScrollEmulator<ModelRows>(cursor, rows, size).Move(kNext, 0, &count, status.data());
      } catch (const CODBCException& e) {
        ASSERT_EQ(e.GetReturnCode(), SQL_NO_DATA_FOUND);
        break;
      }
      EXPECT_EQ(cursor.rowset_start, delivered);
      delivered += static_cast<int>(count);
      ASSERT_LE(delivered, rows.rows);
    }
    EXPECT_EQ(delivered, 21);
    EXPECT_EQ(rows.reads, 21);
    EXPECT_EQ(rows.runs, 0);
    EXPECT_EQ(rows.ends, 1);
  }
}

// The one-row step: allowed only with rowsets of one, from before the first
// row or from the rowset that ends at the last row read; each row read is
// the only one cached and the host's current row.
TEST(ScrollEmulatorTest, OneRowStepsReadOnAndEndAfterTheLastRow) {
  ScrollCursor cursor;
  ModelRows rows;
  rows.rows = 3;
  EXPECT_FALSE(ScrollEmulator<ModelRows>(cursor, rows, 2).StepsOnByOne()) << "rowsets of two";
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    ScrollEmulator<ModelRows> scroll(cursor, rows, 1);
    ASSERT_TRUE(scroll.StepsOnByOne());
    SQLULEN count = kUnsetCount;
    SQLUSMALLINT status[2] = {kUnwritten, kUnwritten};
    scroll.NextRow(&count, status);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], kUnwritten);
    EXPECT_EQ(cursor.rowset_start, row);
    EXPECT_EQ(cursor.positioned_row, row);
    EXPECT_EQ(cursor.host_row, row);
    EXPECT_TRUE(cursor.HostHoldsPositionedRow());
    EXPECT_EQ(cursor.state, row > 0 ? kScrollAfterFirst : kScrollAtFirst);
    ASSERT_EQ(cursor.size(), 1u);
    ASSERT_NE(cursor.Find(row), nullptr);
    EXPECT_EQ(RowIn(*cursor.Find(row)), row);
  }
  ScrollEmulator<ModelRows> scroll(cursor, rows, 1);
  ASSERT_TRUE(scroll.StepsOnByOne());
  SQLULEN count = kUnsetCount;
  SQLUSMALLINT status[1] = {kUnwritten};
  try {
    scroll.NextRow(&count, status);
    ADD_FAILURE() << "a row after the last";
  } catch (const CODBCException& e) {
    EXPECT_EQ(e.GetReturnCode(), SQL_NO_DATA_FOUND);
  }
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(status[0], SQL_ROW_NOROW);
  EXPECT_EQ(cursor.state, kScrollAfterEnd);
  EXPECT_EQ(cursor.positioned_row, -1);
  EXPECT_TRUE(cursor.empty());
  EXPECT_FALSE(scroll.StepsOnByOne()) << "the end was reported";
  EXPECT_EQ(rows.reads, 3);
  EXPECT_EQ(rows.ends, 1);
  EXPECT_EQ(rows.runs, 0);
}

// Before the first row once rows were read (ABSOLUTE 0), a one-row NEXT is
// not a step on: it is a move that runs the result again, after which the
// rowset ends at the last row read and the steps go on.
TEST(ScrollEmulatorTest, NoOneRowStepFromBeforeTheFirstRowOnceRowsWereRead) {
  ScrollCursor cursor;
  ModelRows rows;
  rows.rows = 5;
  SQLULEN count = 0;
  SQLUSMALLINT status[1] = {};
  ScrollEmulator<ModelRows> scroll(cursor, rows, 1);
  scroll.NextRow(&count, status);
  scroll.NextRow(&count, status);
  EXPECT_THROW(scroll.Move(kAbsolute, 0, &count, status), CODBCException);
  EXPECT_FALSE(scroll.StepsOnByOne());
  scroll.Move(kNext, 0, &count, status);
  EXPECT_EQ(rows.runs, 1);
  EXPECT_EQ(cursor.rowset_start, 0);
  EXPECT_TRUE(scroll.StepsOnByOne()) << "the rowset ends at the last row read again";
}

}  // namespace
}  // namespace qx::driver::testing
