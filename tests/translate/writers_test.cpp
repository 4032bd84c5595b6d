// The grammar's writers, the query-path choice and the parse driver.
#include <gtest/gtest.h>

#include "driver/translate/tokens.h"
#include "driver/translate/translation_context.h"
#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// A record read back: its action code and its first text operand, empty when there is none. The
// defaulted == lets whole vectors of records be compared.
struct Rec {
  std::uint32_t code;
  std::string text;
  bool operator==(const Rec&) const = default;
};

// Prints a record in gtest failure messages as its action name, plus ":text" when it has text.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << ActionName(r.code) << (r.text.empty() ? "" : ":" + r.text);
}

// Seeks to the start and reads each record's code and text operand 0, then skips to the next
// record. The stream is left positioned at its end.
std::vector<Rec> Records(CActionStream& s) {
  std::vector<Rec> out;
  s.SeekToBegin();
  while (s.position() < s.size()) {
    std::uint32_t code = s.ReadActionCode();
    out.push_back({code, s.ReadTextOperandAt(0).value_or("")});
    s.SkipRecord();
  }
  return out;
}

// A writer test translates nothing: it opens the context on a statement with
// an empty stream and calls the writers as the grammar's actions would.
class Writers : public ::testing::Test {
 protected:
  // The database list makes "SALES" the data source library. The profile's query type is
  // automatic, so the transfer path is allowed. Begin binds the shared context to this target, and
  // TearDown's End unbinds it before the next test.
  void SetUp() override {
    target.facts.database = "SALES,COMMON";
    target.facts.user_id = "jones";
    target.facts.profile_query_type = kPathAutomatic;
    ctx.Begin(target, target.translation);
  }
  void TearDown() override { ctx.End(); }
  std::vector<Rec> Written() { return Records(*target.stream); }

  FakeTarget target;
  // The context is one shared instance, so every test must begin and end it on its own target.
  TranslationContext& ctx = TranslationContext::Instance();
};

TEST_F(Writers, UserQualifiedAndUnqualifiedTablesTakeTheDataSourceLibrary) {
  ctx.EmitHostText("SELECT ");
  ctx.RaiseFromList();
  // A qualifier matching the user id (upper-cased), and a name with no qualifier, are both written
  // with the data source library "SALES.".
  ctx.EmitLibraryQualifier("JONES.");
  ctx.EmitNameText("ORDERS");
  ctx.EmitHostText(", ");
  ctx.EmitNameText("orders2");
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, "SELECT "},
                                         {LibraryQualifierAction, "SALES."},
                                         {HostTextAction, "ORDERS"},
                                         {HostTextAction, ", "},
                                         {LibraryQualifierAction, "SALES."},
                                         {HostTextAction, "ORDERS2"}}));
  // "ORDERS2" is the second table of the FROM list, so its alias is "T2.".
  EXPECT_EQ(target.stream->LookupAlias("ORDERS2."), std::optional<std::string>("T2."));
}

TEST_F(Writers, SelectListQualifiersColumnsAndCorrelationName) {
  // SELECT T.A, B FROM X T
  ctx.EmitHostText("SELECT ");
  ctx.BeginSelectList();
  // Inside the select list, a table qualifier becomes a correlation qualifier record, names become
  // column names, and the pending comma becomes a list comma.
  ctx.EmitTableQualifier("T.");
  ctx.EmitNameText("A");
  ctx.AddPendingComma();
  ctx.EmitNameText("B");
  ctx.EndSelectList();
  ctx.EmitHostText(" FROM ");
  ctx.RaiseFromList();
  ctx.EmitNameText("X");
  // The name written while the correlation name is raised becomes the FROM table's "T", and it is
  // registered as alias "T1.". The table "X" itself gets no alias.
  ctx.RaiseCorrelationName();
  ctx.EmitNameText("T");
  ctx.LowerCorrelationName();
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, "SELECT "},
                                         {CorrelationQualifierAction, "T."},
                                         {ColumnNameAction, "A"},
                                         {ListCommaAction, ""},
                                         {ColumnNameAction, "B"},
                                         {HostTextAction, " FROM "},
                                         {LibraryQualifierAction, "SALES."},
                                         {HostTextAction, "X"},
                                         {FromTableAction, "T"}}));
  EXPECT_EQ(target.stream->LookupAlias("T."), std::optional<std::string>("T1."));
  EXPECT_FALSE(target.stream->LookupAlias("X.").has_value());
  ASSERT_EQ(target.stream->column_items().size(), 2u);
  // The second item begins with its comma.
  target.stream->Seek(static_cast<std::size_t>(target.stream->column_items()[1].start));
  EXPECT_EQ(target.stream->ReadActionCode(), ListCommaAction);
}

TEST_F(Writers, LibraryQualifiersInsideListsAndConditionsAreDropped) {
  // Library qualifiers written inside a select list or a condition produce no record; only the
  // condition start and end records remain.
  ctx.BeginSelectList();
  ctx.EmitLibraryQualifier("LIB.");
  ctx.EndSelectList();
  ctx.BeginCondition();
  ctx.EmitLibraryQualifier("LIB.");
  ctx.EndCondition();
  EXPECT_EQ(Written(), (std::vector<Rec>{{ConditionStartAction, ""}, {ConditionEndAction, ""}}));
}

TEST_F(Writers, PendingCommaGoesBeforeAQualifiedName) {
  ctx.RaiseFromList();
  ctx.EmitNameText("A");
  ctx.AddPendingComma();
  // The pending comma from "A" is written before the next qualifier, not between "LIB." and "B".
  // "LIB." is neither the user id nor empty, so it is kept.
  ctx.EmitLibraryQualifier("LIB.");
  ctx.EmitNameText("B");
  auto written = Written();
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[2], (Rec{ListCommaAction, ""}));
  EXPECT_EQ(written[3], (Rec{LibraryQualifierAction, "LIB."}));
}

// The cases show that a select-list name or FROM name with a part of eleven characters moves the
// runtime to DRDA, while parts of ten or fewer do not.
TEST_F(Writers, LongNamesChooseTheDrdaPath) {
  struct Case {
    const char* name;
    bool select_list;
    bool drda;
  };
  const Case cases[] = {
      {"COL_NAME_LONGER", true, true}, {"COL_NAME_1", true, false},
      {"LIB.ABCDEFGHIJK", true, true}, {"ABCDEFGHIJ.K", true, false},
      {"ABCDEFGHIJK", false, true},    {"A,BCDEFGHIJKL", true, false},
  };
  for (const Case& c : cases) {
    // Each case resets the runtime and the stream, but not the context's list state.
    target.runtime = kPathTransfer;
    target.stream = std::make_unique<CActionStream>();
    if (c.select_list) {
      ctx.BeginSelectList();
    } else {
      ctx.RaiseFromList();
    }
    ctx.EmitNameText(c.name);
    EXPECT_EQ(target.runtime, c.drda ? kPathDRDA : kPathTransfer) << c.name;
  }
  // Names inside a condition are columns and choose nothing.
  target.runtime = kPathTransfer;
  target.stream = std::make_unique<CActionStream>();
  ctx.RaiseFromList();
  ctx.BeginCondition();
  ctx.EmitNameText("ABCDEFGHIJKLMN");
  EXPECT_EQ(target.runtime, kPathTransfer);
}

// Text outside quotes is upper-cased. Single-quoted literals, including a doubled quote inside
// one, and double-quoted names are kept as written.
TEST_F(Writers, UpperCasingKeepsQuotedLiterals) {
  ctx.EmitHostText("'smith'");
  ctx.EmitHostText("substr(name, 1, 'a''b')");
  ctx.EmitHostText("x = \"mixed\"");
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, "'smith'"},
                                         {HostTextAction, "SUBSTR(NAME, 1, 'a''b')"},
                                         {HostTextAction, "X = \"mixed\""}}));
}

TEST_F(Writers, SuppressAndOperandDepthRedirectText) {
  // Text written while suppressed becomes a no-op record.
  ctx.RaiseSuppress();
  ctx.EmitHostText("DEFAULT 1");
  ctx.LowerSuppress();
  // At operand depth, the qualifier and text are collected as operands instead of records.
  // EmitQualifiedTableName then joins them, upper-cased, into one host text "LIB.T".
  ctx.RaiseOperand();
  ctx.EmitLibraryQualifier("LIB.");
  ctx.EmitHostText("t");
  ctx.LowerOperand();
  ctx.EmitQualifiedTableName();
  EXPECT_EQ(Written(), (std::vector<Rec>{{NoOpAction, ""}, {HostTextAction, "LIB.T"}}));
}

// The database list, the operands collected and the profile's query type decide the table name
// written.
TEST_F(Writers, QualifiedTableNameCompositions) {
  struct Case {
    const char* database;
    std::vector<const char*> operands;
    std::optional<std::uint16_t> query_type;
    const char* expected;
  };
  const Case cases[] = {
      {"LIB1.X", {"T"}, kPathAutomatic, "LIB1.T"},
      {"SALES", {"OTHER.", "T"}, kPathAutomatic, "OTHER.T"},
      {"SALES", {"RDB.", "OTHER.", "T"}, kPathAutomatic, "OTHER.T"},
      {"SALES", {"T"}, kPathRemoteSql, "SALES/T"},
  };
  // Each case's cases show: the library from "LIB1.X" qualifies a bare "T"; an explicit qualifier
  // wins; with three operands the first ("RDB.") is dropped; a remote-SQL profile spells the
  // library with "/".
  for (const Case& c : cases) {
    target.facts.database = c.database;
    target.facts.profile_query_type = c.query_type;
    target.stream = std::make_unique<CActionStream>();
    // Operands are appended straight to a fresh stream, as operand depth would collect them.
    for (const char* operand : c.operands) target.stream->AppendOperandText(operand);
    ctx.EmitQualifiedTableName();
    EXPECT_EQ(Written().back(), (Rec{HostTextAction, c.expected})) << c.expected;
  }
}

TEST_F(Writers, StructureWriters) {
  // Outside a condition, parenthesis 1 is host text " (". Inside one, parentheses 1 and 2 become
  // bracket records.
  ctx.EmitParenthesis(1);
  ctx.BeginCondition();
  ctx.EmitParenthesis(1);
  // Equals and OR are records of their own, while LIKE is written as host text " LIKE ".
  ctx.EmitPredicate(kPredicateEquals);
  ctx.EmitPredicate(kPredicateLike);
  ctx.EmitParenthesis(2);
  ctx.EmitIsNotNull();
  ctx.EndCondition();
  ctx.EmitPredicate(kPredicateOr);
  ctx.BeginBlankCommas();
  ctx.EndBlankCommas();
  ctx.EmitRepeatLastText();
  ctx.AddPendingComma();
  // The column number record carries no text operand, so it reads back with empty text.
  ctx.EmitColumnNumber(2);
  ctx.EmitCreateTableAction();
  ctx.EmitDropTableAction();
  ctx.EmitCloseParenthesisAction();
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, " ("},
                                         {ConditionStartAction, ""},
                                         {OpenBracketAction, ""},
                                         {EqualsAction, ""},
                                         {HostTextAction, " LIKE "},
                                         {CloseBracketAction, ""},
                                         {IsNotNullAction, ""},
                                         {ConditionEndAction, ""},
                                         {OrAction, ""},
                                         {BlankCommasOnAction, ""},
                                         {BlankCommasOffAction, ""},
                                         {RepeatLastTextAction, ""},
                                         {ListCommaAction, ""},
                                         {ColumnNumberAction, ""},
                                         {CreateTableAction, ""},
                                         {DropTableAction, ""},
                                         {CloseParenthesisAction, ""}}));
}

TEST_F(Writers, ParameterMarkersAreCountedAndTakeThePendingComma) {
  // Each marker raises the parameter count. The pending comma is written before the second marker.
  ctx.EmitParameterMarker();
  ctx.AddPendingComma();
  ctx.EmitParameterMarker();
  EXPECT_EQ(target.parameter_count, 2);
  EXPECT_EQ(Written(),
            (std::vector<Rec>{
                {ParameterMarkerAction, ""}, {ListCommaAction, ""}, {ParameterMarkerAction, ""}}));
}

TEST_F(Writers, CursorNameNamesTheOpenHostCursor) {
  // Only a cursor open on the host (number 3) is written, as "CUR3". A cursor numbered 0 and an
  // unknown name write nothing.
  target.cursors["C1"] = 3;
  target.cursors["IDLE"] = 0;
  ctx.EmitCursorName("C1");
  ctx.EmitCursorName("IDLE");
  ctx.EmitCursorName("NONE");
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, "CUR3"}}));
}

TEST_F(Writers, LexemeWritersFollowTheDecimalPointDepth) {
  // The lexer reads this text for this target and translation. The first token is read before
  // anything is written.
  ctx.lexer().Reset("12.30.15 1996", &target, &target.translation);
  TokenValue value;
  ctx.lexer().ReadToken(value);
  ctx.LowerDecimalPoint();
  // With the decimal-point depth lowered, the first lexeme is written as "1230".
  ctx.EmitLexeme();
  ctx.RaiseDecimalPoint();
  // A lexeme that doesn't match the length asked for writes nothing and returns false.
  EXPECT_FALSE(ctx.EmitLexemeOfLength(3));
  ctx.lexer().ReadToken(value);
  // The next lexeme, "1996", matches one of the two lengths, so it is written and true is
  // returned.
  EXPECT_TRUE(ctx.EmitLexemeOfLengths(2, 4));
  EXPECT_EQ(Written(), (std::vector<Rec>{{HostTextAction, "1230"}, {HostTextAction, "1996"}}));
}

TEST_F(Writers, PathChoiceKindAndLock) {
  target.runtime = kPathTransfer;
  // The setter returns the previous kind. The second call returns select, and the target keeps
  // select, so the first kind set stands.
  EXPECT_EQ(ctx.SetStatementKind(kKindSelect), kKindNone);
  EXPECT_EQ(ctx.SetStatementKind(kKindInsert), kKindSelect);
  EXPECT_EQ(target.kind, kKindSelect);
  // While the path is locked by a member part, preferring DRDA returns 0 and the runtime stays on
  // transfer. Once the lock is cleared, it returns 1 and moves.
  ctx.LockQueryPath("(*FIRST)");
  EXPECT_EQ(ctx.PreferDRDAPath(), 0);
  EXPECT_EQ(target.runtime, kPathTransfer);
  target.stream->path_locked = false;
  EXPECT_EQ(ctx.PreferDRDAPath(), 1);
  EXPECT_EQ(target.runtime, kPathDRDA);
  ctx.SetBuiltinProcedureId(3);
  EXPECT_EQ(target.builtin, 3);
  // Transfer is allowed with an automatic profile type, but not with DRDA and not when no profile
  // type is set.
  EXPECT_TRUE(ctx.IsTransferAllowed());
  target.facts.profile_query_type = kPathDRDA;
  EXPECT_FALSE(ctx.IsTransferAllowed());
  target.facts.profile_query_type.reset();
  EXPECT_FALSE(ctx.IsTransferAllowed());
}

// A rewritten function's arguments are the records they write, in an
// argument of their own each; a comma still owed goes before the function.
TEST_F(Writers, ArgumentsCollectRecordsAndTheCommaOwedStaysOutside) {
  // The pending comma is owed when the first argument opens, so it is written to the stream before
  // the function. The records written while an argument is open go into that argument instead.
  ctx.BeginCondition();
  ctx.AddPendingComma();
  ctx.OpenArgument();
  ctx.EmitParenthesis(1);
  ctx.EmitTableQualifier("x.");
  ctx.EmitNameText("c");
  ctx.EmitParenthesis(2);
  ctx.CloseArgument();
  ctx.OpenArgument();
  ctx.EmitParameterMarker();
  ctx.CloseArgument();
  EXPECT_EQ(Written(), (std::vector<Rec>{{ConditionStartAction, ""}, {ListCommaAction, ""}}));
  std::vector<std::uint8_t> marker, column;
  // Arguments pop last-opened first: the marker's argument, then the column's, then none.
  ASSERT_TRUE(target.stream->PopArgument(marker));
  ASSERT_TRUE(target.stream->PopArgument(column));
  EXPECT_FALSE(target.stream->PopArgument(marker));
  EXPECT_TRUE(RecordsHold(marker, ParameterMarkerAction));
  EXPECT_FALSE(RecordsHold(column, ParameterMarkerAction));
  // Writing the column argument's records back adds them after the comma. The qualifier,
  // upper-cased to "X.", becomes a correlation qualifier, and the parentheses become brackets.
  ctx.EmitRecords(column);
  EXPECT_EQ(Written(), (std::vector<Rec>{{ConditionStartAction, ""},
                                         {ListCommaAction, ""},
                                         {OpenBracketAction, ""},
                                         {CorrelationQualifierAction, "X."},
                                         {ColumnNameAction, "C"},
                                         {CloseBracketAction, ""}}));
  // The marker was counted when written, though it stays in its popped argument.
  EXPECT_EQ(target.parameter_count, 1u);
}

// The DRDA path a construct needs is kept with why, for a refusal that must
// say it; a subquery or UNION needs it even after a member part.
TEST_F(Writers, RequiredDrdaPathOutweighsTheLock) {
  target.runtime = kPathTransfer;
  // A member part locks the path, so preferring DRDA neither moves the runtime nor records a
  // reason.
  ctx.LockQueryPath("(*FIRST)");
  ctx.PreferDRDAPath();
  EXPECT_EQ(target.runtime, kPathTransfer);
  EXPECT_EQ(target.stream->drda_reason, CActionStream::DrdaReason::kNone);
  // Requiring DRDA moves the runtime despite the lock and records the subquery reason.
  ctx.RequireDRDAPath();
  EXPECT_EQ(target.runtime, kPathDRDA);
  EXPECT_EQ(target.stream->drda_reason, CActionStream::DrdaReason::kSubquery);

  FakeTarget before_lock;
  // Ends the fixture's statement and begins on a fresh target whose stream has no lock, so
  // preferring DRDA there succeeds with the statement reason.
  ctx.End();
  ctx.Begin(before_lock, before_lock.translation);
  before_lock.runtime = kPathTransfer;
  ctx.PreferDRDAPath();
  EXPECT_EQ(before_lock.stream->drda_reason, CActionStream::DrdaReason::kStatement);
}

TEST_F(Writers, DataSourceLibraryIsTheFirstNameOfTheList) {
  // The library is the list's first name, cut at a comma or a dot. A list starting with a comma,
  // and an empty list, are returned as they stand.
  const std::pair<const char*, const char*> cases[] = {
      {"SALES,COMMON", "SALES"}, {"LIB1.X", "LIB1"}, {"SALES", "SALES"}, {",X", ",X"}, {"", ""}};
  for (const auto& [list, library] : cases) {
    target.facts.database = list;
    EXPECT_EQ(ctx.DataSourceLibrary(), library) << list;
  }
}

// ---- The parse driver.

TEST(TranslateSQL, WithoutAGrammarTheStatementPassesThroughWhole) {
  FakeTarget target;
  target.sql = "select a,\tb from\r\nt where c = 'smith' and d = \"Jones\"";
  target.kind = 7;
  // With no parser, the whole statement passes through as one host text record. The kind is
  // cleared, the runtime becomes DRDA and the preference becomes 1.
  TranslateSQL(target, target.translation, nullptr);
  EXPECT_EQ(target.kind, kKindNone);
  EXPECT_EQ(target.runtime, kPathDRDA);
  EXPECT_EQ(target.preference, 1);
  // Outside quotes the text is upper-cased and tabs, CR and LF become blanks, so "from\r\nt"
  // becomes "FROM  T" with two blanks.
  EXPECT_STREQ(target.stream->GetHostText(),
               "SELECT A, B FROM  T WHERE C = 'smith' AND D = \"Jones\"");
  auto records = Records(*target.stream);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, HostTextAction);
}

// A stand-in grammar: writes every token's text, stops at text it cannot read.
int EchoParser(TranslationContext& ctx) {
  // The kind is set first, so a statement that later passes through still has it.
  ctx.SetStatementKind(kKindSelect);
  TokenValue value;
  for (;;) {
    // Cleared for each token, so a token without text doesn't reuse the previous token's text.
    value = TokenValue();
    int token = ctx.lexer().ReadToken(value);
    if (token == 0) return 0;
    // Text the lexer can't read stops the parse. Anything written after PassThrough must be
    // ignored, which the expected texts check.
    if (token == tok::INVALID_TEXT) {
      ctx.PassThrough();
      ctx.EmitHostText("NEVER WRITTEN");
      return 1;
    }
    if (token == tok::LIBRARY_QUALIFIER) {
      ctx.EmitHostText(" ");
      ctx.EmitLibraryQualifier(value.text);
    } else if (token == tok::STRING_LITERAL) {
      ctx.EmitHostText(" " + value.text);
    } else if (!value.text.empty()) {
      ctx.EmitHostText(" " + value.text);
    } else {
      ctx.EmitHostText(" " + ctx.lexer().lexeme());
    }
  }
}

// The echo writes a blank before each token. The library qualifier "MYLIB." is replayed as
// "MYLIB/" on the transfer path.
TEST(TranslateSQL, ParsedStatementIsReplayedForItsPath) {
  FakeTarget target;
  target.facts.database = "MYLIB";
  target.sql = "select x from mylib.orders";
  target.runtime = kPathDRDA;  // the start record sets the transfer path
  TranslateSQL(target, target.translation, EchoParser);
  EXPECT_EQ(target.runtime, kPathTransfer);
  EXPECT_EQ(target.kind, kKindSelect);
  EXPECT_STREQ(target.stream->GetHostText(), " SELECT X FROM MYLIB/ ORDERS");
  // After the translation the shared context is bound to no statement.
  EXPECT_EQ(TranslationContext::Instance().target(), nullptr);
}

TEST(TranslateSQL, RejectedStatementKeepsItsKindAndNothingFollowsThePassThrough) {
  FakeTarget target;
  target.sql = "select a from t ! where b = 'x'";
  // The "!" stops the echo parser, so the statement passes through whole on DRDA. It keeps the
  // select kind set before the stop.
  TranslateSQL(target, target.translation, EchoParser);
  EXPECT_EQ(target.kind, kKindSelect);
  EXPECT_EQ(target.runtime, kPathDRDA);
  EXPECT_STREQ(target.stream->GetHostText(), "SELECT A FROM T ! WHERE B = 'x'");
}

// A text passed through whole goes to the host with its markers: each "?"
// outside literals and quoted names is counted, however many the grammar
// read before it stopped.
TEST(TranslateSQL, MarkersOfAPassedThroughTextAreCounted) {
  struct Case {
    const char* sql;
    std::uint16_t markers;
  } cases[] = {
      {"select a from t where a = cast(? as integer) ! b = ?", 2},
      {"select a from t ! where b = '?' and c = \"?\" and d = ?", 1},
      {"select a from t ! where b = 'it''s ?' and c = ? -- ?", 1},
      {"select a from t ! where b = ? /* ? */ and c = ?", 2},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    target.sql = c.sql;
    TranslateSQL(target, target.translation, EchoParser);
    EXPECT_EQ(target.runtime, kPathDRDA) << c.sql;
    EXPECT_EQ(target.parameter_count, c.markers) << c.sql;
  }
  // A doubled quote stays inside one literal, so "'?''?'" holds no markers.
  EXPECT_EQ(CountMarkers("A = ? AND B = '?''?' AND C = ?"), 2);
}

TEST(TranslateSQL, TranslatingAgainReplacesEverything) {
  FakeTarget target;
  target.facts.database = "MYLIB";
  target.sql = "select x from orders";
  TranslateSQL(target, target.translation, EchoParser);
  // Aliases, a column item and an operand are added after the first translation. The second
  // translation must clear all three and write only its own text.
  target.stream->AddTableAlias("ORDERS");
  target.stream->AddColumnItem(0);
  target.stream->AppendOperandText("X");
  target.sql = "select y from items";
  TranslateSQL(target, target.translation, EchoParser);
  EXPECT_EQ(target.stream->alias_count(), 0u);
  EXPECT_TRUE(target.stream->column_items().empty());
  EXPECT_EQ(target.stream->operand_count(), 0u);
  EXPECT_STREQ(target.stream->GetHostText(), " SELECT Y FROM ITEMS");
}

TEST(TranslateSQL, FailureInsideTheParserLeavesNoCurrentStatement) {
  FakeTarget target;
  target.sql = "x";
  // A parser that fails throws FailError out of TranslateSQL.
  EXPECT_THROW(TranslateSQL(target, target.translation,
                            [](TranslationContext& ctx) -> int {
                              ctx.target()->Fail(msg::kInvalidArgument);
                              return 0;
                            }),
               FailError);
  // The context is unbound even after the throw.
  EXPECT_EQ(TranslationContext::Instance().target(), nullptr);
  // Writers without a statement do nothing.
  TranslationContext::Instance().EmitHostText("X");
  TranslationContext::Instance().PassThrough();
}

}  // namespace
}  // namespace qx::translate::testing
