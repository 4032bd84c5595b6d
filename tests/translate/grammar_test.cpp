// The statement grammar end to end: SQL text in, host text, statement kind,
// query path and marker count out, through the parser, the writers and the
// replay of the stream.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/translate/grammar_support.h"
#include "driver/translate/sql_parser.h"
#include "testing/translate/fake_target.h"
#include "testing/translate/grammar_cases.h"
#include "tests/platform/process_locale.h"

namespace qx::translate::testing {
namespace {

SQLINTEGER kSeven = 7;

// A statement on the data source the case table is written for.
void Prepare(FakeTarget& target, const std::string& sql) {
  target.sql = sql;
  target.facts.database = "LIB";
  target.facts.user_id = "JONES";
  target.facts.profile_query_type = kPathAutomatic;
  target.cursors["C1"] = 3;
  ParameterBinding seven;
  seven.c_type = SQL_C_LONG;
  seven.sql_type = SQL_INTEGER;
  seven.value = &kSeven;
  target.bindings.assign(4, seven);
}

void Translate(FakeTarget& target, const std::string& sql) {
  Prepare(target, sql);
  ParseAndTranslate(target);
}

// The text replayed for `path`, as the host-access object would ask for it.
std::string TextFor(FakeTarget& target, std::uint16_t path) {
  const std::uint16_t saved = target.configured;
  target.configured = path;
  Respell(target);
  target.configured = saved;
  const char* text = target.stream->GetHostText();
  return text != nullptr ? text : "";
}

TEST(Grammar, EveryCaseGivesItsHostTextKindPathAndMarkersOnBothPaths) {
  for (const GrammarCase& c : kGrammarCases) {
    SCOPED_TRACE(c.sql);
    FakeTarget target;
    Translate(target, c.sql);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.runtime, c.path);
    EXPECT_EQ(target.parameter_count, c.markers);
    EXPECT_EQ(TextFor(target, kPathDRDA), c.drda_text);
    EXPECT_EQ(TextFor(target, kPathTransfer), c.transfer_text);
  }
}

TEST(Grammar, RefusedStatementsNameWhyBeforeAnythingIsSent) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.sql);
    FakeTarget target;
    Prepare(target, c.sql);
    target.configured = c.configured_path;
    try {
      ParseAndTranslate(target);
      ADD_FAILURE() << "translated to: "
                    << (target.stream->GetHostText() ? target.stream->GetHostText() : "");
    } catch (const FailError& e) {
      EXPECT_TRUE(SamePair(e.pair, c.pair)) << e.pair.state_id;
      EXPECT_EQ(e.detail, c.detail);
    }
  }
}

// The transfer path names a member; the statement goes there unless the
// DRDA path is needed, and refuses only when it is.
TEST(Grammar, MemberPartStaysOnTheTransferPathWhenNothingNeedsTheDrdaPath) {
  for (const char* sql : {"SELECT A FROM T(MBR)", "SELECT A FROM T(MBR) WHERE A = 1",
                          "SELECT A FROM T(MBR, *ONLY) X WHERE X.A = ?"}) {
    SCOPED_TRACE(sql);
    FakeTarget target;
    Translate(target, sql);
    EXPECT_EQ(target.runtime, kPathTransfer);
    EXPECT_NE(TextFor(target, kPathTransfer).find("LIB/T(MBR"), std::string::npos);
  }
}

// The records a statement leaves in its stream, one "Action" or
// "Action:text" per record, start record left out.
std::vector<std::string> Records(const CActionStream& original) {
  std::vector<std::string> out;
  CActionStream& stream = const_cast<CActionStream&>(original);
  const std::size_t saved = stream.position();
  stream.SeekToBegin();
  for (bool more = stream.size() > 0; more; more = stream.SkipRecord()) {
    const std::uint32_t code = stream.ReadActionCode();
    if (code == StartAction) continue;
    std::string entry = ActionName(code);
    if (OperandKindOf(code) == OperandKind::kText)
      entry += ":" + stream.ReadTextOperandAt(0).value_or("?");
    out.push_back(entry);
  }
  stream.Seek(saved);
  return out;
}

// The condition rewrite and the transfer spelling depend on which records
// the grammar writes, not only on the text they replay to.
TEST(Grammar, StatementsLeaveTheirRecords) {
  struct Case {
    const char* sql;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"SELECT A, B FROM T WHERE A = ? AND B > 5",
       {"HostTextAction: SELECT ", "ColumnNameAction:A", "ListCommaAction", "ColumnNameAction:B",
        "HostTextAction: FROM ", "LibraryQualifierAction:LIB.", "HostTextAction:T",
        "RepeatLastTextAction", "HostTextAction: WHERE ", "ConditionStartAction",
        "ColumnNameAction:A", "EqualsAction", "ParameterMarkerAction", "AndAction",
        "ColumnNameAction:B", "HostTextAction: > ", "HostTextAction:5", "ConditionEndAction"}},
      {"SELECT T.A, B FROM X T",
       {"HostTextAction: SELECT ", "CorrelationQualifierAction:T.", "ColumnNameAction:A",
        "ListCommaAction", "ColumnNameAction:B", "HostTextAction: FROM ",
        "LibraryQualifierAction:LIB.", "HostTextAction:X",
        "HostTextAction: ", "FromTableAction:T"}},
      {"SELECT A FROM T WHERE X IN (1, 2) OR A <> NULL",
       {"HostTextAction: SELECT ", "ColumnNameAction:A",
        "HostTextAction: FROM ",   "LibraryQualifierAction:LIB.",
        "HostTextAction:T",        "RepeatLastTextAction",
        "HostTextAction: WHERE ",  "ConditionStartAction",
        "ColumnNameAction:X",      "HostTextAction: IN ",
        "BlankCommasOnAction",     "OpenBracketAction",
        "HostTextAction:1",        "ListCommaAction",
        "HostTextAction:2",        "CloseBracketAction",
        "BlankCommasOffAction",    "OrAction",
        "ColumnNameAction:A",      "IsNotNullAction",
        "ConditionEndAction"}},
      {"SELECT A FROM T ORDER BY 2 DESC",
       {"HostTextAction: SELECT ", "ColumnNameAction:A", "HostTextAction: FROM ",
        "LibraryQualifierAction:LIB.", "HostTextAction:T", "RepeatLastTextAction",
        "HostTextAction: ORDER BY ", "ConditionStartAction", "ColumnNumberAction",
        "HostTextAction: DESC ", "ConditionEndAction"}},
      {"INSERT INTO T (A, B) VALUES (?, 'x')",
       {"HostTextAction: INSERT INTO ", "NoOpAction", "HostTextAction:LIB.T", "HostTextAction: (",
        "ColumnNameAction:A", "ListCommaAction", "ColumnNameAction:B", "HostTextAction:) ",
        "HostTextAction: VALUES ", "HostTextAction: (", "ParameterMarkerAction", "ListCommaAction",
        "HostTextAction:'x'", "HostTextAction:) "}},
      {"{call DOWNLOAD(FILE('Q.DEF'))}",
       {"HostTextAction:DOWNLOAD ", "HostTextAction: ( ", "HostTextAction: FILE ",
        "HostTextAction: ( ", "HostTextAction:'Q.DEF'", "HostTextAction: ) ",
        "HostTextAction: ) "}},
      {"CREATE TABLE T (A BIGINT NOT NULL)",
       {"CreateTableAction", "NoOpAction", "HostTextAction:LIB.T", "HostTextAction: (",
        "ColumnNameAction:A", "HostTextAction: DECIMAL (19,0) ", "HostTextAction: NOT NULL",
        "CloseParenthesisAction"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget target;
    target.download_select = "SELECT 1 FROM LIB.Q";
    Translate(target, c.sql);
    EXPECT_EQ(Records(*target.stream), c.records);
  }
}

TEST(Grammar, RejectedStatementPassesThroughWholeUnderTheKindReadSoFar) {
  struct Case {
    const char* sql;
    std::uint16_t kind;
    const char* text;
  };
  const Case cases[] = {
      {"CREATE PROCEDURE P", 0, "CREATE PROCEDURE P"},
      {"select a,\tfrom\r\n t where", 1, "SELECT A, FROM   LIB.T T WHERE"},
      {"select 'x' from t where", 1, "SELECT 'x' FROM LIB.T T WHERE"},
      // Malformed unquoted date and time escapes.
      {"SELECT A FROM T WHERE D = {d 96-01-31}", 1, "SELECT A FROM LIB.T T WHERE D = {D 96-01-31}"},
      {"SELECT A FROM T WHERE D = {t 1:30:45}", 1, "SELECT A FROM LIB.T T WHERE D = {T 1:30:45}"},
      {"SELECT A FROM T WHERE D = {ts 1996-01-31 12:30:45.1234}", 1,
       "SELECT A FROM LIB.T T WHERE D = {TS 1996-01-31 12:30:45.1234}"},
      // An error after a data change head keeps that kind.
      {"UPDATE T SET", 10, "UPDATE T SET"},
      // Comments are left out of the text the host gets, and the vendor escape
      // brackets, which a host reads as a comment, are written as braces.
      {"SELECT A FROM T WHERE D = {d 96-01-31} -- the date\n AND A = 'x'", 1,
       "SELECT A FROM LIB.T T WHERE D = {D 96-01-31}              AND A = 'x'"},
      {"SELECT A FROM T WHERE D = {d 96-01-31} AND --(*vendor(Microsoft),product(ODBC) fn "
       "curdate() *)-- = A",
       1,
       "SELECT A FROM LIB.T T WHERE D = {D 96-01-31} AND {   VENDOR(MICROSOFT),PRODUCT(ODBC) FN "
       "CURDATE() }    = A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget fresh;
    Translate(fresh, c.sql);
    EXPECT_EQ(fresh.kind, c.kind);
    EXPECT_EQ(fresh.runtime, kPathDRDA);
    ASSERT_NE(fresh.stream->GetHostText(), nullptr);
    EXPECT_EQ(std::string(fresh.stream->GetHostText()), c.text);
    // One text record after the start: nothing of the parse follows it.
    EXPECT_TRUE(fresh.stream->sealed);
  }
}

// What a translation gives, whichever way it ends: the host text on both
// paths, kind, path and markers, or the refusal.
std::string Outcome(const std::string& sql, std::uint16_t configured = kPathAutomatic) {
  FakeTarget target;
  Prepare(target, sql);
  target.configured = configured;
  try {
    ParseAndTranslate(target);
  } catch (const FailError& e) {
    return "refused " + std::to_string(e.pair.state_id) + e.detail;
  }
  return "kind " + std::to_string(target.kind) + " path " + std::to_string(target.runtime) +
         " markers " + std::to_string(target.parameter_count) + " sealed " +
         std::to_string(target.stream->sealed) + "\ndrda [" + TextFor(target, kPathDRDA) +
         "]\ntransfer [" + TextFor(target, kPathTransfer) + "]";
}

// Line breaks and tabs inside a literal or a delimited name are part of the
// value: a statement passed through whole keeps them; between the words they
// are blanks.
TEST(Grammar, PassedThroughTextKeepsTheCharactersOfItsLiteralsAndNames) {
  struct Case {
    const char* sql;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT COALESCE('a\tb','c\rd', 'e\nf')\tFROM T\r\nWHERE D = {d 96-01-31}",
       "SELECT COALESCE('a\tb','c\rd', 'e\nf') FROM LIB.T T  WHERE D = {D 96-01-31}"},
      {"SELECT \"a\tb\", \"c\rd\",\n\"e\nf\" FROM T WHERE D = {d 96-01-31}",
       "SELECT \"a\tb\", \"c\rd\", \"e\nf\" FROM LIB.T T WHERE D = {D 96-01-31}"},
      // A doubled quote closes and opens again: what follows is still inside.
      {"SELECT 'it''s\ta', \"x\"\"\ty\"\tFROM T WHERE D = {d 96-01-31}",
       "SELECT 'it''s\ta', \"x\"\"\ty\" FROM LIB.T T WHERE D = {D 96-01-31}"},
      // A comment's quote is no quote: it is blanked before.
      {"SELECT A /* it's */\tFROM T\tWHERE D = {d 96-01-31}",
       "SELECT A            FROM LIB.T T WHERE D = {D 96-01-31}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget target;
    Translate(target, c.sql);
    EXPECT_TRUE(target.stream->sealed);
    ASSERT_NE(target.stream->GetHostText(), nullptr);
    EXPECT_EQ(std::string(target.stream->GetHostText()), c.text);
  }
}

// A comment is white space wherever a blank may stand: the statement with
// the comment translates as the one with blanks in its place, whether the
// grammar reads it or passes it through. Each case names its comment.
TEST(Grammar, ACommentGivesWhatBlanksInItsPlaceGive) {
  struct Case {
    const char* sql;
    const char* comment;
  };
  const Case cases[] = {
      // Between a qualifier and its point, and after the point.
      {"SELECT CUSNUM FROM QCUSTCDT WHERE QCUSTCDT /* c */ .CUSNUM > 0", "/* c */"},
      {"SELECT CUSNUM FROM QCUSTCDT WHERE QCUSTCDT -- c\n.CUSNUM > 0", "-- c"},
      {"SELECT QCUSTCDT. /* c */ CUSNUM FROM QCUSTCDT", "/* c */"},
      {"SELECT A FROM MYLIB /* c */ . T", "/* c */"},
      {"SELECT A FROM X . MYLIB -- c\n . T WHERE A = 1", "-- c"},
      {"SELECT A FROM T WHERE T /* a.b */ . A = 1", "/* a.b */"},
      // After a delimited name: it ends at its closing quote.
      {"SELECT \"ODD\".ID FROM QIWS.ODD WHERE ID > 2 -- c\n AND ID < 4", "-- c"},
      {"SELECT \"ODD\". /* c */ ID FROM QIWS.ODD", "/* c */"},
      {"SELECT \"ODD\".ID FROM QIWS.ODD /* it's */ WHERE V = 'lower'", "/* it's */"},
      {"SELECT A FROM T WHERE B = \"\"OR /* ? */ C = 1", "/* ? */"},
      {"SELECT A FROM T WHERE B = \"\"#A /* ? */ = 1", "/* ? */"},
      {"SELECT X\"a\"Y /* ' */ FROM T WHERE D = {d 96-01-31}", "/* ' */"},
      {"SELECT \"a\"\"b\" -- ?\n FROM T", "-- ?"},
      // A star and a bracket before a comment, with no escape open.
      {"SELECT COUNT(*)-- c\n FROM T", "-- c"},
      {"SELECT COUNT(*)/* c */FROM T WHERE {fn UCASE(A)} = 'X'", "/* c */"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string blanked = c.sql;
    const std::size_t at = blanked.find(c.comment);
    ASSERT_NE(at, std::string::npos);
    blanked.replace(at, std::strlen(c.comment), std::strlen(c.comment), ' ');
    EXPECT_EQ(Outcome(c.sql), Outcome(blanked));
  }
  // The comment after a star and a bracket leaves the statement to the grammar.
  EXPECT_EQ(Outcome("SELECT COUNT(*)-- c\n FROM T"), Outcome("SELECT COUNT(*) FROM T"));
  // With a comment between a qualifier and its point the library is still
  // the data source's, written by the grammar.
  FakeTarget qualified;
  Translate(qualified, "SELECT CUSNUM FROM QCUSTCDT WHERE QCUSTCDT /* c */ .CUSNUM > 0");
  EXPECT_FALSE(qualified.stream->sealed);
  EXPECT_EQ(TextFor(qualified, kPathDRDA),
            " SELECT CUSNUM FROM LIB.QCUSTCDT QCUSTCDT WHERE QCUSTCDT.CUSNUM > 0");
}

// The same at every blank of some statements, read by the grammar or passed
// through: a comment there translates as blanks in its place.
TEST(Grammar, ACommentAtAnyBlankGivesWhatBlanksGive) {
  const char* const statements[] = {
      "SELECT CUSNUM , LSTNAM FROM QIWS . QCUSTCDT WHERE QCUSTCDT . CUSNUM > 0 AND CITY = 'x y' "
      "ORDER BY 1",
      "SELECT T . A , B FROM X . LIB . T T WHERE T . A IN ( 1 , 2 ) OR B IS NULL",
      "SELECT \"ODD\" . ID FROM QIWS . ODD WHERE ID > ? AND {fn UCASE ( V ) } = 'A'",
      "SELECT COUNT ( * ) FROM T WHERE CAST ( A AS INTEGER ) > 0",
      "SELECT A FROM T WHERE D = {d '1996-01-31' } AND E = {d 96-01-31}",
  };
  for (const char* sql : statements) {
    const std::string text = sql;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') quote = c;
      if (c != ' ') continue;
      for (const std::string comment : {"/* c */", "-- c\n"}) {
        std::string commented = text, blanked = text;
        commented.replace(i, 1, comment);
        blanked.replace(i, 1,
                        std::string(comment.size() - (comment.back() == '\n'), ' ') +
                            (comment.back() == '\n' ? "\n" : ""));
        SCOPED_TRACE(commented);
        EXPECT_EQ(Outcome(commented), Outcome(blanked));
      }
    }
  }
}

// Nothing of one statement's translation reaches the next: a refusal names
// the same token whatever was translated before it.
TEST(Grammar, ARefusalNamesTheSameTokenWhateverCameBefore) {
  std::vector<std::pair<std::string, std::uint16_t>> refused = {
      {"A.B.C X", kPathAutomatic}, {"T.A FROM X", kPathAutomatic}, {"X.Y.Z.W", kPathAutomatic}};
  for (const RefusedCase& c : kRefusedCases) refused.emplace_back(c.sql, c.configured_path);
  const char* const before[] = {"SELECT A FROM T", "SELECT", "SELECT A FROM T WHERE B IN (SELECT",
                                "SELECT A, --(*vendor(Microsoft),product(ODBC) fn UCASE(A)"};
  for (const auto& [sql, configured] : refused) {
    SCOPED_TRACE(sql);
    const std::string alone = Outcome(sql, configured);
    for (const char* first : before) {
      SCOPED_TRACE(first);
      Outcome(first);
      EXPECT_EQ(Outcome(sql, configured), alone);
    }
  }
}

TEST(Grammar, BuiltinProcedureWithASyntaxErrorIsRefusedNamingTheToken) {
  struct Case {
    const char* sql;
    std::int32_t builtin;
    const char* token;
  };
  const Case cases[] = {
      {"{call DQ_CLEAR(Q) X}", 3, "X"},
      {"{call DQ_PUT(MYQ)}", 7, "MYQ"},
      {"{call DQ_PUT(MYQ, )}", 7, "MYQ"},
      {"{call DQ_CREATE(Q, 1)}", 4, "1"},
      {"{call DQ_STOP(Q)}", 19, "Q"},
      {"{call SUBMIT(X)}", 21, "X"},
      {"{call DOWNLOAD(FILE(QDEF))}", 23, "QDEF"},
      {"{call UPLOAD(FILE('a'))}", 22, "FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget fresh;
    fresh.sql = c.sql;
    fresh.facts.database = "LIB";
    try {
      ParseAndTranslate(fresh);
      ADD_FAILURE() << "accepted";
    } catch (const FailError& e) {
      EXPECT_TRUE(SamePair(e.pair, msg::kSyntaxError));
      EXPECT_EQ(e.detail, std::string(" - Error found on token: ") + c.token);
    }
    EXPECT_EQ(fresh.builtin, c.builtin);
  }
}

// ODBC functions without a host translation are refused at their name, on
// every path, wherever they stand: never written as a constant or a text.
TEST(Grammar, UntranslatableFunctionIsRefusedNamingIt) {
  const char* const functions[][2] = {{"ASCII", "'a'"},
                                      {"LOCATE", "'a', NAME"},
                                      {"LOCATE", "'a', NAME, 2"},
                                      {"LCASE", "NAME"},
                                      {"REPLACE", "NAME, 'a', 'b'"},
                                      {"ATAN2", "X, Y"},
                                      {"CEILING", "X"},
                                      {"FLOOR", "X"},
                                      {"RAND", "X"},
                                      {"SIGN", "X"}};
  for (const auto& f : functions) {
    const std::string call = std::string(f[0]) + "(" + f[1] + ")";
    for (const std::string& sql :
         {"SELECT {fn " + call + "} FROM T", "SELECT " + call + " FROM T",
          "SELECT A FROM T WHERE {fn " + call + "} = 1",
          "SELECT A, --(*vendor(Microsoft),product(ODBC) fn " + call + " *)-- FROM T"}) {
      SCOPED_TRACE(sql);
      FakeTarget target;
      Prepare(target, sql);
      try {
        ParseAndTranslate(target);
        ADD_FAILURE() << "translated to: "
                      << (target.stream->GetHostText() ? target.stream->GetHostText() : "");
      } catch (const FailError& e) {
        EXPECT_TRUE(SamePair(e.pair, msg::kSyntaxError));
        EXPECT_EQ(e.detail, std::string(" - Error found on token: ") + f[0]);
      }
    }
  }
  // The same words as names are names.
  FakeTarget names;
  Translate(names, "SELECT FLOOR, SIGN, LOCATE FROM T WHERE RAND = 1");
  EXPECT_EQ(TextFor(names, kPathDRDA),
            " SELECT  FLOOR ,  SIGN ,  LOCATE  FROM LIB.T T WHERE  RAND  = 1");
}

// A statement passed through whole goes to the host as it stands: one that
// could change data there loses its query kind (and is refused as read-only);
// the others keep it.
TEST(Grammar, PassedThroughTextThatCouldChangeDataIsNoQuery) {
  struct Case {
    const char* sql;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"SELECT ORDNO FROM TESTLIB.ORDERS; DELETE FROM TESTLIB.ORDERS", kKindNone},
      {"SELECT ORDNO FROM TESTLIB.ORDERS;DROP TABLE TESTLIB.ORDERS", kKindNone},
      {"select ordno from testlib.orders ;\n\tinsert into testlib.orders values (1, 1, 'x', 1)",
       kKindNone},
      {"SELECT * FROM FINAL TABLE (DELETE FROM TESTLIB.ORDERS)", kKindNone},
      {"SELECT * FROM OLD TABLE (UPDATE TESTLIB.ORDERS SET QTY = 0)", kKindNone},
      {"SELECT * FROM new table ((INSERT INTO TESTLIB.ORDERS VALUES (1, 1, 'x', 1)))", kKindNone},
      {"SELECT * FROM T WHERE A IN (SELECT B FROM FINAL TABLE (MERGE INTO U USING V ON 1 = 1))",
       kKindNone},
      {"SELECT A FROM T WHERE D = {d 96-01-31} UNION SELECT B FROM U MERGE INTO T", kKindNone},
      {"SELECT A FROM T WHERE D = {d 96-01-31} TRUNCATE TABLE T", kKindNone},
      {"SELECT A FROM T WHERE D = {d 96-01-31} -- ' \n; DELETE FROM T --'", kKindNone},
      // Reads that the grammar does not take stay queries.
      {"SELECT A FROM T WHERE D = {d 96-01-31}", kKindSelect},
      {"SELECT A FROM T;", kKindSelect},
      {"SELECT A FROM T WHERE D = {d 96-01-31} AND N = ';DELETE'", kKindSelect},
      {"SELECT A FROM T WHERE D = {d 96-01-31} FOR UPDATE", kKindSelect},
      {"SELECT UPDATED FROM T WHERE D = {d 96-01-31} AND \"DELETE\" = 1", kKindSelect},
      // A word read before the grammar stopped is a name of the query.
      {"SELECT DELETE FROM T WHERE D = {d 96-01-31}", kKindSelect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget target;
    Translate(target, c.sql);
    EXPECT_TRUE(target.stream->sealed);
    EXPECT_EQ(target.kind, c.kind);
  }
}

// Lower-case statements, each holding an i, give under every process locale
// the texts, kinds and paths they give under "C" (taken first, in this test).
TEST(Grammar, LowerCaseStatementsTranslateAlikeInEveryProcessLocale) {
  struct Outcome {
    std::string drda;
    std::string transfer;
    std::uint16_t kind;
    std::uint16_t runtime;
    bool operator==(const Outcome&) const = default;
  };
  const std::vector<std::string> statements = {
      "select distinct init, city from qcustcdt where city = 'istanbul'",
      "select init from testlib.alltypes where id in (1, 2) order by init",
      "select min(id), max(id) from testlib.alltypes",
      "select init from qcustcdt fetch first 1 row only",
      "select * from final table (insert into qcustcdt (cusnum) values (1))",
      "select * from new table (insert into qcustcdt (cusnum) values (1))",
      "select cusnum from qcustcdt union all select cusnum from final table (insert into qcustcdt "
      "(cusnum) values (1))",
      "select cusnum from qcustcdt where cusnum in (select cusnum from new table (insert into "
      "qcustcdt (cusnum) values (1)))",
      "select 1.5e1, 2.25 from qcustcdt where cusnum > 0",
  };
  auto outcome = [](const std::string& sql) {
    FakeTarget target;
    Translate(target, sql);
    return Outcome{TextFor(target, kPathDRDA), TextFor(target, kPathTransfer), target.kind,
                   target.runtime};
  };
  std::vector<Outcome> under_c;
  for (const std::string& sql : statements) under_c.push_back(outcome(sql));
  // The data-change references are no queries under "C".
  EXPECT_EQ(under_c[4].kind, kKindNone);
  EXPECT_EQ(under_c[7].kind, kKindNone);
  EXPECT_NE(under_c[0].drda.find("SELECT DISTINCT INIT, CITY"), std::string::npos);
  qx::testing::UnderEachProcessLocale([&] {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      SCOPED_TRACE(statements[i]);
      const Outcome got = outcome(statements[i]);
      EXPECT_EQ(got.drda, under_c[i].drda);
      EXPECT_EQ(got.transfer, under_c[i].transfer);
      EXPECT_EQ(got.kind, under_c[i].kind);
      EXPECT_EQ(got.runtime, under_c[i].runtime);
    }
  });
}

// A text holding a statement that is not a query is never a query, whatever
// its first statement is.
TEST(Grammar, SequenceWithANonQueryIsNotAQuery) {
  struct Case {
    const char* sql;
    std::uint16_t kind;
  };
  const Case cases[] = {
      {"SELECT A FROM T DELETE FROM U", 3},
      {"SELECT A FROM T INSERT INTO U VALUES (1)", 2},
      {"SELECT A FROM T UPDATE U SET A = 1", 10},
      {"SELECT A FROM T CREATE TABLE U (A INT)", 4},
      {"SELECT A FROM T DROP TABLE U", 7},
      {"SELECT A FROM T GRANT SELECT ON U TO PUBLIC", 13},
      {"SELECT A FROM T UPDATE", 10},  // rejected after the UPDATE head
      {"SELECT A FROM T SELECT B FROM U", 1},
      {"INSERT INTO T SELECT * FROM U", 2},
      {"DECLARE C1 CURSOR FOR SELECT A FROM T", 1},
      {"CREATE VIEW V AS SELECT A FROM T", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    FakeTarget fresh;
    fresh.sql = c.sql;
    fresh.facts.database = "LIB";
    ParseAndTranslate(fresh);
    EXPECT_EQ(fresh.kind, c.kind);
  }
}

TEST(Grammar, DownloadFileComesOnlyFromTheFileClause) {
  FakeTarget target;
  target.download_select = "SELECT * FROM LIB.Q";
  Translate(target, "{call DOWNLOAD(FILE('Q.DEF'))}");
  ASSERT_EQ(target.download_requests.size(), 1u);
  EXPECT_EQ(target.download_requests[0], "DOWNLOAD (FILE 'Q.DEF')");
  EXPECT_EQ(std::string(target.stream->GetHostText()), "SELECT * FROM LIB.Q");
  EXPECT_EQ(target.kind, kKindSelect);

  // The same words inside a literal or a parameter value name no file.
  FakeTarget literal;
  literal.sql = "SELECT 'DOWNLOAD ( FILE ( ''X.DEF'' ) )' FROM T";
  literal.facts.database = "LIB";
  ParseAndTranslate(literal);
  EXPECT_TRUE(literal.download_requests.empty());

  static char value[] = "DOWNLOAD ( FILE ( 'EVIL.DEF' ) )";
  static SQLLEN nts = SQL_NTS;
  FakeTarget parameter;
  parameter.sql = "SELECT A FROM T(MBR) WHERE A = ?";
  parameter.facts.database = "LIB";
  ParameterBinding text;
  text.c_type = SQL_C_CHAR;
  text.sql_type = SQL_CHAR;
  text.value = value;
  text.buffer_length = sizeof value;
  text.precision = sizeof value - 1;
  text.length_indicator = &nts;
  parameter.bindings.assign(1, text);
  ParseAndTranslate(parameter);
  EXPECT_EQ(parameter.runtime, kPathTransfer);
  EXPECT_NE(std::string(parameter.stream->GetHostText()).find("EVIL.DEF"), std::string::npos);
  EXPECT_TRUE(parameter.download_requests.empty());
}

TEST(Grammar, RepeatTooLongForAStatementIsLeftToTheHost) {
  FakeTarget target;
  Translate(target,
            "SELECT {fn REPEAT('ab', 100000)}, {fn REPEAT('ab', 99999999999999999999)} FROM T");
  EXPECT_EQ(TextFor(target, kPathDRDA),
            " SELECT  REPEAT ('ab', 100000) ,  REPEAT ('ab', 99999999999999999999)  FROM LIB.T T");
}

// Types whose host form depends on whether the profile allows the transfer
// path.
TEST(Grammar, DataTypesFollowTheProfilesQueryType) {
  struct Case {
    std::optional<std::uint16_t> query_type;
    const char* text;
  };
  const Case cases[] = {
      {kPathAutomatic,
       "CREATE TABLE LIB.T (A DECIMAL (31, 7) , B VARCHAR (3000) , C VARCHAR (3000) FOR BIT DATA "
       ")"},
      {kPathTransfer,
       "CREATE TABLE LIB.T (A DECIMAL (31, 7) , B VARCHAR (3000) , C VARCHAR (3000) FOR BIT DATA "
       ")"},
      {kPathDRDA,
       "CREATE TABLE LIB.T (A FLOAT (8) , B VARCHAR (30000) , C VARCHAR (30000) FOR BIT DATA )"},
      {std::nullopt,
       "CREATE TABLE LIB.T (A FLOAT (8) , B VARCHAR (30000) , C VARCHAR (30000) FOR BIT DATA )"},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    Prepare(target, "CREATE TABLE T (A FLOAT(8), B LONG VARCHAR, C LONG VARBINARY)");
    target.facts.profile_query_type = c.query_type;
    ParseAndTranslate(target);
    EXPECT_EQ(TextFor(target, kPathDRDA), c.text);
  }
}

// ------------------------------------------------------------ nesting

std::string Nested(int depth) {
  return "SELECT A FROM T WHERE " + std::string(static_cast<std::size_t>(depth), '(') + "A = 1" +
         std::string(static_cast<std::size_t>(depth), ')');
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Grammar, NestingBeyondTheParserStackIsASyntaxError) {
  FakeTarget shallow;
  Translate(shallow, Nested(20));
  EXPECT_FALSE(shallow.stream->sealed);

  for (const std::string& sql :
       {Nested(250), "SELECT " + Repeated("- ", 300) + "A FROM T",
        "SELECT A FROM T WHERE A IN " + std::string(250, '(') + "1" + std::string(250, ')')}) {
    FakeTarget deep;
    deep.sql = sql;
    deep.facts.database = "LIB";
    ParseAndTranslate(deep);
    EXPECT_TRUE(deep.stream->sealed);
    EXPECT_EQ(deep.runtime, kPathDRDA);
    EXPECT_EQ(deep.kind, kKindSelect);
    // As written, its table read from the data source's library, under its
    // own name.
    std::string expected = UpperCaseOutsideQuotes(sql);
    expected.replace(expected.find(" FROM T"), 7, " FROM LIB.T T");
    EXPECT_EQ(std::string(deep.stream->GetHostText()), expected);
  }
}

// ------------------------------------------------------------ WEEK and DAYOFYEAR

// Evaluates the host expressions the date rewrites write, with the host's
// meaning of each function, for a column D holding one date.
class HostExpression {
 public:
  HostExpression(const std::string& text, std::chrono::year_month_day date)
      : text_(text), date_(date) {}

  long long Evaluate() {
    const Value v = Concat();
    SkipBlanks();
    EXPECT_EQ(at_, text_.size()) << "unread: " << text_.substr(at_);
    return v.number;
  }

 private:
  struct Value {
    bool is_text = false;
    bool is_date = false;
    long long number = 0;
    std::string text;
  };

  static long long DaysOf(std::chrono::year_month_day d) {
    using namespace std::chrono;
    return (sys_days(d) - sys_days(year(1) / January / 1)).count() + 1;
  }

  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  bool Take(const char* word) {
    SkipBlanks();
    if (text_.compare(at_, std::strlen(word), word) != 0) return false;
    at_ += std::strlen(word);
    return true;
  }
  Value Concat() {
    Value v = Sum();
    while (Take("CONCAT")) {
      Value r = Sum();
      v.text += r.text;
    }
    return v;
  }
  Value Sum() {
    Value v = Product();
    for (;;) {
      if (Take("+")) {
        v.number += Product().number;
      } else if (Take("-")) {
        v.number -= Product().number;
      } else {
        return v;
      }
    }
  }
  Value Product() {
    Value v = Primary();
    while (Take("/")) v.number /= Primary().number;
    return v;
  }
  Value Primary() {
    SkipBlanks();
    Value v;
    if (Take("(")) {
      v = Concat();
      EXPECT_TRUE(Take(")"));
      return v;
    }
    if (text_[at_] == '\'') {
      const std::size_t end = text_.find('\'', at_ + 1);
      v.is_text = true;
      v.text = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      return v;
    }
    if (std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
        v.number = v.number * 10 + (text_[at_++] - '0');
      }
      return v;
    }
    std::string name;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      name += text_[at_++];
    }
    if (name == "D") {
      v.is_date = true;
      return v;
    }
    if (name == "L") {
      v.is_text = true;
      v.text = "L";
      return v;
    }
    EXPECT_TRUE(Take("(")) << name;
    std::vector<Value> args{Concat()};
    while (Take(",")) args.push_back(Concat());
    EXPECT_TRUE(Take(")")) << name;
    if (name == "DAYS") {
      if (args[0].is_date) {
        v.number = DaysOf(date_);
      } else {
        // A seven-character string is a year and a day of that year.
        EXPECT_EQ(args[0].text.size(), 7u) << args[0].text;
        const int y = std::stoi(args[0].text.substr(0, 4));
        const int d = std::stoi(args[0].text.substr(4));
        using namespace std::chrono;
        v.number = DaysOf(year(y) / January / 1) + d - 1;
      }
    } else if (name == "YEAR") {
      v.number = static_cast<int>(date_.year());
    } else if (name == "DIGITS") {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%010lld", args[0].number);
      v.is_text = true;
      v.text = digits;
    } else if (name == "STRIP") {
      EXPECT_EQ(args[1].text, "L");
      v.is_text = true;
      v.text = args[0].text.substr(args[0].text.find_first_not_of(args[2].text));
    } else if (name == "MOD") {
      v.number = args[0].number % args[1].number;
    } else {
      ADD_FAILURE() << "the host has no function used here: " << name;
    }
    return v;
  }

  std::string text_;
  std::size_t at_ = 0;
  std::chrono::year_month_day date_;
};

TEST(DateRewrites, WeekAndDayOfYearGiveOdbcValuesForEveryDayOfSampleYears) {
  using namespace std::chrono;
  const std::string week = grammar::WeekExpression("D");
  const std::string day_of_year = grammar::DayOfYearExpression("D");
  for (int y : {1996, 1999, 2000, 2021, 2023, 2024}) {
    const sys_days first = year(y) / January / 1;
    int sundays_since_first = 0;
    for (sys_days d = first; year_month_day(d).year() == year(y); d += days(1)) {
      if (d != first && weekday(d) == Sunday) ++sundays_since_first;
      const year_month_day ymd(d);
      SCOPED_TRACE(::testing::Message() << y << "-" << static_cast<unsigned>(ymd.month()) << "-"
                                        << static_cast<unsigned>(ymd.day()));
      // ODBC: weeks begin on Sunday, and week 1 holds January 1st.
      EXPECT_EQ(HostExpression(week, ymd).Evaluate(), 1 + sundays_since_first);
      EXPECT_EQ(HostExpression(day_of_year, ymd).Evaluate(), (d - first).count() + 1);
    }
  }
}

TEST(DateRewrites, EscapeLiteralsTakeTheHostSeparators) {
  EXPECT_EQ(grammar::ConvertTimeEscape("'12:30:45'"), "'12.30.45'");
  EXPECT_EQ(grammar::ConvertTimestampEscape("'1996-01-31 12:30:45.123456'"),
            "'1996-01-31-12.30.45.123456'");
  // Short texts are changed only as far as they reach.
  EXPECT_EQ(grammar::ConvertTimeEscape("'12:3'"), "'12.3'");
  EXPECT_EQ(grammar::ConvertTimestampEscape("'1996-01-31'"), "'1996-01-31'");
  EXPECT_EQ(grammar::ConvertTimeEscape(""), "");
  EXPECT_EQ(grammar::ConvertTimeEscape("'12'"), "'12'");
}

}  // namespace
}  // namespace qx::translate::testing
