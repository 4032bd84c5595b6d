// Client SQL as the host reads it, in process: the functions the driver
// writes, LIKE, CHAR values as the host keeps them, the types of computed
// result columns and FOR UPDATE OF.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/read_only_guard.h"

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
    )",
                              error))
        << error;
  }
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
      sqlite3_bind_text(q->stmt, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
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
      {"SELECT N#@$.E$F FROM LIB1.N#@$ WHERE A#B = 1", {{"5"}}},
  };
  for (const Case& c : cases) {
    Result r = Query(c.sql);
    EXPECT_EQ(r.sqlcode, 0) << c.sql;
    EXPECT_EQ(r.rows, c.rows) << c.sql;
  }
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

}  // namespace
}  // namespace qx::hostsim
