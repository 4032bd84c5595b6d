// The scrollable cursor over a host that reads forward only: scroll scripts
// on both query paths with column-wise and row-wise bound arrays (every
// row's value and status, and when the query runs again), the statement
// checks of SQLExtendedFetch and SQLSetPos, and the row counters that the
// emulation stands on.
#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/api/statement.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/host_objects.h"
#include "tests/driver/driver_fixture.h"
#include "tests/driver/position_model.h"

namespace qx::driver::testing {
namespace {

constexpr std::uint16_t kSqldaInteger = 496;  // INTEGER, not nullable
constexpr SQLUSMALLINT kNoRow = SQL_ROW_NOROW;
constexpr SQLUSMALLINT kUnwritten = 0xBEEF;

// The value of row n (from 0) of every result.
SQLINTEGER ValueOf(int row) { return 100 + row; }

std::vector<std::uint8_t> BigEndian32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// A host whose query has `rows` rows of one INTEGER column, in the DRDA or
// the transfer form; it counts the executions and the rows it hands out.
// With `character`, the transfer column is CHAR(3) holding the same digits.
class RowHost : public FakeHostAccess {
 public:
  int rows = 0;
  std::uint16_t path = kPathTransfer;
  bool character = false;
  int fetched = 0;

  void ExecuteOnHost(HostStatementRecord& statement) override {
    FakeHostAccess::ExecuteOnHost(statement);
    CHostStatement& host = *statement.host_statement();
    host.runtime_path = path;
    next_ = 0;
    if (path == kPathDRDA) {
      DRDAColumnDescription d{};
      d.sqlType = kSqldaInteger;
      d.length = 4;
      std::strncpy(d.name, "A", sizeof d.name - 1);
      host.drda_descriptors.assign(1, d);
    } else {
      TransferField field;
      field.type = character ? kTransferChar : kTransferBinary;
      field.length = character ? 3 : 4;
      field.name = "A";
      host.transfer_fields.assign(1, field);
      host.transfer_record_length = field.length + 1;
    }
    statement.set_result_columns(1);
  }

  void FetchByPath(HostStatementRecord& statement) override {
    CHostStatement& host = *statement.host_statement();
    const std::int32_t counter = statement.row_counter();
    const SQLULEN limit = statement.OptionValue(SQL_MAX_ROWS);
    if (counter == -1 || (limit != 0 && static_cast<SQLULEN>(counter) >= limit)) {
      statement.set_row_counter(-1);
      throw CODBCException(SQL_NO_DATA_FOUND);
    }
    if (next_ >= rows) {
      // The transfer path marks the end; DRDA keeps the rows read.
      if (path == kPathTransfer) statement.set_row_counter(-1);
      host.row_data = nullptr;
      host.transfer_record.clear();
      throw CODBCException(SQL_NO_DATA_FOUND);
    }
    ++fetched;
    const std::string digits = std::to_string(ValueOf(next_));
    const auto value = character && path == kPathTransfer
                           ? std::vector<std::uint8_t>(digits.begin(), digits.end())
                           : BigEndian32(ValueOf(next_));
    ++next_;
    if (path == kPathDRDA) {
      // The library's receive buffer: overwritten by the next fetch.
      drda_row_ = value;
      drda_offsets_ = {0, 4};
      host.row_data = drda_row_.data();
      host.row_lengths = drda_offsets_.data();
    } else {
      host.transfer_record = value;
      host.transfer_record.push_back(0xF0);  // not NULL
      ResetRowConversion(host.transfer_fields);
    }
    statement.set_row_counter(counter + 1);
    statement.set_current_row(counter + 1);
  }

 private:
  int next_ = 0;
  std::vector<std::uint8_t> drda_row_;
  std::vector<std::uint16_t> drda_offsets_;
};

enum class Binding { kColumnWise, kRowWise };

struct Setup {
  std::uint16_t path;
  Binding binding;
};

std::string SetupName(const ::testing::TestParamInfo<Setup>& info) {
  return std::string(info.param.path == kPathDRDA ? "Drda" : "Transfer") +
         (info.param.binding == Binding::kColumnWise ? "ColumnWise" : "RowWise");
}

class ScrollTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    app_->SetHostAccess(&host_rows_);
    henv_ = NewEnv();
    hdbc_ = NewConnected(henv_);
    hstmt_ = NewStatement(hdbc_);
  }
  void TearDown() override {
    SQLFreeStmt(hstmt_, SQL_DROP);
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
    DriverTest::TearDown();
  }

  // Runs the query over `rows` rows with rowsets of `size`, values bound.
  void Open(int rows, SQLULEN size, std::uint16_t path, Binding binding,
            SQLULEN cursor = SQL_CURSOR_STATIC) {
    host_rows_.rows = rows;
    host_rows_.path = path;
    size_ = size;
    binding_ = binding;
    ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_CURSOR_TYPE, cursor), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_ROWSET_SIZE, size), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS) << State();
    values_.assign(size, 0);
    indicators_.assign(size, 0);
    records_.assign(size, RowRecord{});
    if (binding == Binding::kColumnWise) {
      // A buffer length of 0: a fixed-length type's elements are its size apart.
      ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, values_.data(), 0, indicators_.data()),
                SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_BIND_TYPE, sizeof(RowRecord)), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &records_[0].value, 0, &records_[0].indicator),
                SQL_SUCCESS);
    }
  }

  struct Fetched {
    SQLRETURN rc;
    SQLULEN count;                       // the row count written
    std::vector<SQLINTEGER> values;      // the values of the rows reported
    std::vector<SQLUSMALLINT> statuses;  // every entry of the array
  };
  Fetched Scroll(SQLUSMALLINT type, SQLLEN irow = 0) {
    std::vector<SQLUSMALLINT> status(size_ + 1, kUnwritten);
    constexpr SQLULEN kUnset = 12345;
    SQLULEN count = kUnset;
    for (auto& v : values_) v = -1;
    for (auto& r : records_) r.value = -1;
    Fetched f;
    f.rc = SQLExtendedFetch(hstmt_, type, irow, &count, status.data());
    EXPECT_EQ(status[size_], kUnwritten) << "an entry past the rowset was written";
    status.resize(size_);
    if (f.rc == SQL_SUCCESS || f.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_LE(count, size_);
      for (SQLULEN r = 0; r < count; ++r)
        f.values.push_back(binding_ == Binding::kColumnWise ? values_[r] : records_[r].value);
    }
    f.count = count;
    f.statuses = status;
    return f;
  }
  // Column 1 of the current row through SQLGetData: its value, or its
  // SQLSTATE when the call fails.
  std::string GetValue() {
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    const SQLRETURN rc = SQLGetData(hstmt_, 1, SQL_C_LONG, &value, 0, &length);
    if (rc != SQL_SUCCESS) return State();
    return std::to_string(value);
  }
  std::string State() { return ErrorOf(nullptr, nullptr, hstmt_).state; }
  CODBCStatement& Record() { return *RecordFromHandle<CODBCStatement>(hstmt_); }
  std::size_t Executions() const { return host_rows_.executed().size(); }

  struct RowRecord {
    SQLINTEGER value;
    SQLLEN indicator;
    char filler[12];
  };

  RowHost host_rows_;
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
  SQLULEN size_ = 1;
  Binding binding_ = Binding::kColumnWise;
  std::vector<SQLINTEGER> values_;
  std::vector<SQLLEN> indicators_;
  std::vector<RowRecord> records_;
};

// One move of a scroll script and how many times the query has run after it.
struct Step {
  const char* what;
  SQLUSMALLINT type;
  SQLLEN irow;
  std::size_t executions;
};

struct Script {
  const char* name;
  int rows;
  SQLULEN size;
  SQLULEN max_rows;
  std::vector<Step> steps;
};

// Shown by name, not as bytes, in the list and the failure reports.
void PrintTo(const Setup& setup, std::ostream* os) {
  *os << (setup.path == kPathDRDA ? "DRDA" : "transfer")
      << (setup.binding == Binding::kColumnWise ? ", column-wise" : ", row-wise");
}
void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

std::vector<Script> Scripts() {
  constexpr auto next = SQL_FETCH_NEXT, first = SQL_FETCH_FIRST, last = SQL_FETCH_LAST,
                 prior = SQL_FETCH_PRIOR, absolute = SQL_FETCH_ABSOLUTE,
                 relative = SQL_FETCH_RELATIVE, bookmark = SQL_FETCH_BOOKMARK;
  return {
      {"ThreeRowsInARowsetOfTen",
       3,
       10,
       0,
       {{"next", next, 0, 1},
        {"next past the end", next, 0, 1},
        {"first, from the cache", first, 0, 1},
        {"last, from the cache", last, 0, 1},
        {"prior from the first rowset", prior, 0, 1},
        {"absolute 2, from the cache", absolute, 2, 1}}},
      {"TwentyFiveRowsInRowsetsOfTen",
       25,
       10,
       0,
       {{"next", next, 0, 1},
        {"next", next, 0, 1},
        {"next, short", next, 0, 1},
        {"next past the end", next, 0, 1},
        {"prior after the end runs again", prior, 0, 2},
        {"last reads on", last, 0, 2},
        {"first runs again", first, 0, 3},
        {"relative 5 keeps and reads on", relative, 5, 3},
        {"relative 0 refreshes", relative, 0, 4},
        {"relative -3", relative, -3, 5},
        {"absolute 0", absolute, 0, 5},
        {"next after absolute 0 runs again", next, 0, 6},
        {"prior before the start", prior, 0, 6},
        {"next from before the start", next, 0, 6},
        {"relative -20 past the start", relative, -20, 6},
        {"absolute 21 reads to the end", absolute, 21, 6},
        {"absolute 50 past the end", absolute, 50, 6},
        {"relative -10 after the end runs again", relative, -10, 7}}},
      {"RowsetsOfOne",
       3,
       1,
       0,
       {{"next", next, 0, 1},
        {"next", next, 0, 1},
        {"next", next, 0, 1},
        {"next past the end", next, 0, 1},
        // The rowset left behind was dropped: the rows are read again.
        {"first runs again", first, 0, 2},
        {"last", last, 0, 2},
        {"prior runs again", prior, 0, 3},
        {"bookmark is refused, the rowset kept", bookmark, 0, 3}}},
      // One-row steps forward (the driver manager's SQLFetch) keep the row
      // read: moves onto it are served from the cache, and reading on after
      // any move goes on from the last row read.
      {"MovesOntoTheRowOfAOneRowStep",
       5,
       1,
       0,
       {{"next", next, 0, 1},
        {"next", next, 0, 1},
        {"bookmark is refused, the row kept", bookmark, 0, 1},
        {"absolute 2, the row read, from the cache", absolute, 2, 1},
        {"next reads on", next, 0, 1},
        {"first runs again", first, 0, 2},
        {"first again, from the cache", first, 0, 2},
        {"next reads on", next, 0, 2},
        {"relative 0 refreshes", relative, 0, 3},
        {"next reads on", next, 0, 3},
        {"last reads to the end", last, 0, 3},
        {"next past the end", next, 0, 3}}},
      {"MaxRowsFiveOfAHundred",
       100,
       10,
       5,
       {{"next", next, 0, 1},
        {"next past the limit", next, 0, 1},
        {"first", first, 0, 1},
        {"last", last, 0, 1},
        {"absolute 3", absolute, 3, 1}}},
      // The end inside the first rowset, then before the first row: the
      // cache is empty and the host has no more rows to give.
      {"AbsoluteZeroAfterAShortResult",
       3,
       10,
       0,
       {{"next", next, 0, 1},
        {"absolute 0", absolute, 0, 1},
        {"next runs again", next, 0, 2},
        {"absolute 0", absolute, 0, 2},
        {"last runs again", last, 0, 3}}},
      // NEXT finds the end without a row: the rowset at row 0 is gone.
      {"EmptyNextAfterAFullFirstRowset",
       10,
       10,
       0,
       {{"next", next, 0, 1},
        {"next finds the end", next, 0, 1},
        {"first runs again", first, 0, 2},
        {"next finds the end", next, 0, 2},
        {"last runs again", last, 0, 3}}},
      // The rowset already ends at the last row when LAST comes: LAST gives it.
      {"LastWhenTheRowsetHoldsTheLastRow",
       20,
       10,
       0,
       {{"next", next, 0, 1},
        {"next", next, 0, 1},
        {"last", last, 0, 1},
        {"last again", last, 0, 1}}},
      {"EmptyResult",
       0,
       4,
       0,
       {{"next", next, 0, 1}, {"last: the end is known, no rows", last, 0, 1}}},
      // A result that fits in its first rowset: every move follows the rules.
      {"ThreeRowsInARowsetOfSeven",
       3,
       7,
       0,
       {{"next", next, 0, 1},
        {"prior from the first rowset", prior, 0, 1},
        {"next, from the cache", next, 0, 1},
        {"absolute 3", absolute, 3, 1},
        {"first runs again", first, 0, 2},
        {"absolute 9 past the end", absolute, 9, 2},
        {"prior after the end", prior, 0, 2},
        {"relative 2", relative, 2, 2},
        {"relative -1 runs again", relative, -1, 3},
        {"relative -1 runs again", relative, -1, 4},
        {"relative -1 from the first rowset", relative, -1, 4},
        {"last", last, 0, 4},
        {"next past the end", next, 0, 4},
        {"next after the end", next, 0, 4}}},
      {"TwelveRowsInARowsetOfAHundred",
       12,
       100,
       0,
       {{"next", next, 0, 1},
        {"absolute 13 past the end", absolute, 13, 1},
        {"prior after the end", prior, 0, 1},
        {"absolute 12", absolute, 12, 1},
        {"relative -5 runs again", relative, -5, 2},
        {"last runs again", last, 0, 3},
        {"relative 1", relative, 1, 3},
        {"relative 11 past the end", relative, 11, 3},
        {"relative -1 after the end", relative, -1, 3}}},
      // LAST after a short final rowset is the last whole rowset.
      {"TwelveRowsInRowsetsOfFive",
       12,
       5,
       0,
       {{"next", next, 0, 1},
        {"next", next, 0, 1},
        {"next, short", next, 0, 1},
        {"last after the short rowset runs again", last, 0, 2},
        {"prior runs again", prior, 0, 3},
        {"next reads on", next, 0, 3},
        {"next past the end", next, 0, 3},
        {"prior after the end runs again", prior, 0, 4},
        {"relative -3 runs again", relative, -3, 5},
        {"absolute 0", absolute, 0, 5},
        {"relative -1 before the start", relative, -1, 5},
        {"relative 3 from before the start", relative, 3, 6},
        {"relative -4 to the first rowset", relative, -4, 7},
        {"relative -6 from the first rowset", relative, -6, 7}}},
      // ABSOLUTE with a negative row counts from the end (-1 the last row);
      // while the end is not known the rows are read to it.
      {"AbsoluteFromTheEnd",
       12,
       5,
       0,
       {{"absolute -1 reads to the end", absolute, -1, 1},
        {"absolute -5 runs again", absolute, -5, 2},
        {"absolute -12 runs again", absolute, -12, 3},
        {"absolute -13 reads to the end, before the start", absolute, -13, 3},
        {"absolute -3, from the cache", absolute, -3, 3},
        {"next past the end", next, 0, 3},
        {"absolute -1 after the end, from the cache", absolute, -1, 3},
        {"relative -2 runs again", relative, -2, 4}}},
      {"AbsoluteFromTheEndOfAShortResult",
       3,
       7,
       0,
       {{"absolute -2", absolute, -2, 1},
        {"absolute -5, the first rowset, runs again", absolute, -5, 2},
        {"absolute -8 before the start", absolute, -8, 2},
        {"next, from the cache", next, 0, 2}}},
      {"AbsoluteFromTheEndWithMaxRows",
       100,
       10,
       25,
       {{"absolute -1: the limit is the end", absolute, -1, 1},
        {"absolute -25", absolute, -25, 2},
        {"absolute -26 before the start", absolute, -26, 2}}},
  };
}

class ScrollScripts : public ScrollTest,
                      public ::testing::WithParamInterface<std::tuple<Setup, Script>> {};

std::string ScriptName(const ::testing::TestParamInfo<std::tuple<Setup, Script>>& info) {
  const auto& [setup, script] = info.param;
  return SetupName({setup, info.index}) + "_" + script.name;
}

// Every move gives the rowset the ODBC rules give, with every status and
// the row count, also when it finds no rows; SQLGetData reads the rowset's
// first row, and after SQLSetPos the row it positioned on; the query runs
// again only where the script says.
TEST_P(ScrollScripts, EveryMoveGivesItsRowsStatusesAndRuns) {
  const auto& [setup, script] = GetParam();
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_MAX_ROWS, script.max_rows), SQL_SUCCESS);
  const std::size_t before = Executions();
  Open(script.rows, script.size, setup.path, setup.binding);
  const int rows =
      script.max_rows != 0 ? std::min(script.rows, static_cast<int>(script.max_rows)) : script.rows;
  PositionModel model(rows, static_cast<int>(script.size));
  for (const Step& step : script.steps) {
    SCOPED_TRACE(step.what);
    if (step.type == SQL_FETCH_BOOKMARK) {
      // No bookmarks are kept: the move is refused, writes neither the count
      // nor a status, and the row positioned on stays current.
      const std::string current = GetValue();
      const Fetched f = Scroll(step.type, step.irow);
      EXPECT_EQ(f.rc, SQL_ERROR);
      EXPECT_EQ(State(), "S1C00");
      EXPECT_EQ(f.count, 12345u);
      EXPECT_EQ(f.statuses, std::vector<SQLUSMALLINT>(script.size, kUnwritten));
      EXPECT_EQ(GetValue(), current);
      EXPECT_EQ(Executions() - before, step.executions);
      continue;
    }
    const auto want = model.Move(step.type, step.irow);
    const Fetched f = Scroll(step.type, step.irow);
    ASSERT_EQ(f.rc, want ? SQL_SUCCESS : SQL_NO_DATA_FOUND) << State();
    EXPECT_EQ(Executions() - before, step.executions);
    const int count = want ? want->second : 0;
    std::vector<SQLUSMALLINT> statuses(script.size, kNoRow);
    std::vector<SQLINTEGER> values;
    for (int r = 0; r < count; ++r) {
      statuses[static_cast<std::size_t>(r)] = SQL_ROW_SUCCESS;
      values.push_back(ValueOf(want->first + r));
    }
    EXPECT_EQ(f.values, values);
    EXPECT_EQ(f.statuses, statuses);
    EXPECT_EQ(f.count, static_cast<SQLULEN>(count));
    if (!want) {
      EXPECT_EQ(GetValue(), "S1010") << "no row is current after no data";
      continue;
    }
    EXPECT_EQ(GetValue(), std::to_string(ValueOf(want->first)));
    // The last row of the rowset, then the first again.
    ASSERT_EQ(
        SQLSetPos(hstmt_, static_cast<SQLSETPOSIROW>(count), SQL_POSITION, SQL_LOCK_NO_CHANGE),
        SQL_SUCCESS)
        << State();
    EXPECT_EQ(GetValue(), std::to_string(ValueOf(want->first + count - 1)));
    ASSERT_EQ(SQLSetPos(hstmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(GetValue(), std::to_string(ValueOf(want->first)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    PathsAndBindings, ScrollScripts,
    ::testing::Combine(::testing::Values(Setup{kPathDRDA, Binding::kColumnWise},
                                         Setup{kPathDRDA, Binding::kRowWise},
                                         Setup{kPathTransfer, Binding::kColumnWise},
                                         Setup{kPathTransfer, Binding::kRowWise}),
                       ::testing::ValuesIn(Scripts())),
    ScriptName);

// A value that does not convert costs its row, not the rowset: the row is
// SQL_ROW_ERROR, every other row is written with its status, the call
// answers SQL_SUCCESS_WITH_INFO with the value's diagnostic (SQL_ERROR only
// when no row of the rowset converted), and the next move follows the
// rowset. The rows' values 100, 101, ... bound as SQL_C_TINYINT: from 128 on
// they are out of its range. Every path and binding, by SQLExtendedFetch and
// by SQLFetch (one row, no status array) and the one-row NEXT.
TEST_F(ScrollTest, AValueThatDoesNotConvertCostsOnlyItsRow) {
  constexpr int kRows = 32;
  const auto converts = [](int row) { return ValueOf(row) <= 127; };
  for (const std::uint16_t path : {kPathDRDA, kPathTransfer}) {
    for (const Binding binding : {Binding::kColumnWise, Binding::kRowWise}) {
      SCOPED_TRACE(::testing::Message()
                   << (path == kPathDRDA ? "DRDA" : "transfer")
                   << (binding == Binding::kColumnWise ? ", column-wise" : ", row-wise"));
      ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_BIND_TYPE, SQL_BIND_BY_COLUMN), SQL_SUCCESS);
      Open(kRows, 10, path, binding);
      struct TinyRecord {
        signed char value;
        SQLLEN indicator;
      };
      std::vector<signed char> tiny(10);
      std::vector<SQLLEN> lengths(10);
      std::vector<TinyRecord> tiny_records(10);
      if (binding == Binding::kColumnWise) {
        ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_TINYINT, tiny.data(), 0, lengths.data()),
                  SQL_SUCCESS);
      } else {
        ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_BIND_TYPE, sizeof(TinyRecord)), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_TINYINT, &tiny_records[0].value, 0,
                             &tiny_records[0].indicator),
                  SQL_SUCCESS);
      }
      const auto value_of = [&](std::size_t r) {
        return binding == Binding::kColumnWise ? tiny[r] : tiny_records[r].value;
      };
      const std::pair<SQLUSMALLINT, int> moves[] = {
          {SQL_FETCH_NEXT, 0},  {SQL_FETCH_NEXT, 10},  {SQL_FETCH_NEXT, 20},
          {SQL_FETCH_NEXT, 30}, {SQL_FETCH_PRIOR, 20}, {SQL_FETCH_ABSOLUTE, 27}};
      for (const auto& [type, first] : moves) {
        SCOPED_TRACE(::testing::Message() << "move " << type << " to row " << first);
        std::fill(tiny.begin(), tiny.end(), static_cast<signed char>(-1));
        for (TinyRecord& r : tiny_records) r.value = -1;
        const int irow = type == SQL_FETCH_ABSOLUTE ? first + 1 : 0;
        std::vector<SQLUSMALLINT> status(11, kUnwritten);
        SQLULEN count = 0;
        const SQLRETURN rc = SQLExtendedFetch(hstmt_, type, irow, &count, status.data());
        const int n = std::min(10, kRows - first);
        int failed = 0;
        for (int r = 0; r < 10; ++r) {
          const auto at = static_cast<std::size_t>(r);
          if (r >= n) {
            EXPECT_EQ(status[at], kNoRow) << r;
            continue;
          }
          if (converts(first + r)) {
            EXPECT_EQ(status[at], SQL_ROW_SUCCESS) << r;
            EXPECT_EQ(value_of(at), ValueOf(first + r)) << r;
          } else {
            ++failed;
            EXPECT_EQ(status[at], SQL_ROW_ERROR) << r;
          }
        }
        EXPECT_EQ(status[10], kUnwritten);
        EXPECT_EQ(count, static_cast<SQLULEN>(n));
        EXPECT_EQ(rc, failed == 0 ? SQL_SUCCESS : failed < n ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
        if (failed > 0) {
          EXPECT_EQ(State(), "22003");
        }
      }
      // One row at a time: SQLFetch answers SQL_ERROR for a row that cannot
      // be returned and reads on; the one-row NEXT marks its status.
      ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_ROWSET_SIZE, 1), SQL_SUCCESS);
      for (const bool extended : {false, true}) {
        ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(hstmt_, U("SELECT A FROM T"), SQL_NTS), SQL_SUCCESS);
        for (int row = 0; row <= kRows; ++row) {
          SCOPED_TRACE(::testing::Message()
                       << (extended ? "one-row NEXT" : "SQLFetch") << ", row " << row);
          SQLRETURN rc = SQL_SUCCESS;
          SQLUSMALLINT status[2] = {kUnwritten, kUnwritten};
          SQLULEN count = 0;
          rc = extended ? SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &count, status)
                        : SQLFetch(hstmt_);
          if (row == kRows) {
            EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
            continue;
          }
          if (extended) {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(status[0], converts(row) ? SQL_ROW_SUCCESS : SQL_ROW_ERROR);
            EXPECT_EQ(status[1], kUnwritten);
          }
          EXPECT_EQ(rc, converts(row) ? SQL_SUCCESS : SQL_ERROR);
          if (converts(row)) {
            EXPECT_EQ(value_of(0), ValueOf(row));
          } else {
            EXPECT_EQ(State(), "22003");
          }
        }
      }
    }
  }
}

// SQLGetData with a negative buffer length, called straight on the driver:
// "S1090" with its diagnostic and nothing written, for every C type that
// reads a length; the fixed-size ones ignore it. Both paths.
TEST_F(ScrollTest, GetDataRefusesANegativeBufferLength) {
  for (const std::uint16_t path : {kPathDRDA, kPathTransfer}) {
    SCOPED_TRACE(path == kPathDRDA ? "DRDA" : "transfer");
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    Open(3, 1, path, Binding::kColumnWise);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);
    for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_BINARY}) {
      SCOPED_TRACE(c_type);
      char text[16] = "untouched";
      SQLLEN length = -99;
      EXPECT_EQ(SQLGetData(hstmt_, 1, c_type, text, -1, &length), SQL_ERROR);
      const Diag d = ErrorOf(nullptr, nullptr, hstmt_);
      EXPECT_EQ(d.state, "S1090");
      EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC] Invalid string or buffer length");
      EXPECT_EQ(std::string(text), "untouched");
      EXPECT_EQ(length, -99);
    }
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(hstmt_, 1, SQL_C_LONG, &value, -1, &length), SQL_SUCCESS);
    EXPECT_EQ(value, ValueOf(0));
  }
}

// Forward reading with rowsets of 100 reads each row once, in one run.
TEST_F(ScrollTest, ForwardRowsetsReadEachRowOnce) {
  Open(250, 100, kPathTransfer, Binding::kColumnWise, SQL_CURSOR_FORWARD_ONLY);
  EXPECT_EQ(Scroll(SQL_FETCH_NEXT).values.size(), 100u);
  EXPECT_EQ(Scroll(SQL_FETCH_NEXT).values.size(), 100u);
  const Fetched last = Scroll(SQL_FETCH_NEXT);
  ASSERT_EQ(last.values.size(), 50u);
  EXPECT_EQ(last.values.back(), ValueOf(249));
  EXPECT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_rows_.fetched, 250);
  EXPECT_EQ(Executions(), 1u);
}

// A value read with SQLGetData after a move is converted once: the cached
// copy and the statement's own row are never converted twice.
TEST_F(ScrollTest, GetDataAfterAMoveReadsTheRowOnce) {
  for (std::uint16_t path : {kPathTransfer, kPathDRDA}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
    Open(3, 1, path, Binding::kColumnWise);
    ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);
    ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);
    SQLINTEGER value = 0;
    ASSERT_EQ(SQLGetData(hstmt_, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, ValueOf(1));
    // ABSOLUTE 2 delivers the cached row without reading; the statement's
    // own row (converted above) is then read again.
    const Fetched f = Scroll(SQL_FETCH_ABSOLUTE, 2);
    ASSERT_EQ(f.rc, SQL_SUCCESS);
    EXPECT_EQ(f.values, std::vector<SQLINTEGER>{ValueOf(1)});
    ASSERT_EQ(SQLGetData(hstmt_, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, ValueOf(1));
  }
}

// Every row of the rowset is filled although values are cut; the call then
// reports the truncation. (Character values: a number that does not fit
// would be refused, not cut.)
TEST_F(ScrollTest, TruncatedValuesFillEveryRow) {
  host_rows_.character = true;
  Open(3, 3, kPathTransfer, Binding::kColumnWise);
  char text[3][3] = {};
  SQLLEN lengths[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_CHAR, text, 3, lengths), SQL_SUCCESS);
  SQLULEN count = 0;
  SQLUSMALLINT status[3] = {};
  EXPECT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_EQ(count, 3u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(std::string(text[r]), std::to_string(ValueOf(r)).substr(0, 2)) << r;
    EXPECT_EQ(lengths[r], 3) << r;
  }
}

TEST_F(ScrollTest, StatementChecksComeFirst) {
  struct Case {
    const char* what;
    SQLULEN cursor;
    SQLUSMALLINT type;
    SQLLEN irow;
    const char* state;
  };
  const Case cases[] = {
      {"prior on a forward-only cursor", SQL_CURSOR_FORWARD_ONLY, SQL_FETCH_PRIOR, 0, "S1106"},
      {"bookmark on a forward-only cursor", SQL_CURSOR_FORWARD_ONLY, SQL_FETCH_BOOKMARK, 0,
       "S1C00"},
      {"bookmark on a static cursor", SQL_CURSOR_STATIC, SQL_FETCH_BOOKMARK, 1, "S1C00"},
      {"fetch type 7", SQL_CURSOR_STATIC, 7, 0, "S1009"},
  };
  SQLULEN count = 0;
  SQLUSMALLINT status[1];
  EXPECT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    Open(5, 1, kPathTransfer, Binding::kColumnWise, c.cursor);
    EXPECT_EQ(SQLExtendedFetch(hstmt_, c.type, c.irow, &count, status), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
  }
}

TEST_F(ScrollTest, SetPosPositionsAndRefreshes) {
  EXPECT_EQ(SQLSetPos(hstmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");

  Open(30, 10, kPathDRDA, Binding::kColumnWise, SQL_CURSOR_FORWARD_ONLY);
  ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);
  ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);
  struct Case {
    SQLSETPOSIROW row;
    SQLUSMALLINT option, lock;
    SQLRETURN rc;
    const char* state;
  };
  const Case cases[] = {
      {1, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},  // forward only, row 1
      {2, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, nullptr},
      {1, 5, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1009"},
      {1, SQL_POSITION, 3, SQL_ERROR, "S1009"},
      {1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1C00"},
      {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1C00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.row));
    EXPECT_EQ(SQLSetPos(hstmt_, c.row, c.option, c.lock), c.rc);
    if (c.state != nullptr) {
      EXPECT_EQ(State(), c.state);
    }
  }
  // A refresh runs the query again and fills rows 10 to 19 anew.
  for (auto& v : values_) v = -1;
  const std::size_t runs = Executions();
  EXPECT_EQ(SQLSetPos(hstmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(Executions(), runs + 1);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(values_[static_cast<std::size_t>(r)], ValueOf(10 + r));
  EXPECT_EQ(Record().scroll().rowset_start, 10);
  EXPECT_EQ(GetValue(), std::to_string(ValueOf(10)));
  ASSERT_EQ(SQLSetPos(hstmt_, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(GetValue(), std::to_string(ValueOf(13)));
  // Refreshing one row positions on it.
  ASSERT_EQ(SQLSetPos(hstmt_, 7, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(GetValue(), std::to_string(ValueOf(16)));
}

// SQLSetPos names a row of the rowset that holds rows: a row past the rows
// the rowset holds is out of range, SQL_POSITION of row 0 (every row) has no
// single position, and without a rowset there is nothing to position on.
TEST_F(ScrollTest, SetPosOutsideTheRowsetIsRefused) {
  Open(12, 5, kPathTransfer, Binding::kColumnWise);
  ASSERT_EQ(SQLSetPos(hstmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "24000") << "no rowset was fetched";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_SUCCESS);  // rows 11, 12
  struct Case {
    SQLSETPOSIROW row;
    SQLUSMALLINT option;
    const char* state;  // null: accepted
  };
  const Case cases[] = {
      {3, SQL_POSITION, "S1107"}, {6, SQL_POSITION, "S1107"}, {3, SQL_REFRESH, "S1107"},
      {0, SQL_POSITION, "S1109"}, {2, SQL_POSITION, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.row));
    if (c.state == nullptr) {
      EXPECT_EQ(SQLSetPos(hstmt_, c.row, c.option, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    } else {
      EXPECT_EQ(SQLSetPos(hstmt_, c.row, c.option, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(State(), c.state);
    }
  }
  // A refused SQLSetPos leaves the position where it was.
  EXPECT_EQ(GetValue(), std::to_string(ValueOf(11)));
  ASSERT_EQ(Scroll(SQL_FETCH_NEXT).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLSetPos(hstmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "24000") << "after the end";
}

// unixODBC makes an ODBC 2 application's SQLFetch SQLExtendedFetch(NEXT)
// without a row-count address and with a status array of one entry, also
// when the application set a larger rowset size: such a call reads one row
// and writes one status. A call with a row-count address reads the rowset.
TEST_F(ScrollTest, ANextWithoutARowCountReadsOneRow) {
  for (std::uint16_t path : {kPathTransfer, kPathDRDA}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
    Open(12, 5, path, Binding::kColumnWise, SQL_CURSOR_FORWARD_ONLY);
    auto one_row = [&](SQLRETURN rc, int row) {
      SQLUSMALLINT status[6];
      std::fill(std::begin(status), std::end(status), kUnwritten);
      for (auto& v : values_) v = -1;
      ASSERT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, nullptr, status), rc) << State();
      EXPECT_EQ(status[0], rc == SQL_SUCCESS ? SQL_ROW_SUCCESS : kNoRow);
      for (int i = 1; i < 6; ++i) EXPECT_EQ(status[i], kUnwritten) << i;
      if (rc != SQL_SUCCESS) return;
      EXPECT_EQ(values_[0], ValueOf(row));
      EXPECT_EQ(values_[1], -1);
      EXPECT_EQ(GetValue(), std::to_string(ValueOf(row)));
    };
    for (int row = 0; row < 3; ++row) one_row(SQL_SUCCESS, row);
    // A rowset begins after the row read.
    const Fetched f = Scroll(SQL_FETCH_NEXT);
    ASSERT_EQ(f.rc, SQL_SUCCESS);
    EXPECT_EQ(f.values, (std::vector<SQLINTEGER>{ValueOf(3), ValueOf(4), ValueOf(5), ValueOf(6),
                                                 ValueOf(7)}));
    for (int row = 8; row < 12; ++row) one_row(SQL_SUCCESS, row);
    one_row(SQL_NO_DATA_FOUND, 0);
    // The rowset size is the application's again.
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtOption(hstmt_, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
    EXPECT_EQ(size, 5u);
  }
}

// SQL_CURSOR_COMMIT_BEHAVIOR and SQL_CURSOR_ROLLBACK_BEHAVIOR say what
// SQLTransact does to an open cursor: a commit (of the connection or of the
// environment) and a refused rollback leave it open where it was.
TEST_F(ScrollTest, TransactLeavesCursorsAsTheInformationSays) {
  for (SQLUSMALLINT type : {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR}) {
    SQLUSMALLINT behavior = 0xFFFF;
    ASSERT_EQ(SQLGetInfo(hdbc_, type, &behavior, sizeof behavior, nullptr), SQL_SUCCESS);
    EXPECT_EQ(behavior, SQL_CB_PRESERVE) << type;
  }
  Open(6, 1, kPathTransfer, Binding::kColumnWise, SQL_CURSOR_FORWARD_ONLY);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, hdbc_, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << State();
  EXPECT_EQ(values_[0], ValueOf(1));
  EXPECT_EQ(SQLTransact(henv_, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, hdbc_, SQL_ROLLBACK), SQL_ERROR);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << State();
  EXPECT_EQ(values_[0], ValueOf(2));
  EXPECT_EQ(GetValue(), std::to_string(ValueOf(2)));
}

// The counters the emulation stands on: the DRDA path keeps the rows read
// at the end, the transfer path marks it; closing keeps both counters; a new
// statement runs on the transfer path.
TEST_F(ScrollTest, CountersAtTheEndAndAfterClosing) {
  std::uint16_t path = 0;
  ASSERT_TRUE(Record().host_statement()->GetQueryPath(&path));
  EXPECT_EQ(path, kPathTransfer);
  struct Case {
    std::uint16_t path;
    std::int32_t counter_at_end;
  };
  for (const Case c : {Case{kPathDRDA, 3}, Case{kPathTransfer, -1}}) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    Open(3, 1, c.path, Binding::kColumnWise, SQL_CURSOR_FORWARD_ONLY);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << State();
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
    EXPECT_EQ(Record().row_counter(), c.counter_at_end);
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);  // and so on until it runs again
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(Record().row_counter(), c.counter_at_end);
    EXPECT_EQ(SQLFetch(hstmt_), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
  }
  // Closing in the middle keeps the counters, and the row is gone.
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  Open(3, 1, kPathDRDA, Binding::kColumnWise);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(Record().row_counter(), 2);
  EXPECT_EQ(Record().current_row(), 2);
  EXPECT_EQ(Record().scroll().state, kScrollBeforeFirst);
}

}  // namespace
}  // namespace qx::driver::testing
