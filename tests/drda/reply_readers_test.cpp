// Decoding of canned host replies: SQLCA, descriptions, query descriptors,
// reply messages, and the reply-order rules of the connect.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "platform/big_endian.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

class Replies : public ::testing::Test {
 protected:
  // Declared before conn on purpose: members are initialized in declaration order, and conn's
  // initializer hands this script to MakeConnection. Moving it below conn would pass a script that
  // has not been built yet.
  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  CDRDAEngine engine;
  // A connection over the scripted transport. Tests that must not inherit a read position or
  // cursors from an earlier case replace it with a fresh MakeConnection(script).
  std::unique_ptr<CDRDAConnection> conn = MakeConnection(script);

  // Appends one canned reply to the back of the script's replies, which the connection reads when
  // a flow receives.
  void Queue(const Bytes& reply) { script->replies.push_back({reply, 0}); }
  // Runs a connection-level reply through the prepare flow, as the answer
  // to a chain of `commands` prepares.
  void Prepared(const Bytes& reply, size_t commands = 1) {
    Queue(reply);
    // The awaited chain has `commands` PRPSQLSTT entries, so the reply is checked against that
    // many commands. EveryCommandOfTheChainIsAnswered relies on this count to make an answer
    // missing.
    AwaitReply(*conn, std::vector<uint16_t>(commands, cp::PRPSQLSTT));
    engine.ReceivePrepareReply(*conn);
  }
  // Drives a reply through the connect flow as the answer to the chain EXCSAT, ACCRDB, PRPSQLSTT.
  // It returns the CDRDAException's code, or 0 when the reply is accepted; any other exception
  // type propagates to the test.
  int32_t ConnectFailure(const Bytes& reply) {
    Queue(reply);
    AwaitReply(*conn, {cp::EXCSAT, cp::ACCRDB, cp::PRPSQLSTT});
    try {
      engine.ReceiveConnectReply(*conn);
    } catch (const CDRDAException& e) {
      return e.Code();
    }
    return 0;
  }
};

// When one reply carries several SQLCAs, each case checks which image the engine keeps, its
// SQLCODE, and whether the step counts as succeeded. A null SQLCA leaves no image and sqlcode -1.
// A later SQLCA replaces an earlier one, except that neither a success nor a null SQLCA displaces
// a failure, so -204 followed by 0 still reads -204.
TEST_F(Replies, SqlcaGroupsDecideTheImage) {
  struct Case {
    const char* name;
    std::vector<Bytes> sqlcas;  // in one reply
    bool hasSqlca;
    int32_t sqlcode;
    bool succeeded;
  } cases[] = {
      {"null SQLCA", {NullSqlca()}, false, -1, true},
      {"-805 with both groups", {Sqlca(-805, "51002")}, true, -805, false},
      {"negative without extension group", {Sqlca(-204, "42704", false)}, true, -204, false},
      {"warning without extension group", {Sqlca(100, "02000", false)}, true, 100, true},
      {"second of two replaces the first",
       {Sqlca(0, "00000"), Sqlca(100, "02000")},
       true,
       100,
       true},
      {"later success never hides a failure",
       {Sqlca(-204, "42704"), Sqlca(0, "00000")},
       true,
       -204,
       false},
      {"later null SQLCA keeps the image", {Sqlca(-551, "42501"), NullSqlca()}, true, -551, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // conn is reused across cases, so the engine is reset to keep one case's kept SQLCA from
    // leaking into the next.
    engine.Reset();
    // Each SQLCA the answer to a command of its own.
    ReplyBuilder b;
    for (size_t i = 0; i < k.sqlcas.size(); ++i) {
      // Every DSS but the last is written with format 0x42 and the last with 0x02. Correlators run
      // 1, 2 and so on, which matches the number of prepares handed to Prepared just below.
      const bool last = i + 1 == k.sqlcas.size();
      b.Dss(last ? 0x02 : 0x42, static_cast<uint16_t>(i + 1)).Object(0x2408, k.sqlcas[i]).EndDss();
    }
    Prepared(b.Build(), k.sqlcas.size());
    EXPECT_EQ(engine.HasSqlca(), k.hasSqlca);
    EXPECT_EQ(engine.State().sqlca.sqlcode, k.sqlcode);
    EXPECT_EQ(engine.ReplySucceeded(), k.succeeded);
  }
}

TEST_F(Replies, SqlcardFieldsAreConvertedAndRecorded) {
  // The fourth argument is the message text and the fifth is the value the test expects back in
  // sqlerrd[2]. A text with no X'FF' in it becomes exactly one token.
  Prepared(SqlcardDss(Sqlca(-805, "51002", true, "QXPKG QXLIB", 42)));
  // The decoded SQLCA is checked in two places: pending_sqlca on the connection and the engine's
  // own copy in State().sqlca.
  ASSERT_TRUE(conn->pending_sqlca);
  EXPECT_STREQ(conn->pending_sqlca->sqlstate, "51002");
  EXPECT_STREQ(conn->pending_sqlca->sqlerrproc, "QSQPROC1");
  EXPECT_STREQ(conn->pending_sqlca->message_single, "QXPKG QXLIB");
  EXPECT_EQ(conn->pending_sqlca->tokens_single, std::vector<std::string>{"QXPKG QXLIB"});
  EXPECT_EQ(engine.State().sqlca.sqlerrd[2], 42);
  EXPECT_STREQ(engine.State().sqlca.sqlstate, "51002");
}

// The message tokens are split where the host put X'FF' and nowhere else,
// before anything is converted; the text ends at a zero byte or after 70
// bytes, as the field's does.
TEST_F(Replies, MessageTokensAreDelimitedByFFOnly) {
  using Strings = std::vector<std::string>;
  // Joining two empty tokens leaves only the delimiter, so ff is the bare X'FF' used to build the
  // raw texts below.
  const std::string ff = Tokens({"", ""});
  struct Case {
    const char* name;
    std::string text;
    Strings tokens;
  } const cases[] = {
      {"names whole", Tokens({"NO_FILE", "NAT2", "FILE"}), {"NO_FILE", "NAT2", "FILE"}},
      {"signs and national letters",
       Tokens({"A#B", "$@_", "\xC4\xDF\xE9"}),
       {"A#B", "$@_", "\xC4\xDF\xE9"}},
      {"blanks belong to their token", Tokens({" T 1 ", "L"}), {" T 1 ", "L"}},
      {"empty tokens keep their places", Tokens({"", "A", "", "B", ""}), {"", "A", "", "B", ""}},
      {"no delimiter: one token", "MY_LIB", {"MY_LIB"}},
      {"a zero byte ends the text", "AB" + ff + std::string("C\0D", 3) + ff + "E", {"AB", "C"}},
      {"the text is read for 70 bytes",
       std::string(69, 'X') + ff + "YZ",
       {std::string(69, 'X'), ""}},
  };
  // Worked cases: "AB", ff, "C\0D", ff, "E" stops at the zero byte and gives "AB" and "C". 69 X's
  // plus ff fill the 70 bytes exactly, so "YZ" lies outside the field and the second token reads
  // as empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared(SqlcardDss(Sqlca(-204, "42704", true, c.text)));
    ASSERT_TRUE(conn->pending_sqlca);
    EXPECT_EQ(conn->pending_sqlca->tokens_single, c.tokens);
    // This reply fills only the single-byte token list; the mixed one must stay empty.
    EXPECT_TRUE(conn->pending_sqlca->tokens_mixed.empty());
    EXPECT_EQ(engine.State().sqlca.tokens_single, c.tokens);
  }
}

TEST_F(Replies, SqldardFillsTheCurrentCursor) {
  // The engine puts a description on conn->current_cursor, so a cursor is allocated and made
  // current before the reply arrives.
  uint16_t number = conn->AllocateCursor();
  conn->current_cursor = number;
  // One column entry: precision, scale, length, SQL type and CCSID 37. Then the name and the
  // label, each as a two-byte size followed by its text, with zero words after them.
  auto column = [](uint16_t prec, uint16_t scale, uint32_t len, uint16_t type,
                   const std::string& name, const std::string& label) {
    ReplyBuilder b;
    b.U16(prec).U16(scale).U32(len).U16(type).U16(37);
    b.U16(0).U16(static_cast<uint16_t>(name.size())).Text(name);
    b.U16(static_cast<uint16_t>(label.size())).Text(label).U16(0);
    b.U16(0).U16(0);
    return b.Build();
  };
  // The description object holds a null SQLCA, the column count 3, and then the three entries in
  // order.
  Prepared(ReplyBuilder()
               .Dss()
               .Begin(0x2411)
               .Raw(NullSqlca())
               .U16(3)
               .Raw(column(9, 2, 99, 485, "PRICE", "Unit price"))
               .Raw(column(9, 0, 99, 489, "QTY", ""))
               .Raw(column(0, 0, 20, 449, "NAME", "Customer name"))
               .End()
               .EndDss()
               .Build());
  CDRDACursor* cursor = conn->Cursor(number);
  ASSERT_EQ(cursor->columns.size(), 3u);
  EXPECT_EQ(conn->column_count, 3);
  // row_offsets has one more slot than there are columns: 3 columns give 4 offsets.
  EXPECT_EQ(cursor->row_offsets.size(), 4u);
  // The expected lengths come from precision, not from the 99 that was sent: type 485 of precision
  // 9 gives 5 bytes, and 489 of precision 9 gives 9. The 449 column keeps the 20 sent. Type byte,
  // nullability and varying flag all follow from the SQL type.
  const struct {
    uint32_t length;
    uint8_t type, nullable, varying;
    const char *name, *label;
  } expected[] = {{5, 0x0F, 1, 0, "PRICE", "Unit price"},
                  {9, 0x11, 1, 0, "QTY", ""},
                  {20, 0x29, 1, 1, "NAME", "Customer name"}};
  for (size_t i = 0; i < 3; ++i) {
    const CColumnDescriptor& d = cursor->columns[i];
    EXPECT_EQ(d.length, expected[i].length) << i;
    EXPECT_EQ(d.fdoca_type, expected[i].type) << i;
    EXPECT_EQ(d.nullable, expected[i].nullable) << i;
    EXPECT_EQ(d.varying, expected[i].varying) << i;
    EXPECT_EQ(d.name, expected[i].name) << i;
    EXPECT_EQ(d.label, expected[i].label) << i;
  }

  // A description of no columns leaves the cursor's descriptors alone.
  Prepared(ReplyBuilder().Dss().Begin(0x2411).Raw(NullSqlca()).U16(0).End().EndDss().Build());
  // A zero-column description must leave the three descriptors read before untouched.
  EXPECT_EQ(cursor->columns.size(), 3u);
}

// A DSS of `format` and correlator 1 holding `body`, segmented: a first
// piece of `first` bytes (header included), then continuations that carry
// `pieces` bytes each (the last what is left).
Bytes SegmentedDss(uint8_t format, const Bytes& body, size_t first, size_t pieces) {
  // The first piece's header: two length bytes (stored below), the D0 marker, the format byte,
  // then correlator 0x0001.
  Bytes out = H("00 00 D0");
  out.push_back(format);
  out.push_back(0x00);
  out.push_back(0x01);
  // The top bit of the length says continuations follow. With first = 32767 the stored value is
  // 0xFFFF; with first = 7 it is 0x8007.
  platform::StoreBE16(out.data(), static_cast<uint16_t>(0x8000 | first));
  // The first piece carries `first` minus its 6-byte header. So 7 carries one body byte and 32767
  // carries 32761, capped at the body's size.
  size_t sent = std::min(first - 6, body.size());
  out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(sent));
  while (sent < body.size()) {
    const size_t piece = std::min(pieces, body.size() - sent);
    const bool more = sent + piece < body.size();
    // Each continuation opens with a two-byte length that counts itself and has 0x80 in its high
    // byte while more follow. A 32765-byte piece is written as 32767 (7F FF), or FF FF when
    // another piece comes; a one-byte piece is 00 03 or 80 03.
    out.push_back(static_cast<uint8_t>(((piece + 2) >> 8) | (more ? 0x80 : 0)));
    out.push_back(static_cast<uint8_t>(piece + 2));
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(sent),
               body.begin() + static_cast<std::ptrdiff_t>(sent + piece));
    sent += piece;
  }
  return out;
}

// The description of `count` columns CHAR(10), each named by its number, as
// an object of extended length (its data passes what 15 bits can say).
Bytes WideSqldard(uint16_t count) {
  // Each entry has zero precision and scale, length 10, type 453 and CCSID 37, then the name twice
  // (as name and as label), each with a two-byte size and a trailing zero word.
  ReplyBuilder data;
  data.Raw(NullSqlca()).U16(count);
  for (uint16_t i = 0; i < count; ++i) {
    const std::string name = "COLUMN_NUMBER_" + std::to_string(i + 1);
    data.U16(0).U16(0).U32(10).U16(453).U16(37);
    data.U16(static_cast<uint16_t>(name.size())).Text(name).U16(0);
    data.U16(static_cast<uint16_t>(name.size())).Text(name).U16(0);
    data.U16(0).U16(0);
  }
  const Bytes d = data.Build();
  // The four bytes after the object header hold the data's size big-endian, so the object can
  // exceed the 15-bit length. With 900 entries of roughly 50 bytes each, the data is well past
  // 32767.
  return Cat({H("80 08 24 11"),
              Bytes{static_cast<uint8_t>(d.size() >> 24), static_cast<uint8_t>(d.size() >> 16),
                    static_cast<uint8_t>(d.size() >> 8), static_cast<uint8_t>(d.size())},
              d});
}

// A description longer than one DSS can hold comes segmented: it is read
// whole wherever the pieces are split (inside an object's header, its
// extended length, a column's entry), and the DSS after it is read as well.
TEST_F(Replies, ASegmentedDescriptionIsReadWholeWhereverItIsSplit) {
  constexpr uint16_t kColumns = 900;
  const Bytes sqldard = WideSqldard(kColumns);
  // Ensures the description cannot fit one piece, so every split below really segments it.
  ASSERT_GT(sqldard.size(), 32767u);
  // A second DSS on correlator 2 follows the description, to check that reading resumes exactly
  // after the last continuation.
  const Bytes after = SqlcardDss(NullSqlca(), 2);
  const struct {
    size_t first, pieces;
  } splits[] = {{32767, 32765}, {7, 32765}, {9, 3}, {13, 1000}, {100, 1}, {32767, 1}};
  for (const auto& split : splits) {
    SCOPED_TRACE(std::to_string(split.first) + "/" + std::to_string(split.pieces));
    engine.Reset();
    // A fresh connection per split, since the previous one's read position and cursors would
    // otherwise carry over.
    conn = MakeConnection(script);
    uint16_t number = conn->AllocateCursor();
    conn->current_cursor = number;
    // Format 0x42 chains the segmented DSS to the SQLCARD after it, and two prepares account for
    // correlators 1 and 2.
    Prepared(Cat({SegmentedDss(0x42, sqldard, split.first, split.pieces), after}), 2);
    const CDRDACursor* cursor = conn->Cursor(number);
    ASSERT_EQ(cursor->columns.size(), kColumns);
    for (uint16_t i = 0; i < kColumns; ++i) {
      ASSERT_EQ(cursor->columns[i].name, "COLUMN_NUMBER_" + std::to_string(i + 1)) << i;
      ASSERT_EQ(cursor->columns[i].length, 10u) << i;
    }
    // A read position at the data's end shows the trailing DSS was consumed as well.
    EXPECT_EQ(conn->GetReadPosition(), conn->DataEnd());
  }
}

// A segmented DSS cut anywhere in its continuations, or whose continuation
// header cannot be one, is an error: never a description of fewer columns.
TEST_F(Replies, ASegmentedDescriptionCutOrMisframedIsAnError) {
  // Format 0x02 makes this the reply's only DSS. Its first piece is 32767 bytes, so the
  // continuation header starts at index 32767 and its low byte sits at 32768.
  const Bytes whole = SegmentedDss(0x02, WideSqldard(900), 32767, 32765);
  Bytes lastAnnouncesMore = whole;
  // OR-ing 0x80 into that header's high byte announces another continuation that never arrives.
  lastAnnouncesMore[32767] |= 0x80;
  Bytes shortHeader = whole;
  // A continuation length of 1, less than the two bytes its own header takes.
  shortHeader[32767] = 0x00;
  shortHeader[32768] = 0x01;
  Bytes longerThanReceived = whole;
  // Raises the continuation's length by one, so it claims a byte the reply does not hold.
  longerThanReceived[32768] = static_cast<uint8_t>(longerThanReceived[32768] + 1);
  const struct {
    const char* name;
    Bytes reply;
    int32_t code;
  } cases[] = {
      {"before the continuation", Bytes(whole.begin(), whole.begin() + 32767), kDrdaReplyCut},
      {"inside the continuation header", Bytes(whole.begin(), whole.begin() + 32768),
       kDrdaReplyCut},
      {"just after the continuation header", Bytes(whole.begin(), whole.begin() + 32769),
       kDrdaReplyCut},
      {"one byte short", Bytes(whole.begin(), whole.end() - 1), kDrdaReplyCut},
      {"the last continuation announces another", lastAnnouncesMore, kDrdaReplyCut},
      {"a continuation longer than the data", longerThanReceived, kDrdaReplyCut},
      {"a continuation header shorter than itself", shortHeader, kDrdaReplyMalformed},
      {"a first piece shorter than the DSS header", Cat({H("80 05 D0 02 00 01"), H("00 02")}),
       kDrdaReplyMalformed},
  };
  // The three cuts fall at index 32767 (first piece only), 32768 (half of the continuation header)
  // and 32769 (the header complete, no data).
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    conn = MakeConnection(script);
    uint16_t number = conn->AllocateCursor();
    conn->current_cursor = number;
    // code stays 0 if Prepared returns, so a cut reply quietly read as fewer columns fails the
    // expectation.
    int32_t code = 0;
    try {
      Prepared(k.reply);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
  }
}

class QueryDescriptor : public Replies {
 protected:
  // Allocates a cursor whose `columns` descriptors look prepared and records its number in
  // `number`, which Walk uses.
  CDRDACursor& CursorWith(size_t columns) {
    uint16_t n = conn->AllocateCursor();
    CDRDACursor& c = *conn->Cursor(n);
    c.columns.resize(columns);
    // Prepared as nullable INTEGER columns.
    for (auto& d : c.columns) {
      d.sql_type = 497;
      d.length = 4;
      d.nullable = 1;
      // varying starts at 1, and the tests expect 0 after the walk, so that value can only have
      // come from the query descriptor.
      d.varying = 1;
    }
    number = n;
    return c;
  }
  // A group triplet of n columns of one type, split into 84-column pieces.
  static Bytes Group(size_t n, uint8_t type) {
    ReplyBuilder b;
    // The `first == 0` term makes the loop run once even for n = 0, writing a bare 3-byte header.
    // For n = 100: a first piece of 84 entries with length byte 3*84+3 = 255 and header 76 D0,
    // then 16 entries with length 51 and header 7F 00. 84 is the most entries whose length still
    // fits the one length byte.
    for (size_t first = 0; first < n || first == 0; first += 84) {
      size_t m = std::min<size_t>(84, n - first);
      b.U8(static_cast<uint8_t>(3 * m + 3));
      if (first == 0)
        b.U8(0x76).U8(0xD0);
      else
        b.U8(0x7F).U8(0x00);
      // Each entry is the type byte followed by a two-byte length of 4.
      for (size_t i = 0; i < m; ++i) b.U8(type).U16(4);
      if (n == 0) break;
    }
    return b.Build();
  }
  // The descriptor as an open reply brings it, after its reply message.
  void Walk(const Bytes& qrydsc) {
    // The reply message carries severity 0 under 0x1149, and the descriptor follows in the same
    // DSS.
    Queue(ReplyBuilder()
              .Dss()
              .Object(0x2205, ReplyBuilder().Object(0x1149, H("00 00")).Build())
              .Object(0x241A, qrydsc)
              .EndDss()
              .Build());
    AwaitReply(*conn, {cp::OPNQRY});
    // Reads the queued reply into the cursor's buffer. RewindRead then returns the cursor's read
    // position to the start, so WalkReply meets the reply message first.
    conn->ReceiveAndWait(1, 4096, 1, conn->Cursor(number), 0);
    conn->Cursor(number)->RewindRead();
    try {
      // WalkReply is called until something throws. A CAPPCException ends the loop and is
      // swallowed here, while a CDRDAException reaches the caller; that is how the mismatch tests
      // obtain their code.
      for (;;) engine.WalkReply(*conn, conn->Cursor(number));
    } catch (const CAPPCException&) {
    }
  }
  uint16_t number = 0;
};

TEST_F(QueryDescriptor, GroupsBeyondEightyFourColumnsAndRowLayout) {
  // 84 and 168 fill whole pieces, while 85, 100 and 169 end with a partial piece.
  for (size_t n : {84u, 85u, 100u, 168u, 169u}) {
    SCOPED_TRACE(n);
    CDRDACursor& c = CursorWith(n);
    // The nine bytes after the group form one more triplet. With it, the test expects rows to
    // begin with an SQLCA and the query to be open.
    Walk(Cat({Group(n, 0x03), H("09 71 E0 54 00 01 D0 00 01")}));
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(c.columns[i].fdoca_type, 0x03) << i;
      ASSERT_EQ(c.columns[i].nullable, 1) << i;
      ASSERT_EQ(c.columns[i].varying, 0) << i;
    }
    EXPECT_EQ(c.rows_begin_with_sqlca, 1u);
    EXPECT_EQ(c.query_open, 1);
    // Reaching the end of the cursor's data shows every piece of the group was consumed.
    EXPECT_EQ(c.GetReadPosition(), c.DataEnd());
    // Freed so the next size starts from a newly allocated cursor.
    conn->FreeCursor(number);
  }
}

TEST_F(QueryDescriptor, LocalTypeIds) {
  CDRDACursor& c = CursorWith(2);
  // 0x78 sets the current type; 0x70 binds local id 0x50 to it, 0x52 to
  // another known type.
  Bytes triplets = Cat({H("07 78 00 00 00 00 03"), H("0C 70 50 03 00 00 00 00 00 00 00 00"),
                        H("07 78 00 00 00 00 02"), H("0C 70 52 02 00 00 00 00 00 00 00 00"),
                        H("09 76 D0 50 00 04 52 00 04")});
  // CursorWith described every column as 497. The second is changed to 496 so it agrees with the
  // non-nullable type 0x02 that local id 0x52 stands for.
  c.columns[1].sql_type = 496;
  Walk(triplets);
  EXPECT_EQ(c.columns[0].fdoca_type, 0x03);
  EXPECT_EQ(c.columns[0].nullable, 1);
  EXPECT_EQ(c.columns[0].varying, 0);
  EXPECT_EQ(c.columns[1].fdoca_type, 0x02);
  EXPECT_EQ(c.columns[1].nullable, 0);
  EXPECT_EQ(c.columns[1].varying, 0);
}

// A column entry whose type the library has no layout for, directly or
// through a local type id, describes rows that cannot be read.
TEST_F(QueryDescriptor, AnEntryOfATypeWithoutALayoutIsAProtocolError) {
  // In every case the entry's type has to resolve through the type map and the test expects it not
  // to: 0x16 and 0x4A directly, 0x51 through a binding to 0x16, and 0x53 through no 0x70 binding
  // at all.
  const struct {
    const char* name;
    Bytes triplets;
  } cases[] = {
      {"a type byte outside the type map", H("06 76 D0 16 00 04")},
      {"a type byte above the type map", H("06 76 D0 4A 00 04")},
      {"a local type id bound to a type outside the map",
       Cat({H("07 78 00 00 00 00 16"), H("0C 70 51 16 00 00 00 00 00 00 00 00"),
            H("06 76 D0 51 00 04")})},
      {"an id no local type binds",
       Cat({H("07 78 00 00 00 00 03"), H("0C 70 50 03 00 00 00 00 00 00 00 00"),
            H("06 76 D0 53 00 04")})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    // A new cursor per case, released by FreeCursor at the end of the iteration.
    CursorWith(1);
    int32_t code = 0;
    try {
      Walk(k.triplets);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, kDrdaDescriptionMismatch);
    conn->FreeCursor(number);
  }
}

// The query descriptor of an open must describe the rows as the prepare
// did: the same type (nullable or not), and for decimals the same precision
// and scale, for characters the same length.
TEST_F(QueryDescriptor, AnEntryThatDisagreesWithTheDescriptionIsAProtocolError) {
  struct Case {
    const char* name;
    uint16_t sql_type;
    uint16_t precision, scale;
    uint32_t length;
    uint8_t entry_type;
    uint16_t entry_length;
    bool agrees;
  } cases[] = {
      {"INTEGER as INTEGER", 496, 0, 0, 4, 0x02, 4, true},
      {"nullable INTEGER as nullable INTEGER", 497, 0, 0, 4, 0x03, 4, true},
      // Nullable or not as described: the rows carry a null indicator by it.
      {"nullable INTEGER as INTEGER", 497, 0, 0, 4, 0x02, 4, false},
      {"INTEGER as nullable INTEGER", 496, 0, 0, 4, 0x03, 4, false},
      {"INTEGER as SMALLINT", 497, 0, 0, 4, 0x05, 2, false},
      {"DECIMAL(11,2) as DECIMAL(11,2)", 485, 11, 2, 6, 0x0F, 0x0B02, true},
      {"DECIMAL(11,2) as DECIMAL(11,5)", 485, 11, 2, 6, 0x0F, 0x0B05, false},
      {"DECIMAL(11,2) as NUMERIC(11,2)", 485, 11, 2, 6, 0x11, 0x0B02, false},
      {"VARCHAR(30) as VARCHAR(30)", 449, 0, 0, 30, 0x33, 30, true},
      {"VARCHAR(30) as CHAR(30)", 449, 0, 0, 30, 0x31, 30, false},
      {"VARCHAR(30) as VARCHAR(10)", 449, 0, 0, 30, 0x33, 10, false},
      {"CHAR(4) as CHAR(4)", 453, 0, 0, 4, 0x31, 4, true},
      // Types of a fixed size: the entry gives the description's length.
      {"INTEGER of 8 bytes", 497, 0, 0, 4, 0x03, 8, false},
      {"INTEGER of no bytes", 497, 0, 0, 4, 0x03, 0, false},
      {"SMALLINT as SMALLINT", 501, 0, 0, 2, 0x05, 2, true},
      {"SMALLINT of 4 bytes", 501, 0, 0, 2, 0x05, 4, false},
      {"DOUBLE as DOUBLE", 481, 0, 0, 8, 0x0B, 8, true},
      {"DOUBLE as REAL", 481, 0, 0, 8, 0x0D, 4, false},
      {"DOUBLE of 8 bytes as the REAL type", 481, 0, 0, 8, 0x0D, 8, false},
      {"REAL of 4 bytes as the DOUBLE type", 481, 0, 0, 4, 0x0B, 4, false},
      {"DOUBLE of 16 bytes", 481, 0, 0, 8, 0x09, 16, false},
      {"REAL as REAL", 481, 0, 0, 4, 0x0D, 4, true},
      {"DATE as DATE", 385, 0, 0, 10, 0x21, 10, true},
      {"DATE of 5 bytes", 385, 0, 0, 10, 0x21, 5, false},
      {"TIME of 6 bytes", 389, 0, 0, 8, 0x23, 6, false},
      {"TIMESTAMP as TIMESTAMP", 393, 0, 0, 26, 0x25, 26, true},
      {"TIMESTAMP of no bytes", 393, 0, 0, 26, 0x25, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    CDRDACursor& c = CursorWith(1);
    // The description is overwritten field by field, so one entry's type and length are compared
    // against exactly these values.
    c.columns[0].sql_type = k.sql_type;
    c.columns[0].precision = k.precision;
    c.columns[0].scale = k.scale;
    c.columns[0].length = k.length;
    ReplyBuilder group;
    // A single group triplet of one entry: length byte 6, header 76 D0, the entry's type and its
    // two-byte length. For decimals the length packs precision in the high byte and scale in the
    // low, so 0x0B02 is 11,2 and 0x0B05 is 11,5.
    group.U8(6).U8(0x76).U8(0xD0).U8(k.entry_type).U16(k.entry_length);
    int32_t code = 0;
    try {
      Walk(group.Build());
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.agrees ? 0 : kDrdaDescriptionMismatch);
    // An agreeing entry must also leave its type byte on the descriptor.
    if (k.agrees) {
      EXPECT_EQ(c.columns[0].fdoca_type, k.entry_type);
    }
    conn->FreeCursor(number);
  }
}

// Each command is answered with the objects it may be answered with, in
// their order: anything else, an object the library has no reader for or
// one it reads elsewhere, is a protocol error that names the code point,
// never stepped over. A whole answer of the same objects reads.
TEST_F(Replies, AnObjectItsCommandCannotBeAnsweredWithIsAProtocolError) {
  // The bodies below are reused by several cases. The open's reply message has severity 0 and a
  // 0x2102 parameter, and the end-of-query and end-of-unit-of-work messages have severity 4.
  const Bytes opnqryrm =
      ReplyBuilder().Object(0x1149, H("00 00")).Object(0x2102, H("24 18")).Build();
  const Bytes endqryrm = ReplyBuilder().Object(0x1149, H("00 04")).Build();
  const Bytes enduowrm = ReplyBuilder().Object(0x1149, H("00 04")).Object(0x2115, H("01")).Build();
  const Bytes qrydsc = H("06 76 D0 30 00 02");
  const Bytes excsatrd =
      ReplyBuilder().Object(0x1404, H("24 07 00 03")).Object(0x1147, E("QAS")).Build();
  // Selects which receive call a case drives; each flow awaits its own single command.
  enum class Flow { kPrepare, kOpen, kContinue, kCommit };
  struct Case {
    const char* name;
    Flow flow;
    std::vector<std::pair<uint16_t, Bytes>> objects;  // in one DSS
    int32_t code;                                     // 0: read
    // found matters only when the code is kDrdaUnexpectedObject, so cases that read leave it 0.
    uint16_t found = 0;                               // the code point named
  } cases[] = {
      {"prepare: its SQLCARD", Flow::kPrepare, {{0x2408, Sqlca(-204, "42704")}}, 0},
      {"prepare: an unknown object first",
       Flow::kPrepare,
       {{0x9999, H("01 02 03")}, {0x2408, Sqlca(-204, "42704")}},
       kDrdaUnexpectedObject,
       0x9999},
      {"prepare: the SQLCARD renamed",
       Flow::kPrepare,
       {{0x2409, Sqlca(-204, "42704")}},
       kDrdaUnexpectedObject,
       0x2409},
      {"prepare: a second SQLCARD",
       Flow::kPrepare,
       {{0x2408, NullSqlca()}, {0x2408, NullSqlca()}},
       kDrdaUnexpectedObject,
       0x2408},
      {"prepare: query data",
       Flow::kPrepare,
       {{0x241B, H("00 01")}},
       kDrdaUnexpectedObject,
       0x241B},
      {"prepare: the attributes of a connect",
       Flow::kPrepare,
       {{0x1443, excsatrd}},
       kDrdaUnexpectedObject,
       0x1443},
      {"open: whole",
       Flow::kOpen,
       {{0x2205, opnqryrm},
        {0x241A, qrydsc},
        {0x241B, E("AB")},
        {0x220B, endqryrm},
        {0x2408, Sqlca(100, "02000")}},
       0},
      {"open: its query data in two objects",
       Flow::kOpen,
       {{0x2205, opnqryrm},
        {0x241A, qrydsc},
        {0x241B, E("AB")},
        {0x241B, E("CD")},
        {0x220B, endqryrm}},
       0},
      {"open: an unknown object before the description",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x1234, H("AA BB")}, {0x241A, qrydsc}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x1234},
      {"open: query data renamed 0000",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x0000, E("AB")}, {0x220B, endqryrm}},
       kDrdaUnexpectedObject,
       0x0000},
      {"open: query data renamed FFFF",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0xFFFF, E("AB")}, {0x220B, endqryrm}},
       kDrdaUnexpectedObject,
       0xFFFF},
      {"open: query data renamed SVRCOD",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x1149, E("AB")}, {0x220B, endqryrm}},
       kDrdaUnexpectedObject,
       0x1149},
      {"open: query data renamed RDBNAM",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x2110, E("AB")}, {0x220B, endqryrm}},
       kDrdaUnexpectedObject,
       0x2110},
      {"open: the second of two query data objects renamed",
       Flow::kOpen,
       {{0x2205, opnqryrm},
        {0x241A, qrydsc},
        {0x241B, E("AB")},
        {0x2110, E("CD")},
        {0x220B, endqryrm}},
       kDrdaUnexpectedObject,
       0x2110},
      {"open: query data after the end of the query",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x220B, endqryrm}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x241B},
      {"open: query data after its SQLCA",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x2408, NullSqlca()}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x241B},
      {"open: the end of a unit of work",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x241B, E("AB")}, {0x220C, enduowrm}},
       kDrdaUnexpectedObject,
       0x220C},
      {"open: the attributes of a connect in a cursor's reply",
       Flow::kOpen,
       {{0x1443, excsatrd}},
       kDrdaUnexpectedObject,
       0x1443},
      {"open: a second description",
       Flow::kOpen,
       {{0x2205, opnqryrm}, {0x241A, qrydsc}, {0x241A, qrydsc}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x241A},
      {"open: the final SQLCARD renamed",
       Flow::kOpen,
       {{0x2205, opnqryrm},
        {0x241A, qrydsc},
        {0x241B, E("AB")},
        {0x220B, endqryrm},
        {0x2418, Sqlca(100, "02000")}},
       kDrdaUnexpectedObject,
       0x2418},
      {"continuation: rows, end, SQLCA",
       Flow::kContinue,
       {{0x241B, E("AB")}, {0x220B, endqryrm}, {0x2408, Sqlca(100, "02000")}},
       0},
      {"continuation: a description",
       Flow::kContinue,
       {{0x241A, qrydsc}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x241A},
      {"continuation: an open's reply message",
       Flow::kContinue,
       {{0x2205, opnqryrm}, {0x241B, E("AB")}},
       kDrdaUnexpectedObject,
       0x2205},
      {"continuation: rows after the end of the query",
       Flow::kContinue,
       {{0x241B, E("AB")}, {0x220B, endqryrm}, {0x241B, E("CD")}},
       kDrdaUnexpectedObject,
       0x241B},
      {"commit: its end of the unit of work and SQLCA",
       Flow::kCommit,
       {{0x220C, enduowrm}, {0x2408, NullSqlca()}},
       0},
      {"commit: query data", Flow::kCommit, {{0x241B, E("AB")}}, kDrdaUnexpectedObject, 0x241B},
      {"commit: the end of a query",
       Flow::kCommit,
       {{0x220B, endqryrm}, {0x2408, NullSqlca()}},
       kDrdaUnexpectedObject,
       0x220B},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    conn = MakeConnection(script);
    // One column prepared as CHAR(2), so the descriptor entry of length 2 in qrydsc agrees with it
    // in the open and continuation cases.
    uint16_t n = conn->AllocateCursor();
    CDRDACursor& c = *conn->Cursor(n);
    c.columns.resize(1);
    c.columns[0].sql_type = 452;  // prepared as CHAR(2)
    c.columns[0].length = 2;
    ReplyBuilder b;
    b.Dss();
    // All of a case's objects go into one DSS, in the listed order.
    for (const auto& [codePoint, data] : k.objects) b.Object(codePoint, data);
    Queue(b.EndDss().Build());
    int32_t code = 0;
    try {
      switch (k.flow) {
        case Flow::kPrepare:
          AwaitReply(*conn, {cp::PRPSQLSTT});
          engine.ReceivePrepareReply(*conn);
          break;
        case Flow::kOpen:
          AwaitReply(*conn, {cp::OPNQRY});
          engine.ReceiveQueryReply(*conn, n, QueryReply::kOpen);
          break;
        case Flow::kContinue:
          AwaitReply(*conn, {cp::CNTQRY});
          engine.ReceiveContinuation(*conn, n, 0);
          break;
        case Flow::kCommit:
          AwaitReply(*conn, {cp::RDBCMM});
          engine.ReceiveCommitReply(*conn);
          break;
      }
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
    // The engine records the code point it refused, so the error can name it.
    if (code == kDrdaUnexpectedObject) {
      EXPECT_EQ(engine.State().unexpected_code_point, k.found);
    }
    // Only successful open and continuation cases carry rows to compare.
    if (k.code == 0 && k.flow != Flow::kPrepare && k.flow != Flow::kCommit) {
      // The rows of every query data object lie back to back.
      Bytes rows;
      for (const auto& [codePoint, data] : k.objects)
        if (codePoint == 0x241B) rows.insert(rows.end(), data.begin(), data.end());
      ASSERT_NE(c.qrydta_end, 0u);
      // qrydta_end indexes the last row byte, hence the +1. The bytes from next_row up to it must
      // equal every query data object's contents laid end to end, so AB then CD in the two-object
      // case.
      EXPECT_EQ(Bytes(c.GetData() + c.next_row, c.GetData() + c.qrydta_end + 1), rows);
      EXPECT_EQ(c.query_open, 0);
      EXPECT_EQ(script->sent.size(), 0u);  // rows arrived: no continuation
    }
  }
}

// Every command of a chain is answered: a reply that leaves one without its
// answer and reads as a success was cut short; one that failed anyway may
// stop at its failure.
TEST_F(Replies, EveryCommandOfTheChainIsAnswered) {
  // A null SQLCA stands for a command that worked, and -204 for one that failed.
  const Bytes ok = NullSqlca();
  const Bytes failed = Sqlca(-204, "42704");
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, Bytes>> answers;  // correlator, SQLCA
    int32_t code;
  } cases[] = {
      {"all three", {{1, ok}, {2, ok}, {3, ok}}, 0},
      {"the last missing", {{1, ok}, {2, ok}}, kDrdaReplyCut},
      {"the middle missing", {{1, ok}, {3, ok}}, kDrdaReplyCut},
      {"only the first", {{1, ok}}, kDrdaReplyCut},
      {"the first failed, the rest missing", {{1, failed}}, 0},
      {"the second failed, the last missing", {{1, ok}, {2, failed}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    ReplyBuilder b;
    for (size_t i = 0; i < k.answers.size(); ++i) {
      const bool last = i + 1 == k.answers.size();
      // Correlators come from the case, so answering 1 and 3 leaves the middle command without its
      // answer instead of renumbering it.
      b.Dss(last ? 0x02 : 0x42, k.answers[i].first).Object(0x2408, k.answers[i].second).EndDss();
    }
    int32_t code = 0;
    try {
      // Three chained prepares expect correlators 1, 2 and 3. A failed answer lets the reply stop
      // there, but a reply that reads as success must answer all three.
      Prepared(b.Build(), 3);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
  }
}

TEST_F(Replies, ReplyMessages) {
  // A 0x2211 reply message with severity 8, an RDB name and one more parameter, and no SQLCA
  // anywhere in the reply.
  Prepared(ReplyBuilder()
               .Dss()
               .Begin(0x2211)
               .Object(0x1149, H("00 08"))
               .Object(0x2110, E("MYRDB12345"))
               .Object(0x1111, H("01"))
               .End()
               .EndDss()
               .Build());
  ASSERT_TRUE(conn->pending_reply);
  EXPECT_EQ(conn->pending_reply->severity_code, 8);
  EXPECT_STREQ(conn->pending_reply->rdb_name, "MYRDB12345");
  // An error reply message without any SQLCA fails the step.
  EXPECT_FALSE(engine.HasSqlca());
  EXPECT_FALSE(engine.ReplySucceeded());

  engine.Reset();
  // A 0x2213 reply message of severity 4 on its own still counts as a success.
  Prepared(ReplyBuilder().Dss().Begin(0x2213).Object(0x1149, H("00 04")).End().EndDss().Build());
  EXPECT_TRUE(engine.ReplySucceeded());
}

// EXCSATRD on correlator 1, always chained with 0x42 to a DSS that follows.
Bytes ExcsatrdDss(const Bytes& parameters) {
  return ReplyBuilder().Dss(0x42, 1).Object(0x1443, parameters).EndDss().Build();
}
// The ACCRDBRM DSS, chained to a further DSS or ending the reply.
Bytes AccrdbrmDss(const Bytes& parameters, bool last = false) {
  return ReplyBuilder().Dss(last ? 0x02 : 0x42, 2).Object(0x2201, parameters).EndDss().Build();
}

TEST_F(Replies, ConnectReplyFillsTheConnection) {
  Bytes excsatrd =
      ReplyBuilder()
          .Object(0x115E, E("QRWTSRVR"))
          .Object(0x1404, H("14 03 00 03 14 44 00 03 24 07 00 03 24 0F 00 03 14 CC 04 B8"))
          .Object(0x1147, E("QAS"))
          .Object(0x116D, E("SYSTEM1"))
          .Object(0x115A, E("QSQ03070"))
          .Build();
  // Severity 0, the product id, the typdef name, a 0x0035 collection holding 01 25, and a
  // correlation token.
  Bytes accrdbrm = ReplyBuilder()
                       .Object(0x1149, H("00 00"))
                       .Object(0x112E, E("QSQ03070"))
                       .Object(0x002F, E("QTDSQL370"))
                       .Begin(0x0035)
                       .Object(0x119C, H("01 25"))
                       .End()
                       .Object(0x2135, E("TOKEN1"))
                       .Build();
  // Three DSSs on correlators 1, 2 and 3 answer the three-command chain; the third carries the
  // probe's failing SQLCA.
  Queue(Cat({ExcsatrdDss(excsatrd), AccrdbrmDss(accrdbrm), SqlcardDss(Sqlca(-84, "42612"), 3)}));
  AwaitReply(*conn, {cp::EXCSAT, cp::ACCRDB, cp::PRPSQLSTT});
  engine.ReceiveConnectReply(*conn);
  EXPECT_EQ(conn->server_external_name, "QRWTSRVR");
  EXPECT_EQ(conn->agent_level, 3);
  EXPECT_EQ(conn->rdb_level, 3);
  // The 0x1404 list is read in pairs of manager code and level, so the last pair's level 04 B8 is
  // 1208.
  EXPECT_EQ(conn->ccsidmgr_level, 1208);
  EXPECT_EQ(conn->server_class_name, "QAS");
  EXPECT_EQ(conn->server_name, "SYSTEM1");
  EXPECT_EQ(conn->server_product_id, "QSQ03070");
  EXPECT_EQ(conn->server_typdef_name, "QTDSQL370");
  // 0x0125, read from the 01 25 inside the 0x0035 collection.
  EXPECT_EQ(conn->server_ccsid, 0x125);
  EXPECT_EQ(conn->correlation_token, "TOKEN1");
  EXPECT_EQ(engine.State().sqlca.sqlcode, -84);
  // The probe's -84 reaches the SQLCODE, but the connect records no command error for it.
  EXPECT_EQ(engine.State().command_error, 0);
}

TEST_F(Replies, ConnectReplyOrderRules) {
  // Two pairs. Dropping the 24 07 pair is what the "manager levels without SQL" case does.
  const Bytes levels = ReplyBuilder().Object(0x1404, H("14 03 00 03 24 07 00 03")).Build();
  Bytes good = ExcsatrdDss(Cat({levels, ReplyBuilder().Object(0x1147, E("QAS")).Build()}));
  const Bytes access =
      ReplyBuilder().Object(0x1149, H("00 00")).Object(0x112E, E("QSQ03070")).Build();
  Bytes acc = AccrdbrmDss(access, true);
  // The probe's answer after ACCRDBRM in its DSS.
  const Bytes probe = SqlcardDss(Sqlca(-84, "42612"), 3);
  // An ACCRDBRM DSS on correlator 2, chained with 0x42, with one extra object after ACCRDBRM,
  // followed by the probe's DSS.
  auto accWith = [&](uint16_t codePoint, const Bytes& data) {
    return Cat({ReplyBuilder()
                    .Dss(0x42, 2)
                    .Object(0x2201, access)
                    .Object(codePoint, data)
                    .EndDss()
                    .Build(),
                probe});
  };
  struct Case {
    const char* name;
    Bytes reply;
    int32_t code;
  } cases[] = {
      {"ACCRDBRM first", Cat({acc, good}), kDrdaNoExcsatrd},
      {"second is not ACCRDBRM", Cat({good, SqlcardDss(NullSqlca())}), kDrdaNoAccrdbrm},
      // What each collection must hold: the managers (SQL among them), the
      // severity and the product.
      {"empty EXCSATRD", Cat({ExcsatrdDss({}), acc}), kDrdaReplyMalformed},
      {"EXCSATRD without manager levels",
       Cat({ExcsatrdDss(ReplyBuilder().Object(0x1147, E("QAS")).Build()), acc}),
       kDrdaReplyMalformed},
      {"manager levels without SQL",
       Cat({ExcsatrdDss(ReplyBuilder().Object(0x1404, H("14 03 00 03")).Build()), acc}),
       kDrdaReplyMalformed},
      {"empty ACCRDBRM", Cat({good, AccrdbrmDss({}, true)}), kDrdaReplyMalformed},
      {"ACCRDBRM without its product",
       Cat({good, AccrdbrmDss(ReplyBuilder().Object(0x1149, H("00 00")).Build(), true)}),
       kDrdaReplyMalformed},
      {"ACCRDBRM without its severity",
       Cat({good, AccrdbrmDss(ReplyBuilder().Object(0x112E, E("QSQ03070")).Build(), true)}),
       kDrdaReplyMalformed},
      // Only parameters are attributes: a reply object, a collection or a
      // manager in a parameter's place is none.
      {"a reply object as a parameter",
       Cat({ExcsatrdDss(Cat({levels, ReplyBuilder().Object(0x2408, NullSqlca()).Build()})), acc}),
       kDrdaUnknownParameter},
      {"a collection as a parameter",
       Cat({good, AccrdbrmDss(Cat({access, ReplyBuilder().Object(0x1443, levels).Build()}), true)}),
       kDrdaUnknownParameter},
      {"a manager as a parameter",
       Cat({ExcsatrdDss(Cat({levels, ReplyBuilder().Object(0x2407, H("00 03")).Build()})), acc}),
       kDrdaUnknownParameter},
      // After ACCRDBRM in its DSS: what ACCRDB may be answered with.
      {"the SQLCA of ACCRDB after it", Cat({good, accWith(0x2408, NullSqlca())}), 0},
      {"query data after it", Cat({good, accWith(0x241B, H("00 01"))}), kDrdaUnexpectedObject},
      {"an unknown object after it", Cat({good, accWith(0x9999, H("00"))}), kDrdaUnexpectedObject},
      {"parameter without handler",
       Cat({ExcsatrdDss(Cat({levels, ReplyBuilder().Object(0x1999, H("00")).Build()})), acc}),
       kDrdaUnknownParameter},
      {"manager outside the table",
       Cat({ExcsatrdDss(ReplyBuilder().Object(0x1404, H("24 07 00 03 14 40 00 03")).Build()), acc}),
       kDrdaUnknownManager},
      {"well ordered", Cat({good, AccrdbrmDss(access), probe}), 0},
      {"the probe unanswered", Cat({good, acc}), kDrdaReplyCut},
  };
  // A 0 from ConnectFailure means the reply was accepted. "the probe unanswered" ends the reply at
  // ACCRDBRM's final DSS, so the third command gets no answer.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ConnectFailure(k.reply), k.code);
  }
}

TEST_F(Replies, AReplyEndsWithTheDssThatEndsItsChain) {
  // Two DSSs, the first announcing the second: both are read, and the flow
  // ends with the second.
  Prepared(Cat({ReplyBuilder()
                    .Dss(0x52, 1)
                    .Object(0x2213, ReplyBuilder().Object(0x1149, H("00 04")).Build())
                    .EndDss()
                    .Build(),
                SqlcardDss(Sqlca(-204, "42704"))}));
  // The SQLCA comes from the second DSS, and severity 4 from the first DSS's reply message.
  EXPECT_EQ(engine.State().sqlca.sqlcode, -204);
  EXPECT_EQ(conn->pending_reply->severity_code, 4);
  EXPECT_EQ(engine.State().command_error, 0);
  EXPECT_EQ(conn->GetReadPosition(), conn->DataEnd());
}

// Every way a reply can fail to parse ends the flow with a protocol error:
// none of them is taken for a shorter complete reply.
TEST_F(Replies, RepliesThatDoNotParseAreProtocolErrors) {
  const Bytes sqlcard = SqlcardDss(Sqlca(-204, "42704"));
  const Bytes withCorrelator2 = SqlcardDss(NullSqlca(), 2);
  Bytes cutInObject = sqlcard;
  cutInObject.resize(28);  // SQLCODE, SQLSTATE and SQLERRPROC, then nothing
  Bytes chainedButLast = sqlcard;
  // Byte 3 is the format. 0x42 makes the reply's only DSS announce a successor that never comes.
  chainedButLast[3] = 0x42;
  // A first piece that says continuations follow, and none does.
  Bytes segmented = sqlcard;
  // Sets the top bit of the length's high byte, the flag that continuations follow.
  segmented[0] |= 0x80;
  Bytes notADss = sqlcard;
  // Byte 2 holds the D0 marker; 0xC0 takes its place.
  notADss[2] = 0xC0;
  Bytes requestDss = sqlcard;
  // A format of 0x01 where a reply format belongs.
  requestDss[3] = 0x01;
  const Bytes excsatrd =
      ReplyBuilder()
          .Dss(0x02, 1)
          .Object(0x1443, ReplyBuilder().Object(0x1404, H("24 07 00 03")).Build())
          .EndDss()
          .Build();
  struct Case {
    const char* name;
    Bytes reply;
    bool connect;  // through the connect flow, else the prepare flow
    int32_t code;
    std::vector<uint16_t> chain = {cp::PRPSQLSTT};  // the request chain's commands
  } cases[] = {
      {"empty reply", {}, false, kDrdaReplyCut},
      {"empty connect reply", {}, true, kDrdaReplyCut},
      {"cut inside an object", cutInObject, false, kDrdaReplyCut},
      {"cut inside a DSS header", Bytes(sqlcard.begin(), sqlcard.begin() + 4), false,
       kDrdaReplyCut},
      {"last DSS announces another", chainedButLast, false, kDrdaReplyCut},
      {"bytes after the chain's end", Cat({sqlcard, sqlcard}), false, kDrdaReplyMalformed},
      {"DSS shorter than its header", H("00 04 D0 02 00 01"), false, kDrdaReplyMalformed},
      {"segmented DSS without its continuation", segmented, false, kDrdaReplyCut},
      {"no DSS marker", notADss, false, kDrdaReplyMalformed},
      {"request DSS in a reply", requestDss, false, kDrdaReplyMalformed},
      {"object past its DSS", ReplyBuilder().Dss().Raw(H("00 20 24 08 FF")).EndDss().Build(), false,
       kDrdaReplyMalformed},
      {"object shorter than its header",
       ReplyBuilder().Dss().Raw(H("00 02 24 08")).EndDss().Build(), false, kDrdaReplyMalformed},
      {"object its reader does not use up",
       ReplyBuilder().Dss().Object(0x2408, H("FF 00 00")).EndDss().Build(), false,
       kDrdaReplyMalformed},
      {"reader runs past its object",
       ReplyBuilder()
           .Dss()
           .Object(0x2408, H("00 00 00"))
           .Object(0x2408, NullSqlca())
           .EndDss()
           .Build(),
       false, kDrdaReplyMalformed},
      {"correlator of no request", withCorrelator2, false, kDrdaWrongCorrelator},
      {"correlator going back",
       Cat({ReplyBuilder().Dss(0x42, 2).Object(0x2408, NullSqlca()).EndDss().Build(),
            SqlcardDss(NullSqlca(), 1)}),
       false,
       kDrdaWrongCorrelator,
       {cp::PRPSQLSTT, cp::PRPSQLSTT, cp::PRPSQLSTT}},
      {"same correlator announced, another sent",
       Cat({ReplyBuilder().Dss(0x52, 1).Object(0x2408, NullSqlca()).EndDss().Build(),
            SqlcardDss(NullSqlca(), 2)}),
       false,
       kDrdaWrongCorrelator,
       {cp::PRPSQLSTT, cp::PRPSQLSTT, cp::PRPSQLSTT}},
      {"connect reply without ACCRDBRM", excsatrd, true, kDrdaNoAccrdbrm},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    conn = MakeConnection(script);
    Queue(k.reply);
    // Connect cases that keep the default chain await the three-command connect chain. Every other
    // case awaits its own chain.
    AwaitReply(*conn, k.connect && k.chain.size() == 1
                          ? std::vector<uint16_t>{cp::EXCSAT, cp::ACCRDB, cp::PRPSQLSTT}
                          : k.chain);
    int32_t code = 0;
    try {
      k.connect ? engine.ReceiveConnectReply(*conn) : engine.ReceivePrepareReply(*conn);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
    // A reply to another request leaves the conversation out of step: it is
    // ended. Any other fault of a whole reply leaves it in step.
    EXPECT_EQ(conn->lost, k.code == kDrdaWrongCorrelator);
  }
}

// A column description that cannot be right, in the prepare reply, is a
// protocol error rather than values read with a wrong scale or layout.
TEST_F(Replies, ImpossibleColumnDescriptionsAreProtocolErrors) {
  // The name, label and trailing fields are zero-filled; only precision, scale, length and type
  // vary between cases.
  auto column = [](uint16_t prec, uint16_t scale, uint32_t len, uint16_t type) {
    ReplyBuilder b;
    b.U16(prec).U16(scale).U32(len).U16(type).U16(37);
    for (int i = 0; i < 6; ++i) b.U16(0);
    return b.Build();
  };
  struct Case {
    const char* name;
    Bytes column;
    int32_t code;
  } cases[] = {
      {"DECIMAL(11,2)", column(11, 2, 0x0B02, 485), 0},
      {"DECIMAL(11,11)", column(11, 11, 0x0B0B, 484), 0},
      {"NUMERIC(7,0)", column(7, 0, 0x0700, 489), 0},
      {"DECIMAL scale above precision", column(11, 245, 0x0BF5, 485), kDrdaDescriptionMismatch},
      {"NUMERIC scale above precision", column(7, 8, 0x0708, 488), kDrdaDescriptionMismatch},
      {"DECIMAL of no digits", column(0, 0, 0, 485), kDrdaDescriptionMismatch},
      {"DECIMAL of 64 digits", column(64, 2, 0x4002, 485), kDrdaDescriptionMismatch},
      {"a type without a layout", column(0, 0, 4, 999), kDrdaDescriptionMismatch},
      {"no type at all", column(0, 0, 4, 0), kDrdaDescriptionMismatch},
      {"VARCHAR(30)", column(0, 0, 30, 449), 0},
      // Types of a fixed size: only the lengths their values can have.
      {"INTEGER", column(0, 0, 4, 497), 0},
      {"INTEGER of 8 bytes", column(0, 0, 8, 497), kDrdaDescriptionMismatch},
      {"INTEGER of no bytes", column(0, 0, 0, 496), kDrdaDescriptionMismatch},
      {"SMALLINT", column(0, 0, 2, 500), 0},
      {"SMALLINT of 4 bytes", column(0, 0, 4, 501), kDrdaDescriptionMismatch},
      {"REAL", column(0, 0, 4, 481), 0},
      {"DOUBLE", column(0, 0, 8, 480), 0},
      {"FLOAT of 16 bytes", column(0, 0, 16, 481), kDrdaDescriptionMismatch},
      {"FLOAT of no bytes", column(0, 0, 0, 480), kDrdaDescriptionMismatch},
      {"DATE", column(0, 0, 10, 385), 0},
      {"DATE of 5 bytes", column(0, 0, 5, 385), kDrdaDescriptionMismatch},
      {"TIME", column(0, 0, 8, 388), 0},
      {"TIME of no bytes", column(0, 0, 0, 389), kDrdaDescriptionMismatch},
      {"TIMESTAMP", column(0, 0, 26, 393), 0},
      {"TIMESTAMP of no bytes", column(0, 0, 0, 393), kDrdaDescriptionMismatch},
      {"TIMESTAMP of 20 bytes", column(0, 0, 20, 392), kDrdaDescriptionMismatch},
  };
  // Decimal lengths pack precision and scale as in the query descriptor. 0x0BF5 is precision 11
  // with scale 245, above its precision, and 0x4002 asks for 64 digits.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    conn = MakeConnection(script);
    conn->current_cursor = conn->AllocateCursor();
    Queue(ReplyBuilder()
              .Dss()
              .Begin(0x2411)
              .Raw(NullSqlca())
              .U16(1)
              .Raw(k.column)
              .End()
              .EndDss()
              .Build());
    AwaitReply(*conn, {cp::PRPSQLSTT});
    int32_t code = 0;
    try {
      engine.ReceivePrepareReply(*conn);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
  }
}

// A text column in another CCSID than the connection's is read in its own
// page: its values are recoded into the connection's page as rows are
// fetched (65535: the bytes as they came); a CCSID without a table fails the
// description. Other columns carry no code page.
TEST_F(Replies, ColumnsAreReadInTheCcsidTheirDescriptionNames) {
  // The CCSID sits at byte offset 10, after precision, scale, length and type (2+2+4+2). That is
  // where the check below reads it back.
  auto column = [](uint32_t len, uint16_t type, uint16_t ccsid) {
    ReplyBuilder b;
    b.U16(0).U16(0).U32(len).U16(type).U16(ccsid);
    for (int i = 0; i < 6; ++i) b.U16(0);
    return b.Build();
  };
  // What a value's byte reads as through the connection's table (037 to
  // ISO-8859-1) once recoded: the character of the column's own page.
  auto reads_as = [](const std::vector<uint8_t>& recode, uint8_t b) {
    return EbcdicToAscii037()[recode[b]];
  };
  struct Case {
    const char* name;
    Bytes column;
    int32_t code;
    const uint8_t* page;  // the column's table; null: no recoding
    bool bytes;           // 65535: read as the bytes they are
  } cases[] = {
      {"CHAR in the connection's CCSID", column(4, 453, 37), 0, nullptr, false},
      {"CHAR without a CCSID", column(4, 452, 0), 0, nullptr, false},
      {"CHAR in 273", column(4, 453, 273), 0, EbcdicToAsciiOf(273), false},
      {"VARCHAR in 500", column(30, 449, 500), 0, EbcdicToAsciiOf(500), false},
      {"CHAR of bytes", column(4, 452, 65535), 0, nullptr, true},
      {"VARCHAR in 1208", column(30, 449, 1208), kDrdaColumnCodePage, nullptr, false},
      {"CHAR in 13488", column(4, 453, 13488), kDrdaColumnCodePage, nullptr, false},
      {"CHAR in 930", column(4, 453, 930), kDrdaColumnCodePage, nullptr, false},
      {"CHAR in 437", column(4, 453, 437), kDrdaColumnCodePage, nullptr, false},
      {"DATE in 1208", column(10, 385, 1208), kDrdaColumnCodePage, nullptr, false},
      {"INTEGER in 1208", column(4, 497, 1208), 0, nullptr, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine.Reset();
    conn = MakeConnection(script);
    // A connection CCSID of 37 means the 37 and 0 cases need no recode table.
    conn->host_ccsid = 37;
    conn->current_cursor = conn->AllocateCursor();
    Queue(ReplyBuilder()
              .Dss()
              .Begin(0x2411)
              .Raw(NullSqlca())
              .U16(2)
              .Raw(column(4, 497, 0))
              .Raw(k.column)
              .End()
              .EndDss()
              .Build());
    AwaitReply(*conn, {cp::PRPSQLSTT});
    int32_t code = 0;
    try {
      engine.ReceivePrepareReply(*conn);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
    const uint16_t ccsid = platform::LoadBE16(k.column.data() + 10);
    // A refused code page leaves a failed flag, the CCSID asked for, and the 1-based number of the
    // column behind it.
    if (code != 0) {
      EXPECT_TRUE(engine.State().code_page_failed);
      EXPECT_EQ(engine.State().code_page_asked, ccsid);
      EXPECT_EQ(engine.State().code_page_column, 2);
      continue;
    }
    const CDRDACursor& cursor = *conn->Cursor(conn->current_cursor);
    const std::vector<uint8_t>& recode = cursor.columns[1].recode;
    EXPECT_TRUE(cursor.columns[0].recode.empty());
    // recodes_text is set whenever the text column needs a table, the 65535 case included.
    EXPECT_EQ(cursor.recodes_text, k.page != nullptr || k.bytes);
    if (k.page == nullptr && !k.bytes) {
      EXPECT_TRUE(recode.empty());
      continue;
    }
    // A recode table has one entry for each of the 256 byte values.
    ASSERT_EQ(recode.size(), 256u);
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(reads_as(recode, static_cast<uint8_t>(b)), k.bytes ? b : k.page[b]) << b;
  }
}

TEST_F(Replies, TypeMap) {
  const struct {
    uint8_t byte;
    uint16_t sqlType;
    uint8_t nullable, varying;
  } cases[] = {{0x02, 496, 0, 0}, {0x03, 497, 1, 0}, {0x0E, 484, 0, 0}, {0x11, 489, 1, 0},
               {0x29, 449, 1, 1}, {0x31, 453, 1, 0}, {0x3B, 473, 1, 1}, {0x49, 477, 1, 0}};
  for (const auto& k : cases) {
    // FindType returns the map's entry for a type byte, giving its SQL type and flags, or nullptr
    // when the map has none.
    const SqlTypeEntry* e = engine.FindType(k.byte);
    ASSERT_NE(e, nullptr) << int(k.byte);
    EXPECT_EQ(e->sql_type, k.sqlType);
    EXPECT_EQ(e->nullable, k.nullable);
    EXPECT_EQ(e->varying, k.varying);
  }
  // Bytes that must not resolve, among them 0x4A, right after 0x49, which does.
  for (uint8_t none : {0x00, 0x01, 0x06, 0x07, 0x14, 0x1F, 0x4A, 0xFF})
    EXPECT_EQ(engine.FindType(none), nullptr) << int(none);
}

}  // namespace
}  // namespace qx::drda
