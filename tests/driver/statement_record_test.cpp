// Cursor names, column and parameter bindings, statement options.
#include <cstring>
#include <set>

#include "driver/convert/parameter_rules.h"
#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

using CursorNameTest = StatementTest;

// Each statement prepared without a name takes the next number after the largest SQL_CURn on the
// connection. Three prepares give SQL_CUR1 to SQL_CUR3. Once s2 is renamed to 40, s4 gets
// SQL_CUR41 rather than SQL_CUR4.
TEST_F(CursorNameTest, DefaultNamesCountOnFromTheLargestOfTheConnection) {
  SQLHSTMT s2 = NewStatement(hdbc_), s3 = NewStatement(hdbc_), s4 = NewStatement(hdbc_);
  // s4 is allocated here but is left out of this loop, so it has no name until its prepare, after
  // the rename; that is why its number follows 40.
  for (SQLHSTMT h : {hstmt_, s2, s3}) ASSERT_EQ(Prepare("SELECT A FROM T", h), SQL_SUCCESS);
  EXPECT_EQ(Record(hstmt_).cursor_name(), "SQL_CUR1");
  EXPECT_EQ(Record(s2).cursor_name(), "SQL_CUR2");
  EXPECT_EQ(Record(s3).cursor_name(), "SQL_CUR3");
  // A set name is stored upper-cased, so "sql_cur40" joins the default numbering as SQL_CUR40 and
  // raises the largest number to 40.
  ASSERT_EQ(SQLSetCursorName(s2, U("sql_cur40"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Prepare("SELECT A FROM T", s4), SQL_SUCCESS);
  EXPECT_EQ(Record(s4).cursor_name(), "SQL_CUR41");
  // A prepared statement keeps the name it has.
  ASSERT_EQ(Prepare("SELECT B FROM T", s2), SQL_SUCCESS);
  EXPECT_EQ(Record(s2).cursor_name(), "SQL_CUR40");
}

// Any name equal to a name on the connection is refused with 3C000, the statement's own name
// included. The comparison ignores case ("Abc" against "ABC") and covers only the given length. A
// name that is too long is refused with 34000.
TEST_F(CursorNameTest, SetRefusals) {
  SQLHSTMT other = NewStatement(hdbc_);
  ASSERT_EQ(SQLSetCursorName(hstmt_, U("abc"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Record(hstmt_).cursor_name(), "ABC");
  struct Case {
    SQLHSTMT hstmt;
    const char* name;
    SQLSMALLINT length;
    const char* state;
  };
  const std::string name31(31, 'N'), name32(32, 'M');
  const Case cases[] = {
      {other, "Abc", SQL_NTS, "3C000"},   // another statement's name
      {hstmt_, "abc", SQL_NTS, "3C000"},  // its own name
      {hstmt_, "abd", 2, "3C000"},        // equal in the compared length
      {hstmt_, "xyz", 0, "3C000"},        // length 0 always compares equal
      {other, name32.c_str(), SQL_NTS, "34000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SQLSetCursorName(c.hstmt, U(c.name), c.length), SQL_ERROR);
    EXPECT_EQ(State(c.hstmt), c.state);
  }
  EXPECT_EQ(Record(hstmt_).cursor_name(), "ABC");
  EXPECT_EQ(SQLSetCursorName(other, U(name31.c_str()), SQL_NTS), SQL_SUCCESS);
  // A name given with its length is read no further, terminated or not.
  const char unterminated[4] = {'d', 'e', 'f', 'g'};
  // With length 3, only "def" of the four bytes is read, and it is stored upper-cased as DEF,
  // replacing the 31-character name set just before.
  EXPECT_EQ(SQLSetCursorName(other, U(unterminated), 3), SQL_SUCCESS);
  EXPECT_EQ(Record(other).cursor_name(), "DEF");
}

// ExecDirect leaves a result open on hstmt_, so the rename fails the cursor-state check with
// 24000.
TEST_F(CursorNameTest, SetWhileAResultIsOpenIsRefused) {
  ASSERT_EQ(ExecDirect("SELECT A FROM T"), SQL_SUCCESS);
  EXPECT_EQ(SQLSetCursorName(hstmt_, U("FRESH"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
}

// A new statement has neither a set name nor a default from a prepare, so the call reports S1015
// instead of returning an empty name.
TEST_F(CursorNameTest, GetWithoutANameIsRefused) {
  SQLCHAR buffer[40];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetCursorName(hstmt_, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(State(), "S1015");
}

// What comes out for a name and a buffer: at most the buffer less its
// terminator, at most 30 characters, and always the whole name's length.
TEST_F(CursorNameTest, GetCopiesAtMostThirtyCharactersAndNeverPastTheBuffer) {
  // name30 is the longest name returned whole; name31 shows that a 30-character cap applies apart
  // from the buffer size.
  const std::string name30(30, 'P'), name31(31, 'Q');
  struct Case {
    const char* label;
    std::string name;
    SQLSMALLINT buffer_max;
    SQLRETURN rc;
    std::string copied;
    const char* state;  // left in the slot afterwards ("" when cleared)
  };
  // The warning depends only on whether the buffer holds the whole name plus its terminator. A
  // 31-character name needs 32 bytes, so a 31-byte buffer warns while 32 and 100 bytes do not, yet
  // all three copy only 30 characters. "SQL_CUR12" into 5 bytes copies 4 characters and a
  // terminator.
  const Case cases[] = {
      {"short buffer cuts with a warning", "SQL_CUR12", 5, SQL_SUCCESS_WITH_INFO, "SQL_", "S1004"},
      {"exact length leaves no room", "SQL_CUR12", 9, SQL_SUCCESS_WITH_INFO, "SQL_CUR1", "S1004"},
      {"name that fits", "SQL_CUR12", 10, SQL_SUCCESS, "SQL_CUR12", ""},
      {"30 characters fit whole", name30, 31, SQL_SUCCESS, name30, ""},
      {"31 characters in a 100-byte buffer", name31, 100, SQL_SUCCESS, name31.substr(0, 30), ""},
      {"31 characters in a 32-byte buffer", name31, 32, SQL_SUCCESS, name31.substr(0, 30), ""},
      {"31 characters in a 31-byte buffer", name31, 31, SQL_SUCCESS_WITH_INFO, name31.substr(0, 30),
       "S1004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a new statement, dropped at the end, because several rows set the same
    // "SQL_CUR12". On one statement the second set would fail with 3C000.
    SQLHSTMT h = NewStatement(hdbc_);
    ASSERT_EQ(SQLSetCursorName(h, U(c.name.c_str()), SQL_NTS), SQL_SUCCESS);
    SQLCHAR buffer[120];
    std::memset(buffer, '#', sizeof buffer);
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetCursorName(h, buffer, c.buffer_max, &length), c.rc);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), c.copied);
    EXPECT_EQ(buffer[c.copied.size() + 1], '#');  // nothing past the terminator
    // The length is always that of the whole name, 31 for name31, even when only 30 characters
    // were copied.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.name.size()));
    EXPECT_EQ(State(h), c.state);
    EXPECT_EQ(SQLFreeStmt(h, SQL_DROP), SQL_SUCCESS);
  }
}

using BindingTest = StatementTest;

// Column 0 is always refused with S1002. With no result yet there is no column count to check
// against, so any positive column is accepted.
TEST_F(BindingTest, BindColChecksTheColumnOnlyOnceTheCountIsKnown) {
  char value[8];
  SQLLEN indicator = 0;
  EXPECT_EQ(SQLBindCol(hstmt_, 0, SQL_C_CHAR, value, sizeof value, &indicator), SQL_ERROR);
  EXPECT_EQ(State(), "S1002");
  // Binding column 7 grows the list to seven slots; the binding sits at index 6 and the slots
  // before it stay null.
  EXPECT_EQ(SQLBindCol(hstmt_, 7, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS);
  ASSERT_EQ(Record().bound_columns().size(), 7u);
  EXPECT_NE(Record().bound_columns()[6], nullptr);
  // A null buffer removes the binding.
  EXPECT_EQ(SQLBindCol(hstmt_, 7, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(Record().bound_columns()[6], nullptr);
  // SQL_UNBIND empties the whole list rather than nulling each slot.
  EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_TRUE(Record().bound_columns().empty());
}

// The ODBC 2.x C types (and SQL_C_DEFAULT) are bound; every other number,
// ODBC 3's types among them, is refused at the bind (S1003) and leaves the
// column's binding as it was, instead of failing row by row at the fetch. An
// unbinding takes any type.
TEST_F(BindingTest, BindColTakesOnlyTheTypesValuesConvertTo) {
  // Every value from -200 to 200 that is not in this set must be refused.
  const std::set<int> odbc2 = {
      SQL_C_CHAR,  SQL_C_BINARY, SQL_C_BIT,    SQL_C_TINYINT, SQL_C_STINYINT,  SQL_C_UTINYINT,
      SQL_C_SHORT, SQL_C_SSHORT, SQL_C_USHORT, SQL_C_LONG,    SQL_C_SLONG,     SQL_C_ULONG,
      SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_DATE,   SQL_C_TIME,    SQL_C_TIMESTAMP, SQL_C_DEFAULT};
  char value[64];
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, value, sizeof value, &indicator), SQL_SUCCESS);
  for (int c_type = -200; c_type <= 200; ++c_type) {
    SCOPED_TRACE(c_type);
    const auto type = static_cast<SQLSMALLINT>(c_type);
    if (odbc2.count(c_type) != 0) {
      // Accepted types go to column 2, so they never touch column 1's binding.
      EXPECT_EQ(SQLBindCol(hstmt_, 2, type, value, sizeof value, &indicator), SQL_SUCCESS);
      continue;
    }
    EXPECT_EQ(SQLBindCol(hstmt_, 1, type, value, sizeof value, &indicator), SQL_ERROR);
    EXPECT_EQ(State(), "S1003");
    // A null buffer unbinds column 3 whatever the type number, including numbers just refused with
    // S1003.
    EXPECT_EQ(SQLBindCol(hstmt_, 3, type, nullptr, 0, nullptr), SQL_SUCCESS);
  }
  ASSERT_GE(Record().bound_columns().size(), 1u);
  ASSERT_NE(Record().bound_columns()[0], nullptr);
  SQLSMALLINT kept = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN length = 0;
  SQLLEN* kept_indicator = nullptr;
  // GetBinding fills all four out-arguments, but only the type matters here.
  Record().bound_columns()[0]->GetBinding(kept, buffer, length, kept_indicator);
  EXPECT_EQ(kept, SQL_C_LONG);
}

// The checks run in this order: C type (S1003), SQL type (S1004), conversion (07006), buffers
// (S1009), parameter number 1 to 256 (S1093), scale (S1094). Each later row breaks two rules to
// show which one wins. For example, "types before buffers" has number 0 and no buffers, yet it
// reports 07006.
TEST_F(BindingTest, BindParameterChecksInTheirOrder) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  struct Case {
    const char* what;
    SQLUSMALLINT ipar;
    SQLSMALLINT c_type, sql_type, scale;
    bool no_buffers;
    const char* state;
  };
  const Case cases[] = {
      {"an ODBC 3 C type", 1, SQL_C_SBIGINT, SQL_INTEGER, 0, false, "S1003"},
      {"C type before SQL type", 1, 77, 99, 0, false, "S1003"},
      {"SQL type", 1, SQL_C_LONG, 99, 0, false, "S1004"},
      {"date into integer", 1, SQL_C_DATE, SQL_INTEGER, 0, false, "07006"},
      {"number into binary", 1, SQL_C_LONG, SQL_BINARY, 0, false, "07006"},
      {"types before buffers", 0, SQL_C_DATE, SQL_INTEGER, 0, true, "07006"},
      {"no buffers", 1, SQL_C_CHAR, SQL_CHAR, 0, true, "S1009"},
      {"buffers before number", 0, SQL_C_CHAR, SQL_CHAR, -1, true, "S1009"},
      {"number 0", 0, SQL_C_CHAR, SQL_CHAR, 0, false, "S1093"},
      {"number 257", 257, SQL_C_CHAR, SQL_CHAR, 0, false, "S1093"},
      {"number before scale", 257, SQL_C_CHAR, SQL_CHAR, -1, false, "S1093"},
      {"negative scale", 1, SQL_C_CHAR, SQL_DECIMAL, -1, false, "S1094"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        SQLBindParameter(hstmt_, c.ipar, SQL_PARAM_INPUT, c.c_type, c.sql_type, 10, c.scale,
                         c.no_buffers ? nullptr : &value, 0, c.no_buffers ? nullptr : &indicator),
        SQL_ERROR);
    EXPECT_EQ(State(), c.state);
  }
  // No refused bind leaves a parameter slot behind.
  EXPECT_TRUE(Record().parameters().empty());
  // 256 is the highest number accepted, and it grows the list to 256 slots. SQL_C_CHAR into
  // SQL_LONGVARBINARY is allowed.
  EXPECT_EQ(SQLBindParameter(hstmt_, 256, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARBINARY, 10, 0,
                             &value, 0, &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(Record().parameters().size(), 256u);
}

// This queries ParameterRuleFor directly, with no bind. For example, a C date may go to a
// timestamp but not to a time.
TEST_F(BindingTest, ConversionTable) {
  struct Case {
    SQLSMALLINT c_type;
    SQLSMALLINT sql_type;
    bool allowed;
  };
  const Case cases[] = {
      {SQL_C_CHAR, SQL_TIMESTAMP, true},
      {SQL_C_BINARY, SQL_INTEGER, true},
      {SQL_C_BIT, SQL_DECIMAL, true},
      {SQL_C_DOUBLE, SQL_DATE, false},
      {SQL_C_DATE, SQL_TIMESTAMP, true},
      {SQL_C_DATE, SQL_TIME, false},
      {SQL_C_TIME, SQL_VARCHAR, true},
      {SQL_C_TIME, SQL_DATE, false},
      {SQL_C_TIMESTAMP, SQL_DATE, true},
      {SQL_C_TIMESTAMP, SQL_BIGINT, false},
      {SQL_C_TINYINT, SQL_LONGVARBINARY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.c_type) + " -> " + std::to_string(c.sql_type));
    EXPECT_EQ(ParameterRuleFor(c.c_type, c.sql_type).bindable, c.allowed);
  }
}

TEST_F(BindingTest, DefaultCTypeAndRebinding) {
  SQL_DATE_STRUCT date{};
  SQLLEN indicator = 0;
  // Binding only parameter 2 makes a two-slot list with slot 0 null, and SQL_C_DEFAULT against
  // SQL_DATE is stored as SQL_C_DATE.
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_DATE, 10, 0, &date, 0,
                             &indicator),
            SQL_SUCCESS);
  ASSERT_EQ(Record().parameters().size(), 2u);
  EXPECT_EQ(Record().parameters()[0], nullptr);
  EXPECT_EQ(Record().parameters()[1]->GetBinding().c_type, SQL_C_DATE);
  char text[4];
  // Rebinding the same number replaces that slot's binding, so its value now points at text.
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, text,
                             sizeof text, &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(Record().parameters()[1]->GetBinding().value, text);
  EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_TRUE(Record().parameters().empty());
}

using StatementOptionTest = StatementTest;

// The rows run in order on one statement, so a refused set reads back what an earlier row left;
// rowset 0 reads back 5. Some options read back 0 whatever was set (timeout, max length, noscan,
// keyset size). Others are replaced: dynamic reads back as static, lock as values, and RD_OFF as
// RD_ON.
TEST_F(StatementOptionTest, StoredValues) {
  struct Case {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    SQLULEN reads_back;
  };
  const Case cases[] = {
      {SQL_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 0},
      {SQL_MAX_LENGTH, 100, SQL_SUCCESS, "", 0},
      {SQL_MAX_ROWS, 50, SQL_SUCCESS, "", 50},
      {SQL_NOSCAN, 1, SQL_SUCCESS, "", 0},
      {SQL_NOSCAN, 2, SQL_ERROR, "S1009", 0},
      {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS, "", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, 4, SQL_ERROR, "S1009", SQL_CURSOR_STATIC},
      {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", 0},
      {SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS, "", SQL_CONCUR_VALUES},
      {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, "", SQL_CONCUR_READ_ONLY},
      {SQL_CONCURRENCY, 9, SQL_SUCCESS, "", 9},
      {SQL_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS, "", SQL_RD_ON},
      {SQL_RETRIEVE_DATA, 2, SQL_ERROR, "S1009", SQL_RD_ON},
      {SQL_ROWSET_SIZE, 5, SQL_SUCCESS, "", 5},
      {SQL_ROWSET_SIZE, 0, SQL_ERROR, "S1009", 5},
      {SQL_KEYSET_SIZE, 7, SQL_SUCCESS, "", 0},
      {SQL_SIMULATE_CURSOR, 3, SQL_ERROR, "S1009", 0},
      {SQL_ASYNC_ENABLE, 2, SQL_ERROR, "S1009", 0},
      {SQL_USE_BOOKMARKS, 1, SQL_SUCCESS, "", 1},
      // Values past 32 bits are kept whole, never cut to a small one.
      {SQL_MAX_ROWS, (SQLULEN{1} << 32) + 2, SQL_SUCCESS, "", (SQLULEN{1} << 32) + 2},
      {SQL_ROWSET_SIZE, (SQLULEN{1} << 32) + 4, SQL_SUCCESS, "", (SQLULEN{1} << 32) + 4},
      {SQL_ROWSET_SIZE, SQLULEN{1} << 32, SQL_SUCCESS, "", SQLULEN{1} << 32},
      {SQL_BIND_TYPE, (SQLULEN{1} << 32) + 16, SQL_SUCCESS, "", (SQLULEN{1} << 32) + 16},
      {SQL_NOSCAN, (SQLULEN{1} << 32) + 1, SQL_ERROR, "S1009", 0},
      {SQL_ASYNC_ENABLE, (SQLULEN{1} << 32) + 1, SQL_ERROR, "S1009", 0},
      {SQL_CURSOR_TYPE, (SQLULEN{1} << 32) + 3, SQL_ERROR, "S1009", SQL_CURSOR_FORWARD_ONLY},
      {SQL_KEYSET_SIZE, ~SQLULEN{0}, SQL_SUCCESS, "", 0},
      {SQL_ROWSET_SIZE, 5, SQL_SUCCESS, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option) + " value " + std::to_string(c.value));
    EXPECT_EQ(SQLSetStmtOption(hstmt_, c.option, c.value), c.rc);
    // A successful set clears the diagnostic slot, so State() returns "" for it.
    EXPECT_EQ(State(), c.state);
    // Every option is written whole: nothing of the variable's ones stays.
    SQLULEN value = ~SQLULEN{0};
    // The get succeeds even right after a refused set.
    EXPECT_EQ(SQLGetStmtOption(hstmt_, c.option, &value), SQL_SUCCESS);
    EXPECT_EQ(value, c.reads_back);
  }
}

// Unknown option numbers below 1000 give S1092, including 13, SQL_ROW_NUMBER and 999. Numbers from
// 1000 up give S1C00. Set and get refuse alike.
TEST_F(StatementOptionTest, OptionNumbersOutOfRange) {
  SQLULEN value = 0;
  struct Case {
    SQLUSMALLINT option;
    const char* state;
  };
  for (const Case& c : {Case{13, "S1092"}, Case{SQL_ROW_NUMBER, "S1092"}, Case{999, "S1092"},
                        Case{1000, "S1C00"}, Case{65535, "S1C00"}}) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(SQLSetStmtOption(hstmt_, c.option, 0), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(SQLGetStmtOption(hstmt_, c.option, &value), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
  }
}

TEST_F(StatementOptionTest, ScrollOptions) {
  auto option = [&](SQLUSMALLINT number) {
    SQLULEN value = 0;
    SQLGetStmtOption(hstmt_, number, &value);
    return value;
  };
  // This maps onto the three statement options: READ_ONLY becomes concurrency 1, KEYSET_DRIVEN
  // becomes cursor type 3, and the rowset becomes 10.
  ASSERT_EQ(SQLSetScrollOptions(hstmt_, SQL_CONCUR_READ_ONLY, SQL_SCROLL_KEYSET_DRIVEN, 10),
            SQL_SUCCESS);
  EXPECT_EQ(option(SQL_CONCURRENCY), 1u);
  EXPECT_EQ(option(SQL_CURSOR_TYPE), 3u);
  EXPECT_EQ(option(SQL_ROWSET_SIZE), 10u);
  // A keyset argument of 100 leaves the cursor type at 3, while concurrency and rowset change to
  // 4.
  ASSERT_EQ(SQLSetScrollOptions(hstmt_, SQL_CONCUR_LOCK, 100, 4), SQL_SUCCESS);
  EXPECT_EQ(option(SQL_CONCURRENCY), 4u);
  EXPECT_EQ(option(SQL_CURSOR_TYPE), 3u);
  EXPECT_EQ(option(SQL_ROWSET_SIZE), 4u);
  // A rowset of 0 is refused after the earlier steps took effect.
  EXPECT_EQ(SQLSetScrollOptions(hstmt_, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 0),
            SQL_ERROR);
  // Concurrency and cursor type are already written (1 and 0) when the rowset of 0 is refused, so
  // the rowset keeps 4.
  EXPECT_EQ(State(), "S1009");
  EXPECT_EQ(option(SQL_CONCURRENCY), 1u);
  EXPECT_EQ(option(SQL_CURSOR_TYPE), 0u);
  EXPECT_EQ(option(SQL_ROWSET_SIZE), 4u);
}

// SQLParamOptions refuses 0 rows with S1107 but accepts a null row pointer.
TEST_F(StatementOptionTest, ParamOptionsRefusesZeroRows) {
  SQLULEN row = 0;
  EXPECT_EQ(SQLParamOptions(hstmt_, 0, &row), SQL_ERROR);
  EXPECT_EQ(State(), "S1107");
  EXPECT_EQ(SQLParamOptions(hstmt_, 3, nullptr), SQL_SUCCESS);
  // A count whose low 32 bits are 0 is no count of 0.
  EXPECT_EQ(SQLParamOptions(hstmt_, SQLULEN{1} << 32, &row), SQL_SUCCESS);
  EXPECT_EQ(SQLParamOptions(hstmt_, 1, &row), SQL_SUCCESS);
}

}  // namespace
}  // namespace qx::driver::testing
