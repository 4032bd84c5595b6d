// The transfer path's rewrite of a search condition: join predicates first,
// meaning unchanged.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/translate/action_stream.h"
#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// Writes a condition from words: "X.Y" a qualified column, "=" and "<>",
// AND and OR, "(" and ")" brackets, "[" and "]" a subquery's own condition,
// anything else a host text.
void WriteCondition(StreamBuilder& b, const std::string& words) {
  std::istringstream in(words);
  std::string w;
  b.Rec(ConditionStartAction);
  while (in >> w) {
    if (w == "=")
      b.Rec(EqualsAction);
    else if (w == "<>")
      b.Rec(NotEqualsAction);
    else if (w == "AND")
      b.Rec(AndAction);
    else if (w == "OR")
      b.Rec(OrAction);
    else if (w == "(")
      b.Flag(OpenBracketAction, 1);
    else if (w == ")")
      b.Flag(CloseBracketAction, 1);
    else if (w == "[")
      b.Rec(ConditionStartAction);
    else if (w == "]")
      b.Rec(ConditionEndAction);
    else if (auto dot = w.find('.'); dot != std::string::npos) {
      b.Text(CorrelationQualifierAction, w.substr(0, dot + 1))
          .Text(ColumnNameAction, w.substr(dot + 1));
    } else {
      b.Host(w);
    }
  }
  b.Rec(ConditionEndAction);
}

// The first condition read back in the same words.
std::string ReadCondition(const CActionStream& s) {
  std::string out;
  auto add = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
  // Seeking changes only the read position, which is why the const stream is cast for reading.
  CActionStream& stream = const_cast<CActionStream&>(s);
  stream.SeekToBegin();
  // Depth counts condition markers, so a nested start/end pair is printed as [ and ] and the outer
  // end stops reading.
  int depth = 0;
  bool started = false;
  std::string qualifier;
  while (stream.position() < stream.size()) {
    std::uint32_t code = stream.ReadActionCode();
    // The record's own text is read before skipping; records without text give an empty optional.
    auto text = stream.ReadTextOperandAt(0);
    stream.SkipRecord();
    if (code == ConditionStartAction) {
      if (started) add("[");
      started = true;
      ++depth;
      continue;
    }
    // Records before the first condition start, such as the SELECT text, are left out.
    if (!started) continue;
    switch (code) {
      case ConditionEndAction:
        if (--depth == 0) return out;
        add("]");
        break;
      case EqualsAction:
        add("=");
        break;
      case NotEqualsAction:
        add("<>");
        break;
      case AndAction:
        add("AND");
        break;
      case OrAction:
        add("OR");
        break;
      case OpenBracketAction:
        add("(");
        break;
      case CloseBracketAction:
        add(")");
        break;
      case CorrelationQualifierAction:
        // The qualifier is held until the column name that follows it, so "T1." and "C" print as
        // T1.C.
        qualifier = *text;
        break;
      case ColumnNameAction:
        add(qualifier + *text);
        qualifier.clear();
        break;
      default:
        // Host text is printed, and any other record without text is dropped.
        if (text) add(*text);
        break;
    }
  }
  return out;
}

// A query on the transfer path.
void MakeTransferSelect(FakeTarget& target) {
  target.kind = kKindSelect;
  target.runtime = kPathTransfer;
}

struct ReorderCase {
  const char* name;
  const char* condition;
  const char* expected;
};
// The listing names a case by its name, not by its bytes.
void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

// Each case gives a condition in the words WriteCondition understands and the words ReadCondition
// must return.
class Reorders : public ::testing::TestWithParam<ReorderCase> {};

// A join predicate here is an equality between columns of two different qualifiers. Joins move to
// the front in their original order, and the remaining predicates are bracketed after them under
// the same connective.
TEST_P(Reorders, JoinPredicatesComeFirstWithoutChangingMeaning) {
  FakeTarget target;
  MakeTransferSelect(target);
  StreamBuilder b(*target.stream);
  b.Rec(StartAction).Host("SELECT * FROM A, B WHERE ");
  WriteCondition(b, GetParam().condition);
  // The cases show that a chain is reordered only when it uses one kind of connective, and that a
  // bracketed group counts as a single predicate.
  OptimizeSelect(target);
  EXPECT_EQ(ReadCondition(*target.stream), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    OptimizeSelect, Reorders,
    ::testing::Values(
        ReorderCase{"JoinMovesBeforeOthers", "T1.C = 5 AND T1.A = T2.B",
                    "T1.A = T2.B AND ( T1.C = 5 )"},
        ReorderCase{"BracketedJoinLosesBrackets", "( T1.A = T2.B )", "T1.A = T2.B"},
        ReorderCase{"SameQualifierIsNoJoin", "T1.A = T1.B", "T1.A = T1.B"},
        ReorderCase{"JoinsOnlyGetNoBrackets", "T1.A = T2.B AND T2.C = T3.D",
                    "T1.A = T2.B AND T2.C = T3.D"},
        ReorderCase{"OrChain", "T1.C = 5 OR T1.A = T2.B", "T1.A = T2.B OR ( T1.C = 5 )"},
        ReorderCase{"JoinsKeepTheirOrder", "T1.X = 1 AND T2.A = T3.B AND T1.Y = 2 AND T1.A = T2.B",
                    "T2.A = T3.B AND T1.A = T2.B AND ( T1.X = 1 AND T1.Y = 2 )"},
        ReorderCase{"BracketedJoinInChain", "T1.C = 5 AND ( T1.A = T2.B )",
                    "T1.A = T2.B AND ( T1.C = 5 )"},
        ReorderCase{"MixedConnectivesStayInOrder", "T1.C = 5 OR T1.D = 6 AND T1.A = T2.B",
                    "T1.C = 5 OR T1.D = 6 AND T1.A = T2.B"},
        ReorderCase{"BracketedGroupIsOneAtom", "( T1.C = 5 OR T1.D = 6 ) AND T1.A = T2.B",
                    "T1.A = T2.B AND ( ( T1.C = 5 OR T1.D = 6 ) )"},
        ReorderCase{"NestedBracketsAroundAnOrKeepTheirMeaning",
                    "( ( T1.C = 5 ) OR T1.D = 6 ) AND T1.E = 7",
                    "( ( T1.C = 5 ) OR T1.D = 6 ) AND T1.E = 7"},
        ReorderCase{"JoinInsideOrGroupStaysThere", "( T1.A = T2.B OR T1.C = 5 ) AND T1.D = 6",
                    "( T1.A = T2.B OR T1.C = 5 ) AND T1.D = 6"},
        ReorderCase{"WholeConditionBracketsGo", "( ( T1.C = 5 AND T1.A = T2.B ) )",
                    "T1.A = T2.B AND ( T1.C = 5 )"},
        ReorderCase{"SubqueryConditionIsPartOfItsPredicate",
                    "T1.C IN ( SELECT [ T9.X = 1 OR T9.Y = 2 ] ) AND T1.A = T2.B",
                    "T1.A = T2.B AND ( T1.C IN ( SELECT [ T9.X = 1 OR T9.Y = 2 ] ) )"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the same condition under each path, setting and connection state, and expects a reorder
// only in the listed cases.
TEST(OptimizeSelect, RunsOnlyOnTheTransferPathWithTheSettingOn) {
  struct Case {
    std::uint16_t runtime;
    const char* setting;
    bool connected;
    bool reorders;
  };
  // The cases show that an empty setting counts as on, as do "1" and "12x"; "0", "x", the DRDA
  // path and a missing connection all leave the condition alone.
  const Case cases[] = {
      {kPathTransfer, "", true, true},    {kPathTransfer, "1", true, true},
      {kPathTransfer, "12x", true, true}, {kPathTransfer, "0", true, false},
      {kPathTransfer, "x", true, false},  {kPathDRDA, "", true, false},
      {kPathTransfer, "", false, false},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    MakeTransferSelect(target);
    target.runtime = c.runtime;
    target.opt_select = c.setting;
    target.has_connection = c.connected;
    StreamBuilder b(*target.stream);
    WriteCondition(b, "T1.C = 5 AND T1.A = T2.B");
    OptimizeSelect(target);
    EXPECT_EQ(ReadCondition(*target.stream),
              c.reorders ? "T1.A = T2.B AND ( T1.C = 5 )" : "T1.C = 5 AND T1.A = T2.B")
        << "path " << c.runtime << " setting '" << c.setting << "'";
  }
}

TEST(OptimizeSelect, ReplayedTextOfAReorderedCondition) {
  FakeTarget target;
  MakeTransferSelect(target);
  StreamBuilder b(*target.stream);
  b.Rec(StartAction).Host("SELECT * FROM A, B WHERE ");
  WriteCondition(b, "T1.C = 5 AND T1.A = T2.B");
  OptimizeSelect(target);
  Respell(target);
  // The new bracket is respelled with a space before it and after it, which gives the double space
  // after AND.
  EXPECT_STREQ(target.stream->GetHostText(),
               "SELECT * FROM A, B WHERE T1.A = T2.B AND  (T1.C = 5) ");
}

TEST(OptimizeSelect, TheBracketClosesBeforeTheClausesThatFollowTheCondition) {
  // GROUP BY, HAVING, ORDER BY and FOR UPDATE OF lie inside the condition's
  // markers; they follow the rewritten condition, outside its brackets, and a
  // join-like predicate of HAVING stays in HAVING.
  struct Case {
    const char* name;
    std::vector<std::string> clauses;  // host texts and qualified columns
    const char* expected_tail;
  };
  const Case cases[] = {
      {"ORDER BY", {" ORDER BY ", "T1.C"}, " ORDER BY T1.C"},
      {"GROUP BY", {" GROUP BY ", "T1.C"}, " GROUP BY T1.C"},
      {"HAVING", {" HAVING ", "T1.C", " > 1"}, " HAVING T1.C > 1"},
      {"GROUP BY and HAVING",
       {" GROUP BY ", "T1.C", " HAVING ", "T1.C", " > 1"},
       " GROUP BY T1.C HAVING T1.C > 1"},
      {"HAVING with a join-like predicate",
       {" GROUP BY ", "T1.C", " HAVING ", "T1.C", "=", "T2.D"},
       " GROUP BY T1.C HAVING T1.C = T2.D"},
      {"FOR UPDATE OF", {" FOR UPDATE OF ", "C"}, " FOR UPDATE OF C"},
  };
  // Each clause list is tried with the join written first and then last, and the expected text is
  // the same either way.
  for (const Case& c : cases)
    for (bool joinFirst : {true, false}) {
      FakeTarget target;
      MakeTransferSelect(target);
      StreamBuilder b(*target.stream);
      b.Rec(StartAction).Host("SELECT * FROM A, B WHERE ");
      b.Rec(ConditionStartAction);
      auto join = [&] {
        b.Text(CorrelationQualifierAction, "T1.")
            .Text(ColumnNameAction, "A")
            .Rec(EqualsAction)
            .Text(CorrelationQualifierAction, "T2.")
            .Text(ColumnNameAction, "B");
      };
      auto other = [&] {
        b.Text(CorrelationQualifierAction, "T1.")
            .Text(ColumnNameAction, "C")
            .Rec(EqualsAction)
            .Host("5");
      };
      // Either order gives the same rewritten condition, because the join always moves to the
      // front.
      if (joinFirst) {
        join();
        b.Rec(AndAction);
        other();
      } else {
        other();
        b.Rec(AndAction);
        join();
      }
      for (const std::string& w : c.clauses) {
        if (w == "=") {
          b.Rec(EqualsAction);
        } else if (auto dot = w.find('.'); dot != std::string::npos && w[0] != ' ') {
          b.Text(CorrelationQualifierAction, w.substr(0, dot + 1))
              .Text(ColumnNameAction, w.substr(dot + 1));
        } else if (w[0] == ' ') {
          b.Host(w);
        } else {
          // A bare word such as "C" becomes an unqualified column name.
          b.Text(ColumnNameAction, w);
        }
      }
      b.Rec(ConditionEndAction);
      OptimizeSelect(target);
      Respell(target);
      // The clauses follow the closing bracket of the moved predicates, and the HAVING equality is
      // not treated as a join of the WHERE condition.
      EXPECT_EQ(
          std::string(target.stream->GetHostText()),
          std::string("SELECT * FROM A, B WHERE T1.A = T2.B AND  (T1.C = 5) ") + c.expected_tail)
          << c.name << (joinFirst ? ", join first" : ", join last");
    }
}

TEST(OptimizeSelect, SelectListItemsAfterTheConditionFollowTheirRecords) {
  // SELECT A FROM T WHERE ... UNION SELECT X, Y FROM U ORDER BY 2: the
  // second select list lies after the rewritten condition.
  FakeTarget target;
  MakeTransferSelect(target);
  CActionStream& s = *target.stream;
  StreamBuilder b(s);
  b.Rec(StartAction).Host("SELECT A FROM T WHERE ");
  WriteCondition(b, "( T1.C = 5 ) AND T1.A = T2.B");
  b.Host(" UNION SELECT ");
  s.AddColumnItem(b.Here());
  b.Text(ColumnNameAction, "X");
  s.SetColumnItemEnd(b.Here());
  s.AddColumnItem(b.Here());
  b.Rec(ListCommaAction).Text(ColumnNameAction, "Y");
  s.SetColumnItemEnd(b.Here());
  // ORDER BY 2 refers to the second column item, Y, in the later select list.
  b.Host(" FROM U ORDER BY ").Num(ColumnNumberAction, 2);
  const std::size_t before = s.size();
  OptimizeSelect(target);
  // A changed size shows the rewrite added records, so the later column item offsets must have
  // been shifted for ORDER BY to resolve.
  ASSERT_NE(s.size(), before);  // the rewrite did move the records
  Respell(target);
  std::string text = target.stream->GetHostText();
  // The column number respells as the name of the item it selects.
  EXPECT_EQ(text.substr(text.find(" UNION")), " UNION SELECT X, Y FROM U ORDER BY Y");
}

// The column item Z lies inside the non-join predicate, so its range has to travel with the
// predicate when the rewrite moves it.
TEST(OptimizeSelect, ItemsInsideAMovedPredicateMoveWithIt) {
  FakeTarget target;
  MakeTransferSelect(target);
  CActionStream& s = *target.stream;
  StreamBuilder b(s);
  b.Rec(StartAction).Rec(ConditionStartAction).Host("T1.C IN (SELECT ");
  s.AddColumnItem(b.Here());
  b.Text(ColumnNameAction, "Z");
  s.SetColumnItemEnd(b.Here());
  b.Host(" FROM V)").Rec(AndAction);
  b.Text(CorrelationQualifierAction, "T1.")
      .Text(ColumnNameAction, "A")
      .Rec(EqualsAction)
      .Text(CorrelationQualifierAction, "T2.")
      .Text(ColumnNameAction, "B");
  // ORDER BY 1 refers to item Z, which is found at its new place after the move.
  b.Rec(ConditionEndAction).Host(" ORDER BY ").Num(ColumnNumberAction, 1);
  OptimizeSelect(target);
  Respell(target);
  EXPECT_STREQ(target.stream->GetHostText(),
               "T1.A = T2.B AND  (T1.C IN (SELECT Z FROM V))  ORDER BY Z");
}

}  // namespace
}  // namespace qx::translate::testing
