// Statements with the host text the translation must give for each, on
// either path, with the statement kind, the run-time path the grammar chose
// and the parameter markers counted. Shared by the grammar's tests and the
// translation bench.
#pragma once

#include <cstdint>

#include "driver/translate/translate_messages.h"
#include "driver/translate/translation_target.h"

namespace qx::translate::testing {

// One row per statement, filled by aggregate initialization in field order: statement text, kind,
// run-time path, marker count, then the two expected host texts. Every field is a number or a
// pointer to a string literal, which lets the table below be constexpr. Adding a case means adding
// a row with all six values. Both texts must match what the replay writes, blank for blank, or the
// case stops agreeing with the translation.
struct GrammarCase {
  const char* sql;
  // The statement kind the translation records, matched against the number in the row. The rows
  // pair each kind of statement with one number: every INSERT row carries 2, every DELETE row 3,
  // every UPDATE row 10, and DECLARE CURSOR carries the same 1 as a plain SELECT. A text made only
  // of escapes, or one the grammar does not read as a statement (CREATE PROCEDURE), carries 0.
  std::uint16_t kind;
  // Only 1 and 2 appear here. Because the value is read after the parse, it tests what the grammar
  // chose from the text itself. A member part such as (*FIRST) or a GRANT/REVOKE row moves it to
  // 2. A member part followed by a subquery stays at 1, as does a lone WHERE condition, which the
  // first two rows show differ only there.
  std::uint16_t path;  // run-time path after the parse
  // The parameter markers counted, including markers in text the grammar does not read. A "?"
  // inside a quoted literal is not one. For example, "A = CAST(? AS INTEGER) AND B = '?' AND C =
  // ?" holds three question marks but counts 2, because the quoted '?' is data. Markers that a
  // rewrite would copy or move are refused instead; see kRefusedCases.
  std::uint16_t markers;
  // Host text when the translation is replayed for the DRDA path. Tables are qualified with a dot
  // (LIB.T). In a query each table also takes its own name as a correlation name when it has none
  // ("FROM LIB.T T"). Markers stay as " ? " with a blank on each side, IN-list commas stay, and a
  // date escape becomes DATE('...') unless it is compared with a column, where it is a bare
  // literal.
  const char* drda_text;      // replayed for the DRDA path
  // Host text for the transfer path. Query tables take the slash form (LIB/T) and drop their
  // correlation names, so qualifiers become T1, T2 by table position: "SELECT T.A, B FROM X T"
  // gives "SELECT T1.A, B FROM LIB/X ". Each marker is written as its bound value 7, right-aligned
  // after leading blanks. IN-list commas become blanks, and a member part is kept. Rows whose text
  // the grammar does not read, and the non-query statements, expect the same text as the DRDA
  // path.
  const char* transfer_text;  // replayed for the transfer path (markers bound to 7)
};

// The data source these cases are written for: library LIB, user JONES, a
// profile that allows the transfer path, cursor C1 open as host cursor 3.
inline constexpr GrammarCase kGrammarCases[] = {
    {"SELECT A FROM T", 1, 2, 0, " SELECT A FROM LIB.T T", " SELECT A FROM LIB/T"},
    {"SELECT A FROM T WHERE B = 1", 1, 1, 0, " SELECT A FROM LIB.T T WHERE B = 1",
     " SELECT A FROM LIB/T WHERE B = 1"},
    // The member part locks the transfer path; the DRDA path (when the host
    // sends the query there) reads the first member without it.
    {"SELECT A FROM T(*FIRST) WHERE B = 1", 1, 2, 0, " SELECT A FROM LIB.T T WHERE B = 1",
     " SELECT A FROM LIB/T(*FIRST) WHERE B = 1"},
    {"SELECT COL_NAME_LONGER FROM T", 1, 1, 0, " SELECT COL_NAME_LONGER FROM LIB.T T",
     " SELECT COL_NAME_LONGER FROM LIB/T"},
    {"SELECT COL_NAME_1 FROM T", 1, 2, 0, " SELECT COL_NAME_1 FROM LIB.T T",
     " SELECT COL_NAME_1 FROM LIB/T"},
    {"SELECT A, B FROM T WHERE A = ? AND B > 5", 1, 1, 1,
     " SELECT A, B FROM LIB.T T WHERE A =  ?  AND B > 5",
     " SELECT A, B FROM LIB/T WHERE A =           7  AND B > 5"},
    {"SELECT * FROM T", 1, 2, 0, " SELECT  *  FROM LIB.T T", " SELECT  *  FROM LIB/T"},
    {"SELECT T.A, B FROM X T", 1, 1, 0, " SELECT T.A, B FROM LIB.X T",
     " SELECT T1.A, B FROM LIB/X "},
    {"SELECT * FROM JONES.ORDERS", 1, 2, 0, " SELECT  *  FROM LIB.ORDERS ORDERS",
     " SELECT  *  FROM LIB/ORDERS"},
    {"SELECT COUNT(*) FROM MYLIB.T", 1, 2, 0, " SELECT  COUNT (  *)  FROM MYLIB.T T",
     " SELECT  COUNT (  *)  FROM MYLIB/T"},
    {"SELECT A FROM T WHERE X IN (1, 2, 3)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE X IN  (1, 2, 3) ", " SELECT A FROM LIB/T WHERE X IN  (1 2 3) "},
    {"SELECT A FROM T WHERE X NOT IN ('a', 'b')", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE X NOT  IN  ('a', 'b') ",
     " SELECT A FROM LIB/T WHERE X NOT  IN  ('a' 'b') "},
    // A list comma right before an opening bracket is written before it. Where
    // blanks separate the members (the transfer path), the brackets around a
    // whole member are left out: "0 (J)" would read as a call.
    {"SELECT A FROM T WHERE D IN (0, (J))", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE D IN  (0,  (J) ) ", " SELECT A FROM LIB/T WHERE D IN  (0 J) "},
    {"SELECT A FROM T WHERE D IN ((J), 0)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE D IN  ( (J) , 0) ", " SELECT A FROM LIB/T WHERE D IN  (J 0) "},
    {"SELECT A FROM T WHERE S NOT IN (?, (ID + ID), ((2)))", 1, 1, 1,
     " SELECT A FROM LIB.T T WHERE S NOT  IN  ( ? ,  (ID + ID) ,  ( (2) ) ) ",
     " SELECT A FROM LIB/T WHERE S NOT  IN  (          7  ID + ID 2) "},
    {"SELECT A FROM T WHERE X IN (SELECT B FROM U WHERE D IN (0, (J)))", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE X IN  ( SELECT B FROM LIB.U U WHERE D IN  (0,  (J) ) ) ",
     " SELECT A FROM LIB/T WHERE X IN  ( SELECT B FROM LIB/U WHERE D IN  (0 J) ) "},
    {"SELECT A FROM T WHERE LAND(A, (B)) = 'x' AND VARCHAR(A, (5)) = 'y'", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE LAND (A,  (B) )  = 'x' AND  VARCHAR  (A,  (5) )  = 'y'",
     " SELECT A FROM LIB/T WHERE LAND (A,  (B) )  = 'x' AND  VARCHAR  (A,  (5) )  = 'y'"},
    {"SELECT A, (B), LAND(A, (B)) FROM T", 1, 1, 0,
     " SELECT A,  (B) , LAND (A,  (B) )  FROM LIB.T T",
     " SELECT A,  (B) , LAND (A,  (B) )  FROM LIB/T"},
    {"SELECT A FROM T WHERE A = NULL", 1, 1, 0, " SELECT A FROM LIB.T T WHERE A IS NULL ",
     " SELECT A FROM LIB/T WHERE A IS NULL "},
    {"SELECT A FROM T WHERE A <> NULL OR B IS NOT NULL", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A IS NOT NULL  OR B IS NOT NULL ",
     " SELECT A FROM LIB/T WHERE A ISNOT NULL  OR B ISNOT NULL "},
    {"SELECT A FROM T ORDER BY 2 DESC", 1, 1, 0, " SELECT A FROM LIB.T T ORDER BY 2 DESC ",
     " SELECT A FROM LIB/T ORDER BY 2 DESC "},
    {"SELECT A, B FROM T ORDER BY A ASC, B DESC", 1, 1, 0,
     " SELECT A, B FROM LIB.T T ORDER BY A ASC , B DESC ",
     " SELECT A, B FROM LIB/T ORDER BY A ASC , B DESC "},
    {"SELECT * FROM A FULL B", 1, 1, 0, " SELECT  *  FROM LIB.A A CROSS JOIN LIB.B B",
     " SELECT  *  FROM LIB/A CROSS JOIN LIB/B"},
    {"SELECT A FROM T LEFT OUTER JOIN U ON T.A = U.A", 1, 1, 0,
     " SELECT A FROM LIB.T T LEFT OUTER  JOIN LIB.U U ON T.A = U.A",
     " SELECT A FROM LIB/T LEFT OUTER  JOIN LIB/U ON T1.A = T2.A"},
    // INNER JOIN is the join, not a correlation name INNER before JOIN: the
    // table keeps its own name, which its columns' qualifiers use.
    {"SELECT A FROM T INNER JOIN U ON T.A = U.A", 1, 1, 0,
     " SELECT A FROM LIB.T T JOIN LIB.U U ON T.A = U.A",
     " SELECT A FROM LIB/T JOIN LIB/U ON T1.A = T2.A"},
    {"SELECT A FROM {oj T LEFT OUTER JOIN U ON T.A = U.A}", 1, 1, 0,
     " SELECT A FROM LIB.T T LEFT OUTER  JOIN LIB.U U ON T.A = U.A",
     " SELECT A FROM LIB/T LEFT OUTER  JOIN LIB/U ON T1.A = T2.A"},
    {"SELECT A FROM T T1, U T2 WHERE T1.A = T2.B", 1, 1, 0,
     " SELECT A FROM LIB.T T1 , LIB.U T2 WHERE T1.A = T2.B",
     " SELECT A FROM LIB/T  , LIB/U  WHERE T1.A = T2.B"},
    {"SELECT A FROM T WHERE EXISTS (SELECT B FROM U WHERE U.B = T.A)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  EXISTS  ( SELECT B FROM LIB.U U WHERE U.B = T.A) ",
     " SELECT A FROM LIB/T WHERE  EXISTS  ( SELECT B FROM LIB/U WHERE T2.B = T1.A) "},
    {"SELECT A FROM T WHERE A IN (SELECT B FROM U)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A IN  ( SELECT B FROM LIB.U U) ",
     " SELECT A FROM LIB/T WHERE A IN  ( SELECT B FROM LIB/U) "},
    {"SELECT A FROM T WHERE A > ALL (SELECT B FROM U)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A >  ALL  ( SELECT B FROM LIB.U U) ",
     " SELECT A FROM LIB/T WHERE A >  ALL  ( SELECT B FROM LIB/U) "},
    {"SELECT A FROM T WHERE A BETWEEN 1 AND 5 OR A NOT LIKE 'x%'", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A BETWEEN 1 AND 5 OR A NOT  LIKE 'x%'",
     " SELECT A FROM LIB/T WHERE A BETWEEN 1 AND 5 OR A NOT  LIKE 'x%'"},
    {"SELECT A FROM T WHERE A LIKE 'a%' ESCAPE '\\'", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A LIKE 'a%' ESCAPE '\\'",
     " SELECT A FROM LIB/T WHERE A LIKE 'a%' ESCAPE '\\'"},
    {"SELECT A FROM T WHERE NOT (A = 1 OR B = 2)", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  NOT  (A = 1 OR B = 2) ",
     " SELECT A FROM LIB/T WHERE  NOT  (A = 1 OR B = 2) "},
    {"SELECT A FROM T UNION SELECT B FROM U", 1, 1, 0,
     " SELECT A FROM LIB.T T UNION  SELECT B FROM LIB.U U",
     " SELECT A FROM LIB/T UNION  SELECT B FROM LIB/U"},
    {"SELECT A FROM T UNION ALL SELECT B FROM U", 1, 1, 0,
     " SELECT A FROM LIB.T T UNION ALL  SELECT B FROM LIB.U U",
     " SELECT A FROM LIB/T UNION ALL  SELECT B FROM LIB/U"},
    {"SELECT DISTINCT A X FROM T", 1, 1, 0, " SELECT DISTINCT A X FROM LIB.T T",
     " SELECT DISTINCT A X FROM LIB/T"},
    {"SELECT ALL A AS X, 'lit' = B FROM T", 1, 1, 0, " SELECT ALL A AS X, 'lit' = B FROM LIB.T T",
     " SELECT ALL A AS X, 'lit' = B FROM LIB/T"},
    {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING COUNT(*) > 1", 1, 1, 0,
     " SELECT A,  COUNT (  *)  FROM LIB.T T GROUP BY A HAVING  COUNT (  *)  > 1",
     " SELECT A,  COUNT (  *)  FROM LIB/T GROUP BY A HAVING  COUNT (  *)  > 1"},
    {"SELECT AVG(DISTINCT A), SUM(A), MAX(ALL B), MIN(C) FROM T", 1, 1, 0,
     " SELECT  AVG ( DISTINCT A) ,  SUM ( A) ,  MAX ( ALL B) ,  MIN ( C)  FROM LIB.T T",
     " SELECT  AVG ( DISTINCT A) ,  SUM ( A) ,  MAX ( ALL B) ,  MIN ( C)  FROM LIB/T"},
    {"SELECT A FROM T FOR UPDATE OF A", 1, 1, 0, " SELECT A FROM LIB.T T FOR UPDATE OF A",
     " SELECT A FROM LIB/T FOR UPDATE OF A"},
    {"SELECT A || B, A * 2, -A, A ** 2 FROM T", 1, 1, 0,
     " SELECT A CONCAT B, A * 2,  -A, A**2 FROM LIB.T T",
     " SELECT A CONCAT B, A * 2,  -A, A**2 FROM LIB/T"},
    {"SELECT A FROM T WHERE A = ? OR B = ?", 1, 1, 2,
     " SELECT A FROM LIB.T T WHERE A =  ?  OR B =  ? ",
     " SELECT A FROM LIB/T WHERE A =           7  OR B =           7 "},
    {"SELECT {fn UCASE(NAME)} FROM T", 1, 1, 0, " SELECT  TRANSLATE (NAME)  FROM LIB.T T",
     " SELECT  TRANSLATE (NAME)  FROM LIB/T"},
    {"SELECT UCASE(NAME) FROM T", 1, 1, 0, " SELECT  TRANSLATE (NAME)  FROM LIB.T T",
     " SELECT  TRANSLATE (NAME)  FROM LIB/T"},
    {"SELECT {fn REPEAT('ab', 3)}, {fn REPEAT('ab', 0)}, {fn REPEAT('ab', N)} FROM T", 1, 1, 0,
     " SELECT  'ab' CONCAT 'ab' CONCAT 'ab' ,  SUBSTR ('ab' CONCAT ' ', 1, MIN (0, LENGTH ('ab'))) "
     ",  "
     "REPEAT ('ab', N)  FROM LIB.T T",
     " SELECT  'ab' CONCAT 'ab' CONCAT 'ab' ,  SUBSTR ('ab' CONCAT ' ', 1, MIN (0, LENGTH ('ab'))) "
     ",  "
     "REPEAT ('ab', N)  FROM LIB/T"},
    // A date, time or timestamp escape is a value of its type; compared
    // with a column it is the literal the column's type reads.
    {"SELECT {ts '1996-01-31 12:30:45'}, {t '12:30:45'}, {d '1996-01-31'} FROM T", 1, 1, 0,
     " SELECT  TIMESTAMP('1996-01-31-12.30.45') ,  TIME('12.30.45') ,  DATE('1996-01-31')  FROM "
     "LIB.T T",
     " SELECT  TIMESTAMP('1996-01-31-12.30.45') ,  TIME('12.30.45') ,  DATE('1996-01-31')  FROM "
     "LIB/T"},
    {"SELECT A FROM T WHERE {d '2024-02-01'} = '02/01/2024' OR {t '08:15:00'} <> ?", 1, 1, 1,
     " SELECT A FROM LIB.T T WHERE  DATE('2024-02-01')  = '02/01/2024' OR  TIME('08.15.00')  <> "
     " ? ",
     " SELECT A FROM LIB/T WHERE  DATE('2024-02-01')  = '02/01/2024' OR  TIME('08.15.00')  <> "
     "          7 "},
    {"SELECT A FROM T WHERE {d '2024-02-01'} <= X.D AND D IN ({d '2024-01-01'}, {d '2024-01-02'}) "
     "AND S BETWEEN {ts '2024-01-01 00:00:00'} AND {ts '2024-12-31 00:00:00'}",
     1, 1, 0,
     " SELECT A FROM LIB.T T WHERE '2024-02-01' <= X.D AND D IN  ('2024-01-01', '2024-01-02')  "
     "AND S BETWEEN '2024-01-01-00.00.00' AND '2024-12-31-00.00.00'",
     " SELECT A FROM LIB/T WHERE '2024-02-01' <= X.D AND D IN  ('2024-01-01' '2024-01-02')  "
     "AND S BETWEEN '2024-01-01-00.00.00' AND '2024-12-31-00.00.00'"},
    {"SELECT A FROM T WHERE {d '2024-02-01'} = {d '2024-02-01'} AND D + 1 = {d '2024-01-01'} "
     "AND (D) = {d '2024-01-01'} AND 'x' IN ({d '2024-01-01'})",
     1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  DATE('2024-02-01')  =  DATE('2024-02-01')  AND D + 1 =  "
     "DATE('2024-01-01')  AND  (D)  =  DATE('2024-01-01')  AND 'x' IN  ( DATE('2024-01-01') ) ",
     " SELECT A FROM LIB/T WHERE  DATE('2024-02-01')  =  DATE('2024-02-01')  AND D + 1 =  "
     "DATE('2024-01-01')  AND  (D)  =  DATE('2024-01-01')  AND 'x' IN  ( DATE('2024-01-01') ) "},
    // Markers in a text the grammar does not read are counted: each goes to
    // the host with its value.
    {"SELECT A FROM T WHERE A = CAST(? AS INTEGER) AND B = '?' AND C = ?", 1, 1, 2,
     "SELECT A FROM LIB.T T WHERE A = CAST(? AS INTEGER) AND B = '?' AND C = ?",
     "SELECT A FROM LIB.T T WHERE A = CAST(? AS INTEGER) AND B = '?' AND C = ?"},
    {"SELECT A FROM T WHERE TS = {ts 1996-01-31 12:30:45.123456} AND D = {d 1996-01-31}", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  TS  = '1996-01-31-12.30.45.123456' AND D = '1996-01-31'",
     " SELECT A FROM LIB/T WHERE  TS  = '1996-01-31-12.30.45.123456' AND D = '1996-01-31'"},
    {"--(*vendor(Microsoft),product(ODBC) fn curdate() *)--", 0, 1, 0, " CURRENT DATE ",
     " CURRENT DATE "},
    {"{fn CURTIME()}{fn NOW()}", 0, 1, 0, " CURRENT TIME  CURRENT TIMESTAMP ",
     " CURRENT TIME  CURRENT TIMESTAMP "},
    {"SELECT PI() FROM T", 1, 1, 0, " SELECT  3.1415926535897936 FROM LIB.T T",
     " SELECT  3.1415926535897936 FROM LIB/T"},
    {"SELECT SUBSTR(A, 1, 2), SUBSTRING(A, 2), SUBSTR(A 1 2), {fn LEFT(A, 3)} FROM T", 1, 1, 0,
     " SELECT  SUBSTR (A , 1 , 2) ,  SUBSTR (A , 2) ,  SUBSTR (A 1 2) ,  SUBSTR (A CONCAT ' ', 1, "
     "MIN ((3), LENGTH (A)))  FROM LIB.T T",
     " SELECT  SUBSTR (A , 1 , 2) ,  SUBSTR (A , 2) ,  SUBSTR (A 1 2) ,  SUBSTR (A CONCAT ' ', 1, "
     "MIN ((3), LENGTH (A)))  FROM LIB/T"},
    {"SELECT {fn LTRIM(A)}, {fn RTRIM(A)}, {fn CONCAT(A, B)}, {fn RIGHT(NAME, 3)} FROM T", 1, 1, 0,
     " SELECT  STRIP  (A,L) ,  STRIP (A ,T ) , A CONCAT B,  SUBSTR (NAME CONCAT ' ', LENGTH (NAME) "
     "- "
     "MIN ((3), LENGTH (NAME)) + 1, MIN ((3), LENGTH (NAME)))  FROM LIB.T T",
     " SELECT  STRIP  (A,L) ,  STRIP (A ,T ) , A CONCAT B,  SUBSTR (NAME CONCAT ' ', LENGTH (NAME) "
     "- "
     "MIN ((3), LENGTH (NAME)) + 1, MIN ((3), LENGTH (NAME)))  FROM LIB/T"},
    {"SELECT {fn INSERT('abcdef', 2, 3, 'xy')} FROM T", 1, 1, 0,
     " SELECT  (SUBSTR ('abcdef' CONCAT ' ', 1, MIN ((2) - 1, LENGTH ('abcdef'))) CONCAT 'xy' "
     "CONCAT SUBSTR ('abcdef' CONCAT ' ', MIN ((2) + (3), LENGTH ('abcdef') + 1), LENGTH "
     "('abcdef') "
     "+ 1 - MIN ((2) + (3), LENGTH ('abcdef') + 1)))  FROM LIB.T T",
     " SELECT  (SUBSTR ('abcdef' CONCAT ' ', 1, MIN ((2) - 1, LENGTH ('abcdef'))) CONCAT 'xy' "
     "CONCAT SUBSTR ('abcdef' CONCAT ' ', MIN ((2) + (3), LENGTH ('abcdef') + 1), LENGTH "
     "('abcdef') "
     "+ 1 - MIN ((2) + (3), LENGTH ('abcdef') + 1)))  FROM LIB/T"},
    // Each in brackets of its own, so that it stands in arithmetic as one value.
    {"SELECT {fn DAYOFWEEK(D)}, {fn QUARTER(D)}, {fn DAYOFYEAR(D)}, {fn WEEK(D)} FROM T", 1, 1, 0,
     " SELECT  (MOD (DAYS (D ),7)+1) ,  (INTEGER (MONTH (D )+2)/3) ,  (DAYS (D ) - DAYS (STRIP "
     "(DIGITS"
     " (YEAR (D)),L,'0') CONCAT '001') + 1) ,  ((DAYS (D ) - DAYS (STRIP (DIGITS (YEAR (D)),L,'0') "
     "CON"
     "CAT '001') + MOD (DAYS (STRIP (DIGITS (YEAR (D)),L,'0') CONCAT '001'),7)) / 7 + 1)  FROM "
     "LIB.T T",
     " SELECT  (MOD (DAYS (D ),7)+1) ,  (INTEGER (MONTH (D )+2)/3) ,  (DAYS (D ) - DAYS (STRIP "
     "(DIGITS"
     " (YEAR (D)),L,'0') CONCAT '001') + 1) ,  ((DAYS (D ) - DAYS (STRIP (DIGITS (YEAR (D)),L,'0') "
     "CON"
     "CAT '001') + MOD (DAYS (STRIP (DIGITS (YEAR (D)),L,'0') CONCAT '001'),7)) / 7 + 1)  FROM "
     "LIB/T"},
    {"SELECT {fn MOD(A, 2)}, {fn ABS(X)}, {fn LOG(X)}, {fn SQRT(X)}, {fn DAYOFMONTH(D)} FROM T", 1,
     1, 0, " SELECT  MOD (A , 2) ,  ABSVAL (X) ,  LN (X) ,  SQRT (X) ,  DAY (D)  FROM LIB.T T",
     " SELECT  MOD (A , 2) ,  ABSVAL (X) ,  LN (X) ,  SQRT (X) ,  DAY (D)  FROM LIB/T"},
    {"SELECT {fn NOW()}, {fn CURTIME()}, CURRENT TIMESTAMP, {fn USER()}, CURRENT(DATE) FROM T", 1,
     1, 0,
     " SELECT  CURRENT TIMESTAMP ,  CURRENT TIME ,  CURRENT TIMESTAMP ,  USER ,  CURRENT(DATE)  "
     "FROM LIB.T T",
     " SELECT  CURRENT TIMESTAMP ,  CURRENT TIME ,  CURRENT TIMESTAMP ,  USER ,  CURRENT(DATE)  "
     "FROM LIB/T"},
    {"SELECT CHAR(D, ISO), CHAR(D USA), STRIP(A, BOTH, 'x'), DECIMAL(A, 5, 2), RRN(T) FROM T", 1, 1,
     0,
     " SELECT CHAR  (D ,  ISO ) , CHAR  (D USA ) ,  STRIP (A ,  BOTH  , 'x') ,  DECIMAL (A , 5 , "
     "2) ,  RRN (LIB.T)  FROM LIB.T T",
     " SELECT CHAR  (D ,  ISO ) , CHAR  (D USA ) ,  STRIP (A ,  BOTH  , 'x') ,  DECIMAL (A , 5 , "
     "2) ,  RRN (LIB.T)  FROM LIB/T"},
    {"SELECT VALUE(A), DATE(D), HOUR(D), TIMESTAMP(D E), DIGITS(A), LAND(A, B), LOR(A, B) FROM T",
     1, 1, 0,
     " SELECT  VALUE (A) ,  DATE  (D) ,  HOUR  (D) ,  TIMESTAMP  (D  E) , DIGITS  (A) , LAND (A, "
     "B) , LOR  (A, B)  FROM LIB.T T",
     " SELECT  VALUE (A) ,  DATE  (D) ,  HOUR  (D) ,  TIMESTAMP  (D  E) , DIGITS  (A) , LAND (A, "
     "B) , LOR  (A, B)  FROM LIB/T"},
    {"SELECT DAYOFWEEK, USER, CURRENT FROM T", 1, 1, 0,
     " SELECT  DAYOFWEEK ,  USER ,  CURRENT  FROM LIB.T T",
     " SELECT  DAYOFWEEK ,  USER ,  CURRENT  FROM LIB/T"},
    // Comments: a "--" comment runs to the end of its line, a "/* */" one to
    // its close; neither is part of what the host runs.
    {"SELECT N FROM T WHERE N > 25 -- N", 1, 1, 0, " SELECT N FROM LIB.T T WHERE N > 25",
     " SELECT N FROM LIB/T WHERE N > 25"},
    {"-- lead\n/* a */ SELECT A /* b */ FROM T WHERE A = 1 -- one\n OR B = 2", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A = 1 OR B = 2", " SELECT A FROM LIB/T WHERE A = 1 OR B = 2"},
    // Functions over functions in a condition keep their arguments whole.
    {"SELECT A FROM T WHERE {fn RIGHT({fn UCASE(C)}, 2)} = 'AB'", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  SUBSTR ( TRANSLATE (C)  CONCAT ' ', LENGTH ( TRANSLATE (C) ) - "
     "MIN ((2), LENGTH ( TRANSLATE (C) )) + 1, MIN ((2), LENGTH ( TRANSLATE (C) )))  = 'AB'",
     " SELECT A FROM LIB/T WHERE  SUBSTR ( TRANSLATE (C)  CONCAT ' ', LENGTH ( TRANSLATE (C) ) - "
     "MIN ((2), LENGTH ( TRANSLATE (C) )) + 1, MIN ((2), LENGTH ( TRANSLATE (C) )))  = 'AB'"},
    {"SELECT A FROM T WHERE {fn LEFT({fn LTRIM(V)}, 2)} = 'ab'", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE  SUBSTR ( STRIP  (V,L)  CONCAT ' ', 1, MIN ((2), LENGTH ( STRIP "
     " (V,L) )))  = 'ab'",
     " SELECT A FROM LIB/T WHERE  SUBSTR ( STRIP  (V,L)  CONCAT ' ', 1, MIN ((2), LENGTH ( STRIP  "
     "(V,L) )))  = 'ab'"},
    // A copied argument takes the transfer path's table names like the rest.
    {"SELECT X.A FROM T X WHERE {fn RIGHT(X.C, 2)} = 'b' AND {fn WEEK(X.D)} = 1", 1, 1, 0,
     " SELECT X.A FROM LIB.T X WHERE  SUBSTR (X.C CONCAT ' ', LENGTH (X.C) - MIN ((2), LENGTH "
     "(X.C)) + 1, MIN ((2), LENGTH (X.C)))  = 'b' AND  ((DAYS (X.D ) - DAYS (STRIP (DIGITS (YEAR "
     "(X.D)),L,'0') CONCAT '001') + MOD (DAYS (STRIP (DIGITS (YEAR (X.D)),L,'0') CONCAT '001'),7)) "
     "/ 7 + 1)  = 1",
     " SELECT T1.A FROM LIB/T  WHERE  SUBSTR (T1.C CONCAT ' ', LENGTH (T1.C) - MIN ((2), LENGTH "
     "(T1.C)) + 1, MIN ((2), LENGTH (T1.C)))  = 'b' AND  ((DAYS (T1.D ) - DAYS (STRIP (DIGITS "
     "(YEAR "
     "(T1.D)),L,'0') CONCAT '001') + MOD (DAYS (STRIP (DIGITS (YEAR (T1.D)),L,'0') CONCAT "
     "'001'),7)) / 7 + 1)  = 1"},
    // A marker in an argument that is written once, in its place.
    {"SELECT A FROM T WHERE {fn REPEAT(C, ?)} = 'x'", 1, 1, 1,
     " SELECT A FROM LIB.T T WHERE  REPEAT (C,  ? )  = 'x'",
     " SELECT A FROM LIB/T WHERE  REPEAT (C,           7 )  = 'x'"},
    // Member parts: *FIRST is what the DRDA path reads anyway; a subquery
    // needs the DRDA path even after a member part.
    {"SELECT ID, 1 FROM T(*FIRST)", 1, 1, 0, " SELECT ID, 1 FROM LIB.T T",
     " SELECT ID, 1 FROM LIB/T(*FIRST)"},
    {"SELECT X.ID FROM T(*FIRST, *ONLY) X WHERE X.ID IN (SELECT B FROM U)", 1, 1, 0,
     " SELECT X.ID FROM LIB.T X WHERE X.ID IN  ( SELECT B FROM LIB.U U) ",
     " SELECT T1.ID FROM LIB/T(*FIRST,*ONLY)  WHERE T1.ID IN  ( SELECT B FROM LIB/U) "},
    // Arithmetic in an IN list keeps its blanks; only the separators change.
    {"SELECT N FROM T(*FIRST) WHERE N IN (N - 5, -5, N-5)", 1, 2, 0,
     " SELECT N FROM LIB.T T WHERE N IN  (N - 5,  -5, N - 5) ",
     " SELECT N FROM LIB/T(*FIRST) WHERE N IN  (N - 5  -5 N - 5) "},
    // ODBC's LENGTH leaves out trailing blanks; LENGTH and CHAR written
    // plainly are the host's.
    {"SELECT {fn LENGTH(C)}, LENGTH(C), CHAR(N) FROM T", 1, 1, 0,
     " SELECT  LENGTH ( STRIP (C ,T ) ) ,  LENGTH (C) , CHAR  (N)  FROM LIB.T T",
     " SELECT  LENGTH ( STRIP (C ,T ) ) ,  LENGTH (C) , CHAR  (N)  FROM LIB/T"},
    {"INSERT INTO T (A, B) VALUES (?, 'x')", 2, 1, 1,
     " INSERT INTO LIB.T (A, B)  VALUES  ( ? , 'x') ",
     " INSERT INTO LIB.T (A, B)  VALUES  ( ? , 'x') "},
    {"INSERT INTO T VALUES (-1, 2.5, X'FF', NULL, USER, {d '1996-01-31'})", 2, 1, 0,
     " INSERT INTO LIB.T VALUES  ( -1, 2.5, X'FF',  NULL ,  USER , '1996-01-31') ",
     " INSERT INTO LIB.T VALUES  ( -1, 2.5, X'FF',  NULL ,  USER , '1996-01-31') "},
    {"INSERT INTO T SELECT * FROM U", 2, 1, 0, " INSERT INTO LIB.T SELECT  *  FROM LIB.U U",
     " INSERT INTO LIB.T SELECT  *  FROM LIB.U"},
    {"UPDATE T SET A = NULL WHERE CURRENT OF C1", 10, 1, 0,
     " UPDATE LIB.T SET A =  NULL  WHERE  CURRENT OF CUR3",
     " UPDATE LIB.T SET A =  NULL  WHERE  CURRENT OF CUR3"},
    {"UPDATE T SET A = A + 1, B = ? WHERE C = 'z'", 10, 1, 1,
     " UPDATE LIB.T SET A = A + 1, B =  ?  WHERE C = 'z'",
     " UPDATE LIB.T SET A = A + 1, B =  ?  WHERE C = 'z'"},
    {"DELETE FROM T WHERE A = 1", 3, 1, 0, " DELETE FROM LIB.T WHERE A = 1",
     " DELETE FROM LIB.T WHERE A = 1"},
    {"DELETE FROM JONES.T", 3, 1, 0, " DELETE FROM LIB.T", " DELETE FROM LIB.T"},
    {"DECLARE C1 CURSOR FOR SELECT A FROM T", 1, 2, 0, "DECLARE CURSOR FOR  SELECT A FROM LIB.T T",
     "DECLARE CURSOR FOR  SELECT A FROM LIB/T"},
    {"CALL P(NULL, ?)", 32, 1, 1, " CALL P (,           7 ) ", " CALL P (,           7 ) "},
    {"CALL MYLIB.P", 32, 1, 0, " CALL MYLIB.P", " CALL MYLIB.P"},
    {"CREATE TABLE T (A INT) DROP TABLE T", 4, 1, 0, "CREATE TABLE LIB.T (A INT )DROP TABLE LIB.T",
     "CREATE TABLE LIB.T (A INT )DROP TABLE LIB.T"},
    {"CREATE TABLE T (A BIGINT NOT NULL, B LONG VARCHAR)", 4, 1, 0,
     "CREATE TABLE LIB.T (A DECIMAL (19,0)  NOT NULL, B VARCHAR (3000) )",
     "CREATE TABLE LIB.T (A DECIMAL (19,0)  NOT NULL, B VARCHAR (3000) )"},
    {"CREATE TABLE T (A CHAR(10) FOR BIT DATA NOT NULL WITH DEFAULT 'x', B VARCHAR(20) "
     "ALLOCATE(10) CCSID 37, C NUMERIC(5, 2) DEFAULT 0, CONSTRAINT PK PRIMARY KEY (A), FOREIGN KEY "
     "(B) REFERENCES U (C) ON DELETE CASCADE)",
     4, 1, 0,
     "CREATE TABLE LIB.T (A CHAR (10)  FOR BIT DATA  NOT NULL'x', B VARCHAR (20)  ALLOCATE (10)  "
     "CCSID 37, C NUMERIC (5,2) ,  CONSTRAINT PK PRIMARY KEY  ( A ) ,  FOREIGN KEY  ( B )  "
     "REFERENCES U ( C )  ON DELETE CASCADE )",
     "CREATE TABLE LIB.T (A CHAR (10)  FOR BIT DATA  NOT NULL'x', B VARCHAR (20)  ALLOCATE (10)  "
     "CCSID 37, C NUMERIC (5,2) ,  CONSTRAINT PK PRIMARY KEY  ( A ) ,  FOREIGN KEY  ( B )  "
     "REFERENCES U ( C )  ON DELETE CASCADE )"},
    {"CREATE TABLE T (A TINYINT, B BIT, C FLOAT(8), D BINARY(4), E VARBINARY(10), F LONG "
     "VARBINARY, G GRAPHIC(5), H VARGRAPHIC(10), I DEC(5), J DOUBLE PRECISION)",
     4, 1, 0,
     "CREATE TABLE LIB.T (A DECIMAL (3,0) , B DECIMAL (1,0) , C DECIMAL (31, 7) , D CHAR (4) FOR "
     "BIT DATA , E VARCHAR (10) FOR BIT DATA , F VARCHAR (3000) FOR BIT DATA , G GRAPHIC (5) , H "
     "VARGRAPHIC (10) , I DECIMAL (5) , J DOUBLE PRECISION )",
     "CREATE TABLE LIB.T (A DECIMAL (3,0) , B DECIMAL (1,0) , C DECIMAL (31, 7) , D CHAR (4) FOR "
     "BIT DATA , E VARCHAR (10) FOR BIT DATA , F VARCHAR (3000) FOR BIT DATA , G GRAPHIC (5) , H "
     "VARGRAPHIC (10) , I DECIMAL (5) , J DOUBLE PRECISION )"},
    {"ALTER TABLE T DROP PRIMARY KEY", 30, 1, 0, " ALTER TABLE LIB.T DROP PRIMARY KEY ",
     " ALTER TABLE LIB.T DROP PRIMARY KEY "},
    {"ALTER TABLE T ADD CONSTRAINT U1 UNIQUE (A, B)", 30, 1, 0,
     " ALTER TABLE LIB.T ADD  CONSTRAINT U1 UNIQUE  ( A, B ) ",
     " ALTER TABLE LIB.T ADD  CONSTRAINT U1 UNIQUE  ( A, B ) "},
    {"ALTER TABLE T DROP FOREIGN KEY LIB2.FK1", 30, 1, 0,
     " ALTER TABLE LIB.T DROP FOREIGN KEY LIB2.FK1",
     " ALTER TABLE LIB.T DROP FOREIGN KEY LIB2.FK1"},
    {"CREATE VIEW V AS SELECT A FROM T WITH CASCADED CHECK OPTION", 5, 1, 0,
     " CREATE VIEW LIB.V AS  SELECT A FROM LIB.T T WITH CASCADED CHECK OPTION ",
     " CREATE VIEW LIB.V AS  SELECT A FROM LIB.T WITH CASCADED CHECK OPTION "},
    {"CREATE VIEW V (X, Y) AS SELECT A, B FROM T", 5, 1, 0,
     " CREATE VIEW LIB.V (X, Y)  AS  SELECT A, B FROM LIB.T T",
     " CREATE VIEW LIB.V (X, Y)  AS  SELECT A, B FROM LIB.T"},
    {"DROP VIEW V", 8, 1, 0, " DROP VIEW LIB.V", " DROP VIEW LIB.V"},
    {"DROP TABLE T CASCADE", 7, 1, 0, "DROP TABLE LIB.T", "DROP TABLE LIB.T"},
    {"CREATE UNIQUE INDEX I1 ON T (A ASC, B DESC)", 6, 1, 0,
     " CREATE UNIQUE INDEX LIB.I1 ON LIB.T (A ASC , B DESC ) ",
     " CREATE UNIQUE INDEX LIB.I1 ON LIB.T (A ASC , B DESC ) "},
    {"CREATE UNIQUE WHERE NOT NULL INDEX I2 ON T (A)", 6, 1, 0,
     " CREATE UNIQUE WHERE NOT NULL INDEX LIB.I2 ON LIB.T (A) ",
     " CREATE UNIQUE WHERE NOT NULL INDEX LIB.I2 ON LIB.T (A) "},
    {"DROP INDEX I1", 9, 1, 0, " DROP INDEX LIB.I1", " DROP INDEX LIB.I1"},
    {"CREATE COLLECTION C1 IN ASP 2 WITH DATA DICTIONARY", 11, 1, 0,
     " CREATE COLLECTION C1 IN ASP 2 WITH DATA DICTIONARY ",
     " CREATE COLLECTION C1 IN ASP 2 WITH DATA DICTIONARY "},
    {"CREATE DATABASE D1", 11, 1, 0, " CREATE DATABASE D1", " CREATE DATABASE D1"},
    {"DROP COLLECTION C1", 12, 1, 0, " DROP COLLECTION C1", " DROP COLLECTION C1"},
    {"GRANT SELECT, UPDATE ON T TO PUBLIC", 13, 2, 0,
     " GRANT  SELECT ,  UPDATE  ON LIB.T TO PUBLIC ",
     " GRANT  SELECT ,  UPDATE  ON LIB.T TO PUBLIC "},
    {"GRANT RUN ON ON PROGRAM P TO U", 13, 2, 0, " GRANT  RUN  ON  ON PROGRAM LIB.P TO U",
     " GRANT  RUN  ON  ON PROGRAM LIB.P TO U"},
    {"GRANT ALL PRIVILEGES ON TABLE T TO U1 WITH GRANT OPTION", 13, 2, 0,
     " GRANT  ALL PRIVILEGES  ON  TABLE LIB.T TO U1 WITH GRANT OPTION ",
     " GRANT  ALL PRIVILEGES  ON  TABLE LIB.T TO U1 WITH GRANT OPTION "},
    {"REVOKE ALL ON T FROM PUBLIC", 14, 2, 0, " REVOKE ALL  ON LIB.T FROM PUBLIC",
     " REVOKE ALL  ON LIB.T FROM PUBLIC"},
    {"REVOKE SELECT, INSERT ON TABLE MYLIB.T FROM U1, U2", 14, 2, 0,
     " REVOKE  SELECT ,  INSERT  ON TABLE MYLIB.T FROM U1, U2",
     " REVOKE  SELECT ,  INSERT  ON TABLE MYLIB.T FROM U1, U2"},
    {"{call DQ_CLEAR(Q)}", 15, 1, 0, " DQ_CLEAR (LIB.Q) ", " DQ_CLEAR (LIB.Q) "},
    {"{call DQ_PUT(MYQ, 'data')}", 15, 1, 0, " DQ_PUT (LIB.MYQ, 'data') ",
     " DQ_PUT (LIB.MYQ, 'data') "},
    {"{call DQ_CLEAR(?)}", 15, 1, 1, " DQ_CLEAR ( ? ) ", " DQ_CLEAR ( ? ) "},
    {"{call DQ_CREATE(LIB2.Q, 100, 1, -2, 3, 4, 'text')}", 15, 1, 0,
     " DQ_CREATE (LIB2.Q, 100, 1,  -2, 3, 4, 'text') ",
     " DQ_CREATE (LIB2.Q, 100, 1,  -2, 3, 4, 'text') "},
    {"{call DQ_RECEIVEKEYED(Q, ?, 's', ?, 5, 'a', 'b', 'c')}", 15, 1, 2,
     " DQ_RECEIVEKEYED (LIB.Q,  ? , 's',  ? , 5, 'a', 'b', 'c') ",
     " DQ_RECEIVEKEYED (LIB.Q,  ? , 's',  ? , 5, 'a', 'b', 'c') "},
    {"{call DQ_SETMODE(, 5)}", 15, 1, 0, " DQ_SETMODE (, 5) ", " DQ_SETMODE (, 5) "},
    {"{call DQ_STOP()}", 15, 1, 0, " DQ_STOP () ", " DQ_STOP () "},
    {"--(*vendor(Microsoft),product(ODBC) call DQ_SEND(Q, ?) *)--", 15, 1, 1,
     " DQ_SEND (LIB.Q,  ? ) ", " DQ_SEND (LIB.Q,  ? ) "},
    {"{call INVOKE(PGM1, CLIPBOARD, FILE('x.txt'))}", 15, 1, 0,
     "INVOKE  ( LIB.PGM1,  CLIPBOARD ,  FILE  ( 'x.txt' )  ) ",
     "INVOKE  ( LIB.PGM1,  CLIPBOARD ,  FILE  ( 'x.txt' )  ) "},
    {"{call INVOKE(PGM1, , CLIPBOARD)}", 15, 1, 0, "INVOKE  ( LIB.PGM1 , ,  CLIPBOARD  ) ",
     "INVOKE  ( LIB.PGM1 , ,  CLIPBOARD  ) "},
    {"{call SUBMIT('CALL X')}", 15, 1, 0, "SUBMIT  ( 'CALL X' ) ", "SUBMIT  ( 'CALL X' ) "},
    {"{call UPLOAD(FILE('a'), FILE('b'), LIB2.T)}", 15, 1, 0,
     "UPLOAD  (  FILE  ( 'a' ) ,  FILE  ( 'b' ) , LIB2.T ) ",
     "UPLOAD  (  FILE  ( 'a' ) ,  FILE  ( 'b' ) , LIB2.T ) "},
    {"{call MYLIB.P(1)}", 15, 1, 0, " CALL MYLIB/P (1) ", " CALL MYLIB/P (1) "},
    {"{call MYPROC(1, 'a')}", 15, 1, 0, " CALL MYPROC (1, 'a') ", " CALL MYPROC (1, 'a') "},
    {"CREATE PROCEDURE P", 0, 1, 0, "CREATE PROCEDURE P", "CREATE PROCEDURE P"},
    {"select a,\tfrom\r\n t where", 1, 1, 0, "SELECT A, FROM   LIB.T T WHERE",
     "SELECT A, FROM   LIB.T T WHERE"},
    {"SELECT A FROM T WHERE D = {d 96-01-31}", 1, 1, 0,
     "SELECT A FROM LIB.T T WHERE D = {D 96-01-31}",
     "SELECT A FROM LIB.T T WHERE D = {D 96-01-31}"},
    {"SELECT A FROM T DELETE FROM U", 3, 1, 0, " SELECT A FROM LIB.T T DELETE FROM LIB.U",
     " SELECT A FROM LIB.T DELETE FROM LIB.U"},
    {"SELECT A FROM T UPDATE", 10, 1, 0, "SELECT A FROM LIB.T UPDATE",
     "SELECT A FROM LIB.T UPDATE"},
    {"SELECT A FROM T WHERE A = 1 SELECT B FROM U", 1, 1, 0,
     " SELECT A FROM LIB.T T WHERE A = 1 SELECT B FROM LIB.U U",
     " SELECT A FROM LIB/T WHERE A = 1 SELECT B FROM LIB/U"},
};

// Statements refused before anything is sent: with the path the statement
// is configured for (0 automatic), the SQLSTATE and message pair, and what
// the message ends with.
struct RefusedCase {
  // A statement that must be refused: from texts of no kind the grammar knows to member parts that
  // cannot go on the path the query ends up on.
  const char* sql;
  // Only 0 and kPathDRDA appear. With kPathDRDA, "SELECT A FROM T(MBR)" is refused with the reason
  // that the data source sends its queries on the DRDA path. With 0, the refusal reasons name
  // something in the statement itself instead: a select-list expression, a subquery or a UNION.
  std::uint16_t configured_path;
  // The message pair of the same type FailError carries, so it can be matched against a thrown
  // FailError's pair with SamePair, which compares only state_id and message_id. Texts the grammar
  // cannot read, fn functions without an ODBC value, and moved or copied markers give
  // msg::kSyntaxError. A member part that the chosen path cannot read gives msg::kNotCapable.
  MessagePair pair;
  const char* detail;
};

// Declared inline constexpr, so each file that includes this header sees one shared array with a
// size known at compile time. A test or bench can walk it with a range-for or take std::size.
// Order carries no meaning, so a row can be added anywhere. Each row's configured_path is set
// before the translation runs, unlike GrammarCase::path, which is read after it.
inline constexpr RefusedCase kRefusedCases[] = {
    // Texts of no kind the grammar knows: a syntax error, named where the
    // grammar stopped.
    {"SELEC N FROM T", 0, msg::kSyntaxError, " - Error found on token: SELEC"},
    {"(SELECT N FROM T)", 0, msg::kSyntaxError, " - Error found on token: ("},
    {"VALUES 1", 0, msg::kSyntaxError, " - Error found on token: VALUES"},
    {"WITH X AS (SELECT A FROM T) SELECT A FROM X", 0, msg::kSyntaxError,
     " - Error found on token: WITH"},
    {"-- nothing but a comment", 0, msg::kSyntaxError,
     " - Error found on token: <END-OF-STATEMENT>"},
    // Comments that readers may end in different places.
    {"SELECT A FROM T WHERE A = 1 /* never closed", 0, msg::kSyntaxError,
     " - Error found on token: /*"},
    {"SELECT A /* one /* two */ FROM T */ FROM T", 0, msg::kSyntaxError,
     " - Error found on token: /*"},
    // Functions of an fn escape without their ODBC value.
    {"SELECT {fn CHAR(65)} FROM T", 0, msg::kSyntaxError, " - Error found on token: CHAR"},
    {"SELECT {fn CONVERT(ID, SQL_CHAR)} FROM T", 0, msg::kSyntaxError,
     " - Error found on token: CONVERT"},
    {"SELECT A FROM T WHERE {fn soundex(A)} = 'x'", 0, msg::kSyntaxError,
     " - Error found on token: SOUNDEX"},
    // A marker that a rewrite would copy or move.
    {"SELECT A FROM T WHERE {fn RIGHT(?, 2)} = 'x'", 0, msg::kSyntaxError,
     " - Error found on token: ? in RIGHT"},
    {"SELECT A FROM T WHERE {fn RIGHT(C, ?)} = 'x'", 0, msg::kSyntaxError,
     " - Error found on token: ? in RIGHT"},
    {"SELECT A FROM T WHERE {fn INSERT(C, ?, 1, 'x')} = 'y'", 0, msg::kSyntaxError,
     " - Error found on token: ? in INSERT"},
    // A member other than the first needs the transfer path.
    {"SELECT A FROM T(MBR)", kPathDRDA, msg::kNotCapable,
     " - the member part (MBR) is read only on the transfer path, and this query goes on the DRDA "
     "path: the data source sends its queries on the DRDA path"},
    {"SELECT A, 1 FROM T(MBR)", 0, msg::kNotCapable,
     " - the member part (MBR) is read only on the transfer path, and this query goes on the DRDA "
     "path: what the statement uses before the member part (a select-list expression, a "
     "correlation name, a function, a join) is read only on the DRDA path"},
    {"SELECT A FROM T(MBR) WHERE A IN (SELECT B FROM U)", 0, msg::kNotCapable,
     " - the member part (MBR) is read only on the transfer path, and this query goes on the DRDA "
     "path: the transfer function takes no subquery or UNION"},
    {"SELECT A FROM T(MBR)*PARTOUT UNION SELECT B FROM U(*FIRST)", 0, msg::kNotCapable,
     " - the member part (MBR)*PARTOUT is read only on the transfer path, and this query goes on "
     "the DRDA path: the transfer function takes no subquery or UNION"},
};

}  // namespace qx::translate::testing
