// The hostile proxy's cases: how they are read, which reply they take, and
// the DSS surgery they do, so that an end-to-end case spoils the reply it
// names and no other.
#include "tests/hostile/hostile_faults.h"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

namespace qx::hostile {
namespace {

using Bytes = std::vector<uint8_t>;

// A DSS holding one object with code point `cp` and `body` bytes.
Bytes Dss(uint16_t cp, Bytes body) {
  uint16_t objectLength = static_cast<uint16_t>(4 + body.size());
  uint16_t length = static_cast<uint16_t>(6 + objectLength);
  Bytes b(length, 0);
  const uint8_t header[] = {static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length),
                            0xD0,
                            0x52,
                            0,
                            1,
                            static_cast<uint8_t>(objectLength >> 8),
                            static_cast<uint8_t>(objectLength),
                            static_cast<uint8_t>(cp >> 8),
                            static_cast<uint8_t>(cp)};
  std::copy(std::begin(header), std::end(header), b.begin());
  std::copy(body.begin(), body.end(), b.begin() + 10);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(HostileFaults, CasesAreReadOrRefusedWithTheirReason) {
  std::string error;
  auto f = ParseFault(
      "program=drda,conversation=1,request=200C,skip=2,times=0,action=repeat,"
      "object=241B,bytes=64M,at=-10",
      error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->program, Program::kDrda);
  EXPECT_EQ(f->conversation, 1);
  EXPECT_EQ(*f->request, 0x200C);
  EXPECT_EQ(f->skip, 2);
  EXPECT_EQ(f->times, 0);
  EXPECT_EQ(f->action, Action::kRepeat);
  EXPECT_EQ(f->object, 0x241B);
  EXPECT_EQ(f->bytes, uint64_t{64} << 20);
  EXPECT_EQ(f->at.value, -10);
  for (const char* bad :
       {"action=explode", "program=x", "at=-5%", "request=XYZ", "colour=red", "skip"}) {
    EXPECT_FALSE(ParseFault(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(HostileFaults, AFaultTakesTheReplyItNamesAfterItsSkips) {
  std::string error;
  Fault f = *ParseFault("program=transfer,op=2,skip=1,times=2,action=cut", error);
  Bytes fetch = {1, 2, 0, 0, 0, 7}, start = {1, 1, 0, 0, 0, 0};
  EXPECT_FALSE(f.Takes(Program::kDrda, 1, 1, fetch));      // another program
  EXPECT_FALSE(f.Takes(Program::kTransfer, 1, 1, start));  // another request
  EXPECT_FALSE(f.Takes(Program::kTransfer, 1, 2, fetch));  // skipped
  EXPECT_TRUE(f.Takes(Program::kTransfer, 1, 3, fetch));
  EXPECT_TRUE(f.Takes(Program::kTransfer, 2, 1, fetch));
  EXPECT_FALSE(f.Takes(Program::kTransfer, 1, 4, fetch));  // done twice

  Fault d = *ParseFault("program=drda,conversation=2,request=200C", error);
  Bytes open = Join({Dss(0x200C, {1}), Dss(0x2412, {2})});
  EXPECT_FALSE(d.Takes(Program::kDrda, 1, 2, open));
  EXPECT_FALSE(d.Takes(Program::kDrda, 2, 2, Dss(0x2006, {})));
  EXPECT_TRUE(d.Takes(Program::kDrda, 2, 3, open));
}

TEST(HostileFaults, OffsetsDssDropsAndRepeats) {
  struct Case {
    Offset at;
    size_t size, expected;
  };
  for (const Case& c :
       {Case{{50, true}, 10, 5}, Case{{-3, false}, 10, 7}, Case{{20, false}, 10, 10},
        Case{{-30, false}, 10, 0}, Case{{0, false}, 0, 0}}) {
    EXPECT_EQ(ResolveOffset(c.at, c.size), c.expected) << c.at.value;
  }
  Bytes reply = Join({Dss(0x2205, {1, 2}), Dss(0x241A, {3}), Dss(0x241B, {4, 5, 6})});
  EXPECT_EQ(DssCodePoints(reply), (std::vector<uint16_t>{0x2205, 0x241A, 0x241B}));
  EXPECT_EQ(DropDss(reply, 0x2205), Join({Dss(0x241A, {3}), Dss(0x241B, {4, 5, 6})}));
  EXPECT_EQ(DropDss(reply, 0x9999), reply);
  EXPECT_EQ(FindDss(reply, 0x241A), Dss(0x241A, {3}));
  EXPECT_EQ(FindDss(reply, 0), Dss(0x241B, {4, 5, 6}));
  // A cut message keeps its unreadable tail as it was.
  Bytes cut(reply.begin(), reply.end() - 2);
  EXPECT_EQ(DropDss(cut, 0x2205), Join({Dss(0x241A, {3}), Bytes(cut.end() - 11, cut.end())}));
}

TEST(HostileFaults, DripDescribeAndMuteCases) {
  std::string error;
  auto drip = ParseFault("program=transfer,op=2,action=drip,at=0,every=250", error);
  ASSERT_TRUE(drip) << error;
  EXPECT_EQ(drip->action, Action::kDrip);
  EXPECT_EQ(drip->every, 250);
  auto describe = ParseFault("request=200D,action=describe,column=3,field=type,value=452", error);
  ASSERT_TRUE(describe) << error;
  EXPECT_EQ(describe->action, Action::kDescribe);
  EXPECT_EQ(describe->column, 3);
  EXPECT_EQ(describe->field, DescriptionField::kType);
  EXPECT_EQ(describe->value, 452);
  EXPECT_EQ(ParseFault("action=twice", error)->action, Action::kTwice);
  EXPECT_EQ(ParseFault("action=mute", error)->action, Action::kMute);
  for (const char* bad : {"every=0", "column=0", "field=width", "value=70000"}) {
    EXPECT_FALSE(ParseFault(bad, error)) << bad;
  }
}

// The description of a column: precision, scale, length, type, CCSID, then
// six texts (name, label, comment, each mixed and single).
Bytes Column(uint16_t precision, uint16_t scale, uint16_t type, const std::string& name) {
  Bytes c = {static_cast<uint8_t>(precision >> 8),
             static_cast<uint8_t>(precision),
             static_cast<uint8_t>(scale >> 8),
             static_cast<uint8_t>(scale),
             0,
             0,
             0,
             4,
             static_cast<uint8_t>(type >> 8),
             static_cast<uint8_t>(type),
             0,
             37};
  c.push_back(0);
  c.push_back(static_cast<uint8_t>(name.size()));
  c.insert(c.end(), name.begin(), name.end());
  for (int i = 0; i < 5; ++i) c.insert(c.end(), {0, 0});
  return c;
}

TEST(HostileFaults, ADescriptionEditChangesOneFieldOfOneColumn) {
  // An SQLCA with both groups and a message, then two columns.
  Bytes sqlca = {0x00, 0, 0, 0, 0};
  sqlca.insert(sqlca.end(), 5 + 8, 0xF0);
  sqlca.push_back(0x00);
  sqlca.insert(sqlca.end(), 18 + 24 + 11, 0x40);
  sqlca.insert(sqlca.end(), {0, 2, 0xC1, 0xC2, 0, 0});
  Bytes body = Join({sqlca, {0, 2}, Column(9, 0, 497, "AB"), Column(11, 2, 485, "C")});
  Bytes reply = Join({Dss(0x2205, {1}), Dss(0x2411, body)});
  Bytes edited = reply;
  ASSERT_TRUE(EditDescription(edited, 2, DescriptionField::kScale, 245));
  Bytes expected = Join(
      {Dss(0x2205, {1}),
       Dss(0x2411, Join({sqlca, {0, 2}, Column(9, 0, 497, "AB"), Column(11, 245, 485, "C")}))});
  EXPECT_EQ(edited, expected);
  edited = reply;
  ASSERT_TRUE(EditDescription(edited, 1, DescriptionField::kType, 500));
  EXPECT_EQ(
      edited,
      Join({Dss(0x2205, {1}),
            Dss(0x2411, Join({sqlca, {0, 2}, Column(9, 0, 500, "AB"), Column(11, 2, 485, "C")}))}));
  edited = reply;
  EXPECT_FALSE(EditDescription(edited, 3, DescriptionField::kScale, 1));
  EXPECT_EQ(edited, reply);
}

}  // namespace
}  // namespace qx::hostile
