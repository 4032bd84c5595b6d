// The catalog functions at the statement: argument checks, the result kind
// and column count each call leaves, the type information read back through
// SQLFetch, SQLExtendedFetch, SQLGetData and SQLBindCol, and catalog numbers
// delivered into short buffers. No host is reachable here, so the calls that
// would read the host's catalog fail as a lost host makes them fail.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

class CatalogStatementTest : public StatementTest {
 protected:
  SQLRETURN Tables(const char* q, const char* o, const char* t, const char* y) {
    return SQLTables(hstmt_, U(q), SQL_NTS, U(o), SQL_NTS, U(t), SQL_NTS, U(y), SQL_NTS);
  }
  // One column of the current row as text; "NULL" for a null.
  std::string Text(SQLUSMALLINT column) {
    char value[64] = {};
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(hstmt_, column, SQL_C_CHAR, value, sizeof value, &indicator);
    if (rc != SQL_SUCCESS) return "rc " + std::to_string(rc);
    return indicator == SQL_NULL_DATA ? "NULL" : value;
  }
  std::string Row(SQLUSMALLINT columns) {
    std::string row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Text(c);
    return row;
  }
  std::vector<std::string> TypeNames() {
    std::vector<std::string> names;
    while (SQLFetch(hstmt_) == SQL_SUCCESS) names.push_back(Text(1));
    return names;
  }
  SQLSMALLINT Columns() {
    SQLSMALLINT count = -1;
    SQLNumResultCols(hstmt_, &count);
    return count;
  }
};

TEST_F(CatalogStatementTest, TablesChoosesItsListFromTheArguments) {
  // The lists the driver makes itself (owners, table types), each reported
  // in its own layout.
  struct Case {
    const char *q, *o, *t, *y;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"", "%", "", "", 17},
      {"LIB", "%", "", "", 17},
      {"", "", "", "%", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.q) + "," + c.o + "," + c.t + "," + c.y);
    ASSERT_EQ(Tables(c.q, c.o, c.t, c.y), SQL_SUCCESS) << State();
    EXPECT_EQ(Record().StatementKind(), c.kind);
    EXPECT_EQ(Columns(), 5);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
  // The lists read from the host: with no host to answer, the call fails.
  // Owner "%" with a table name is a pattern of libraries, no owner list.
  for (const Case& c : {Case{"%", "", "", "", 16}, Case{"", "", "EMP", "TABLE", 18},
                        Case{"", "", "", "", 18}, Case{"", "%", "EMP%", "", 18}}) {
    SCOPED_TRACE(std::string(c.q) + "," + c.o + "," + c.t + "," + c.y);
    EXPECT_EQ(Tables(c.q, c.o, c.t, c.y), SQL_ERROR);
    EXPECT_EQ(State(), "S1000");
  }
  ASSERT_EQ(SQLTablePrivileges(hstmt_, U(""), SQL_NTS, U("%"), SQL_NTS, U(""), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Record().StatementKind(), 17);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  // The privileges are read from the host (which fails here); the kind is
  // set before.
  EXPECT_EQ(SQLTablePrivileges(hstmt_, U("LIB"), SQL_NTS, U("%"), SQL_NTS, U(""), SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(State(), "S1000");
  EXPECT_EQ(Record().StatementKind(), 22);
  EXPECT_EQ(Columns(), 7);
}

TEST_F(CatalogStatementTest, TheOwnerFormOfTablePrivilegesShowsNoRowsOfAnEarlierCall) {
  // Owner "%" alone asks the host nothing; the rows an earlier SQLTables left
  // on the statement are no answer to it.
  ASSERT_EQ(Tables("", "", "", "%"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(Text(4), "TABLE");
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLTablePrivileges(hstmt_, U(""), SQL_NTS, U("%"), SQL_NTS, U(""), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Record().StatementKind(), 17);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogStatementTest, NameLimitsOfTheValueStore) {
  const std::string table128(128, 'T');
  const std::string table129(129, 'T');
  const std::string escaped = "A\\_B\\_" + std::string(123, 'C');  // 129 counted as 127
  struct Case {
    const char* what;
    const char* owner;
    const std::string& table;
    SQLRETURN rc;
  };
  const Case cases[] = {
      {"128 characters", "", table128, SQL_SUCCESS},
      {"129 characters", "", table129, SQL_ERROR},
      {"escapes count once", "", escaped, SQL_SUCCESS},
      {"an owner of 11 characters", "ELEVENCHARS", table128, SQL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SQLColumns(hstmt_, nullptr, 0, U(c.owner), SQL_NTS, U(c.table.c_str()), SQL_NTS,
                         nullptr, 0),
              c.rc);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(State(), "S1090");
    }
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
  EXPECT_EQ(SQLProcedureColumns(hstmt_, nullptr, 0, nullptr, 0, U("P"), 15, nullptr, 0),
            SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  EXPECT_EQ(SQLProcedureColumns(hstmt_, nullptr, 0, nullptr, 0, U("P"), 16, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(State(), "S1090");
  EXPECT_EQ(SQLProcedures(hstmt_, nullptr, 0, nullptr, 0, U("P"), 11), SQL_ERROR);
  EXPECT_EQ(SQLProcedures(hstmt_, nullptr, 0, nullptr, 0, U("P"), SQL_NTS), SQL_SUCCESS);
}

// A catalog result replaces the statement's result: every catalog function
// refuses while a cursor is open (a query's before and after its first
// fetch, a catalog result's), and runs once it is closed or read to its end.
TEST_F(CatalogStatementTest, EveryCatalogFunctionRefusesAnOpenResult) {
  const std::function<SQLRETURN()> calls[] = {
      [&] { return Tables("", "", "", "%"); },
      [&] {
        return SQLColumns(hstmt_, nullptr, 0, U("LIB"), SQL_NTS, U("T"), SQL_NTS, nullptr, 0);
      },
      [&] { return SQLStatistics(hstmt_, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, 0, 0); },
      [&] { return SQLTablePrivileges(hstmt_, U(""), SQL_NTS, U("%"), SQL_NTS, U(""), SQL_NTS); },
      [&] {
        return SQLColumnPrivileges(hstmt_, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, nullptr, 0);
      },
      [&] {
        return SQLSpecialColumns(hstmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, U("T"), SQL_NTS,
                                 SQL_SCOPE_CURROW, SQL_NULLABLE);
      },
      [&] { return SQLPrimaryKeys(hstmt_, nullptr, 0, nullptr, 0, U("T"), SQL_NTS); },
      [&] {
        return SQLForeignKeys(hstmt_, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, nullptr, 0, nullptr,
                              0, nullptr, 0);
      },
      [&] { return SQLProcedures(hstmt_, nullptr, 0, nullptr, 0, U("P"), SQL_NTS); },
      [&] {
        return SQLProcedureColumns(hstmt_, nullptr, 0, nullptr, 0, U("P"), SQL_NTS, nullptr, 0);
      },
      [&] { return SQLGetTypeInfo(hstmt_, SQL_CHAR); },
  };
  const std::function<void()> openings[] = {
      [&] { ASSERT_EQ(ExecDirect("SELECT A FROM T"), SQL_SUCCESS); },
      [&] {
        ASSERT_EQ(ExecDirect("SELECT A FROM T"), SQL_SUCCESS);
        SQLFetch(hstmt_);
      },
      [&] { ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS); },
      [&] {
        ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
      },
  };
  for (std::size_t o = 0; o < std::size(openings); ++o) {
    for (std::size_t c = 0; c < std::size(calls); ++c) {
      SCOPED_TRACE(::testing::Message() << "opening " << o << ", catalog call " << c);
      SQLFreeStmt(hstmt_, SQL_CLOSE);
      openings[o]();
      const std::uint16_t kind = Record().StatementKind();
      EXPECT_EQ(calls[c](), SQL_ERROR);
      EXPECT_EQ(State(), "24000");
      EXPECT_EQ(Record().StatementKind(), kind) << "the open result stays";
      EXPECT_TRUE(Record().result_open());
    }
  }
  // Closed, or read to its end, the statement takes a catalog call.
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  EXPECT_EQ(Tables("", "", "", "%"), SQL_SUCCESS) << State();
  EXPECT_EQ(Record().StatementKind(), 19);
  while (SQLFetch(hstmt_) == SQL_SUCCESS) {
  }
  EXPECT_EQ(SQLGetTypeInfo(hstmt_, SQL_CHAR), SQL_SUCCESS) << State();
}

TEST_F(CatalogStatementTest, AllTypesGiveNineteenRowsInTypeOrder) {
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(Record().row_counter(), -29);
  EXPECT_EQ(Columns(), 15);
  const std::vector<std::string> names = TypeNames();
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names.front(), "BIT");
  EXPECT_EQ(names[7], "CHAR");
  EXPECT_EQ(names.back(), "VARCHAR");
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogStatementTest, TypeRowsOfSingleTypes) {
  struct Case {
    SQLSMALLINT type;
    const char* row;
  };
  const Case cases[] = {
      // The host compares character data by letter case (CASE_SENSITIVE 1).
      {SQL_CHAR, "CHAR|1|32766|'|'|length|2|1|3|NULL|0|0|CHAR|NULL|NULL"},
      {SQL_DECIMAL, "DECIMAL|3|31|NULL|NULL|length,scale|2|0|2|0|0|0|DECIMAL|0|31"},
      {SQL_TIMESTAMP, "TIMESTAMP|11|26|NULL|NULL|NULL|2|0|2|NULL|0|0|TIMESTAMP|2|6"},
      {SQL_BIT, "BIT|-7|1|NULL|NULL|NULL|2|0|2|NULL|0|0|BIT|0|0"},
      // An ODBC 3 application's date and time types, which the driver
      // manager passes through, ask for the DATE, TIME and TIMESTAMP rows.
      {SQL_TYPE_DATE, "DATE|9|10|NULL|NULL|NULL|2|0|2|NULL|0|0|DATE|NULL|NULL"},
      {SQL_TYPE_TIME, "TIME|10|8|NULL|NULL|NULL|2|0|2|NULL|0|0|TIME|NULL|NULL"},
      {SQL_TYPE_TIMESTAMP, "TIMESTAMP|11|26|NULL|NULL|NULL|2|0|2|NULL|0|0|TIMESTAMP|2|6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(SQLGetTypeInfo(hstmt_, c.type), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
    EXPECT_EQ(Row(15), c.row);
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
  // A type outside the nineteen has no row (neither an empty one nor a walk
  // through others).
  for (SQLSMALLINT type : {-8, -10, 90, 94, 99}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(SQLGetTypeInfo(hstmt_, type), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
}

TEST_F(CatalogStatementTest, MaxRowsLimitsTheTypeRowsWithoutEndingThemAtOnce) {
  ASSERT_EQ(SQLSetStmtOption(hstmt_, SQL_MAX_ROWS, 5), SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  EXPECT_EQ(TypeNames(),
            (std::vector<std::string>{"BIT", "TINYINT", "BIGINT", "LONG VARBINARY", "VARBINARY"}));
}

// A catalog result's NULL follows the rule of every value: without a
// length/indicator "22002", and given once (a second read finds no data).
TEST_F(CatalogStatementTest, ANullNeedsAnIndicatorAndIsGivenOnce) {
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_CHAR), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  // The CHAR row's column 10 (UNSIGNED_ATTRIBUTE) is NULL, as a number, and
  // its column 14 (MINIMUM_SCALE) as well.
  for (const SQLUSMALLINT column : {10, 14}) {
    SCOPED_TRACE(column);
    char text[8] = "old";
    EXPECT_EQ(SQLGetData(hstmt_, column, SQL_C_CHAR, text, sizeof text, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "22002");
    EXPECT_EQ(std::string(text), "old");
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(hstmt_, column, SQL_C_SHORT, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_EQ(SQLGetData(hstmt_, column, SQL_C_SHORT, text, sizeof text, &indicator),
              SQL_NO_DATA_FOUND);
  }
}

// A catalog number follows the rules of a SMALLINT or INTEGER column, as a
// query's does: each C type is written at its own size, whatever the buffer
// length says, and a number as text is whole or not written at all.
TEST_F(CatalogStatementTest, NumbersGoIntoTheApplicationsBufferOnlyAsFarAsItReaches) {
  // Each value is read from a fresh row: a number is given once a row.
  const auto fresh_row = [&] {
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_BIT), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  };
  fresh_row();
  // DATA_TYPE -7 as text into two bytes: its whole part does not fit, so
  // "22003" and nothing written (a "-" would read as another value).
  std::array<char, 8> text;
  text.fill('#');
  SQLLEN indicator = 0;
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, text.data(), 2, &indicator), SQL_ERROR);
  EXPECT_EQ(State(), "22003");
  EXPECT_EQ(text[0], '#');
  EXPECT_EQ(indicator, 0);
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, text.data(), 3, &indicator), SQL_SUCCESS);
  EXPECT_EQ(std::string(text.data()), "-7");
  EXPECT_EQ(indicator, 2);
  EXPECT_EQ(text[3], '#');
  // As a short: exactly two bytes, whatever the buffer length says; as a
  // long: four; PRECISION as a double.
  fresh_row();
  std::array<unsigned char, 8> bytes;
  bytes.fill(0xAA);
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_SSHORT, bytes.data(), 64, &indicator), SQL_SUCCESS);
  SQLSMALLINT small = 0;
  std::memcpy(&small, bytes.data(), 2);
  EXPECT_EQ(small, -7);
  EXPECT_EQ(indicator, 2);
  EXPECT_EQ(bytes[2], 0xAA);
  fresh_row();
  SQLINTEGER wide = 0;
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_SLONG, &wide, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(wide, -7);
  SQLDOUBLE real = 0;
  ASSERT_EQ(SQLGetData(hstmt_, 3, SQL_C_DOUBLE, &real, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(real, 1.0);
  EXPECT_EQ(indicator, 8);
  // A NULL number writes only the indicator.
  bytes.fill(0xAA);
  ASSERT_EQ(SQLGetData(hstmt_, 10, SQL_C_SLONG, bytes.data(), 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_EQ(bytes[0], 0xAA);
  // A one-byte integer takes a small integer within its range: one byte.
  fresh_row();
  bytes.fill(0xAA);
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_STINYINT, bytes.data(), 8, &indicator), SQL_SUCCESS);
  EXPECT_EQ(static_cast<signed char>(bytes[0]), -7);
  EXPECT_EQ(indicator, 1);
  EXPECT_EQ(bytes[1], 0xAA);
  // ... and refuses one outside it, writing nothing.
  bytes.fill(0xAA);
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_UTINYINT, bytes.data(), 8, &indicator), SQL_NO_DATA_FOUND)
      << "a number is given once";
  fresh_row();
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_UTINYINT, bytes.data(), 8, &indicator), SQL_ERROR);
  EXPECT_EQ(State(), "22003");
  EXPECT_EQ(bytes[0], 0xAA);
}

TEST_F(CatalogStatementTest, RowsThroughBoundColumnsAndTheExtendedForwardStep) {
  char name[32] = {};
  SQLLEN name_length = 0;
  SQLSMALLINT type = 0;
  SQLLEN type_length = 0;
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_CHAR, name, sizeof name, &name_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_SSHORT, &type, 0, &type_length), SQL_SUCCESS);
  std::vector<std::string> rows;
  SQLULEN fetched = 0;
  SQLUSMALLINT status = 99;
  while (SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &fetched, &status) == SQL_SUCCESS) {
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    rows.push_back(std::string(name) + "=" + std::to_string(type));
  }
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows.front(), "BIT=-7");
  EXPECT_EQ(rows[8], "NUMERIC=2");
  EXPECT_EQ(rows.back(), "VARCHAR=12");
}

TEST_F(CatalogStatementTest, KindsWithoutRows) {
  struct Case {
    const char* what;
    SQLRETURN (*call)(SQLHSTMT);
    std::uint16_t kind;
    SQLSMALLINT columns;
    const char* first_column;
  };
  const Case cases[] = {
      {"statistics",
       [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, 0, 0); },
       21, 13, "TABLE_QUALIFIER"},
      {"procedures",
       [](SQLHSTMT h) { return SQLProcedures(h, nullptr, 0, nullptr, 0, nullptr, 0); }, 27, 8,
       "PROCEDURE_QUALIFIER"},
      {"procedure columns",
       [](SQLHSTMT h) {
         return SQLProcedureColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
       },
       28, 13, "PROCEDURE_QUALIFIER"},
      {"foreign keys",
       [](SQLHSTMT h) {
         return SQLForeignKeys(h, nullptr, 0, nullptr, 0, U("A"), SQL_NTS, nullptr, 0, nullptr, 0,
                               nullptr, 0);
       },
       26, 11, "PKTABLE_QUALIFIER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.call(hstmt_), SQL_SUCCESS) << State();
    EXPECT_EQ(Record().StatementKind(), c.kind);
    EXPECT_EQ(Columns(), c.columns);
    SQLCHAR name[40] = {};
    SQLSMALLINT length = 0, type = 0, scale = -1, nullable = -1;
    SQLULEN precision = 0;
    ASSERT_EQ(
        SQLDescribeCol(hstmt_, 1, name, sizeof name, &length, &type, &precision, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), c.first_column);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
  }
}

TEST_F(CatalogStatementTest, AnUnreadStatisticsResultDoesNotEmptyTheNextResult) {
  ASSERT_EQ(SQLStatistics(hstmt_, nullptr, 0, nullptr, 0, U("T"), SQL_NTS, 0, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_INTEGER), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(Text(1), "INTEGER");
}

TEST_F(CatalogStatementTest, DescriptionsAndAttributesOfCatalogColumns) {
  ASSERT_EQ(Tables("", "", "", "%"), SQL_SUCCESS);
  SQLCHAR name[40] = {};
  SQLSMALLINT length = 0, type = 0, scale = -1, nullable = -1;
  SQLULEN precision = 0;
  ASSERT_EQ(
      SQLDescribeCol(hstmt_, 3, name, sizeof name, &length, &type, &precision, &scale, &nullable),
      SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "TABLE_NAME");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(precision, 128u);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
  SQLLEN number = -1;
  ASSERT_EQ(SQLColAttributes(hstmt_, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number),
            SQL_SUCCESS);
  EXPECT_EQ(number, 5);
  ASSERT_EQ(SQLColAttributes(hstmt_, 2, SQL_COLUMN_UPDATABLE, nullptr, 0, nullptr, &number),
            SQL_SUCCESS);
  EXPECT_EQ(number, 0);
  // The table-type list has its one row.
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(Row(5), "|||TABLE|");
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);

  ASSERT_EQ(SQLGetTypeInfo(hstmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  ASSERT_EQ(SQLColAttributes(hstmt_, 0, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &number),
            SQL_SUCCESS);
  EXPECT_EQ(number, 15);
}

}  // namespace
}  // namespace qx::driver::testing
