// The hostile proxy's cases: how they are read, which reply they take, and
// the DSS surgery they do, so that an end-to-end case spoils the reply it
// names and no other.
#include "tests/hostile/hostile_faults.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/hostile/reply_mutator.h"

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

// A segmented DSS is one DSS with its continuations: what follows it is
// found, dropped and framed as the DSS it is.
TEST(HostileFaults, ASegmentedDssIsOneWithItsContinuations) {
  // A first piece of 12 bytes (the top bit set), a continuation of 2 more
  // bytes that announces another, and a last one of 3.
  const Bytes segmented = {0x80, 0x0C, 0xD0, 0x52, 0, 1,    0x00, 0x0B, 0x24, 0x11, 1,
                           2,    0x80, 0x04, 3,    4, 0x00, 0x05, 5,    6,    7};
  const Bytes reply = Join({Dss(0x2205, {1}), segmented, Dss(0x241A, {3})});
  EXPECT_EQ(DssCodePoints(reply), (std::vector<uint16_t>{0x2205, 0x2411, 0x241A}));
  EXPECT_EQ(FindDss(reply, 0x2411), segmented);
  EXPECT_EQ(DropDss(reply, 0x2411), Join({Dss(0x2205, {1}), Dss(0x241A, {3})}));
  EXPECT_EQ(FrameRecords(reply, Program::kDrda, Framing{}),
            (std::vector<size_t>{11, segmented.size(), 11}));
}

// A DSS written segmented carries its body in pieces of the size asked for,
// the first behind the DSS header, each further one behind a continuation
// header whose top bit announces another; the other DSSs stay as they were.
TEST(HostileFaults, SegmentCasesSplitTheDssTheyName) {
  std::string error;
  auto f = ParseFault("action=cut,object=2408,segment=4", error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->segment, 4u);
  for (const char* bad : {"segment=0", "segment=32766", "segment=x"})
    EXPECT_FALSE(ParseFault(bad, error)) << bad;

  // Body: the object header (00 0A 24 08) and 6 bytes of data.
  const Bytes sqlcard = Dss(0x2408, {1, 2, 3, 4, 5, 6});
  const Bytes other = Dss(0x2205, {9});
  const Bytes pieces = {0x80, 0x0A, 0xD0, 0x52, 0, 1, 0x00, 0x0A, 0x24, 0x08,  // 4 of the body
                        0x80, 0x06, 1,    2,    3, 4,                          // 4 more
                        0x00, 0x04, 5,    6};                                  // the rest
  int segmented = 0;
  EXPECT_EQ(SegmentDss(Join({other, sqlcard}), 0x2408, 4, segmented), Join({other, pieces}));
  EXPECT_EQ(segmented, 1);
  // Written again in other pieces, a segmented DSS is joined first.
  const Bytes whole = SegmentDss(pieces, 0, 10, segmented);
  EXPECT_EQ(whole, sqlcard);
  EXPECT_EQ(segmented, 0);
  EXPECT_EQ(SegmentDss(Join({pieces, other}), 0, 32765, segmented), Join({sqlcard, other}));
  // One byte a piece (the first holds the object's header): the walk finds
  // the DSS with all its continuations.
  const Bytes bytewise = SegmentDss(Join({sqlcard, other}), 0x2408, 1, segmented);
  EXPECT_EQ(bytewise.size(), sqlcard.size() + other.size() + 2 * 6);
  EXPECT_EQ(Bytes(bytewise.begin(), bytewise.begin() + 13),
            (Bytes{0x80, 0x0A, 0xD0, 0x52, 0, 1, 0x00, 0x0A, 0x24, 0x08, 0x80, 0x03, 1}));
  EXPECT_EQ(DssCodePoints(bytewise), (std::vector<uint16_t>{0x2408, 0x2205}));
  EXPECT_EQ(SegmentDss(bytewise, 0, 100, segmented), Join({sqlcard, other}));
  // A cut message keeps its tail that does not parse.
  const Bytes cut(sqlcard.begin(), sqlcard.end() - 1);
  EXPECT_EQ(SegmentDss(Join({other, cut}), 0, 2, segmented).back(), cut.back());
}

TEST(HostileFaults, FrameCasesLayTheReplyIntoRecords) {
  // Three DSSs of 12, 11 and 13 bytes.
  const Bytes drda = Join({Dss(0x2205, {1, 2}), Dss(0x241A, {3}), Dss(0x241B, {4, 5, 6})});
  ASSERT_EQ(drda.size(), 36u);
  // A fetch reply of two records (3 and 1 bytes, the first with one length).
  const Bytes fetch = {0x00, 0x00, 0x02,                                // status, count
                       0x01, 0x00, 0x03, 0x00, 0x03, 0xC1, 0xC2, 0xC3,  // a record
                       0x00, 0x00, 0x01, 0xC4,                          // a record
                       0x01};                                           // the last
  struct Row {
    const char* records;
    Program program;
    const Bytes& reply;
    std::vector<size_t> sizes;
  };
  const Bytes kEndOfData = {0x09};
  const Row rows[] = {
      {"unit", Program::kDrda, drda, {12, 11, 13}},
      {"first", Program::kDrda, drda, {12, 24}},
      {"1", Program::kDrda, drda, std::vector<size_t>(36, 1)},
      {"10", Program::kDrda, drda, {10, 10, 10, 6}},
      {"-10", Program::kDrda, drda, {6, 10, 10, 10}},
      {"-12", Program::kDrda, drda, {12, 12, 12}},
      {"-36", Program::kDrda, drda, {36}},
      {"-50", Program::kDrda, drda, {36}},
      {"unit", Program::kTransfer, fetch, {3, 8, 4, 1}},
      {"first", Program::kTransfer, fetch, {3, 13}},
      // What is no fetch reply of records is one unit.
      {"unit", Program::kTransfer, drda, {36}},
      {"first", Program::kTransfer, kEndOfData, {1}},
  };
  for (const Row& row : rows) {
    std::string error;
    auto f = ParseFault(std::string("action=frame,records=") + row.records, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->action, Action::kFrame);
    EXPECT_EQ(FrameRecords(row.reply, row.program, f->records), row.sizes) << row.records;
  }
  // A unit larger than a record goes on in the next; an empty reply is one
  // empty record.
  const Bytes big(65536 * 2 + 5, 0);
  EXPECT_EQ(FrameRecords(big, Program::kTransfer, {}), (std::vector<size_t>{65536, 65536, 5}));
  EXPECT_EQ(FrameRecords({}, Program::kDrda, {}), std::vector<size_t>{0});
  std::string error;
  for (const char* bad : {"records=0", "records=-0", "records=65537", "records=dss", "records="})
    EXPECT_FALSE(ParseFault(bad, error)) << bad;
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

TEST(HostileFaults, ValueAndExtendCasesAreRead) {
  std::string error;
  auto value =
      ParseFault("program=drda,request=200C,action=value,column=2,row=3,field=sign,value=7", error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(value->action, Action::kValue);
  EXPECT_EQ(value->column, 2);
  EXPECT_EQ(value->row, 3);
  EXPECT_EQ(value->field, DescriptionField::kSign);
  EXPECT_EQ(value->value, 7);
  auto bytes = ParseFault("action=value,field=bytes,data=7FF8000000000000,row=0", error);
  ASSERT_TRUE(bytes) << error;
  EXPECT_EQ(bytes->data, (Bytes{0x7F, 0xF8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes->row, 0);
  auto extend = ParseFault("action=extend,object=241B,value=8,excess=5", error);
  ASSERT_TRUE(extend) << error;
  EXPECT_EQ(extend->action, Action::kExtend);
  EXPECT_EQ(extend->object, 0x241B);
  EXPECT_EQ(extend->excess, 5u);
  for (const char* field :
       {"length", "ccsid", "entry-type", "entry-length", "null", "prefix", "handle"})
    EXPECT_TRUE(ParseFault(std::string("field=") + field, error)) << field;
  for (const char* bad : {"data=XYZ", "data=123", "data=", "row=x", "excess=-1"})
    EXPECT_FALSE(ParseFault(bad, error)) << bad;
}

TEST(HostileFaults, DescriptionEditsOfLengthAndCcsid) {
  Bytes body = Join({{0xFF, 0, 1}, Column(0, 0, 449, "L")});
  Bytes reply = Dss(0x2411, body);
  Bytes edited = reply;
  ASSERT_TRUE(EditDescription(edited, 1, DescriptionField::kCcsid, 1208));
  Bytes expected = reply;
  expected[10 + 3 + 10] = 0x04;  // 1208 = 04 B8
  expected[10 + 3 + 11] = 0xB8;
  EXPECT_EQ(edited, expected);
  edited = reply;
  ASSERT_TRUE(EditDescription(edited, 1, DescriptionField::kLength, 8));
  expected = reply;
  expected[10 + 3 + 7] = 8;
  EXPECT_EQ(edited, expected);
}

TEST(HostileFaults, QueryDescriptorEditsChangeOneEntry) {
  const Bytes descriptor = {0x09, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x33, 0x00,
                            0x1E, 0x06, 0x71, 0xE0, 0x54, 0x00, 0x01};
  Bytes reply = Join({Dss(0x2205, {1}), Dss(0x241A, descriptor)});
  Bytes edited = reply;
  ASSERT_TRUE(EditQueryDescriptor(edited, 2, DescriptionField::kEntryType, 0x16));
  Bytes expected = reply;
  expected[11 + 10 + 6] = 0x16;
  EXPECT_EQ(edited, expected);
  edited = reply;
  ASSERT_TRUE(EditQueryDescriptor(edited, 1, DescriptionField::kEntryLength, 8));
  expected = reply;
  expected[11 + 10 + 5] = 8;
  EXPECT_EQ(edited, expected);
  EXPECT_FALSE(EditQueryDescriptor(edited, 3, DescriptionField::kEntryType, 1));
  Bytes none = Dss(0x2205, {1});
  EXPECT_FALSE(EditQueryDescriptor(none, 1, DescriptionField::kEntryType, 1));
}

// A transfer start reply of four fields (INTEGER; VARCHAR(3); DECIMAL(5,2),
// 3 packed bytes; NUMERIC(3,2)) and a fetch reply of two records.
Bytes TransferStart() {
  Bytes reply = {0, 0, 0, 0, 7, 0, 4};
  auto field = [&](uint8_t type, uint8_t b1, uint8_t b2, uint8_t flags) {
    Bytes d(35, 0x40);
    d[0] = type;
    d[1] = b1;
    d[2] = b2;
    d[33] = flags;
    d[34] = flags;
    reply.insert(reply.end(), d.begin(), d.end());
  };
  field(1, 4, 0, 0);
  field(2, 0, 3, 0xC0);
  field(4, 3, 2, 0x80);
  field(3, 3, 2, 0x80);
  return reply;
}

Bytes TransferRecord(uint8_t n) {
  return {0,    0,    0,    n,    0,    2,    0xC1, 0xC2, 0x40, 0x00,
          0x12, 0x5C, 0xF1, 0xF2, 0xD5, 0xF0, 0xF0, 0xF0, 0xF0};
}

Bytes TransferFetch(const std::vector<Bytes>& records) {
  Bytes reply = {0, 0, static_cast<uint8_t>(records.size())};
  for (const Bytes& r : records) {
    reply.push_back(0);  // no lengths
    reply.push_back(0);
    reply.push_back(static_cast<uint8_t>(r.size()));
    reply.insert(reply.end(), r.begin(), r.end());
  }
  reply.push_back(1);
  return reply;
}

TEST(HostileFaults, TransferDescriptionAndRecordEdits) {
  Bytes start = TransferStart();
  Bytes edited = start;
  ASSERT_TRUE(EditTransferDescription(edited, 3, DescriptionField::kScale, 127));
  EXPECT_EQ(edited[7 + 2 * 35 + 2], 127);
  edited = start;
  ASSERT_TRUE(EditTransferDescription(edited, 2, DescriptionField::kLength, 0));
  EXPECT_EQ(edited[7 + 35 + 1], 0);
  EXPECT_EQ(edited[7 + 35 + 2], 0);
  edited = start;
  ASSERT_TRUE(EditTransferDescription(edited, 1, DescriptionField::kLength, 0x80));
  EXPECT_EQ(edited[7 + 1], 0x80);
  EXPECT_FALSE(EditTransferDescription(edited, 5, DescriptionField::kLength, 1));
  edited = start;
  ASSERT_TRUE(EditTransferDescription(edited, 1, DescriptionField::kHandle, 0));
  EXPECT_EQ(Bytes(edited.begin() + 1, edited.begin() + 5), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(edited.begin() + 5, edited.end()), Bytes(start.begin() + 5, start.end()));

  std::optional<RowLayout> layout = TransferLayout(start);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->columns.size(), 4u);
  EXPECT_TRUE(layout->columns[1].varying);
  EXPECT_TRUE(layout->columns[2].packed);
  EXPECT_TRUE(layout->columns[3].zoned);
  EXPECT_FALSE(TransferLayout({0, 0, 0, 0, 0, 0, 0}));  // an OPTIONS reply describes nothing

  const Bytes fetch = TransferFetch({TransferRecord(1), TransferRecord(2)});
  EXPECT_EQ(TransferRecordCount(fetch), 2);
  std::string error;
  struct Case {
    const char* fault;
    int row;    // the first row edited
    size_t at;  // of the edited byte in the second record
    uint8_t byte;
  } cases[] = {
      {"action=value,row=2,column=3,field=sign,value=9", 2, 11, 0x59},
      {"action=value,row=2,column=4,field=sign,value=7", 2, 14, 0x75},
      {"action=value,row=2,column=2,field=prefix,value=4", 2, 5, 0x04},
      {"action=value,row=2,column=4,field=null,value=0", 2, 18, 0x00},
      {"action=value,row=2,column=1,field=bytes,data=FF", 2, 0, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Fault f = *ParseFault(c.fault, error);
    Bytes reply = fetch;
    EXPECT_EQ(EditTransferRecords(reply, *layout, f), c.row);
    Bytes expected = fetch;
    // Header 3, then the first record (3 + 19), then the second's 3.
    expected[3 + 22 + 3 + c.at] = c.byte;
    EXPECT_EQ(reply, expected);
  }
  Fault beyond = *ParseFault("action=value,row=3,column=1,field=null,value=0", error);
  Bytes reply = fetch;
  EXPECT_EQ(EditTransferRecords(reply, *layout, beyond), 0);
  EXPECT_EQ(reply, fetch);
}

TEST(HostileFaults, DrdaRowEditsFollowTheQueryDescriptor) {
  // INTEGER, nullable VARCHAR(30), nullable DECIMAL(11,2); rows begin with
  // an SQLCA group.
  const Bytes descriptor = {0x0C, 0x76, 0xD0, 0x02, 0x00, 0x04, 0x33, 0x00, 0x1E, 0x0F, 0x0B,
                            0x02, 0x09, 0x71, 0xE0, 0x54, 0x00, 0x01, 0xD0, 0x00, 0x01};
  const Bytes row1 = {0xFF, 0x00, 0, 0, 0, 1, 0x00, 0, 2, 0xC1, 0xC2, 0x00, 0, 0, 0, 0, 0x12, 0x5C};
  const Bytes row2 = {0xFF, 0x00, 0, 0, 0, 2, 0xFF, 0x00, 0, 0, 0, 0, 0x25, 0x0C};
  const Bytes reply = Join({Dss(0x241A, descriptor), Dss(0x241B, Join({row1, row2}))});
  std::optional<RowLayout> layout = DrdaLayout(reply);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->sqlca_first);
  ASSERT_EQ(layout->columns.size(), 3u);
  EXPECT_EQ(layout->columns[2].length, 6u);
  const size_t rows = 31 + 10;  // where the first row begins
  std::string error;
  struct Case {
    const char* fault;
    int row;
    size_t at;  // of the edited byte, from the first row's start
    uint8_t byte;
  } cases[] = {
      {"action=value,row=2,column=3,field=sign,value=7", 2, 18 + 13, 0x07},
      {"action=value,row=1,column=2,field=prefix,value=31", 1, 8, 31},
      {"action=value,row=2,column=2,field=null,value=1", 2, 18 + 6, 0x01},
      {"action=value,row=1,column=1,field=bytes,data=7F", 1, 2, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Fault f = *ParseFault(c.fault, error);
    Bytes edited = reply;
    EXPECT_EQ(EditDrdaRows(edited, *layout, f), c.row);
    Bytes expected = reply;
    expected[rows + c.at] = c.byte;
    EXPECT_EQ(edited, expected);
  }
  // The NULL VARCHAR of the second row has no prefix to edit.
  Fault none = *ParseFault("action=value,row=2,column=2,field=prefix,value=1", error);
  Bytes edited = reply;
  EXPECT_EQ(EditDrdaRows(edited, *layout, none), 0);
  EXPECT_EQ(edited, reply);
}

TEST(HostileFaults, ObjectsAreWrittenWithExtendedLengths) {
  const Bytes reply = Join({Dss(0x2205, {1, 2}), Dss(0x241B, {3, 4, 5})});
  int extended = 0;
  Bytes out = ExtendObjects(reply, 0x241B, 4, 0, extended);
  EXPECT_EQ(extended, 1);
  const Bytes dss = {0, 17, 0xD0, 0x52, 0, 1, 0x80, 0x08, 0x24, 0x1B, 0, 0, 0, 3, 3, 4, 5};
  EXPECT_EQ(out, Join({Dss(0x2205, {1, 2}), dss}));
  out = ExtendObjects(reply, 0, 8, 2, extended);
  EXPECT_EQ(extended, 2);
  EXPECT_EQ(out.size(), reply.size() + 16);
  // The first object: its 2 bytes of data claimed as 4.
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 18),
            (Bytes{0x80, 0x0C, 0x22, 0x05, 0, 0, 0, 0, 0, 0, 0, 4}));
  // A DSS that would pass its 15-bit length stays as it was.
  const Bytes full = Dss(0x241B, Bytes(0x7FFF - 10, 0x40));
  out = ExtendObjects(full, 0, 4, 0, extended);
  EXPECT_EQ(extended, 0);
  EXPECT_EQ(out, full);
}

// Objects renamed and emptied, SQLCODEs set, and the reply mutator's changes
// made by plan number: each touches what its case names and nothing else.
TEST(HostileFaults, RenameEmptySqlcodeAndMutateCases) {
  std::string error;
  auto rename = ParseFault("request=200C,action=rename,object=241B,value=4425", error);
  ASSERT_TRUE(rename) << error;
  EXPECT_EQ(rename->action, Action::kRename);
  EXPECT_EQ(rename->object, 0x241B);
  EXPECT_EQ(rename->value, 0x1149);
  EXPECT_EQ(ParseFault("action=empty,object=2205", error)->action, Action::kEmpty);
  EXPECT_EQ(ParseFault("action=refuse", error)->action, Action::kRefuse);
  auto mutate = ParseFault("action=mutate,plan=17", error);
  ASSERT_TRUE(mutate) << error;
  EXPECT_EQ(mutate->action, Action::kMutate);
  EXPECT_EQ(mutate->plan, 17u);
  EXPECT_EQ(ParseFault("action=sqlcode,data=00000322", error)->action, Action::kSqlcode);

  const Bytes reply = Join({Dss(0x2205, {1, 2}), Dss(0x241B, {3, 4, 5}), Dss(0x241B, {6})});
  int count = 0;
  Bytes out = RenameObjects(reply, 0x241B, 0x0000, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out, Join({Dss(0x2205, {1, 2}), Dss(0x0000, {3, 4, 5}), Dss(0x0000, {6})}));
  out = EmptyObjects(reply, 0x2205, count);
  EXPECT_EQ(count, 1);
  const Bytes empty = {0, 14, 0xD0, 0x52, 0, 1, 0x80, 0x08, 0x22, 0x05, 0, 0, 0, 0};
  EXPECT_EQ(out, Join({empty, Dss(0x241B, {3, 4, 5}), Dss(0x241B, {6})}));
  // An SQLCA present (indicator 00) takes the SQLCODE; a null one does not.
  const Bytes sqlcards = Join({Dss(0x2408, {0x00, 0, 0, 0, 100, 0xF0}), Dss(0x2408, {0xFF})});
  out = SetSqlcodes(sqlcards, {0, 0, 3, 0x22}, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out, Join({Dss(0x2408, {0x00, 0, 0, 3, 0x22, 0xF0}), Dss(0x2408, {0xFF})}));
}

// The reply mutator's changes keep the lengths around a dropped or doubled
// object true, so that only its absence or its copy is new.
TEST(ReplyMutator, ChangesKeepTheLengthsAroundThem) {
  namespace m = mutator;
  const Bytes reply = Join({Dss(0x2205, {1, 2}), Dss(0x241B, {3, 4, 5})});
  const std::vector<m::Change> changes = m::DrdaChanges(reply);
  auto find = [&](const std::string& what) -> const m::Change* {
    for (const m::Change& c : changes)
      if (c.what == what) return &c;
    return nullptr;
  };
  const m::Change* drop = find("drop DSS 2 241B");
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(m::Apply(*drop, reply), Join({Dss(0x2205, {1, 2}), Bytes{0, 6, 0xD0, 0x52, 0, 1}}));
  const m::Change* twice = find("double DSS 2 241B");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(m::Apply(*twice, reply),
            Join({Dss(0x2205, {1, 2}), Bytes{0, 20, 0xD0, 0x52, 0, 1,    0,    7, 0x24, 0x1B,
                                             3, 4,  5,    0,    7, 0x24, 0x1B, 3, 4,    5}}));
  const m::Change* swap = find("swap DSS 1 of 2205 with the next");
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(m::Apply(*swap, reply), Join({Dss(0x241B, {3, 4, 5}), Dss(0x2205, {1, 2})}));
  // Every field change is one of the field's boundary values.
  const m::Change* renamed = nullptr;
  for (const m::Change& c : changes)
    if (c.what == "DSS 2 241B code point 241B -> 0000") renamed = &c;
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(m::Apply(*renamed, reply), Join({Dss(0x2205, {1, 2}), Dss(0x0000, {3, 4, 5})}));
}

}  // namespace
}  // namespace qx::hostile
