// Client SQL as the host reads it, in process: the functions the driver
// writes, LIKE, CHAR values as the host keeps them, the types of computed
// result columns and FOR UPDATE OF.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/read_only_guard.h"
#include "tests/hostsim/scratch_store.h"

namespace qx::hostsim {
namespace {

class HostSqlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("hostsim-sql-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    store_ = new HostStore;
    std::string error;
    ASSERT_TRUE(store_->Open(dir_.string(), error)) << error;
    ASSERT_TRUE(RunHostScript(*store_, R"(
      CREATE COLLECTION LIB1;
      CREATE TABLE LIB1.T (ID INTEGER NOT NULL, S SMALLINT, P DECIMAL(9,2), Z NUMERIC(7,3),
                           C CHAR(10), V VARCHAR(20), D DATE, F FLOAT);
      INSERT INTO LIB1.T VALUES
        (1, 3, 1234.50, 12.125, 'abcdef', 'abcdef', '1996-01-31', 0.5),
        (2, -4, -0.25, 1.000, 'ABCDEF', 'ab', '2000-12-31', 2.0),
        (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
      CREATE VIEW LIB1.W AS SELECT ID, P * 2 AS P2, COUNT(*) AS N FROM LIB1.T GROUP BY ID, P;
      CREATE TABLE LIB1.U (ID INTEGER NOT NULL, REF INTEGER, NAME CHAR(4));
      INSERT INTO LIB1.U VALUES (10, 1, 'one'), (11, 2, 'two'), (12, -1, 'neg'), (13, 0, 'zero');
      CREATE TABLE LIB1.N#@$ (A#B INTEGER NOT NULL, C@D CHAR(4), E$F INTEGER);
      INSERT INTO LIB1.N#@$ VALUES (1, 'x', 5), (2, 'y', 6);
      GRANT SELECT ON LIB1.T TO PUBLIC;
      GRANT SELECT ON LIB1.W TO PUBLIC;
      GRANT SELECT ON LIB1.U TO PUBLIC;
      GRANT SELECT ON LIB1.N#@$ TO PUBLIC;
      CREATE TABLE LIB1.K (SI SMALLINT, I INTEGER, F FLOAT, R REAL, DE DECIMAL(5,2),
                           NU NUMERIC(7,3), C CHAR(4), V VARCHAR(8), D DATE, TI TIME,
                           TS TIMESTAMP);
      GRANT SELECT ON LIB1.K TO PUBLIC;
      CREATE TABLE LIB1.AR (ID INTEGER NOT NULL, S SMALLINT, I INTEGER, A DECIMAL(5,2),
                            L DECIMAL(31,2), P DECIMAL(9,2), F FLOAT);
      INSERT INTO LIB1.AR VALUES
        (1, -32768, 2147483647, 5.00, -99999999999999999999999999999.99, 1234567.89, 1E300),
        (2, 32767, 2147483647, 0.99, 12345678901234567890123456789.01, 0.10,
         0.30000000000000004);
      GRANT SELECT ON LIB1.AR TO PUBLIC;
    )",
                              error))
        << error;
    // A file of many rows, for what must hold across all of a statement's rows.
    std::string many =
        "CREATE TABLE LIB1.MANY (N INTEGER NOT NULL);\nINSERT INTO LIB1.MANY VALUES ";
    for (int n = 1; n <= kManyRows; ++n) many += (n > 1 ? ", (" : "(") + std::to_string(n) + ")";
    many += ";\nGRANT SELECT ON LIB1.MANY TO PUBLIC;\n";
    ASSERT_TRUE(RunHostScript(*store_, many, error)) << error;
  }
  static constexpr int kManyRows = 5000;
  static void TearDownTestSuite() {
    delete store_;
    std::filesystem::remove_all(dir_);
  }

  // The query's columns as described, and its rows as texts ("NULL" for a
  // null); the error's SQLCODE when it is refused.
  struct Result {
    int sqlcode = 0;
    std::vector<HostColumn> columns;
    std::vector<std::vector<std::string>> rows;
  };
  // `texts` are bound to the statement's markers in order.
  Result Query(const std::string& sql, SqlDialect dialect = SqlDialect::kClient,
               const std::vector<std::string>& texts = {}) {
    Result result;
    ClientSql client(*store_, "TESTER", "HOSTSIM");
    std::string error;
    EXPECT_TRUE(client.Open(error)) << error;
    HostSqlError sqlError;
    std::unique_ptr<PreparedQuery> q = client.Prepare(sql, sqlError, dialect);
    if (q == nullptr || q->stmt == nullptr) {
      result.sqlcode = q == nullptr ? sqlError.sqlcode : sqlcode::kSyntax;
      return result;
    }
    result.columns = q->columns;
    for (size_t i = 0; i < texts.size(); ++i)
      sqlite3_bind_text(q->stmt, static_cast<int>(i + 1), texts[i].data(),
                        static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = q->Step()) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(q->stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(q->stmt, i);
        row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
      }
      result.rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
      result.sqlcode = ErrorFromSqlite(sqlite3_errmsg(sqlite3_db_handle(q->stmt))).sqlcode;
    return result;
  }
  // The one value of a query of one row and column.
  std::string Value(const std::string& sql) {
    Result r = Query(sql);
    EXPECT_EQ(r.sqlcode, 0) << sql;
    if (r.rows.size() != 1 || r.rows[0].size() != 1) {
      ADD_FAILURE() << sql << ": " << r.rows.size() << " rows";
      return "";
    }
    return r.rows[0][0];
  }

  static inline std::filesystem::path dir_;
  static inline HostStore* store_ = nullptr;
};

TEST_F(HostSqlTest, StripTakesItsKeywordsAndACharacter) {
  struct Case {
    const char* call;
    const char* value;
  } cases[] = {
      {"STRIP('  ab  ')", "ab"},
      {"STRIP('  ab  ', B)", "ab"},
      {"STRIP('  ab  ', BOTH)", "ab"},
      {"STRIP('  ab  ', L)", "ab  "},
      {"STRIP('  ab  ', LEADING)", "ab  "},
      {"STRIP('  ab  ', T)", "  ab"},
      {"STRIP('  ab  ', TRAILING)", "  ab"},
      {"STRIP('00120', L, '0')", "120"},
      {"STRIP('xxabxx', 'x')", "ab"},
      {"STRIP(C ,T )", "abcdef"},
      {"STRIP (STRIP (DIGITS (YEAR (D)),L,'0') CONCAT '001', T)", "1996001"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Value(std::string("SELECT ") + c.call + " FROM LIB1.T WHERE ID = 1"), c.value)
        << c.call;
}

// CONCAT after an operand is the operator, also before a bracket; written
// where no operand stands before it, it is the function.
TEST_F(HostSqlTest, ConcatBeforeABracketIsTheOperator) {
  EXPECT_EQ(Value("SELECT C CONCAT ('!') FROM LIB1.T WHERE ID = 1"), "abcdef    !");
  EXPECT_EQ(Value("SELECT (C) CONCAT ('!' CONCAT '?') FROM LIB1.T WHERE ID = 1"), "abcdef    !?");
  EXPECT_EQ(Value("SELECT CONCAT('a', 'b') CONCAT (CONCAT('c', 'd')) FROM LIB1.T WHERE ID = 1"),
            "abcd");
  EXPECT_EQ(Value("SELECT ID FROM LIB1.T WHERE 'x' CONCAT (C) LIKE 'xabcdef%'"), "1");
}

TEST_F(HostSqlTest, DaysTakesTheYearAndDayForm) {
  // 1996-01-31 is day 728689 counted from 0001-01-01 as day 1.
  EXPECT_EQ(Value("SELECT DAYS('1996-01-31') FROM LIB1.T WHERE ID = 1"), "728689");
  EXPECT_EQ(Value("SELECT DAYS('1996031') FROM LIB1.T WHERE ID = 1"), "728689");
  EXPECT_EQ(Value("SELECT DAYS('1996366') - DAYS('1996-12-31') FROM LIB1.T WHERE ID = 1"), "0");
  EXPECT_EQ(Value("SELECT DAYS('1997366') FROM LIB1.T WHERE ID = 1"), "NULL");
  EXPECT_EQ(Value("SELECT DAYS('1996000') FROM LIB1.T WHERE ID = 1"), "NULL");
  // The day-of-year rewrite of the driver, on the host.
  EXPECT_EQ(Value("SELECT DAYS (D ) - DAYS (STRIP (DIGITS (YEAR (D)),L,'0') CONCAT '001') + 1 "
                  "FROM LIB1.T WHERE ID = 2"),
            "366");
}

TEST_F(HostSqlTest, CotAntilogAndRepeat) {
  EXPECT_NEAR(std::stod(Value("SELECT COT(F) FROM LIB1.T WHERE ID = 1")), 1.0 / std::tan(0.5),
              1e-12);
  EXPECT_NEAR(std::stod(Value("SELECT ANTILOG(F) FROM LIB1.T WHERE ID = 2")), 100.0, 1e-9);
  EXPECT_EQ(Value("SELECT REPEAT('ab', ID) FROM LIB1.T WHERE ID = 2"), "abab");
  EXPECT_EQ(Value("SELECT REPEAT('ab', 0) FROM LIB1.T WHERE ID = 2"), "");
  EXPECT_NE(Query("SELECT COT(0) FROM LIB1.T WHERE ID = 2").sqlcode, 0);
}

TEST_F(HostSqlTest, CharValuesKeepTheirBlanks) {
  EXPECT_EQ(Value("SELECT C FROM LIB1.T WHERE ID = 1"), "abcdef    ");
  EXPECT_EQ(Value("SELECT LENGTH(C) FROM LIB1.T WHERE ID = 1"), "10");
  EXPECT_EQ(Value("SELECT C CONCAT '!' FROM LIB1.T WHERE ID = 1"), "abcdef    !");
  EXPECT_EQ(Value("SELECT LENGTH(V) FROM LIB1.T WHERE ID = 1"), "6");
  // Comparisons still pad the shorter side.
  EXPECT_EQ(Value("SELECT ID FROM LIB1.T WHERE C = 'abcdef'"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE C LIKE '%f'"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE C LIKE 'abcdef%'"), "1");
}

// LENGTH counts every character of a value, a NUL wherever it stands
// among them; a value's characters, not its UTF-8 bytes.
TEST_F(HostSqlTest, LengthCountsEveryCharacterANulAmongThem) {
  struct Case {
    std::string value;
    const char* length;
  } cases[] = {
      {std::string("a\0b", 3), "3"},
      {std::string("\0abc", 4), "4"},
      {std::string("ab\0", 3), "3"},
      {std::string("\0", 1), "1"},
      {std::string("\0\0\0", 3), "3"},
      {std::string("\xC3\xA9\0x", 4), "3"},
      {"", "0"},
      {"abc", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    const Result r = Query(
        "SELECT LENGTH(CAST(? AS VARCHAR(20))), LENGTH(V CONCAT ?) "
        "FROM LIB1.T WHERE ID = 2",
        SqlDialect::kClient, {c.value, c.value});
    ASSERT_EQ(r.sqlcode, 0);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], c.length);
    // V is 'ab' in this row.
    EXPECT_EQ(r.rows[0][1], std::to_string(std::stoi(c.length) + 2));
  }
  EXPECT_EQ(Value("SELECT LENGTH(V) FROM LIB1.T WHERE ID = 3"), "NULL");
}

TEST_F(HostSqlTest, LikeRespectsCaseAndItsEscape) {
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE V LIKE 'ab%'"), "2");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE V LIKE 'AB%'"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE C LIKE 'ABC%'"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE V LIKE 'a_'"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE V LIKE '%c%e_'"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE 'a%b' LIKE 'a\\%b' ESCAPE '\\' AND ID = 1"),
            "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM LIB1.T WHERE 'axb' LIKE 'a\\%b' ESCAPE '\\' AND ID = 1"),
            "0");
  EXPECT_NE(Query("SELECT ID FROM LIB1.T WHERE V LIKE 'a\\b' ESCAPE '\\'").sqlcode, 0);
}

// LIKE matches character strings only: a number, date or time on either
// side is refused as the statement is prepared (-132), on both dialects; an
// operand whose type is not known there (a marker) is left to the match.
TEST_F(HostSqlTest, LikeTakesCharacterOperandsOnly) {
  struct Case {
    const char* condition;
    int sqlcode;
  };
  const Case cases[] = {
      {"S LIKE '3%'", kLikeOperand},
      {"P LIKE '1%'", kLikeOperand},
      {"Z NOT LIKE '1%'", kLikeOperand},
      {"F LIKE '%'", kLikeOperand},
      {"D LIKE '1996%'", kLikeOperand},
      {"ID + 1 LIKE '2'", kLikeOperand},
      {"C LIKE 5", kLikeOperand},
      {"V LIKE D", kLikeOperand},
      {"C LIKE 'abc%'", 0},
      {"V NOT LIKE 'x%'", 0},
      {"C CONCAT V LIKE '%f'", 0},
      {"CHAR(D) LIKE '1996%'", 0},
      {"V LIKE 'a\\%' ESCAPE '\\'", 0},
      {"S = 3 AND V LIKE 'ab%'", 0},
  };
  for (const Case& c : cases) {
    for (SqlDialect dialect : {SqlDialect::kClient, SqlDialect::kTransfer}) {
      const std::string from = dialect == SqlDialect::kClient ? "LIB1.T" : "LIB1/T";
      const std::string sql = "SELECT ID FROM " + from + " WHERE " + c.condition;
      EXPECT_EQ(Query(sql, dialect).sqlcode, c.sqlcode) << sql;
    }
  }
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T WHERE V LIKE ?", SqlDialect::kClient, {"ab%"}).rows.size(),
            2u);
}

// The types SQL gives computed columns; expectations from the rules: SUM of
// DECIMAL(p,s) is DECIMAL(31,s), AVG DECIMAL(31,31-p+s); an INTEGER in
// decimal arithmetic is DECIMAL(11,0); p+q and max(s,t) (+1) for sums,
// p1+p2 and s1+s2 for products, 31 and 31-p1+s1-s2 for quotients.
TEST_F(HostSqlTest, ComputedColumnsHaveTheirSqlTypes) {
  struct Case {
    const char* expression;
    HostType type;
    int precision, scale, length;
    bool nullable;
  } cases[] = {
      {"COUNT(*)", HostType::kInteger, 0, 0, 4, false},
      {"COUNT(P)", HostType::kInteger, 0, 0, 4, false},
      {"SUM(P)", HostType::kDecimal, 31, 2, 16, true},
      {"AVG(P)", HostType::kDecimal, 31, 31 - 9 + 2, 16, true},
      {"SUM(Z)", HostType::kDecimal, 31, 3, 16, true},
      {"SUM(ID)", HostType::kInteger, 0, 0, 4, true},
      {"AVG(S)", HostType::kInteger, 0, 0, 4, true},
      {"MIN(P)", HostType::kDecimal, 9, 2, 5, true},
      {"MAX(C)", HostType::kChar, 0, 0, 10, true},
      {"MAX(D)", HostType::kDate, 0, 0, 10, true},
      {"SUM(F)", HostType::kFloat, 0, 0, 8, true},
      {"P * 2", HostType::kDecimal, 9 + 11, 2, 11, true},
      {"P + Z", HostType::kDecimal, std::max(9 - 2, 7 - 3) + 3 + 1, 3, 6, true},
      {"P - 1.5", HostType::kDecimal, std::max(9 - 2, 2 - 1) + 2 + 1, 2, 6, true},
      {"P / 2", HostType::kDecimal, 31, 31 - 9 + 2 - 0, 16, true},
      {"ID * 2", HostType::kInteger, 0, 0, 4, false},
      {"S + 1", HostType::kInteger, 0, 0, 4, true},
      {"F * 2", HostType::kFloat, 0, 0, 8, true},
      {"-P", HostType::kDecimal, 9, 2, 5, true},
      {"LENGTH(C)", HostType::kInteger, 0, 0, 4, true},
      {"C CONCAT '!'", HostType::kVarchar, 0, 0, 11, true},
      {"C CONCAT C", HostType::kChar, 0, 0, 20, true},
      {"SUBSTR(C, 2, 3)", HostType::kChar, 0, 0, 3, true},
      {"DECIMAL(ID, 7, 2)", HostType::kDecimal, 7, 2, 4, false},
      {"DIGITS(ID)", HostType::kChar, 0, 0, 10, false},
      {"COT(F)", HostType::kFloat, 0, 0, 8, true},
      {"CURRENT DATE", HostType::kDate, 0, 0, 10, false},
      {"1.25", HostType::kDecimal, 3, 2, 2, false},
      {"MOD(ID, 7)", HostType::kInteger, 0, 0, 4, false},
      // STRIP's keyword is no column; MIN of two values is the scalar one.
      {"LENGTH(STRIP(C ,T ))", HostType::kInteger, 0, 0, 4, true},
      {"MIN(ID, 5)", HostType::kInteger, 0, 0, 4, false},
      {"C CONCAT ('!')", HostType::kVarchar, 0, 0, 11, true},
  };
  for (const Case& c : cases) {
    Result r = Query(std::string("SELECT ") + c.expression + " FROM LIB1.T");
    ASSERT_EQ(r.sqlcode, 0) << c.expression;
    ASSERT_EQ(r.columns.size(), 1u) << c.expression;
    const HostColumn& col = r.columns[0];
    EXPECT_EQ(col.type, c.type) << c.expression;
    EXPECT_EQ(col.precision, c.precision) << c.expression;
    EXPECT_EQ(col.scale, c.scale) << c.expression;
    EXPECT_EQ(col.length, c.length) << c.expression;
    EXPECT_EQ(col.nullable, c.nullable) << c.expression;
  }
  // Stars, correlation names and views' computed columns keep their places.
  Result r = Query("SELECT X.*, COUNT(*) FROM LIB1.T X GROUP BY ID, S, P, Z, C, V, D, F");
  ASSERT_EQ(r.columns.size(), 9u);
  EXPECT_EQ(r.columns[2].type, HostType::kDecimal);
  EXPECT_EQ(r.columns[8].type, HostType::kInteger);
  // Nesting beyond what is worth reading stays untyped, and still runs.
  const std::string deep = std::string(80, '(') + "ID" + std::string(80, ')');
  Result nested = Query("SELECT " + deep + " * 2 FROM LIB1.T WHERE ID = 1");
  EXPECT_EQ(nested.sqlcode, 0);
  Result shallow = Query("SELECT ((ID)) * 2 FROM LIB1.T WHERE ID = 1");
  ASSERT_EQ(shallow.columns.size(), 1u);
  EXPECT_EQ(shallow.columns[0].type, HostType::kInteger);
  Result view = Query("SELECT * FROM LIB1.W");
  ASSERT_EQ(view.columns.size(), 3u);
  EXPECT_EQ(view.columns[1].type, HostType::kDecimal);
  EXPECT_EQ(view.columns[1].precision, 20);
  EXPECT_EQ(view.columns[2].type, HostType::kInteger);
}

// COALESCE, VALUE, IFNULL and the scalar MIN and MAX are typed by every
// argument, as a UNION's columns are.
TEST_F(HostSqlTest, ChoosingFunctionsAreTypedByEveryArgument) {
  struct Case {
    const char* query;
    HostType type;
    int precision, scale, length;
    const char* value;
  };
  const Case cases[] = {
      {"SELECT COALESCE(S, 100000) FROM LIB1.AR WHERE ID = 1", HostType::kInteger, 0, 0, 4,
       "-32768"},
      {"SELECT COALESCE(NULL, S, 100000) FROM LIB1.AR WHERE ID = 1", HostType::kInteger, 0, 0, 4,
       "-32768"},
      {"SELECT VALUE(S, 1.5) FROM LIB1.AR WHERE ID = 1", HostType::kDecimal, 6, 1, 4, "-32768"},
      {"SELECT IFNULL(A, 123456789012.5) FROM LIB1.AR WHERE ID = 1", HostType::kDecimal, 14, 2, 8,
       "5"},
      {"SELECT MAX(S, I) FROM LIB1.AR WHERE ID = 1", HostType::kInteger, 0, 0, 4, "2147483647"},
      {"SELECT MIN(S, A) FROM LIB1.AR WHERE ID = 1", HostType::kDecimal, 7, 2, 4, "-32768"},
      {"SELECT COALESCE(C, '15-character text') FROM LIB1.T WHERE ID = 3", HostType::kVarchar, 0,
       0, 17, "15-character text"},
  };
  for (const Case& c : cases) {
    Result r = Query(c.query);
    ASSERT_EQ(r.sqlcode, 0) << c.query;
    ASSERT_EQ(r.columns.size(), 1u) << c.query;
    EXPECT_EQ(r.columns[0].type, c.type) << c.query;
    if (c.type == HostType::kDecimal) {
      EXPECT_EQ(r.columns[0].precision, c.precision) << c.query;
      EXPECT_EQ(r.columns[0].scale, c.scale) << c.query;
    } else {
      EXPECT_EQ(r.columns[0].length, c.length) << c.query;
    }
    ASSERT_EQ(r.rows.size(), 1u) << c.query;
    EXPECT_EQ(r.rows[0][0], c.value) << c.query;
  }
}

// DIGITS shows its argument's precision, TRANSLATE maps characters,
// DECIMAL and ZONED cut extra places, and a marker alone in a select list
// is refused.
TEST_F(HostSqlTest, DigitsTranslateDecimalAndBareMarkers) {
  EXPECT_EQ(Value("SELECT DIGITS(A) FROM LIB1.AR WHERE ID = 1"), "00500");
  EXPECT_EQ(Value("SELECT DIGITS(P) FROM LIB1.T WHERE ID = 2"), "000000025");
  EXPECT_EQ(Value("SELECT DIGITS(S) FROM LIB1.AR WHERE ID = 1"), "32768");
  EXPECT_EQ(Value("SELECT DIGITS(I) FROM LIB1.AR WHERE ID = 1"), "2147483647");
  EXPECT_EQ(Value("SELECT DIGITS(L) FROM LIB1.AR WHERE ID = 2"),
            "1234567890123456789012345678901");
  EXPECT_EQ(Value("SELECT TRANSLATE('\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F', 'A', '\xC3\xA4') "
                  "FROM LIB1.AR WHERE ID = 1"),
            "A\xC3\xB6\xC3\xBC\xC3\x9F");
  EXPECT_EQ(Value("SELECT TRANSLATE('abc', '\xC3\xA9', 'bc') FROM LIB1.AR WHERE ID = 1"),
            "a\xC3\xA9 ");
  EXPECT_EQ(Value("SELECT DECIMAL(0.99, 5, 1) FROM LIB1.AR WHERE ID = 1"), "0.9");
  EXPECT_EQ(Value("SELECT DECIMAL(-0.99, 5, 1) FROM LIB1.AR WHERE ID = 1"), "-0.9");
  EXPECT_EQ(Value("SELECT ZONED(L, 31, 1) FROM LIB1.AR WHERE ID = 2"),
            "12345678901234567890123456789.0");
  EXPECT_EQ(Query("SELECT DECIMAL(12345.6, 3, 0) FROM LIB1.AR").sqlcode, -802);
  EXPECT_EQ(Query("SELECT ? FROM LIB1.AR", SqlDialect::kClient, {"x"}).sqlcode, -418);
  EXPECT_EQ(Query("SELECT ID, ? AS X FROM LIB1.AR", SqlDialect::kClient, {"x"}).sqlcode, -418);
  EXPECT_EQ(Query("SELECT ID FROM LIB1.AR WHERE ID = ?", SqlDialect::kClient, {"1"}).sqlcode, 0);
}

TEST_F(HostSqlTest, ForUpdateOfIsARead) {
  Result r = Query("SELECT ID, C FROM LIB1.T WHERE ID < 3 FOR UPDATE OF C, V");
  EXPECT_EQ(r.sqlcode, 0);
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T FOR UPDATE OF NOPE").sqlcode, sqlcode::kColumnNotFound);
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T FOR UPDATE OF").sqlcode, sqlcode::kSyntax);
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T FOR UPDATE OF C X").sqlcode, sqlcode::kSyntax);
}

// SQLite prepares a statement whose LIKE pattern is a parameter again when it
// runs; the guard lets that statement read its own files then, too.
TEST_F(HostSqlTest, LikeWithAParameter) {
  struct Case {
    const char* pattern;
    size_t rows;
  } cases[] = {{"%b%", 2}, {"ab%", 2}, {"%e_", 1}, {"AB%", 0}, {"%", 2}};
  for (const Case& c : cases) {
    Result r = Query("SELECT ID FROM LIB1.T WHERE V LIKE ?", SqlDialect::kClient, {c.pattern});
    EXPECT_EQ(r.sqlcode, 0) << c.pattern;
    EXPECT_EQ(r.rows.size(), c.rows) << c.pattern;
  }
  Result joined = Query("SELECT T.ID FROM LIB1.T T, LIB1.U U WHERE T.ID = U.REF AND U.NAME LIKE ?",
                        SqlDialect::kClient, {"t%"});
  EXPECT_EQ(joined.sqlcode, 0);
  EXPECT_EQ(joined.rows, (std::vector<std::vector<std::string>>{{"2"}}));
}

// A statement prepared before the host's files change is prepared again by
// SQLite when it runs; it then reads what it was checked for, and nothing else.
TEST_F(HostSqlTest, AStatementPreparedAgainKeepsItsReadingRights) {
  ClientSql client(*store_, "TESTER", "HOSTSIM");
  std::string error;
  ASSERT_TRUE(client.Open(error)) << error;
  HostSqlError sqlError;
  std::unique_ptr<PreparedQuery> q =
      client.Prepare("SELECT COUNT(*) FROM LIB1.T WHERE V LIKE ?", sqlError);
  ASSERT_NE(q, nullptr);
  std::unique_ptr<PreparedQuery> other = client.Prepare("SELECT COUNT(*) FROM LIB1.U", sqlError);
  ASSERT_NE(other, nullptr);
  static int created = 0;
  ASSERT_TRUE(RunHostScript(
      *store_, "CREATE TABLE LIB1.LATER" + std::to_string(created++) + " (X INTEGER)", error))
      << error;
  sqlite3_bind_text(q->stmt, 1, "%b%", -1, SQLITE_STATIC);
  ASSERT_EQ(q->Step(), SQLITE_ROW) << sqlite3_errmsg(sqlite3_db_handle(q->stmt));
  EXPECT_EQ(sqlite3_column_int(q->stmt, 0), 2);
  ASSERT_EQ(other->Step(), SQLITE_ROW) << sqlite3_errmsg(sqlite3_db_handle(other->stmt));
  EXPECT_EQ(sqlite3_column_int(other->stmt, 0), 4);
  // Outside a statement's own steps the handle reads nothing.
  sqlite3_stmt* raw = nullptr;
  EXPECT_NE(sqlite3_prepare_v2(sqlite3_db_handle(q->stmt), "SELECT ID FROM \"LIB1.T\"", -1, &raw,
                               nullptr),
            SQLITE_OK);
  sqlite3_finalize(raw);
}

// Host names may hold $, # and @, in every place a name stands.
TEST_F(HostSqlTest, NamesWithDollarHashAndAt) {
  struct Case {
    const char* sql;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"SELECT A#B FROM LIB1.N#@$ WHERE C@D = 'y'", {{"2"}}},
      {"SELECT X.A#B, X.E$F FROM LIB1/N#@$ X WHERE X.E$F > 5", {{"2", "6"}}},
      {"SELECT LIB1.N#@$.A#B FROM LIB1.N#@$ WHERE LIB1.N#@$.C@D = 'x'", {{"1"}}},
      {"SELECT N#@$.E$F FROM LIB1.N#@$ N#@$ WHERE A#B = 1", {{"5"}}},
  };
  for (const Case& c : cases) {
    Result r = Query(c.sql);
    EXPECT_EQ(r.sqlcode, 0) << c.sql;
    EXPECT_EQ(r.rows, c.rows) << c.sql;
  }
  // Without its library the qualifier is the user's library's file, which
  // the query does not read.
  EXPECT_EQ(Query("SELECT N#@$.E$F FROM LIB1.N#@$ WHERE A#B = 1").sqlcode, -206);
  Result described = Query("SELECT A#B, C@D, E$F FROM LIB1.N#@$");
  ASSERT_EQ(described.columns.size(), 3u);
  EXPECT_EQ(described.columns[0].name, "A#B");
  EXPECT_EQ(described.columns[1].name, "C@D");
  EXPECT_EQ(described.columns[2].name, "E$F");
}

TEST_F(HostSqlTest, NotEqualsInEveryForm) {
  for (const char* op : {"<>", "^=", "!=", "\xC2\xAC="}) {
    Result r = Query(std::string("SELECT ID FROM LIB1.T WHERE ID ") + op + " 1");
    EXPECT_EQ(r.sqlcode, 0) << op;
    EXPECT_EQ(r.rows, (std::vector<std::vector<std::string>>{{"2"}, {"3"}})) << op;
  }
}

// The file-transfer function reads the driver's transfer texts: files named
// T1, T2, ... in their FROM order, members after files, ISNOT NULL, IN lists
// separated by blanks (a sign joined to its number begins a member), the
// rewritten brackets. Each gives the rows of the same query in client SQL.
TEST_F(HostSqlTest, TheTransferFunctionsReadingOfAQuery) {
  struct Case {
    const char* transfer;
    const char* client;
  } cases[] = {
      {"SELECT T1.ID FROM LIB1/T(*FIRST) WHERE T1.ID > 1", "SELECT ID FROM LIB1.T WHERE ID > 1"},
      {"SELECT ID FROM LIB1/T(MBR) WHERE ID ISNOT NULL", "SELECT ID FROM LIB1.T"},
      {"SELECT T1.ID, T2.NAME FROM LIB1/T(*FIRST)  , LIB1/U  WHERE T1.ID = T2.REF AND  (T2.ID > "
       "10) ",
       "SELECT T.ID, U.NAME FROM LIB1.T T, LIB1.U U WHERE T.ID = U.REF AND U.ID > 10"},
      {"SELECT T2.ID FROM LIB1/T(*FIRST)  , LIB1/U  WHERE T1.ID = T2.REF ORDER BY T2.ID",
       "SELECT U.ID FROM LIB1.T T, LIB1.U U WHERE T.ID = U.REF ORDER BY U.ID"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (0  -1) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (0, -1)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (1  -1  2) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (1, -1, 2)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (-1) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (-1)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (+1  -0) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (1, 0)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (1 -1) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (1, -1)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE NAME IN  ('one'  'zero') ",
       "SELECT ID FROM LIB1.U WHERE NAME IN ('one', 'zero')"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (2  (0) ) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (2, 0)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN  (3 - 1  0) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (2, 0)"},
      {"SELECT T1.ID FROM LIB1/U(*FIRST) WHERE T1.REF IN  (T1.ID  0) ",
       "SELECT ID FROM LIB1.U WHERE REF IN (ID, 0)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE REF IN (1, 2)",
       "SELECT ID FROM LIB1.U WHERE REF IN (1, 2)"},
      {"SELECT ID FROM LIB1/U(*FIRST) WHERE  (REF = 1 OR REF = 2)  AND ID > 10",
       "SELECT ID FROM LIB1.U WHERE (REF = 1 OR REF = 2) AND ID > 10"},
  };
  for (const Case& c : cases) {
    Result want = Query(c.client);
    ASSERT_EQ(want.sqlcode, 0) << c.client;
    Result got = Query(c.transfer, SqlDialect::kTransfer);
    EXPECT_EQ(got.sqlcode, 0) << c.transfer;
    EXPECT_EQ(got.rows, want.rows) << c.transfer;
  }
  // Client SQL keeps its own reading: a blank there is no list separator.
  Result subtraction = Query("SELECT ID FROM LIB1.U WHERE REF IN (1 -1)");
  EXPECT_EQ(subtraction.rows, (std::vector<std::vector<std::string>>{{"13"}}));
}

}  // namespace
}  // namespace qx::hostsim

// Comments read as blanks, on both readings of a statement.
namespace qx::hostsim {
namespace {

TEST_F(HostSqlTest, CommentsOfBothKinds) {
  const std::vector<std::vector<std::string>> one = {{"1"}};
  for (const char* sql : {"SELECT /* the key */ ID FROM LIB1.T WHERE ID = 1",
                          "SELECT ID -- the key\nFROM LIB1.T /* a /* nested */ one */ WHERE ID = 1",
                          "/* first */ SELECT ID FROM LIB1.T WHERE ID = 1 -- last",
                          "SELECT ID FROM LIB1.T WHERE ID = 1 /* it's ; not a statement */"}) {
    Result r = Query(sql);
    EXPECT_EQ(r.sqlcode, 0) << sql;
    EXPECT_EQ(r.rows, one) << sql;
  }
  Result transfer = Query("SELECT /* key */ T1.ID FROM LIB1/T(*FIRST) WHERE T1.ID = 1 -- one",
                          SqlDialect::kTransfer);
  EXPECT_EQ(transfer.sqlcode, 0);
  EXPECT_EQ(transfer.rows, one);
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T /* never closed").sqlcode, sqlcode::kSyntax);
}

// An unknown column is refused whatever its name holds, the whole name in
// the message; a file so named is not found.
TEST_F(HostSqlTest, UnknownNamesAreRefusedWhole) {
  struct Case {
    const char* sql;
    int sqlcode;
    const char* token;
  } cases[] = {
      {"SELECT NO#SUCH FROM LIB1.T", sqlcode::kColumnNotFound, "NO#SUCH"},
      {"SELECT ID FROM LIB1.T WHERE NO@SUCH = 1", sqlcode::kColumnNotFound, "NO@SUCH"},
      {"SELECT $X FROM LIB1.T", sqlcode::kColumnNotFound, "$X"},
      {"SELECT \xC3\x84\xC3\x96\xC3\x9C FROM LIB1.T", sqlcode::kColumnNotFound,
       "\xC3\x84\xC3\x96\xC3\x9C"},
      {"SELECT ID FROM LIB1.T WHERE A\xC3\xA9Z = 1", sqlcode::kColumnNotFound, "A\xC3\xA9Z"},
      {"SELECT ID FROM LIB1.\xC3\x84T", sqlcode::kObjectNotFound, "\xC3\x84T"},
      // A sign that is no letter is no part of a name.
      {"SELECT ID FROM LIB1.T WHERE ID \xC2\xA7 1", sqlcode::kSyntax, "\xC2\xA7"},
  };
  for (const Case& c : cases) {
    ClientSql client(*store_, "TESTER", "HOSTSIM");
    std::string error;
    ASSERT_TRUE(client.Open(error)) << error;
    HostSqlError e;
    EXPECT_EQ(client.Prepare(c.sql, e), nullptr) << c.sql;
    EXPECT_EQ(e.sqlcode, c.sqlcode) << c.sql;
    ASSERT_FALSE(e.tokens.empty()) << c.sql;
    EXPECT_EQ(e.tokens[0], c.token) << c.sql;
  }
}

// SUBSTR within its string's length attribute: CHAR(10) 'abcdef    ' and
// VARCHAR(20) 'abcdef'.
TEST_F(HostSqlTest, SubstrWithinTheLengthAttribute) {
  struct Case {
    const char* call;
    const char* value;  // nullptr: refused with -138
  } cases[] = {
      {"SUBSTR(C, 1, 3)", "abc"},    {"SUBSTR(C, 8)", "   "},
      {"SUBSTR(C, 10, 1)", " "},     {"SUBSTR(C, 0, 2)", nullptr},
      {"SUBSTR(C, 11)", nullptr},    {"SUBSTR(C, 5, 7)", nullptr},
      {"SUBSTR(C, 2, -1)", nullptr}, {"SUBSTR(V, 5, 4)", "ef  "},
      {"SUBSTR(V, 7, 3)", "   "},    {"SUBSTR(V, 7)", ""},
      {"SUBSTR(V, 20, 1)", " "},     {"SUBSTR(V, 21)", nullptr},
      {"SUBSTR(V, 8)", ""},          {"SUBSTR(V, 20)", ""},
      {"SUBSTR(V, 3, 19)", nullptr}, {"SUBSTR(V, ID, 2)", "ab"},
      {"SUBSTR('xyz', 2)", "yz"},    {"SUBSTR('xyz', 2, 3)", nullptr},
      {"SUBSTRING(V, 2, 3)", "bcd"}, {"SUBSTR(C CONCAT V, 15, 4)", "ef  "},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.call + " FROM LIB1.T WHERE ID = 1";
    Result r = Query(sql);
    if (c.value == nullptr) {
      EXPECT_EQ(r.sqlcode, -138) << sql;
      continue;
    }
    EXPECT_EQ(r.sqlcode, 0) << sql;
    EXPECT_EQ(r.rows, (std::vector<std::vector<std::string>>{{c.value}})) << sql;
  }
  // A NULL string or start gives NULL; the result column keeps its name.
  EXPECT_EQ(Value("SELECT SUBSTR(V, 0, 2) FROM LIB1.T WHERE ID = 3"), "NULL");
  Result named = Query("SELECT SUBSTR(C, 1, 3) FROM LIB1.T WHERE ID = 1");
  ASSERT_EQ(named.columns.size(), 1u);
  EXPECT_EQ(named.columns[0].name.find("HS_"), std::string::npos) << named.columns[0].name;
}

// A UNION's columns come from every operand, by the host's rules for result
// data types: the wider number (an INTEGER counts as DECIMAL(11,0) beside a
// decimal, a SMALLINT as DECIMAL(5,0)), the longer string and VARCHAR when
// either varies, a date with a string a date; nullable when any operand is.
TEST_F(HostSqlTest, UnionColumnsComeFromEveryOperand) {
  struct Case {
    const char* sql;
    HostType type;
    int length_or_precision;
    int scale;
    bool nullable;
  } cases[] = {
      {"SELECT ID FROM LIB1.T UNION ALL SELECT P FROM LIB1.T", HostType::kDecimal, 2 + 11, 2, true},
      {"SELECT P FROM LIB1.T UNION SELECT ID FROM LIB1.U", HostType::kDecimal, 2 + 11, 2, true},
      {"SELECT S FROM LIB1.T UNION SELECT P FROM LIB1.T", HostType::kDecimal, 2 + 7, 2, true},
      {"SELECT P FROM LIB1.T UNION ALL SELECT Z FROM LIB1.T", HostType::kDecimal, 3 + 7, 3, true},
      {"SELECT Z FROM LIB1.T UNION ALL SELECT ID FROM LIB1.U", HostType::kNumeric, 3 + 11, 3, true},
      {"SELECT S FROM LIB1.T UNION ALL SELECT S FROM LIB1.T", HostType::kSmallint, 0, 0, true},
      {"SELECT ID FROM LIB1.U UNION SELECT S FROM LIB1.T", HostType::kInteger, 0, 0, true},
      {"SELECT ID FROM LIB1.T UNION ALL SELECT F FROM LIB1.T", HostType::kFloat, 0, 0, true},
      {"SELECT NAME FROM LIB1.U UNION ALL SELECT C FROM LIB1.T", HostType::kChar, 10, 0, true},
      {"SELECT NAME FROM LIB1.U UNION ALL SELECT V FROM LIB1.T", HostType::kVarchar, 20, 0, true},
      {"SELECT C FROM LIB1.T UNION ALL SELECT 'abcdefghijkl' FROM LIB1.U", HostType::kVarchar, 12,
       0, true},
      {"SELECT ID FROM LIB1.U UNION ALL SELECT ID FROM LIB1.T", HostType::kInteger, 0, 0, false},
      {"SELECT ID FROM LIB1.U UNION ALL SELECT NULL FROM LIB1.T", HostType::kInteger, 0, 0, true},
      {"SELECT D FROM LIB1.T UNION ALL SELECT '2024-01-01' FROM LIB1.U", HostType::kDate, 0, 0,
       true},
      // Three operands.
      {"SELECT S FROM LIB1.T UNION SELECT ID FROM LIB1.U UNION ALL SELECT P FROM LIB1.T",
       HostType::kDecimal, 2 + 11, 2, true},
  };
  for (const Case& c : cases) {
    Result r = Query(c.sql);
    ASSERT_EQ(r.sqlcode, 0) << c.sql;
    ASSERT_EQ(r.columns.size(), 1u) << c.sql;
    const HostColumn& column = r.columns[0];
    EXPECT_EQ(column.type, c.type) << c.sql;
    if (c.type == HostType::kDecimal || c.type == HostType::kNumeric) {
      EXPECT_EQ(column.precision, c.length_or_precision) << c.sql;
      EXPECT_EQ(column.scale, c.scale) << c.sql;
    } else if (c.type == HostType::kChar || c.type == HostType::kVarchar) {
      EXPECT_EQ(column.length, c.length_or_precision) << c.sql;
    }
    EXPECT_EQ(column.nullable, c.nullable) << c.sql;
  }
  // Operands that do not fit are refused as the host refuses them.
  EXPECT_EQ(Query("SELECT ID FROM LIB1.T UNION SELECT C FROM LIB1.T").sqlcode, -415);
  EXPECT_EQ(Query("SELECT ID, C FROM LIB1.T UNION SELECT ID FROM LIB1.U").sqlcode, -421);
}

// A computed result column is named as the statement wrote it: not by the
// SQLite text that stands for it, the literals' case kept; a column keeps
// its name, an item with a correlation name that name.
TEST_F(HostSqlTest, ComputedColumnsKeepTheNamesWritten) {
  const Result r = Query(
      "SELECT CURRENT DATE, CURRENT TIMESTAMP, C CONCAT 'x', USER, ID, T.P, "
      "CAST(ID AS CHAR(3)), ((ID + 1)), ID + 2 AS NEXT, MIN(V, 'b') FROM LIB1.T T WHERE ID = 1");
  ASSERT_EQ(r.sqlcode, 0);
  std::vector<std::string> names;
  for (const HostColumn& c : r.columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CURRENT DATE", "CURRENT TIMESTAMP", "C CONCAT 'x'",
                                             "USER", "ID", "P", "CAST(ID AS CHAR(3))", "((ID + 1))",
                                             "NEXT", "MIN(V, 'b')"}));
}

// The host reads CURRENT DATE, TIME and TIMESTAMP once per statement: every
// row of one statement has the same value.
TEST_F(HostSqlTest, CurrentRegistersAreReadOncePerStatement) {
  for (const char* sql :
       {"SELECT CURRENT TIMESTAMP, N FROM LIB1.MANY",
        "SELECT CURRENT(TIMESTAMP), CURRENT TIME, CURRENT DATE, N FROM LIB1.MANY",
        "SELECT N, CURRENT TIMESTAMP FROM LIB1.MANY WHERE N > 0 ORDER BY N DESC"}) {
    SCOPED_TRACE(sql);
    for (SqlDialect dialect : {SqlDialect::kClient, SqlDialect::kTransfer}) {
      const Result r = Query(sql, dialect);
      ASSERT_EQ(r.sqlcode, 0);
      ASSERT_EQ(r.rows.size(), static_cast<size_t>(kManyRows));
      for (size_t column = 0; column < r.columns.size(); ++column) {
        if (r.columns[column].name == "N") continue;
        std::set<std::string> values;
        for (const auto& row : r.rows) values.insert(row[column]);
        EXPECT_EQ(values.size(), 1u) << r.columns[column].name;
      }
    }
  }
}

// No name of the host's is longer than 30 characters: a longer one is
// refused with -107, never cut (which would give two columns one name).
TEST_F(HostSqlTest, ANameLongerThanTheHostsThirtyIsRefused) {
  const std::string thirty = "A23456789012345678901234567890";
  const std::string national = "A2345678901234567890123456789\xC3\x84";  // 29 + one letter
  struct Case {
    std::string sql;
    int sqlcode;
  } cases[] = {
      {"SELECT ID AS " + thirty + ", C AS B" + thirty.substr(1) + " FROM LIB1.T", 0},
      {"SELECT ID AS " + national + " FROM LIB1.T", 0},
      {"SELECT ID AS " + thirty + "1 FROM LIB1.T", -107},
      {"SELECT ID AS " + thirty + "XY, C AS " + thirty + "ZW FROM LIB1.T", -107},
      {"SELECT ID AS " + national + "X FROM LIB1.T", -107},
      {"SELECT ID FROM LIB1.T " + thirty + "1", -107},
      {"SELECT " + thirty + "1 FROM LIB1.T", -107},
      {"SELECT ID FROM LIB1." + thirty + "1", -107},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    for (SqlDialect dialect : {SqlDialect::kClient, SqlDialect::kTransfer}) {
      const Result r = Query(k.sql, dialect);
      EXPECT_EQ(r.sqlcode, k.sqlcode);
      if (k.sqlcode == 0 && r.columns.size() == 2) {
        EXPECT_EQ(r.columns[0].name, thirty);
        EXPECT_EQ(r.columns[1].name, "B" + thirty.substr(1));
      }
    }
  }
}

// CAST converts as the host's function of its type does, and its result has
// that type; a marker inside it is a value like any other.
TEST_F(HostSqlTest, CastIsTheFunctionOfItsType) {
  const Result r = Query(
      "SELECT CAST(P AS DECIMAL(7,1)), CAST(ID AS CHAR(4)), CAST(V AS VARCHAR(3)), "
      "CAST('1996-02-29' AS DATE), CAST(S AS FLOAT), CAST(Z AS INTEGER), CAST(P AS DEC) "
      "FROM LIB1.T WHERE ID = 1");
  ASSERT_EQ(r.sqlcode, 0);
  ASSERT_EQ(r.columns.size(), 7u);
  EXPECT_EQ(r.columns[0].type, HostType::kDecimal);
  EXPECT_EQ(r.columns[0].precision, 7);
  EXPECT_EQ(r.columns[0].scale, 1);
  EXPECT_EQ(r.columns[1].type, HostType::kChar);
  EXPECT_EQ(r.columns[1].length, 4);
  EXPECT_EQ(r.columns[2].type, HostType::kVarchar);
  EXPECT_EQ(r.columns[2].length, 3);
  EXPECT_EQ(r.columns[3].type, HostType::kDate);
  EXPECT_EQ(r.columns[4].type, HostType::kFloat);
  EXPECT_EQ(r.columns[5].type, HostType::kInteger);
  EXPECT_EQ(r.columns[6].precision, 5);  // the host's default precision of a cast
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][2], "abc");
  EXPECT_EQ(r.rows[0][5], "12");
  EXPECT_EQ(
      Query("SELECT ID FROM LIB1.T WHERE ID = CAST(? AS INTEGER)", SqlDialect::kClient, {"2"}).rows,
      (std::vector<std::vector<std::string>>{{"2"}}));
  for (const char* bad : {"SELECT CAST(ID AS BLOB) FROM LIB1.T", "SELECT CAST(ID) FROM LIB1.T",
                          "SELECT CAST(ID AS VARCHAR) FROM LIB1.T"})
    EXPECT_EQ(Query(bad).sqlcode, sqlcode::kSyntax) << bad;
}

// An outer join's optional side is nullable; an inner join's is not.
TEST_F(HostSqlTest, OuterJoinsOptionalSideIsNullable) {
  struct Case {
    const char* sql;
    std::vector<bool> nullable;
    size_t rows;
  } cases[] = {
      {"SELECT T.ID, U.ID, U.NAME FROM LIB1.T T LEFT OUTER JOIN LIB1.U U ON T.ID = U.REF",
       {false, true, true},
       3},
      {"SELECT T.ID, U.ID FROM LIB1.T T LEFT JOIN LIB1.U U ON T.ID = U.REF AND U.ID > 10",
       {false, true},
       3},
      {"SELECT T.ID, U.ID FROM LIB1.T T RIGHT OUTER JOIN LIB1.U U ON T.ID = U.REF",
       {true, false},
       4},
      {"SELECT T.ID, U.ID FROM LIB1.T T FULL OUTER JOIN LIB1.U U ON T.ID = U.REF", {true, true}, 5},
      {"SELECT T.ID, U.ID FROM LIB1.T T JOIN LIB1.U U ON T.ID = U.REF", {false, false}, 2},
      {"SELECT * FROM LIB1.U U LEFT JOIN LIB1.T T ON T.ID = U.REF",
       {false, true, true, true, true, true, true, true, true, true, true},
       4},
      {"SELECT T2.ID FROM LIB1/U(*FIRST)  LEFT OUTER  JOIN LIB1/T  ON T1.REF = T2.ID", {false}, 4},
  };
  for (const Case& c : cases) {
    const bool transfer = std::string(c.sql).find("(*FIRST)") != std::string::npos;
    Result r = Query(c.sql, transfer ? SqlDialect::kTransfer : SqlDialect::kClient);
    ASSERT_EQ(r.sqlcode, 0) << c.sql;
    std::vector<bool> nullable;
    for (const HostColumn& column : r.columns) nullable.push_back(column.nullable);
    if (transfer)
      EXPECT_TRUE(nullable == std::vector<bool>{true}) << c.sql;  // T2 is the optional side
    else
      EXPECT_EQ(nullable, c.nullable) << c.sql;
    EXPECT_EQ(r.rows.size(), c.rows) << c.sql;
  }
}

// Brackets nested deeper than SQLite reads are refused, however deep, and
// never read as deep by the rewrite; those it reads answer.
TEST_F(HostSqlTest, DeepBrackets) {
  auto nested = [](size_t depth) {
    return "SELECT ID FROM LIB1.T WHERE " + std::string(depth, '(') + "ID = ?" +
           std::string(depth, ')');
  };
  // The host reads brackets 100 deep, on either path; deeper is too
  // complex, however deep (read without a deep stack).
  for (SqlDialect dialect : {SqlDialect::kClient, SqlDialect::kTransfer}) {
    for (size_t depth : {60, 100}) {
      Result shallow = Query(nested(depth), dialect, {"1"});
      EXPECT_EQ(shallow.sqlcode, 0) << depth;
      EXPECT_EQ(shallow.rows, (std::vector<std::vector<std::string>>{{"1"}})) << depth;
    }
    for (size_t depth : {101, 100000})
      EXPECT_EQ(Query(nested(depth), dialect, {"1"}).sqlcode, sqlcode::kTooComplex) << depth;
  }
  // Operators nested deeper than the storage reads are too complex as well,
  // never a syntax error.
  const std::string sums = "SELECT ID FROM LIB1.T WHERE ID = " + [] {
    std::string s;
    for (int i = 0; i < 90; ++i) s += "(1 + ";
    return s + "0" + std::string(90, ')');
  }();
  EXPECT_EQ(Query(sums).sqlcode, sqlcode::kTooComplex);
}

// The host's order of the characters the cases below hold: their bytes in
// page 37, from its chart (blank, point, lower case, upper case, digits).
int Page37(char c) {
  static const std::string kCharacters = " .abczABCZ01239";
  static const int kBytes[] = {0x40, 0x4B, 0x81, 0x82, 0x83, 0xA9, 0xC1, 0xC2,
                               0xC3, 0xE9, 0xF0, 0xF1, 0xF2, 0xF3, 0xF9};
  const size_t at = kCharacters.find(c);
  EXPECT_NE(at, std::string::npos) << c;
  return at == std::string::npos ? 0 : kBytes[at];
}

// Two strings in that order, the shorter padded with blanks: -1, 0 or 1.
int HostOrder(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int x = Page37(i < a.size() ? a[i] : ' '), y = Page37(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Character values sort and compare by their bytes in the host's code page
// (lower case, upper case, digits), padded with blanks, wherever the host
// orders them: ORDER BY by column, position, expression and in a compound
// query, NULL still high; MIN and MAX; comparisons of columns, literals and
// parameters. The expected rows are worked out with HostOrder.
TEST_F(HostSqlTest, CharactersOrderAsTheirHostBytes) {
  using Text = std::optional<std::string>;
  struct Row {
    int k;
    Text c, v;  // C as kept: padded to 4
  };
  const std::vector<Row> rows = {{1, "abc ", "abc"}, {2, "ABC ", "ABC"}, {3, "123 ", "123"},
                                 {4, " a  ", " a"},  {5, {}, {}},        {6, "Zz  ", "zZ"},
                                 {7, "a.  ", "a"},   {8, "b   ", "b  "}};
  std::string script =
      "CREATE TABLE LIB1.E (K INTEGER NOT NULL, C CHAR(4), V VARCHAR(6));\n"
      "INSERT INTO LIB1.E VALUES ";
  for (const Row& r : rows)
    script += std::string(r.k > 1 ? ", " : "") + "(" + std::to_string(r.k) + ", " +
              (r.c ? "'" + *r.c + "'" : "NULL") + ", " + (r.v ? "'" + *r.v + "'" : "NULL") + ")";
  script += ";\nGRANT SELECT ON LIB1.E TO PUBLIC;";
  std::string error;
  ASSERT_TRUE(RunHostScript(*store_, script, error)) << error;

  using Rows = std::vector<std::vector<std::string>>;
  const auto c = [](const Row& r) { return r.c; };
  const auto v = [](const Row& r) { return r.v; };
  // The rows in order of a value, NULL high, ties by K.
  auto sorted = [&](const std::function<Text(const Row&)>& key, bool descending) {
    std::vector<Row> order = rows;
    std::stable_sort(order.begin(), order.end(), [&](const Row& a, const Row& b) {
      const Text x = key(a), y = key(b);
      if (!x || !y) return x.has_value() != y.has_value() && descending == !x.has_value();
      const int o = HostOrder(*x, *y);
      return descending ? o > 0 : o < 0;
    });
    return order;
  };
  auto keys = [](const std::vector<Row>& order) {
    Rows out;
    for (const Row& r : order) out.push_back({std::to_string(r.k)});
    return out;
  };
  auto keysAndV = [](const std::vector<Row>& order) {
    Rows out;
    for (const Row& r : order) out.push_back({std::to_string(r.k), r.v ? *r.v : "NULL"});
    return out;
  };
  // The keys of the rows for which a condition holds, in order of K.
  auto where = [&](const std::function<bool(const Row&)>& holds) {
    Rows out;
    for (const Row& r : rows)
      if (holds(r)) out.push_back({std::to_string(r.k)});
    return out;
  };
  // The least (sign -1) or greatest (1) value of a column.
  auto extreme = [&](const std::function<Text(const Row&)>& key, int sign) {
    Text best;
    for (const Row& r : rows)
      if (key(r) && (!best || sign * HostOrder(*key(r), *best) > 0)) best = key(r);
    return *best;
  };
  // A compound query's values: C of rows 1 to 3, V of rows 6 and 7, greatest first.
  Rows compound;
  {
    std::vector<std::string> values;
    for (const Row& r : rows)
      if (r.k < 4 || r.k == 6 || r.k == 7) values.push_back(r.k < 4 ? *r.c : *r.v);
    std::sort(values.begin(), values.end(),
              [](const std::string& a, const std::string& b) { return HostOrder(a, b) > 0; });
    for (const std::string& value : values) compound.push_back({value});
  }
  const bool maxAboveZ = HostOrder(extreme(c, 1), "z") > 0;

  const struct Case {
    std::string sql;
    std::vector<std::string> parameters;
    Rows want;
  } cases[] = {
      {"SELECT K FROM LIB1.E ORDER BY C, K", {}, keys(sorted(c, false))},
      {"SELECT K FROM LIB1.E ORDER BY C DESC, K", {}, keys(sorted(c, true))},
      {"SELECT K FROM LIB1.E ORDER BY V ASC, K", {}, keys(sorted(v, false))},
      {"SELECT K FROM LIB1.E ORDER BY V DESC, K", {}, keys(sorted(v, true))},
      {"SELECT K, V FROM LIB1.E ORDER BY 2, 1", {}, keysAndV(sorted(v, false))},
      {"SELECT K, V AS NAMED FROM LIB1.E ORDER BY 2 DESC, 1", {}, keysAndV(sorted(v, true))},
      {"SELECT K FROM LIB1.E ORDER BY V CONCAT C, K",
       {},
       keys(sorted([](const Row& r) { return r.v ? Text(*r.v + *r.c) : Text(); }, false))},
      {"SELECT C FROM LIB1.E WHERE K < 4 UNION SELECT V FROM LIB1.E WHERE K IN (6, 7) "
       "ORDER BY 1 DESC",
       {},
       compound},
      {"SELECT MIN(C), MAX(C) FROM LIB1.E WHERE K > 0", {}, {{extreme(c, -1), extreme(c, 1)}}},
      {"SELECT MIN(V) FROM LIB1.E WHERE K > 0", {}, {{extreme(v, -1)}}},
      {"SELECT MAX(DISTINCT V) FROM LIB1.E WHERE K > 0", {}, {{extreme(v, 1)}}},
      {"SELECT COUNT(*) FROM LIB1.E HAVING MAX(C) > 'z'",
       {},
       maxAboveZ ? Rows{{std::to_string(rows.size())}} : Rows{}},
      {"SELECT K FROM LIB1.E WHERE MAX(V, 'b') = 'b' ORDER BY K", {}, where([](const Row& r) {
         return r.v && HostOrder(*r.v, "b") <= 0;
       })},
      {"SELECT K FROM LIB1.E WHERE C < 'a' ORDER BY K", {}, where([](const Row& r) {
         return r.c && HostOrder(*r.c, "a") < 0;
       })},
      {"SELECT K FROM LIB1.E WHERE V > 'Z' ORDER BY K", {}, where([](const Row& r) {
         return r.v && HostOrder(*r.v, "Z") > 0;
       })},
      {"SELECT K FROM LIB1.E WHERE C BETWEEN 'b' AND 'Zz' ORDER BY K", {}, where([](const Row& r) {
         return r.c && HostOrder(*r.c, "b") >= 0 && HostOrder(*r.c, "Zz") <= 0;
       })},
      {"SELECT K FROM LIB1.E WHERE C > V ORDER BY K", {}, where([](const Row& r) {
         return r.c && HostOrder(*r.c, *r.v) > 0;
       })},
      {"SELECT K FROM LIB1.E WHERE V <= ? ORDER BY K", {"ABC"}, where([](const Row& r) {
         return r.v && HostOrder(*r.v, "ABC") <= 0;
       })},
      {"SELECT K FROM LIB1.E WHERE 'abc' < 'ABC' AND 'ABC' < '123' AND K = 1",
       {},
       HostOrder("abc", "ABC") < 0 && HostOrder("ABC", "123") < 0 ? Rows{{"1"}} : Rows{}},
  };
  for (const Case& test : cases) {
    Result got = Query(test.sql, SqlDialect::kClient, test.parameters);
    EXPECT_EQ(got.sqlcode, 0) << test.sql;
    EXPECT_EQ(got.rows, test.want) << test.sql;
  }
  // MIN and MAX keep the names the statement wrote, not the collation's.
  const Result named = Query("SELECT MIN(C), MAX(V) FROM LIB1.E WHERE K > 0");
  ASSERT_EQ(named.columns.size(), 2u);
  for (const HostColumn& column : named.columns)
    EXPECT_EQ(column.name.find("HS_"), std::string::npos) << column.name;
}

// The order is that of the host's code page: \u00c4 and \u00a2 swap places
// between pages 37 (0x63, 0x4A) and 273 (0x4A, 0xB0).
TEST(HostSqlPages, TheHostsCodePageDecidesTheOrder) {
  const std::string umlaut = "\xC3\x84", cent = "\xC2\xA2";
  for (const uint16_t ccsid : {37, 273}) {
    testing::ScratchStore scratch("hostsim-page-" + std::to_string(ccsid));
    HostStore& store = scratch.store();
    std::string error;
    ASSERT_TRUE(store.Open(scratch.dir(), error, ccsid)) << error;
    ASSERT_TRUE(RunHostScript(store,
                              "CREATE COLLECTION LIB1;\n"
                              "CREATE TABLE LIB1.P (K INTEGER NOT NULL, C CHAR(2));\n"
                              "INSERT INTO LIB1.P VALUES (1, '" +
                                  umlaut + "'), (2, '" + cent +
                                  "');\nGRANT SELECT ON LIB1.P TO PUBLIC;",
                              error))
        << error;
    const int first = ccsid == 273 ? 1 : 2, second = 3 - first;  // 1 is the umlaut
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"SELECT K FROM LIB1.P ORDER BY C", {first, second}},
        {"SELECT K FROM LIB1.P WHERE C < '" + cent + "'",
         ccsid == 273 ? std::vector<int>{1} : std::vector<int>{}},
        {"SELECT K FROM LIB1.P WHERE C = (SELECT MIN(C) FROM LIB1.P)", {first}},
    };
    ClientSql client(store, "TESTER", "HOSTSIM");
    ASSERT_TRUE(client.Open(error)) << error;
    for (const auto& [sql, want] : cases) {
      HostSqlError e;
      std::unique_ptr<PreparedQuery> q = client.Prepare(sql, e);
      ASSERT_TRUE(q != nullptr && q->stmt != nullptr) << sql << " " << e.sqlcode;
      std::vector<int> got;
      while (q->Step() == SQLITE_ROW) got.push_back(sqlite3_column_int(q->stmt, 0));
      EXPECT_EQ(got, want) << ccsid << " " << sql;
    }
  }
}

// What a parameter marker is compared with, for converting its value as the
// host converts an input value.
TEST_F(HostSqlTest, MarkersTakeWhatTheyAreComparedWith) {
  ClientSql client(*store_, "TESTER", "HOSTSIM");
  std::string error;
  ASSERT_TRUE(client.Open(error)) << error;
  HostSqlError e;
  std::unique_ptr<PreparedQuery> q = client.Prepare(
      "SELECT ID FROM LIB1.T WHERE P = ? AND ? < D AND C IN (?, 'x') AND ID BETWEEN ? AND 9 "
      "AND F > ? AND ? = ? AND S = ANY (SELECT REF FROM LIB1.U WHERE NAME = ?)",
      e);
  ASSERT_NE(q, nullptr) << e.sqlcode;
  EXPECT_EQ(q->parameter_count, 8);
  EXPECT_EQ(q->markers,
            (std::vector<CompareAs>{CompareAs::kExact, CompareAs::kDate, CompareAs::kText,
                                    CompareAs::kExact, CompareAs::kFloat, CompareAs::kValue,
                                    CompareAs::kValue, CompareAs::kText}));
}

}  // namespace
}  // namespace qx::hostsim

// ---- Comparisons, quantified predicates and NULL order as the host makes
// them, probed with generated cases: values of every compared kind written
// in the forms the host reads (in the script that stores them, too),
// compared with columns, literals, parameters and functions in either
// order; the rows each statement must give are worked out from the values
// themselves.
namespace qx::hostsim {
namespace {

using Int128 = __int128;

enum Kind { kChar, kVarchar, kPacked, kDate, kTime, kStamp, kKinds };
constexpr const char* kColumn[] = {"C", "V", "P", "D", "T", "S"};
constexpr int kCharWidth = 8, kScale = 9;

// One value of a generated column: characters as kept (CHAR padded), a
// decimal in units of 1e-9, a date, time or timestamp as a number that
// orders alike.
struct Sample {
  bool null = true;
  std::string text;
  Int128 number = 0;
  int y = 1, mo = 1, d = 1, h = 0, mi = 0, s = 0, micro = 0;
  Int128 Key(Kind kind) const {
    const Int128 day = y * 10000 + mo * 100 + d;
    const Int128 time = (h * 3600 + mi * 60 + s) * Int128(1000000) + micro;
    return kind == kDate ? day : kind == kTime ? time / 1000000 : day * 100000000000LL + time;
  }
};

std::optional<int> Order(Kind kind, const Sample& a, const Sample& b) {
  if (a.null || b.null) return std::nullopt;
  if (kind == kChar || kind == kVarchar) return HostOrder(a.text, b.text);
  const Int128 x = kind == kPacked ? a.number : a.Key(kind);
  const Int128 y = kind == kPacked ? b.number : b.Key(kind);
  return (x > y) - (x < y);
}

std::optional<bool> Holds(const std::string& op, std::optional<int> order) {
  if (!order) return std::nullopt;
  if (op == "=") return *order == 0;
  if (op == "<>") return *order != 0;
  if (op == "<") return *order < 0;
  if (op == ">") return *order > 0;
  if (op == "<=") return *order <= 0;
  return *order >= 0;
}

std::string Decimal128(Int128 v) {
  const bool negative = v < 0;
  std::string digits;
  for (Int128 m = negative ? -v : v; m > 0 || digits.empty(); m /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  return (negative ? "-" : "") + digits;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  Sample Make(Kind kind) {
    Sample v;
    v.null = false;
    switch (kind) {
      case kChar:
      case kVarchar: {
        const int length = Pick(kCharWidth + 1);
        for (int i = 0; i < length; ++i) v.text += "aAb B"[Pick(5)];
        if (kind == kChar) v.text.resize(kCharWidth, ' ');
        break;
      }
      case kPacked: {
        // Up to 22 whole digits and 9 in the fraction: 31 in all.
        const int digits = Chance(30) ? 31 : 1 + Pick(14);
        for (int i = 0; i < digits; ++i) v.number = v.number * 10 + Pick(10);
        if (Chance(50)) v.number = -v.number;
        break;
      }
      default:
        v.y = Chance(80) ? 1990 + Pick(40) : 1 + Pick(9999);
        v.mo = 1 + Pick(12);
        v.d = 1 + Pick(28);
        v.h = Pick(24);
        v.mi = Pick(60);
        v.s = Chance(30) ? 0 : Pick(60);
        v.micro = Chance(50) ? 0 : Pick(1000000);
        if (kind == kTime) v.micro = 0;
        break;
    }
    return v;
  }

  // A value near another: the same, or one unit of its last place off.
  Sample Near(Kind kind, const Sample& v) {
    Sample n = v;
    if (kind == kPacked && Chance(50)) n.number += Chance(50) ? 1 : -1;
    if ((kind == kStamp) && Chance(30)) n.micro = (n.micro + 1) % 1000000;
    if (kind == kVarchar && Chance(30)) n.text += std::string(1 + Pick(3), ' ');
    return n;
  }

  // The value in one of the forms the host reads, without quotes.
  std::string Written(Kind kind, const Sample& v) {
    char b[64];
    switch (kind) {
      case kChar:
      case kVarchar: {
        std::string t = v.text;
        while (!t.empty() && t.back() == ' ' && Chance(50)) t.pop_back();
        return t + std::string(Chance(30) ? Pick(3) : 0, ' ');
      }
      case kPacked: {
        std::string digits = Decimal128(v.number < 0 ? -v.number : v.number);
        if (digits.size() <= kScale) digits.insert(0, kScale + 1 - digits.size(), '0');
        std::string whole = digits.substr(0, digits.size() - kScale);
        std::string fraction = digits.substr(digits.size() - kScale);
        while (!fraction.empty() && fraction.back() == '0' && Chance(70)) fraction.pop_back();
        if (Chance(10)) fraction += "00";
        std::string out = (v.number < 0 ? "-" : "") + whole;
        return fraction.empty() ? out : out + "." + fraction;
      }
      case kDate:
        switch (Pick(4)) {
          case 0:
            std::snprintf(b, sizeof b, "%04d-%02d-%02d", v.y, v.mo, v.d);
            break;
          case 1:
            std::snprintf(b, sizeof b, "%04d-%d-%d", v.y, v.mo, v.d);
            break;
          case 2:
            std::snprintf(b, sizeof b, "%02d/%02d/%04d", v.mo, v.d, v.y);
            break;
          default:
            std::snprintf(b, sizeof b, "%02d.%02d.%04d", v.d, v.mo, v.y);
            break;
        }
        return b;
      case kTime:
        if (v.s == 0 && Chance(40)) {
          if (Chance(50))
            std::snprintf(b, sizeof b, "%02d:%02d %s", v.h % 12 == 0 ? 12 : v.h % 12, v.mi,
                          v.h < 12 ? "AM" : "PM");
          else
            std::snprintf(b, sizeof b, "%d%c%02d", v.h, Chance(50) ? ':' : '.', v.mi);
          return b;
        }
        std::snprintf(b, sizeof b, Chance(50) ? "%02d.%02d.%02d" : "%02d:%02d:%02d", v.h, v.mi,
                      v.s);
        return b;
      default: {
        const char separator = "- T"[Pick(3)];
        const char colon = Chance(50) ? ':' : '.';
        std::snprintf(b, sizeof b, "%04d-%02d-%02d%c%02d%c%02d%c%02d", v.y, v.mo, v.d, separator,
                      v.h, colon, v.mi, colon, v.s);
        std::string out = b;
        std::snprintf(b, sizeof b, "%06d", v.micro);
        std::string fraction = b;
        while (!fraction.empty() && fraction.back() == '0' && Chance(60)) fraction.pop_back();
        return fraction.empty() ? out : out + "." + fraction;
      }
    }
  }

  // A constant of the value: quoted, but for a decimal.
  std::string Constant(Kind kind, const Sample& v) {
    const std::string text = Written(kind, v);
    return kind == kPacked ? text : "'" + text + "'";
  }

 private:
  std::mt19937 random_;
};

constexpr const char* kOps[] = {"=", "<>", "<", ">", "<=", ">="};

TEST_F(HostSqlTest, GeneratedComparisonsFollowTheHostsRules) {
  Generator g(52);
  constexpr int kRows = 14;
  std::vector<std::vector<Sample>> rows(kRows, std::vector<Sample>(kKinds));
  std::string script =
      "CREATE TABLE LIB1.G (K INTEGER NOT NULL, C CHAR(8), V VARCHAR(8), P DECIMAL(31,9), "
      "D DATE, T TIME, S TIMESTAMP);\nINSERT INTO LIB1.G VALUES ";
  for (int r = 0; r < kRows; ++r) {
    script += std::string(r > 0 ? ", " : "") + "(" + std::to_string(r + 1);
    for (int k = 0; k < kKinds; ++k) {
      // A few values repeat another row's, so that equal values meet.
      Sample v = r > 0 && g.Chance(25) ? rows[g.Pick(r)][k] : g.Make(Kind(k));
      if (g.Chance(15)) v = Sample{};
      rows[r][k] = v;
      script += ", " + (v.null ? std::string("NULL") : g.Constant(Kind(k), v));
    }
    script += ")";
  }
  script += ";\nGRANT SELECT ON LIB1.G TO PUBLIC;";
  std::string error;
  ASSERT_TRUE(RunHostScript(*store_, script, error)) << error;

  auto keys = [&](const std::function<std::optional<bool>(const std::vector<Sample>&)>& test) {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < kRows; ++r)
      if (test(rows[r]) == std::optional<bool>(true)) out.push_back({std::to_string(r + 1)});
    return out;
  };
  auto check = [&](const std::string& sql, const std::vector<std::string>& texts,
                   const std::vector<std::vector<std::string>>& want) {
    Result got = Query(sql + " ORDER BY K", SqlDialect::kClient, texts);
    EXPECT_EQ(got.sqlcode, 0) << sql;
    EXPECT_EQ(got.rows, want) << sql << (texts.empty() ? "" : " with " + texts[0]);
  };

  for (int n = 0; n < 400; ++n) {
    const Kind kind = Kind(g.Pick(kKinds));
    const std::string column = kColumn[kind];
    const std::string op = kOps[g.Pick(6)];
    // The other operand: near a stored value or a new one.
    const Sample& stored = rows[g.Pick(kRows)][kind];
    const Sample other = stored.null || g.Chance(30) ? g.Make(kind) : g.Near(kind, stored);
    switch (g.Pick(5)) {
      case 0: {  // column op constant, either way round
        const bool swapped = g.Chance(50);
        const std::string constant = g.Constant(kind, other);
        check("SELECT K FROM LIB1.G WHERE " + (swapped ? constant + " " + op + " " + column
                                                       : column + " " + op + " " + constant),
              {}, keys([&](const std::vector<Sample>& row) {
                return Holds(
                    op, swapped ? Order(kind, other, row[kind]) : Order(kind, row[kind], other));
              }));
        break;
      }
      case 1:  // a parameter, bound as text
        check("SELECT K FROM LIB1.G WHERE " + column + " " + op + " ?", {g.Written(kind, other)},
              keys([&](const std::vector<Sample>& row) {
                return Holds(op, Order(kind, row[kind], other));
              }));
        break;
      case 2: {  // BETWEEN two constants
        const Sample high = g.Near(kind, other);
        check("SELECT K FROM LIB1.G WHERE " + column + " BETWEEN " + g.Constant(kind, other) +
                  " AND " + g.Constant(kind, high),
              {}, keys([&](const std::vector<Sample>& row) {
                std::optional<bool> low = Holds(">=", Order(kind, row[kind], other));
                std::optional<bool> up = Holds("<=", Order(kind, row[kind], high));
                if (low == std::optional<bool>(false) || up == std::optional<bool>(false))
                  return std::optional<bool>(false);
                if (!low || !up) return std::optional<bool>();
                return std::optional<bool>(true);
              }));
        break;
      }
      case 3: {  // IN a list, NOT IN
        const bool negated = g.Chance(40);
        std::vector<Sample> members = {other, rows[g.Pick(kRows)][kind], g.Make(kind)};
        if (members[1].null) members[1] = g.Make(kind);
        std::string list;
        for (const Sample& m : members) list += (list.empty() ? "" : ", ") + g.Constant(kind, m);
        check(
            "SELECT K FROM LIB1.G WHERE " + column + (negated ? " NOT IN (" : " IN (") + list + ")",
            {}, keys([&](const std::vector<Sample>& row) {
              bool unknown = false;
              for (const Sample& m : members) {
                std::optional<bool> equal = Holds("=", Order(kind, row[kind], m));
                if (equal == std::optional<bool>(true)) return std::optional<bool>(!negated);
                unknown = unknown || !equal;
              }
              return unknown ? std::optional<bool>() : std::optional<bool>(negated);
            }));
        break;
      }
      default: {  // quantified, over a generated subset of the rows
        static constexpr const char* kQuantifiers[] = {"ANY", "SOME", "ALL"};
        const std::string quantifier = kQuantifiers[g.Pick(3)];
        std::vector<int> subset;
        std::string in;
        for (int r = 0; r < kRows; ++r)
          if (g.Chance(30)) {
            subset.push_back(r);
            in += (in.empty() ? "" : ", ") + std::to_string(r + 1);
          }
        check("SELECT K FROM LIB1.G X WHERE X." + column + " " + op + " " + quantifier +
                  " (SELECT Y." + column + " FROM LIB1.G Y WHERE " +
                  (in.empty() ? std::string("Y.K < 0") : "Y.K IN (" + in + ")") + ")",
              {}, keys([&](const std::vector<Sample>& row) {
                const bool all = quantifier == "ALL";
                bool unknown = false;
                for (int r : subset) {
                  std::optional<bool> holds = Holds(op, Order(kind, row[kind], rows[r][kind]));
                  if (holds && *holds != all) return std::optional<bool>(!all);
                  unknown = unknown || !holds;
                }
                return unknown ? std::optional<bool>() : std::optional<bool>(all);
              }));
        break;
      }
    }
  }

  // ORDER BY sorts NULL high: last ascending, first descending.
  for (int k = 0; k < kKinds; ++k)
    for (bool descending : {false, true}) {
      std::vector<int> order(kRows);
      for (int r = 0; r < kRows; ++r) order[r] = r;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Sample &x = rows[a][k], &y = rows[b][k];
        if (x.null != y.null) return descending ? x.null : y.null;
        if (x.null) return false;
        const int o = *Order(Kind(k), x, y);
        return descending ? o > 0 : o < 0;
      });
      std::vector<std::vector<std::string>> want;
      for (int r : order) want.push_back({std::to_string(r + 1)});
      const std::string sql = std::string("SELECT K FROM LIB1.G ORDER BY ") + kColumn[k] +
                              (descending ? " DESC" : "") + ", K";
      Result got = Query(sql);
      EXPECT_EQ(got.sqlcode, 0) << sql;
      EXPECT_EQ(got.rows, want) << sql;
    }
}

// A column of every host type compared with a marker: the marker's value
// converts as the host converts a value to that type (every exact number
// alike, FLOAT and REAL as floating point, both character types as strings),
// on either side of the comparison.
TEST_F(HostSqlTest, AMarkerComparedWithAColumnOfEachTypeTakesItsKind) {
  const struct {
    const char* column;
    CompareAs kind;
  } cases[] = {
      {"SI", CompareAs::kExact}, {"I", CompareAs::kExact},      {"F", CompareAs::kFloat},
      {"R", CompareAs::kFloat},  {"DE", CompareAs::kExact},     {"NU", CompareAs::kExact},
      {"C", CompareAs::kText},   {"V", CompareAs::kText},       {"D", CompareAs::kDate},
      {"TI", CompareAs::kTime},  {"TS", CompareAs::kTimestamp},
  };
  ClientSql client(*store_, "TESTER", "HOSTSIM");
  std::string error;
  ASSERT_TRUE(client.Open(error)) << error;
  for (const auto& c : cases) {
    const std::string column = c.column;
    for (const std::string& sql : {"SELECT I FROM LIB1.K WHERE " + column + " = ?",
                                   "SELECT I FROM LIB1.K WHERE ? < " + column}) {
      SCOPED_TRACE(sql);
      HostSqlError e;
      std::unique_ptr<PreparedQuery> q = client.Prepare(sql, e);
      ASSERT_NE(q, nullptr) << e.sqlcode;
      EXPECT_EQ(q->markers, std::vector<CompareAs>{c.kind});
    }
  }
}

}  // namespace
}  // namespace qx::hostsim
