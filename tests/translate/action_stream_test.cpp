/*
 * Checks the byte-level action stream and the stacks kept alongside it. It covers record layouts
 * and bounded reads, in-place edits, the operand stack, argument capture, bracket matching, the
 * table alias map and select-list column items. Each test builds a fresh CActionStream, usually
 * through StreamBuilder, which appends records at the end. It then seeks and reads back or edits
 * by byte offset. Record offsets used below come from the layout sizes: 4 for a bare identity,
 * plus 2 for a flag, 4 for a number, or 2 plus the text for a text operand.
 */
#include "driver/translate/action_stream.h"

#include <gtest/gtest.h>

#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// Four records are built: a bare start, a host text, a flagged open bracket and a column number,
// so their offsets are 0, 4, 12 and 18.
TEST(ActionStream, RecordLayoutsAndBoundedReads) {
  CActionStream s;
  StreamBuilder(s)
      .Rec(StartAction)
      .Host("AB")
      .Flag(OpenBracketAction, 1)
      .Num(ColumnNumberAction, 7);
  // A bare record is just its 4-byte identity.
  EXPECT_EQ(s.RecordLength(0), 4u);
  EXPECT_EQ(s.RecordLength(4), 8u);   // identity, length, "AB"
  EXPECT_EQ(s.RecordLength(12), 6u);  // identity, flag
  EXPECT_EQ(s.RecordLength(18), 8u);  // identity, number
  // 4 + 8 + 6 + 8 gives 26, so no padding lies between records.
  EXPECT_EQ(s.size(), 26u);
  s.SeekToBegin();
  EXPECT_EQ(s.ReadActionCode(), StartAction);
  // Peek indexes count records from the current one, so index 1 is the host text record.
  EXPECT_EQ(s.PeekActionCode(1), HostTextAction);
  EXPECT_EQ(s.PeekActionCode(3), ColumnNumberAction);
  // Index 4 is past the fourth and last record, and a peek there yields 0 rather than reading
  // beyond the end.
  EXPECT_EQ(s.PeekActionCode(4), 0u);
  EXPECT_EQ(s.ReadTextOperandAt(1), std::optional<std::string>("AB"));
  // Record 2 is the flag record, which has no text operand, so no value comes back.
  EXPECT_FALSE(s.ReadTextOperandAt(2).has_value());
  EXPECT_TRUE(s.SkipRecord());
  EXPECT_TRUE(s.SkipRecord());
  EXPECT_TRUE(s.SkipRecord());
  // After three skips nothing is left to skip, and the call reports false.
  EXPECT_FALSE(s.SkipRecord());
}

// Removing the last 2 bytes leaves a length field that promises more text than the buffer holds.
TEST(ActionStream, TruncatedOperandWritesNothing) {
  CActionStream s;
  s.WriteTextRecord(HostTextAction, "ABCDEF");
  // Cut the record inside its text: the reader must not run past the end.
  s.DeleteRange(s.size() - 2, 2);
  // A length of 0 marks the record as malformed rather than counting past the buffer.
  EXPECT_EQ(s.RecordLength(0), 0u);
  s.SeekToBegin();
  std::uint32_t code = 0;
  ASSERT_TRUE(s.ReadIdentity(code));
  // The copy fails, and the following check shows that it leaves no partial text in the output.
  EXPECT_FALSE(s.CopyTextOperand());
  EXPECT_FALSE(s.has_output());
}

TEST(ActionStream, TextLongerThanOneRecordIsSplitAndReplaysWhole) {
  FakeTarget target;
  // 70000 characters is more than one text record can carry, so the writer must split it.
  std::string text(70000, 'A');
  target.stream->WriteTextRecord(HostTextAction, text);
  // Replaying the split records must rejoin the pieces without any separator.
  Respell(target);
  EXPECT_EQ(std::string(target.stream->GetHostText()), text);
}

TEST(ActionStream, DeleteAndInsertEditInPlace) {
  CActionStream s;
  StreamBuilder(s).Rec(AndAction).Rec(OrAction).Rec(AndAction);
  // Removes the middle record at offset 4, so the two And records become adjacent.
  s.DeleteRange(4, 4);
  EXPECT_EQ(s.size(), 8u);
  // The position is left at the start of the deleted range.
  EXPECT_EQ(s.position(), 4u);
  std::uint32_t eq = EqualsAction;
  // Writes the raw 4 bytes of the code in host byte order, forming a bare record where the Or used
  // to be.
  s.InsertGap(4, reinterpret_cast<const std::uint8_t*>(&eq), 4);
  s.SeekToBegin();
  EXPECT_EQ(s.PeekActionCode(0), AndAction);
  EXPECT_EQ(s.PeekActionCode(1), EqualsAction);
  EXPECT_EQ(s.PeekActionCode(2), AndAction);
}

// Popping an empty stack fails and leaves the output string untouched.
TEST(OperandStack, OpenItemsCollectTextAndNumbersPopAsText) {
  CActionStream s;
  std::string out;
  EXPECT_FALSE(s.PopOperandText(out));
  EXPECT_TRUE(out.empty());
  s.OpenOperand();
  // Appends while an item is open go into that item and return false, so "A" and "B" become one
  // item "AB".
  EXPECT_FALSE(s.AppendOperandText("A"));
  EXPECT_FALSE(s.AppendOperandText("B"));
  s.CloseOperand();
  EXPECT_TRUE(s.AppendOperandText("C"));  // top closed: a new item
  // Numbers are pushed as typed values of two widths, and both come back as decimal text, sign
  // included.
  s.PushOperandNumber32(-70000);
  s.PushOperandNumber16(12);
  // Items pop last in, first out: 12, then -70000, then C, then AB.
  ASSERT_TRUE(s.PopOperandText(out));
  EXPECT_EQ(out, "12");
  ASSERT_TRUE(s.PopOperandText(out));
  EXPECT_EQ(out, "-70000");
  ASSERT_TRUE(s.PopOperandText(out));
  EXPECT_EQ(out, "C");
  ASSERT_TRUE(s.PopOperandText(out));
  EXPECT_EQ(out, "AB");
  EXPECT_EQ(s.operand_count(), 0u);
}

// Records written while an argument is open are held apart from the stream until they are popped
// or written back.
TEST(Arguments, RecordsGoIntoTheOpenArgumentAndComeBackWhole) {
  CActionStream s;
  s.WriteRecord(StartAction);
  s.OpenArgument();
  s.WriteTextRecord(HostTextAction, "42");
  s.CloseArgument();
  s.OpenArgument();
  s.WriteRecord(ParameterMarkerAction);
  s.WriteTextRecord(HostTextAction, "x");
  // The flag stays set until CloseArgument, even after several records have been written.
  EXPECT_TRUE(s.writing_argument());
  s.CloseArgument();
  EXPECT_FALSE(s.writing_argument());
  EXPECT_EQ(s.size(), 4u);  // the start record only
  std::vector<std::uint8_t> second, first;
  // Arguments pop last in, first out, so the second argument comes back first.
  ASSERT_TRUE(s.PopArgument(second));
  ASSERT_TRUE(s.PopArgument(first));
  EXPECT_EQ(RecordsAsOneText(first), std::optional<std::string>("42"));
  // The second argument holds a parameter marker as well as text, so it is not treated as one
  // text.
  EXPECT_FALSE(RecordsAsOneText(second).has_value());
  EXPECT_TRUE(RecordsHold(second, ParameterMarkerAction));
  EXPECT_FALSE(RecordsHold(first, ParameterMarkerAction));
  // Appends the captured records at the stream's end, after the start record.
  s.WriteRecords(second);
  s.SeekToBegin();
  EXPECT_EQ(s.PeekActionCode(1), ParameterMarkerAction);
  // The marker is record 1 and the host text "x" is record 2, so the records came back in their
  // original order.
  EXPECT_EQ(s.ReadTextOperandAt(2), std::optional<std::string>("x"));
}

// The outer open bracket is at 0 and the inner one at 6. The host "A" is at 12, the inner close at
// 19 and the outer close at 25.
TEST(Brackets, MatchingPartnerAndFlags) {
  CActionStream s;
  StreamBuilder b(s);
  b.Flag(OpenBracketAction, 1);
  const auto inner = static_cast<std::size_t>(b.Here());
  b.Flag(OpenBracketAction, 1).Host("A").Flag(CloseBracketAction, 1);
  // Here() is past the inner close, so subtracting the 6-byte flag record gives the close's own
  // offset.
  const auto inner_close = static_cast<std::size_t>(b.Here()) - 6;
  b.Flag(CloseBracketAction, 1);
  // Matching skips the nested pair and finds the outer close.
  EXPECT_EQ(s.MatchingBracket(0), static_cast<std::size_t>(b.Here()) - 6);
  EXPECT_EQ(s.MatchingBracket(inner), inner_close);
  EXPECT_EQ(s.MatchingBracket(inner + 6), CActionStream::kNoPosition);  // not a bracket
  // Overwrites only the flag operand of the record at that offset.
  s.SetFlagAt(inner, kBracketOfListMember);
  // The flag operand begins 4 bytes into the record, after the identity.
  s.Seek(inner + 4);
  std::uint16_t flag = 0;
  ASSERT_TRUE(s.ReadFlagOperand(flag));
  EXPECT_EQ(flag, kBracketOfListMember);
}

// Aliases are numbered T1, T2 and so on in the order tables are added.
TEST(AliasMap, NumbersTablesAndKeepsTheFirstAliasOfARepeatedTable) {
  CActionStream s;
  s.AddTableAlias("customer");
  s.AddTableAlias("ORDERS");
  // Lookup keys end with the dot and ignore case in the table name.
  EXPECT_EQ(s.LookupAlias("CUSTOMER."), std::optional<std::string>("T1."));
  EXPECT_EQ(s.LookupAlias("orders."), std::optional<std::string>("T2."));
  // A repeated table still takes a slot and a number, so the count becomes 3.
  s.AddTableAlias("customer");
  EXPECT_EQ(s.alias_count(), 3u);
  EXPECT_EQ(s.LookupAlias("CUSTOMER."), std::optional<std::string>("T1."));
  // An alias name looks up to itself.
  EXPECT_EQ(s.LookupAlias("T3."), std::optional<std::string>("T3."));
  s.RemoveLatestAlias();
  EXPECT_EQ(s.alias_count(), 2u);
  s.RemoveLatestAlias();
  // After two removals only the customer entry is left.
  EXPECT_FALSE(s.LookupAlias("ORDERS.").has_value());
  EXPECT_TRUE(s.LookupAlias("CUSTOMER.").has_value());
  // Removing from an empty map does nothing and leaves the count at 0.
  s.ClearAliases();
  s.RemoveLatestAlias();
  EXPECT_EQ(s.alias_count(), 0u);
}

TEST(ColumnItems, StarItemIsRecognisedOnlyInsideItsRange) {
  CActionStream s;
  StreamBuilder b(s);
  b.Host("SELECT ");
  s.AddColumnItem(b.Here());
  b.Host(" * ");
  s.SetColumnItemEnd(b.Here());
  s.AddColumnItem(b.Here());
  // The second item starts with a list comma and holds a column name but no star.
  b.Rec(ListCommaAction).Text(ColumnNameAction, "A");
  s.SetColumnItemEnd(b.Here());
  ASSERT_EQ(s.column_items().size(), 2u);
  EXPECT_TRUE(s.IsStarColumnItem(s.column_items()[0]));
  EXPECT_FALSE(s.IsStarColumnItem(s.column_items()[1]));
  // A default item has no range, so it is never a star item.
  EXPECT_FALSE(s.IsStarColumnItem(CColumnItem{}));
}

}  // namespace
}  // namespace qx::translate::testing
