// Replays of hand-built streams on both query paths.
#include <functional>

#include <gtest/gtest.h>

#include "driver/translate/action_stream.h"
#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// The one value most cases bind. The DRDA path keeps its marker as " ? ". The transfer path writes
// it as a literal padded on the left, as in "          5 ".
constexpr SQLINTEGER kFive = 5;
// An indicator that points at SQL_NULL_DATA marks the bound value as NULL, whatever the value
// pointer holds.
constexpr SQLLEN kNullData = SQL_NULL_DATA;

// Binds a C long to an SQL INTEGER. A null indicator means no length indicator is given. The
// binding keeps the pointers, not the values, so the pointed-to objects must outlive the replay.
ParameterBinding LongParameter(const SQLINTEGER* value, const SQLLEN* indicator = nullptr) {
  ParameterBinding b;
  b.c_type = SQL_C_LONG;
  b.sql_type = SQL_INTEGER;
  b.value = value;
  b.length_indicator = indicator;
  return b;
}

std::string Replay(FakeTarget& target) {
  Respell(target);
  const char* text = target.stream->GetHostText();
  return text ? text : "<none>";
}

// One stream case. `build` writes the records that follow the start record and sets the target's
// parameters. `kind` is the statement kind. The two strings are the texts expected after replay on
// each path.
struct ReplayCase {
  const char* name;
  std::function<void(FakeTarget&, StreamBuilder&)> build;
  std::uint16_t kind;
  std::string drda;      // runtime path 1
  std::string transfer;  // runtime path 2
};
// The listing names a case by its name, not by its bytes.
void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

// Parameterised over the ReplayCase values listed below.
class Replays : public ::testing::TestWithParam<ReplayCase> {};

// Each path gets a fresh target and stream, because a replay can change the target's state, such
// as its runtime path in the NULL-parameter cases. Reusing one target would carry that change into
// the other path.
TEST_P(Replays, SpellEachRecordForThePath) {
  const ReplayCase& c = GetParam();
  for (std::uint16_t path : {kPathDRDA, kPathTransfer}) {
    FakeTarget target;
    target.kind = c.kind;
    target.runtime = path;
    StreamBuilder b(*target.stream);
    // Every case's records follow the start record, written here so each `build` only adds its own
    // part.
    b.Rec(StartAction);
    c.build(target, b);
    EXPECT_EQ(Replay(target), path == kPathDRDA ? c.drda : c.transfer) << "path " << path;
  }
}

// SELECT C FROM LIB.T WHERE C = ?
void SelectWithMarker(FakeTarget& t, StreamBuilder& b, ActionCode comparison) {
  // One counted marker, so the marker below is parameter index 0 and within the count.
  t.parameter_count = 1;
  // Written as a translation would: the library qualifier "LIB." is spelled "LIB/" on the transfer
  // path of a select. The condition start and end records bracket the predicate that holds the
  // marker.
  b.Host("SELECT ")
      .Text(ColumnNameAction, "C")
      .Host(" FROM ")
      .Text(LibraryQualifierAction, "LIB.")
      .Host("T")
      .Host(" WHERE ")
      .Rec(ConditionStartAction)
      .Text(ColumnNameAction, "C")
      .Rec(comparison)
      .Rec(ParameterMarkerAction)
      .Rec(ConditionEndAction);
}

// The last argument names each instantiated test by the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Stream, Replays,
    ::testing::Values(
        ReplayCase{"MarkerStaysOnDrdaLiteralOnTransfer",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // A non-NULL 5 is bound. The DRDA text keeps the marker, while the transfer
                     // text carries the literal and the slash qualifier.
                     SelectWithMarker(t, b, EqualsAction);
                     t.bindings = {LongParameter(&kFive)};
                   },
                   kKindSelect, "SELECT C FROM LIB.T WHERE C =  ? ",
                   "SELECT C FROM LIB/T WHERE C =" + std::string(11, ' ') + "5 "},
        // A NULL value is compared, never turned into IS NULL: a transfer-path
        // execution with one goes on the DRDA path, which sends the NULL.
        ReplayCase{"NullParameterGoesOnTheDrdaPath",
                   [](FakeTarget& t, StreamBuilder& b) {
                     SelectWithMarker(t, b, EqualsAction);
                     // The same value, but with its indicator set to NULL. The expected
                     // transfer-path text is the DRDA text, with "LIB." and " ? ", because the
                     // replay moved to the DRDA path.
                     t.bindings = {LongParameter(&kFive, &kNullData)};
                   },
                   kKindSelect, "SELECT C FROM LIB.T WHERE C =  ? ",
                   "SELECT C FROM LIB.T WHERE C =  ? "},
        ReplayCase{"NullParameterOfNotEqualsGoesOnTheDrdaPath",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // With not-equals, the NULL stays a compared marker as well; it is not
                     // rewritten as IS NOT NULL.
                     SelectWithMarker(t, b, NotEqualsAction);
                     t.bindings = {LongParameter(&kFive, &kNullData)};
                   },
                   kKindSelect, "SELECT C FROM LIB.T WHERE C <>  ? ",
                   "SELECT C FROM LIB.T WHERE C <>  ? "},
        ReplayCase{"UnboundMarkerWritesNothingOnTransfer",
                   [](FakeTarget& t, StreamBuilder& b) { SelectWithMarker(t, b, EqualsAction); },
                   kKindSelect, "SELECT C FROM LIB.T WHERE C =  ? ",
                   "SELECT C FROM LIB/T WHERE C = "},
        ReplayCase{"InsertKeepsMarkersEverywhere",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // An insert keeps its marker and its "LIB." qualifier on both paths, even
                     // with a value bound and a transfer runtime.
                     t.parameter_count = 1;
                     t.bindings = {LongParameter(&kFive)};
                     b.Host("INSERT INTO ")
                         .Text(LibraryQualifierAction, "LIB.")
                         .Host("T VALUES(")
                         .Rec(ParameterMarkerAction)
                         .Rec(CloseParenthesisAction);
                   },
                   kKindInsert, "INSERT INTO LIB.T VALUES( ? )", "INSERT INTO LIB.T VALUES( ? )"},
        ReplayCase{"BuiltinProcedureKeepsMarkers",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // A builtin procedure's marker also stays a marker on both paths, though a
                     // value is bound.
                     t.parameter_count = 1;
                     t.bindings = {LongParameter(&kFive)};
                     b.Host("DQ_CLEAR (").Rec(ParameterMarkerAction).Rec(CloseParenthesisAction);
                   },
                   kKindBuiltinProcedure, "DQ_CLEAR ( ? )", "DQ_CLEAR ( ? )"},
        ReplayCase{"IsNotNullSpelling",
                   [](FakeTarget&, StreamBuilder& b) {
                     // The transfer path spells the test as "ISNOT NULL", without the blank the
                     // DRDA path writes.
                     b.Text(ColumnNameAction, "C").Rec(IsNotNullAction);
                   },
                   kKindSelect, "C IS NOT NULL ", "C ISNOT NULL "},
        ReplayCase{"InListCommasBlankOnTransfer",
                   [](FakeTarget&, StreamBuilder& b) {
                     // Between the blank-commas on and off records, a list comma is written as a
                     // blank on the transfer path and as ", " on DRDA. The comma after the closing
                     // parenthesis falls outside that span, so both paths write ", D".
                     b.Text(ColumnNameAction, "C")
                         .Host(" IN ")
                         .Host("(")
                         .Rec(BlankCommasOnAction)
                         .Host("1")
                         .Rec(ListCommaAction)
                         .Host("2")
                         .Rec(ListCommaAction)
                         .Host("3")
                         .Rec(BlankCommasOffAction)
                         .Host(")")
                         .Rec(ListCommaAction)
                         .Host("D");
                   },
                   kKindSelect, "C IN (1, 2, 3), D", "C IN (1 2 3), D"},
        ReplayCase{"CorrelationQualifiersTakeAliasesOnTransfer",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // On the transfer path, a correlation qualifier is replaced by its table
                     // alias, and the FROM table's correlation name "Q" is not written. That
                     // leaves the trailing blank of the preceding host text. DRDA keeps "Q." and
                     // "Q".
                     b.Host("SELECT ")
                         .Text(CorrelationQualifierAction, "Q.")
                         .Text(ColumnNameAction, "A")
                         .Host(" FROM ")
                         .Text(LibraryQualifierAction, "LIB.")
                         .Host("ORDERS")
                         .Host(" ")
                         .Text(FromTableAction, "Q");
                     // "ORDERS" is added and then removed as the latest alias, so "Q" is the only
                     // alias left and its qualifier becomes "T1.".
                     t.stream->AddTableAlias("ORDERS");
                     t.stream->RemoveLatestAlias();
                     t.stream->AddTableAlias("Q");
                   },
                   kKindSelect, "SELECT Q.A FROM LIB.ORDERS Q", "SELECT T1.A FROM LIB/ORDERS "},
        ReplayCase{"RepeatLastTextNamesTheTableOnDrda",
                   [](FakeTarget&, StreamBuilder& b) {
                     // On DRDA, the last text ("ORDERS") is repeated after a blank as a name. The
                     // transfer path writes nothing for the record.
                     b.Host("SELECT * FROM ")
                         .Text(LibraryQualifierAction, "LIB.")
                         .Host("ORDERS")
                         .Rec(RepeatLastTextAction);
                   },
                   kKindSelect, "SELECT * FROM LIB.ORDERS ORDERS", "SELECT * FROM LIB/ORDERS"},
        ReplayCase{"BracketsByFlag",
                   [](FakeTarget&, StreamBuilder& b) {
                     // Flag 1 writes the brackets (" (" and ")") and flag 0 writes none, with the
                     // same result on both paths.
                     b.Flag(OpenBracketAction, 1)
                         .Host("A")
                         .Flag(CloseBracketAction, 1)
                         .Flag(OpenBracketAction, 0)
                         .Host("B")
                         .Flag(CloseBracketAction, 0);
                   },
                   kKindSelect, " (A) B", " (A) B"},
        ReplayCase{"OrderByPositionExpandsOnTransfer",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // A column item is marked from its start position in the stream to its end,
                     // so the replay can copy the item's text for an ORDER BY number.
                     b.Host("SELECT ");
                     t.stream->AddColumnItem(b.Here());
                     b.Text(ColumnNameAction, "A");
                     t.stream->SetColumnItemEnd(b.Here());
                     // The second item starts before its comma. The transfer text "X.B" for ORDER
                     // BY 2 shows the leading comma is not copied with the item.
                     t.stream->AddColumnItem(b.Here());
                     b.Rec(ListCommaAction)
                         .Text(CorrelationQualifierAction, "X.")
                         .Text(ColumnNameAction, "B");
                     t.stream->SetColumnItemEnd(b.Here());
                     // Numbers 2 and 1 name the two items and become "X.B" and "A" on transfer.
                     // Numbers 3 and 0 name no item and stay numbers. DRDA keeps all four numbers.
                     b.Host(" FROM T ORDER BY ")
                         .Num(ColumnNumberAction, 2)
                         .Rec(ListCommaAction)
                         .Num(ColumnNumberAction, 1)
                         .Rec(ListCommaAction)
                         .Num(ColumnNumberAction, 3)
                         .Rec(ListCommaAction)
                         .Num(ColumnNumberAction, 0);
                   },
                   kKindSelect, "SELECT A, X.B FROM T ORDER BY 2, 1, 3, 0",
                   "SELECT A, X.B FROM T ORDER BY X.B, A, 3, 0"},
        ReplayCase{"OrderByStarItemKeepsNumber",
                   [](FakeTarget& t, StreamBuilder& b) {
                     // An item whose text is "*" names no single column, so ORDER BY 1 keeps its
                     // number on both paths.
                     b.Host("SELECT ");
                     t.stream->AddColumnItem(b.Here());
                     b.Host(" * ");
                     t.stream->SetColumnItemEnd(b.Here());
                     b.Host("FROM T ORDER BY ").Num(ColumnNumberAction, 1);
                   },
                   kKindSelect, "SELECT  * FROM T ORDER BY 1", "SELECT  * FROM T ORDER BY 1"},
        ReplayCase{"FixedTexts",
                   [](FakeTarget&, StreamBuilder& b) {
                     // Records with fixed texts: "CREATE TABLE " and "DROP TABLE ", " AND " and "
                     // OR ", and nothing for the no-op. The statement kind here is none.
                     b.Rec(CreateTableAction)
                         .Host("X")
                         .Rec(NoOpAction)
                         .Rec(AndAction)
                         .Rec(OrAction)
                         .Rec(DropTableAction);
                   },
                   kKindNone, "CREATE TABLE X AND  OR DROP TABLE ",
                   "CREATE TABLE X AND  OR DROP TABLE "}),
    [](const auto& info) { return std::string(info.param.name); });

// The library qualifier's spelling depends on the statement kind and paths.
struct QualifierCase {
  // `configured` is the path set for the statement, and `runtime` is the path chosen for this
  // execution.
  std::uint16_t kind;
  std::uint16_t configured;
  std::uint16_t runtime;
  const char* expected;
};

// For a select, the cases show "/" only when the runtime path is transfer and the configured path
// is not DRDA. For CREATE TABLE, the runtime transfer path gives "/" only when remote SQL is
// configured. A builtin procedure and a catalog result set take "/" even on DRDA.
TEST(Replay, LibraryQualifierByKindAndPath) {
  const QualifierCase cases[] = {
      {kKindSelect, kPathAutomatic, kPathDRDA, "LIB.T"},
      {kKindSelect, kPathAutomatic, kPathTransfer, "LIB/T"},
      {kKindSelect, kPathRemoteSql, kPathTransfer, "LIB/T"},
      {kKindSelect, kPathDRDA, kPathTransfer, "LIB.T"},
      {4, kPathAutomatic, kPathTransfer, "LIB.T"},  // CREATE TABLE
      {4, kPathRemoteSql, kPathTransfer, "LIB/T"},
      {30, kPathAutomatic, kPathDRDA, "LIB.T"},  // ALTER TABLE
      {kKindBuiltinProcedure, kPathAutomatic, kPathDRDA, "LIB/T"},
      {20, kPathAutomatic, kPathDRDA, "LIB/T"},  // a catalog result set
  };
  for (const QualifierCase& c : cases) {
    // A fresh target for each case. No start record is written, only the qualifier and table name.
    FakeTarget target;
    target.kind = c.kind;
    target.configured = c.configured;
    target.runtime = c.runtime;
    StreamBuilder(*target.stream).Text(LibraryQualifierAction, "LIB.").Host("T");
    EXPECT_EQ(Replay(target), c.expected) << "kind " << c.kind << " configured " << c.configured;
  }
}

// An execution with a NULL value leaves the transfer path for good; one
// without stays; a statement configured for a path keeps it.
TEST(Replay, NullParameterTakesTheStatementToTheDrdaPath) {
  // `runtime_after` is the path expected after the replay. The DRDA reason must be the NULL
  // parameter exactly when that path is DRDA.
  struct Case {
    const SQLLEN* indicator;
    std::uint16_t configured;
    std::uint16_t runtime_after;
  } cases[] = {
      {nullptr, kPathAutomatic, kPathTransfer},
      {&kNullData, kPathAutomatic, kPathDRDA},
      {&kNullData, kPathTransfer, kPathTransfer},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    target.kind = kKindSelect;
    // Every case starts on the transfer path. Only the indicator and the configured path differ
    // between cases.
    target.runtime = kPathTransfer;
    target.configured = c.configured;
    StreamBuilder b(*target.stream);
    b.Rec(StartAction);
    SelectWithMarker(target, b, NotEqualsAction);
    target.bindings = {LongParameter(&kFive, c.indicator)};
    Replay(target);
    EXPECT_EQ(target.runtime, c.runtime_after);
    // The reason is recorded only when the NULL moved the statement. A statement configured for
    // transfer stays on transfer with no NULL reason, though its value is NULL.
    EXPECT_EQ(target.stream->drda_reason == CActionStream::DrdaReason::kNullParameter,
              c.runtime_after == kPathDRDA);
  }
}

// Where the transfer path writes values, a marker is written as its value's
// literal, as written (SQLNativeSql's text) or as NULL (a description asked
// before any value is known); the DRDA path keeps it whatever the form.
TEST(Replay, MarkerFormsOnEachPath) {
  struct Case {
    MarkerForm form;
    std::uint16_t path;
    const char* text;
  } cases[] = {
      {MarkerForm::kValues, kPathTransfer, "SELECT C FROM LIB/T WHERE C =           5 "},
      {MarkerForm::kMarkers, kPathTransfer, "SELECT C FROM LIB/T WHERE C =  ? "},
      {MarkerForm::kNulls, kPathTransfer, "SELECT C FROM LIB/T WHERE C =  NULL "},
      {MarkerForm::kMarkers, kPathDRDA, "SELECT C FROM LIB.T WHERE C =  ? "},
      {MarkerForm::kNulls, kPathDRDA, "SELECT C FROM LIB.T WHERE C =  ? "},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    target.kind = kKindSelect;
    target.runtime = c.path;
    // The marker form comes from the translation settings, not from the stream.
    target.translation.marker_form = c.form;
    StreamBuilder b(*target.stream);
    b.Rec(StartAction);
    SelectWithMarker(target, b, EqualsAction);
    // No value is bound where the marker is shown.
    if (c.form == MarkerForm::kValues) target.bindings = {LongParameter(&kFive)};
    // DRDA writes " ? " for every form tested, while transfer writes the literal, " ? " or " NULL
    // " according to the form.
    EXPECT_EQ(Replay(target), c.text) << static_cast<int>(c.form) << " " << c.path;
  }
}

// An escape's literal as a value of its type, or (flag 0) the plain literal.
TEST(Replay, TypedValuesOnBothPaths) {
  // The same typed-value texts are expected on both paths.
  for (std::uint16_t path : {kPathDRDA, kPathTransfer}) {
    FakeTarget target;
    target.kind = kKindSelect;
    target.runtime = path;
    StreamBuilder b(*target.stream);
    b.Rec(StartAction).Host("SELECT ");
    // Types 1, 2 and 3 wrap the literal in DATE(, TIME( and TIMESTAMP( with a closing ") ". Type 0
    // writes only the literal, as the expected text shows.
    for (std::uint16_t type : {1, 2, 3, 0}) {
      b.Flag(TypedValueAction, type).Host("'x'").Flag(TypedValueEndAction, type).Host(",");
    }
    EXPECT_EQ(Replay(target), "SELECT  DATE('x') , TIME('x') , TIMESTAMP('x') ,'x',") << path;
  }
}

// A member part: named on the transfer path, left out on the DRDA path where
// it names the first member, else refused there saying why.
TEST(Replay, MemberPartByPath) {
  // `reason` is preset as the reason the DRDA path was chosen. A null `text` means the replay must
  // refuse, with a detail naming the member part and containing `why`.
  struct Case {
    const char* member;
    std::uint16_t runtime;
    CActionStream::DrdaReason reason;
    const char* text;  // null: refused, the message ending in `why`
    const char* why;
  } cases[] = {
      {"(MBR)", kPathTransfer, CActionStream::DrdaReason::kNone, "LIB/T(MBR) T", nullptr},
      {"(*FIRST)", kPathDRDA, CActionStream::DrdaReason::kStatement, "LIB.T T", nullptr},
      {"(*FIRST,*ONLY)", kPathDRDA, CActionStream::DrdaReason::kSubquery, "LIB.T T", nullptr},
      {"(MBR)", kPathDRDA, CActionStream::DrdaReason::kNullParameter, nullptr, "value is NULL"},
      {"(MBR)", kPathDRDA, CActionStream::DrdaReason::kSubquery, nullptr, "no subquery or UNION"},
      {"(*FIRST)*INNER", kPathDRDA, CActionStream::DrdaReason::kNone, nullptr,
       "the transfer function refused the query"},
  };
  // The table's cases show: a member is kept on the transfer path; on DRDA, "(*FIRST)" and
  // "(*FIRST,*ONLY)" are left out; any other member part is refused with a reason text matching
  // the DRDA reason (NULL value, subquery, or none).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    FakeTarget target;
    target.kind = kKindSelect;
    target.runtime = c.runtime;
    target.stream->drda_reason = c.reason;
    StreamBuilder(*target.stream)
        .Text(LibraryQualifierAction, "LIB.")
        .Host("T")
        .Text(MemberPartAction, c.member)
        .Host(" T");
    // A case that expects text must return from the replay. A case that expects a refusal must
    // throw, which skips both checks here.
    try {
      EXPECT_EQ(Replay(target), c.text);
      EXPECT_NE(c.text, nullptr);
    } catch (const FailError& e) {
      // ASSERT_EQ returns from the whole test, so an unexpected refusal stops the cases after it.
      ASSERT_EQ(c.text, nullptr) << e.detail;
      // A refused member part is reported with the not-capable message pair.
      EXPECT_TRUE(SamePair(e.pair, msg::kNotCapable));
      EXPECT_NE(e.detail.find(std::string("the member part ") + c.member), std::string::npos);
      EXPECT_NE(e.detail.find(c.why), std::string::npos) << e.detail;
    }
  }
}

// The brackets around a whole IN-list member are left out only where blanks
// separate the members.
TEST(Replay, ListMemberBracketsOnlyWhereCommasAreBlanks) {
  // Only list-member brackets inside the blank-commas span are dropped, and only on transfer.
  // Written brackets stay everywhere, and "(D)" after the span keeps its brackets on both paths.
  for (std::uint16_t path : {kPathDRDA, kPathTransfer}) {
    FakeTarget target;
    target.kind = kKindSelect;
    target.runtime = path;
    StreamBuilder(*target.stream)
        .Text(ColumnNameAction, "A")
        .Host(" IN ")
        .Rec(BlankCommasOnAction)
        .Flag(OpenBracketAction, kBracketWritten)
        .Text(ColumnNameAction, "B")
        .Rec(ListCommaAction)
        .Flag(OpenBracketAction, kBracketOfListMember)
        .Text(ColumnNameAction, "C")
        .Flag(CloseBracketAction, kBracketOfListMember)
        .Flag(CloseBracketAction, kBracketWritten)
        .Rec(BlankCommasOffAction)
        .Flag(OpenBracketAction, kBracketOfListMember)
        .Text(ColumnNameAction, "D")
        .Flag(CloseBracketAction, kBracketOfListMember);
    // On DRDA, the comma writes "," before the member's " (", and close brackets are followed by a
    // blank.
    EXPECT_EQ(Replay(target), path == kPathDRDA ? "A IN  (B,  (C) )  (D) " : "A IN  (B C)  (D) ");
  }
}

TEST(Replay, NoOutputIsS1009AndEmptyOutputIsS1090) {
  // A stream with only the start record gives no host text, which Respell refuses as an invalid
  // argument.
  FakeTarget only_start;
  only_start.stream->WriteRecord(StartAction);
  try {
    Respell(only_start);
    // Reached only if Respell returns instead of throwing.
    FAIL() << "no output was accepted";
  } catch (const FailError& e) {
    EXPECT_TRUE(SamePair(e.pair, msg::kInvalidArgument));
  }

  // A marker whose literal is empty appends an empty text.
  FakeTarget empty;
  empty.kind = kKindSelect;
  empty.parameter_count = 1;
  // One counted marker with no value bound, and nothing else in the stream.
  StreamBuilder(*empty.stream).Rec(StartAction).Rec(ParameterMarkerAction);
  try {
    Respell(empty);
    FAIL() << "empty output was accepted";
  } catch (const FailError& e) {
    // The empty result is refused with the invalid-length pair, not the invalid-argument one used
    // for no output.
    EXPECT_TRUE(SamePair(e.pair, msg::kInvalidLength));
  }
}

// Two markers take the two bindings in order, as two padded literals each followed by a blank.
TEST(Replay, ParameterIndexAdvancesPerMarkerAndRefusesPastTheCount) {
  FakeTarget target;
  target.kind = kKindSelect;
  target.parameter_count = 2;
  const SQLINTEGER one = 1, two = 2;
  target.bindings = {LongParameter(&one), LongParameter(&two)};
  StreamBuilder(*target.stream).Rec(ParameterMarkerAction).Rec(ParameterMarkerAction);
  EXPECT_EQ(Replay(target), "          1           2 ");
  // The current parameter index is zero-based, so after two markers it is 1.
  EXPECT_EQ(target.stream->current_parameter(), 1);  // kept at the last marker
  // Index 2 equals the count, so the set is refused (0) and the index stays 1. Index 0 is accepted
  // (1).
  EXPECT_EQ(SetParameterIndex(target, 2), 0);
  EXPECT_EQ(target.stream->current_parameter(), 1);
  EXPECT_EQ(GetParameterIndex(target), 1);
  EXPECT_EQ(SetParameterIndex(target, 0), 1);
  // Replaying again, after the index was moved back to 0, gives the same text.
  EXPECT_EQ(Replay(target), "          1           2 ");
  target.parameter_count = 0;
  // With no counted parameters, the getter reports kNoParameter instead of an index.
  EXPECT_EQ(GetParameterIndex(target), kNoParameter);
}

TEST(Replay, DownloadStatementBecomesTheSelectOfItsFile) {
  FakeTarget target;
  target.kind = kKindBuiltinProcedure;
  target.runtime = kPathDRDA;
  // The fake's conversion result for the named definition file.
  target.download_select = "SELECT * FROM LIB/Q1";
  StreamBuilder(*target.stream)
      .Rec(StartAction)
      .Host("DOWNLOAD ")
      .Host(" ( ")
      .Host(" FILE ")
      .Host(" ( ")
      .Host("'Q1.QRY'")
      .Host(" ) ")
      .Host(" ) ");
  // Names the file whose conversion replaces the statement. It matches the quoted file name in the
  // host text.
  target.stream->SetDownloadFile("'Q1.QRY'");
  // The text is the converted select, in slash form, not the DOWNLOAD words. One request, naming
  // the file, reaches the fake.
  EXPECT_EQ(Replay(target), "SELECT * FROM LIB/Q1");
  ASSERT_EQ(target.download_requests.size(), 1u);
  EXPECT_NE(target.download_requests[0].find("'Q1.QRY'"), std::string::npos);
  // The statement becomes a select fixed to the transfer path, both configured and at runtime,
  // though it started as a DRDA builtin procedure.
  EXPECT_EQ(target.kind, kKindSelect);
  EXPECT_EQ(target.configured, kPathTransfer);
  EXPECT_EQ(target.runtime, kPathTransfer);
}

// A definition file is no SQL the grammar read: a text assembled from it that
// could change data is no query (refused as read-only when it would run),
// wherever in the file the change stands; a plain one stays a query.
TEST(Replay, DownloadTextThatCouldChangeDataIsNoQuery) {
  // Each pair is a converted text and whether it could change data. A change after ";", inside
  // FINAL or OLD TABLE, or after a condition counts as a change. A change word inside a quoted
  // literal, a column such as UPDATED, and a lone trailing ";" do not.
  const std::pair<const char*, bool> cases[] = {
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT; DELETE FROM QIWS/QCUSTCDT", true},
      {"SELECT CUSNUM FROM FINAL TABLE (DELETE FROM QIWS/QCUSTCDT)", true},
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT WHERE CUSNUM IN (SELECT CUSNUM FROM OLD TABLE "
       "(UPDATE QIWS/QCUSTCDT SET BALDUE = 0))",
       true},
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT WHERE X = 1 DELETE FROM QIWS/QCUSTCDT", true},
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT ORDER BY 1;drop table QIWS/QCUSTCDT", true},
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT WHERE LSTNAM = 'X; DELETE FROM Y'", false},
      {"SELECT CUSNUM, UPDATED FROM QIWS/QCUSTCDT WHERE CUSNUM > 0 ORDER BY CUSNUM", false},
      {"SELECT CUSNUM FROM QIWS/QCUSTCDT;", false},
  };
  for (const auto& [select, changes] : cases) {
    FakeTarget target;
    target.kind = kKindBuiltinProcedure;
    target.download_select = select;
    StreamBuilder(*target.stream).Rec(StartAction).Host("DOWNLOAD ( FILE ( 'Q.QRY' ) )");
    target.stream->SetDownloadFile("'Q.QRY'");
    Replay(target);
    // A text that could change data leaves the statement with no kind, while a plain one becomes a
    // select.
    EXPECT_EQ(target.kind, changes ? kKindNone : kKindSelect) << select;
  }
}

TEST(Replay, DownloadFailures) {
  struct Case {
    std::uint16_t configured;
    bool converts;
    MessagePair expected;
  };
  const Case cases[] = {
      {kPathDRDA, true, msg::kNoDownloadRemote},
      {kPathRemoteSql, true, msg::kNoDownloadRemote},
      {kPathAutomatic, false, msg::kDownloadFailed},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    target.configured = c.configured;
    // Only a converting case sets a result; otherwise download_select keeps the fake's default.
    if (c.converts) target.download_select = "SELECT 1";
    StreamBuilder(*target.stream).Host("DOWNLOAD ( FILE ( 'Q.DEF' ) )");
    target.stream->SetDownloadFile("'Q.DEF'");
    try {
      Respell(target);
      // ADD_FAILURE lets the loop continue, so each case reports separately.
      ADD_FAILURE() << "configured " << c.configured;
    } catch (const FailError& e) {
      EXPECT_TRUE(SamePair(e.pair, c.expected)) << "configured " << c.configured;
    }
  }
}

// What the conversion tells of its failure (the line of the definition file
// it could not read) follows the message; without it the message stands
// alone.
TEST(Replay, DownloadFailureNamesWhatTheConversionTold) {
  // One conversion that tells why it failed and one that tells nothing.
  for (const std::string& told : {std::string("line 4 of the file"), std::string()}) {
    FakeTarget target;
    target.download_failure = told;
    StreamBuilder(*target.stream).Host("DOWNLOAD ( FILE ( 'Q.DEF' ) )");
    target.stream->SetDownloadFile("'Q.DEF'");
    try {
      Respell(target);
      ADD_FAILURE() << told;
    } catch (const FailError& e) {
      EXPECT_TRUE(SamePair(e.pair, msg::kDownloadFailed)) << told;
      // The detail is " - " followed by what was told, or empty when nothing was told.
      EXPECT_EQ(e.detail, told.empty() ? "" : " - " + told);
    }
  }
}

TEST(Replay, DownloadWordsInReplayedTextDoNotTriggerAConversion) {
  // A quoted value that spells a DOWNLOAD request stays a value.
  FakeTarget target;
  // A result is set, so a conversion that wrongly ran would show up in the output and in the
  // requests.
  target.download_select = "SELECT * FROM SECRET";
  StreamBuilder(*target.stream).Host("SELECT A FROM T WHERE B = ").Host("'DOWNLOAD (FILE ''X'')'");
  EXPECT_EQ(Replay(target), "SELECT A FROM T WHERE B = 'DOWNLOAD (FILE ''X'')'");
  EXPECT_TRUE(target.download_requests.empty());
}

}  // namespace
}  // namespace qx::translate::testing
