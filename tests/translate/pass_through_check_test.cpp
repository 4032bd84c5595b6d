// The look at passed-through statements: separators, data-change table
// references and changing words after the point where the grammar stopped.
#include "driver/translate/pass_through_check.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/platform/process_locale.h"

namespace qx::translate {
namespace {

TEST(PassThroughCheck, FindsWhatCouldChangeDataAndNothingElse) {
  struct Case {
    const char* text;
    std::size_t gave_up_at;
    bool changes;
  };
  const Case cases[] = {
      // Separators: only with more text after them.
      {"SELECT A FROM T; DELETE FROM T", 99, true},
      {"SELECT A FROM T ; x", 99, true},
      {"SELECT A FROM T;", 99, false},
      {"SELECT A FROM T;   ", 99, false},
      {"SELECT ';' FROM T WHERE X = 'a;b'", 0, false},
      {"SELECT \"A;B\" FROM T", 0, false},
      {"SELECT 'it''s; fine' FROM T", 0, false},
      // An unclosed literal runs to the end, for the host too.
      {"SELECT 'x FROM T; DELETE FROM T", 99, false},
      // Data-change table references, anywhere.
      {"SELECT * FROM FINAL TABLE (DELETE FROM T)", 99, true},
      {"select * from final table ( update t set a = 1 )", 99, true},
      {"SELECT * FROM NEW TABLE((INSERT INTO T VALUES (1)))", 99, true},
      {"SELECT * FROM OLD TABLE (MERGE INTO T USING U ON 1 = 1)", 99, true},
      // Lower-case words holding an i, which the Turkish locales case otherwise.
      {"select * from final table (insert into qcustcdt (cusnum) values (1))", 0, true},
      {"select * from new table (insert into qcustcdt (cusnum) values (1))", 0, true},
      {"select cusnum from qcustcdt union all select * from final table (insert into "
       "qcustcdt (cusnum) values (1))",
       0, true},
      {"select cusnum from qcustcdt where cusnum in (select cusnum from new table (insert "
       "into qcustcdt (cusnum) values (1)))",
       0, true},
      {"select init, city from qcustcdt where init = 'i'", 0, false},
      {"select distinct cusnum from qcustcdt where cusnum = 1 limit 1; insert into t", 99, true},
      {"select a from t where x = {d 1} insert into t values (1)", 31, true},
      {"select a from t where x = {d 1} and inserted = 1", 31, false},
      {"SELECT FINAL, TABLE FROM T", 99, false},
      {"SELECT 'FINAL TABLE (DELETE FROM T)' FROM T", 0, false},
      // Changing words count from where the grammar stopped on.
      {"SELECT LABEL FROM T WHERE X = {d 1}", 0, true},
      {"SELECT LABEL FROM T WHERE X = {d 1}", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} CALL P", 31, true},
      {"SELECT A FROM T WHERE X = {d 1}1DELETE FROM T", 31, true},
      {"SELECT A FROM T WHERE X = {d 1} AND DELETED = 1", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} FOR UPDATE OF A", 31, false},
      {"SELECT A FROM T WHERE X = {d 1} AND 'UPDATE' = A", 31, false},
      // After a comment opener nothing is taken for a literal.
      {"SELECT A FROM T -- ' ; DELETE FROM T '", 99, true},
      {"SELECT A FROM T /* ' */ ; DELETE FROM T /* ' */", 99, true},
      {"SELECT A FROM T -- a plain comment", 99, false},
  };
  qx::testing::UnderEachProcessLocale([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(PassThroughMayChangeData(c.text, c.gave_up_at), c.changes);
    }
  });
}

// The tables a passed-through statement names without a library are read
// from the data source's library: only names where a table stands get it,
// and a table without a correlation name gets its own name as one, so that
// a column's qualifier still names it.
TEST(QualifyUnqualifiedTables, WritesTheLibraryBeforeEveryUnqualifiedTableAndNothingElse) {
  struct Case {
    const char* text;
    const char* qualified;
  };
  const Case cases[] = {
      {"SELECT ID FROM ODD WHERE CAST(ID AS INTEGER) > 0",
       "SELECT ID FROM L.ODD ODD WHERE CAST(ID AS INTEGER) > 0"},
      {"SELECT ID FROM ODD ORDER BY ID + 0", "SELECT ID FROM L.ODD ODD ORDER BY ID + 0"},
      {"SELECT T.ID FROM (SELECT ID FROM ODD) T", "SELECT T.ID FROM (SELECT ID FROM L.ODD ODD) T"},
      {"select id from odd where id = cast(? as integer) or id in (select x from \"e\")",
       "select id from L.odd odd where id = cast(? as integer) or id in (select x from L.\"e\" "
       "\"e\")"},
      // A list of tables, one qualified already (either way), a correlation name.
      {"SELECT A FROM X, Y Z, Q.W, R/V, S WHERE A IN (1, 2)",
       "SELECT A FROM L.X X, L.Y Z, Q.W, R/V, L.S S WHERE A IN (1, 2)"},
      {"SELECT A FROM X /* c */ . Y", "SELECT A FROM X /* c */ . Y"},
      // A correlation name the application gave stays the table's only one.
      {"SELECT ODD.ID FROM ODD AS O, ODD WHERE ODD.ID = O.ID FOR UPDATE",
       "SELECT ODD.ID FROM L.ODD AS O, L.ODD ODD WHERE ODD.ID = O.ID FOR UPDATE"},
      {"SELECT QUSER.ODD.ID FROM QUSER.ODD", "SELECT QUSER.ODD.ID FROM QUSER.ODD"},
      // Joins, also in brackets.
      {"SELECT A FROM (T JOIN U ON T.A = U.A) LEFT OUTER JOIN V ON 1 = 1, W",
       "SELECT A FROM (L.T T JOIN L.U U ON T.A = U.A) LEFT OUTER JOIN L.V V ON 1 = 1, L.W W"},
      {"SELECT A FROM {oj T LEFT OUTER JOIN U ON T.A = U.A}, V",
       "SELECT A FROM {oj L.T T LEFT OUTER JOIN L.U U ON T.A = U.A}, L.V V"},
      // A name with national letters (the application's code page).
      {"SELECT A FROM \xC4"
       "NDERUNG, T\xDC"
       "R X, \xC4, A\xC4"
       "B.C",
       "SELECT A FROM L.\xC4"
       "NDERUNG \xC4"
       "NDERUNG, L.T\xDC"
       "R X, L.\xC4 \xC4, A\xC4"
       "B.C"},
      // FROM inside an expression's bracket, and after DISTINCT, names no table.
      {"SELECT EXTRACT(YEAR FROM D), TRIM(LEADING 'x' FROM C), SUBSTRING(C FROM 2) FROM T",
       "SELECT EXTRACT(YEAR FROM D), TRIM(LEADING 'x' FROM C), SUBSTRING(C FROM 2) FROM L.T T"},
      {"SELECT A FROM T WHERE A IS DISTINCT FROM B",
       "SELECT A FROM L.T T WHERE A IS DISTINCT FROM B"},
      // The clauses after the FROM list hold no tables, the subqueries do.
      {"SELECT A FROM T GROUP BY A, B HAVING A > (SELECT MAX(B) FROM U) ORDER BY A, B",
       "SELECT A FROM L.T T GROUP BY A, B HAVING A > (SELECT MAX(B) FROM L.U U) ORDER BY A, B"},
      {"SELECT A FROM T UNION SELECT B FROM U EXCEPT SELECT C FROM V",
       "SELECT A FROM L.T T UNION SELECT B FROM L.U U EXCEPT SELECT C FROM L.V V"},
      {"SELECT A FROM T WHERE EXISTS (SELECT 1 FROM U, V WHERE U.A = T.A)",
       "SELECT A FROM L.T T WHERE EXISTS (SELECT 1 FROM L.U U, L.V V WHERE U.A = T.A)"},
      // Common table expressions are no tables of a library; table functions
      // are no tables.
      {"WITH C AS (SELECT A FROM T), D (X) AS (SELECT A FROM C) SELECT X FROM D, U",
       "WITH C AS (SELECT A FROM L.T T), D (X) AS (SELECT A FROM C) SELECT X FROM D, L.U U"},
      // A common table expression's name is one from its own definition
      // (its body may read itself) to the end of the bracket that holds its
      // WITH clause: before it, in an earlier one's body, and outside, the
      // name is a file's.
      {"SELECT * FROM (WITH T AS (SELECT ID FROM ODD) SELECT * FROM T) X, T",
       "SELECT * FROM (WITH T AS (SELECT ID FROM L.ODD ODD) SELECT * FROM T) X, L.T T"},
      {"SELECT * FROM (WITH ODD AS (SELECT ID FROM ODD) SELECT * FROM ODD) X, ODD",
       "SELECT * FROM (WITH ODD AS (SELECT ID FROM ODD) SELECT * FROM ODD) X, L.ODD ODD"},
      {"SELECT * FROM (WITH C AS (SELECT * FROM D), D (X, Y) AS (SELECT * FROM C, E) "
       "SELECT * FROM C, D) X",
       "SELECT * FROM (WITH C AS (SELECT * FROM L.D D), D (X, Y) AS (SELECT * FROM C, L.E E) "
       "SELECT * FROM C, D) X"},
      {"SELECT * FROM (WITH R (N) AS (SELECT 1 FROM ODD UNION ALL SELECT N + 1 FROM R) "
       "SELECT N FROM R) X",
       "SELECT * FROM (WITH R (N) AS (SELECT 1 FROM L.ODD ODD UNION ALL SELECT N + 1 FROM R) "
       "SELECT N FROM R) X"},
      {"SELECT * FROM (SELECT * FROM (WITH Q AS (SELECT 1 FROM U) SELECT * FROM Q) Y, Q) Z, Q",
       "SELECT * FROM (SELECT * FROM (WITH Q AS (SELECT 1 FROM L.U U) SELECT * FROM Q) Y, L.Q Q) "
       "Z, L.Q Q"},
      {"SELECT 1 FROM ODD WHERE EXISTS (WITH Q AS (SELECT 1 FROM ODD) SELECT 1 FROM Q, \"Q\", "
       "\"q\")",
       "SELECT 1 FROM L.ODD ODD WHERE EXISTS (WITH Q AS (SELECT 1 FROM L.ODD ODD) SELECT 1 FROM Q, "
       "\"Q\", L.\"q\" \"q\")"},
      // WITH closing a statement is its isolation clause.
      {"SELECT A FROM T WITH UR", "SELECT A FROM L.T T WITH UR"},
      // Many tables of an outer join escape, nested escapes.
      {"SELECT A FROM {oj T LEFT OUTER JOIN U ON T.A = U.A LEFT OUTER JOIN V ON (V.A = U.A) "
       "LEFT OUTER JOIN W ON W.A = T.A}",
       "SELECT A FROM {oj L.T T LEFT OUTER JOIN L.U U ON T.A = U.A LEFT OUTER JOIN L.V V ON "
       "(V.A = U.A) LEFT OUTER JOIN L.W W ON W.A = T.A}"},
      {"SELECT A FROM {oj {oj T LEFT OUTER JOIN U ON T.A = U.A} LEFT OUTER JOIN {oj V LEFT OUTER "
       "JOIN W ON 1 = 1} ON V.A = U.A}",
       "SELECT A FROM {oj {oj L.T T LEFT OUTER JOIN L.U U ON T.A = U.A} LEFT OUTER JOIN {oj L.V V "
       "LEFT OUTER JOIN L.W W ON 1 = 1} ON V.A = U.A}"},
      {"SELECT A FROM TABLE(F(1)) X, LATERAL (SELECT B FROM U) Y",
       "SELECT A FROM TABLE(F(1)) X, LATERAL (SELECT B FROM L.U U) Y"},
      // Literals are values.
      {"SELECT 'FROM T', \"FROM\" FROM T WHERE B = 'x FROM y'",
       "SELECT 'FROM T', \"FROM\" FROM L.T T WHERE B = 'x FROM y'"},
      {"SELECT A FROM", "SELECT A FROM"},
      {"SELECT A FROM T WHERE (B", "SELECT A FROM L.T T WHERE (B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QualifyUnqualifiedTables(c.text, "L."), c.qualified);
  }
  EXPECT_EQ(QualifyUnqualifiedTables("SELECT A FROM T", ""), "SELECT A FROM T");
}

// A host reads no escape: an outer join escape passed through goes as the
// joined table it stands for, one inside another as a bracketed one.
TEST(OuterJoinEscapesAsBrackets, EachEscapeBecomesItsJoinedTablesBracket) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"SELECT A FROM {oj T LEFT OUTER JOIN U ON T.A = U.A}, V",
       "SELECT A FROM     T LEFT OUTER JOIN U ON T.A = U.A , V"},
      {"SELECT A FROM {OJ {oj T LEFT OUTER JOIN U ON 1 = 1} LEFT OUTER JOIN {oj V LEFT OUTER "
       "JOIN W ON 1 = 1} ON 2 = 2}",
       "SELECT A FROM     (   T LEFT OUTER JOIN U ON 1 = 1) LEFT OUTER JOIN (   V LEFT OUTER "
       "JOIN W ON 1 = 1) ON 2 = 2 "},
      // Other escapes, and braces in literals, stay as written.
      {"SELECT '{oj }' FROM {oj T LEFT OUTER JOIN U ON {fn UCASE(T.A)} = '}'} WHERE D = {d 1}",
       "SELECT '{oj }' FROM     T LEFT OUTER JOIN U ON {fn UCASE(T.A)} = '}'  WHERE D = {d 1}"},
      {"SELECT A FROM T WHERE B = {fn X()}", "SELECT A FROM T WHERE B = {fn X()}"},
      // The long form, as the text passed through has it after its "--(*".
      {"SELECT A FROM {   vendor(Microsoft),product(ODBC) oj T LEFT OUTER JOIN U ON 1 = 1 }",
       "SELECT A FROM                                        T LEFT OUTER JOIN U ON 1 = 1  "},
      {"SELECT A FROM {   vendor(Microsoft),product(ODBC) fn X() }",
       "SELECT A FROM {   vendor(Microsoft),product(ODBC) fn X() }"},
      {"SELECT A FROM {oj T", "SELECT A FROM     T"},
      {"SELECT A FROM T}}", "SELECT A FROM T}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OuterJoinEscapesAsBrackets(c.text), c.written);
  }
}

}  // namespace
}  // namespace qx::translate
