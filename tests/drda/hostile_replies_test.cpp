// A broken or hostile host through the exports: every reply the library
// cannot use ends the open or the fetch with an error and its explanation,
// never with fewer rows taken for the whole result, and a host that never
// stops sending is cut off by a bound, not waited out.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "drda/engine.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

std::string ErrorText() {
  char text[512] = {};
  uint16_t length = sizeof text;
  DRDA_ErrorMsg(text, &length);
  return text;
}

// A column as the prepare describes it and as the query descriptor names it.
struct Column {
  uint16_t sql_type;
  uint32_t length;
  uint8_t fdoca_type;
  uint16_t precision = 0;  // decimals: length is (precision << 8) | scale
  uint16_t scale = 0;
  uint16_t ccsid = 37;
};
const std::vector<Column> kChar3 = {{452, 3, 0x30}};
const std::vector<Column> kInteger = {{496, 4, 0x02}};
const std::vector<Column> kLongChar = {{452, 70000, 0x30}};
const std::vector<Column> kThreeVarchars = {
    {448, 30000, 0x32}, {448, 30000, 0x32}, {448, 30000, 0x32}};

Bytes Sqldard(const std::vector<Column>& columns) {
  ReplyBuilder b;
  b.Dss().Begin(0x2411).Raw(NullSqlca()).U16(static_cast<uint16_t>(columns.size()));
  for (const Column& c : columns)
    b.U16(c.precision)
        .U16(c.scale)
        .U32(c.length)
        .U16(c.sql_type)
        .U16(c.ccsid)
        .U16(0)
        .U16(1)
        .Text("C")
        .U16(0)
        .U16(0)
        .U16(0)
        .U16(0);
  return b.End().EndDss().Build();
}

Bytes Qrydsc(const std::vector<Column>& columns) {
  ReplyBuilder b;
  b.U8(static_cast<uint8_t>(3 + 3 * columns.size())).U8(0x76).U8(0xD0);
  // Each entry's length is the description's (the most 16 bits can say).
  for (const Column& c : columns)
    b.U8(c.fdoca_type).U16(static_cast<uint16_t>(std::min<uint32_t>(c.length, 0xFFFF)));
  return b.Build();
}

// A DDM object whose length is given in extended form: the length field
// says 4 + `width` bytes of header, and the `width` bytes after the code
// point give `claimed` (the data's length, unless a case lies).
Bytes ExtendedObject(uint16_t codePoint, const Bytes& data, uint16_t width, uint64_t claimed) {
  Bytes b = {static_cast<uint8_t>(0x80 | ((4 + width) >> 8)), static_cast<uint8_t>(4 + width),
             static_cast<uint8_t>(codePoint >> 8), static_cast<uint8_t>(codePoint)};
  for (int i = width - 1; i >= 0; --i)
    b.push_back(static_cast<uint8_t>(i < 8 ? claimed >> (8 * i) : 0));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Opnqryrm() {
  return ReplyBuilder().Object(0x1149, H("00 00")).Object(0x2102, H("24 1B")).Build();
}
Bytes Endqryrm() { return ReplyBuilder().Object(0x1149, H("00 04")).Build(); }

// The pieces an open reply is made of, all in one DSS.
struct Open {
  bool opnqryrm = true;
  bool qrydsc = true;
  std::vector<Bytes> blocks;  // QRYDTA objects
  bool ended = false;         // ENDQRYRM follows the data
  uint16_t correlator = 1;
};

Bytes OpenReply(const std::vector<Column>& columns, const Open& o) {
  ReplyBuilder b;
  b.Dss(0x02, o.correlator);
  if (o.opnqryrm) b.Object(0x2205, Opnqryrm());
  if (o.qrydsc) b.Object(0x241A, Qrydsc(columns));
  for (const Bytes& block : o.blocks) b.Object(0x241B, block);
  if (o.ended) b.Object(0x220B, Endqryrm());
  return b.EndDss().Build();
}

Bytes Block(const Bytes& rows, bool ended) {
  ReplyBuilder b;
  b.Dss().Object(0x241B, rows);
  if (ended) b.Object(0x220B, Endqryrm());
  return b.EndDss().Build();
}

Bytes Cut(Bytes reply, size_t keep) {
  reply.resize(keep);
  return reply;
}

// A reply of many DSSs, each a whole but empty query block, larger than a
// receive may hold.
Bytes Flood(size_t bytes) {
  const Bytes one = ReplyBuilder().Dss(0x42, 1).Object(0x9999, Bytes(32000, 0x40)).EndDss().Build();
  Bytes out;
  while (out.size() < bytes) out.insert(out.end(), one.begin(), one.end());
  return out;
}

// Bytes 75 30 over and over: wherever a length is read at an even offset
// from the start, it is 30000.
Bytes Filler(size_t bytes) {
  Bytes b(bytes);
  for (size_t i = 0; i < bytes; ++i) b[i] = i % 2 == 0 ? 0x75 : 0x30;
  return b;
}

Bytes Varchar(uint16_t length) {
  Bytes b = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  b.resize(2u + length, 0x40);
  return b;
}

class Hostile : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  TestDirectory directory{script};
};

TEST_F(Hostile, EveryUnusableReplyEndsWithAnErrorAndNoRowIsTakenForTheEnd) {
  const Bytes abc = E("ABC");
  const Bytes sixRows = Cat({E("ABC"), E("DEF"), E("GHI"), E("JKL"), E("MNO"), E("PQR")});
  const std::string cut = "DRDA protocol error: the host's reply was cut off";
  const std::string unreadable = "DRDA protocol error: the host's reply could not be read";
  const std::string misfit =
      "DRDA protocol error: the host's description of a column does not fit its rows";
  const std::string unexpected =
      "DRDA protocol error: the host's reply holds an object its request cannot be answered with "
      "there (code point X'";
  struct Case {
    const char* name;
    std::vector<Column> columns;
    Bytes open;                      // the reply to the open
    std::vector<Bytes> later;        // replies to the continuations
    std::function<Bytes()> endless;  // then this, for ever
    uint16_t failure;                // the failing call's result: 263 the open, 268 a fetch
    size_t rows;                     // rows fetched before the failing fetch
    std::string text;                // DRDA_ErrorMsg afterwards
  } cases[] = {
      {"empty open reply",
       kChar3,
       {},
       {},
       nullptr,
       263,
       0,
       cut + "\r\n(263) DRDA SQL Select Error"},
      {"open reply cut inside its query data",
       kChar3,
       Cut(OpenReply(kChar3, {.blocks = {sixRows}, .ended = true}), 40),
       {},
       nullptr,
       263,
       0,
       cut + "\r\n(263) DRDA SQL Select Error"},
      {"continuation cut inside its query data",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc}}),
       {Cut(Block(sixRows, true), 20)},
       nullptr,
       268,
       1,
       cut + "\r\n(267) DRDA Fetch Error"},
      {"query ended inside a row",
       kChar3,
       OpenReply(kChar3, {.blocks = {Cat({abc, E("DE")})}, .ended = true}),
       {},
       nullptr,
       268,
       1,
       cut + "\r\n(267) DRDA Fetch Error"},
      {"open reply answers another request",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc}, .ended = true, .correlator = 2}),
       {},
       nullptr,
       263,
       0,
       "DRDA protocol error: a part of the host's reply answers another request\r\n(263) DRDA SQL "
       "Select Error"},
      {"continuation answers another request",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc}}),
       {ReplyBuilder().Dss(0x02, 7).Object(0x241B, abc).EndDss().Build()},
       nullptr,
       268,
       1,
       "DRDA protocol error: a part of the host's reply answers another request\r\n(267) DRDA "
       "Fetch Error"},
      {"open reply without OPNQRYRM",
       kChar3,
       OpenReply(kChar3, {.opnqryrm = false, .blocks = {abc}, .ended = true}),
       {},
       nullptr,
       263,
       0,
       "DRDA protocol error: the host opened the query without describing its rows\r\n(263) DRDA "
       "SQL Select Error"},
      {"open reply without QRYDSC",
       kChar3,
       OpenReply(kChar3, {.qrydsc = false, .blocks = {abc}, .ended = true}),
       {},
       nullptr,
       263,
       0,
       "DRDA protocol error: the host opened the query without describing its rows\r\n(263) DRDA "
       "SQL Select Error"},
      {"query data renamed",
       kChar3,
       ReplyBuilder()
           .Dss(0x02, 1)
           .Object(0x2205, Opnqryrm())
           .Object(0x241A, Qrydsc(kChar3))
           .Object(0x1149, sixRows)
           .Object(0x220B, Endqryrm())
           .EndDss()
           .Build(),
       {},
       nullptr,
       263,
       0,
       unexpected + "1149')\r\n(263) DRDA SQL Select Error"},
      {"the second of two query data objects renamed",
       kChar3,
       ReplyBuilder()
           .Dss(0x02, 1)
           .Object(0x2205, Opnqryrm())
           .Object(0x241A, Qrydsc(kChar3))
           .Object(0x241B, abc)
           .Object(0x2110, sixRows)
           .Object(0x220B, Endqryrm())
           .EndDss()
           .Build(),
       {},
       nullptr,
       263,
       0,
       unexpected + "2110')\r\n(263) DRDA SQL Select Error"},
      {"the last continuation's query data renamed",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc}}),
       {ReplyBuilder().Dss().Object(0xFFFF, sixRows).Object(0x220B, Endqryrm()).EndDss().Build()},
       nullptr,
       268,
       1,
       unexpected + "FFFF')\r\n(267) DRDA Fetch Error"},
      {"the final SQLCARD renamed",
       kChar3,
       Cat({ReplyBuilder()
                .Dss(0x52, 1)
                .Object(0x2205, Opnqryrm())
                .Object(0x241A, Qrydsc(kChar3))
                .Object(0x241B, abc)
                .Object(0x220B, Endqryrm())
                .EndDss()
                .Build(),
            ReplyBuilder().Dss(0x03, 1).Object(0x0000, NullSqlca()).EndDss().Build()}),
       {},
       nullptr,
       263,
       0,
       unexpected + "0000')\r\n(263) DRDA SQL Select Error"},
      {"an open reply message without its severity",
       kChar3,
       ReplyBuilder()
           .Dss(0x02, 1)
           .Object(0x2205, {})
           .Object(0x241A, Qrydsc(kChar3))
           .Object(0x241B, abc)
           .Object(0x220B, Endqryrm())
           .EndDss()
           .Build(),
       {},
       nullptr,
       263,
       0,
       unreadable + "\r\n(263) DRDA SQL Select Error"},
      {"descriptor of other columns",
       kChar3,
       OpenReply(kThreeVarchars, {.blocks = {abc}, .ended = true}),
       {},
       nullptr,
       263,
       0,
       unreadable + "\r\n(263) DRDA SQL Select Error"},
      {"descriptor naming a type without a layout",
       kChar3,
       OpenReply({{452, 3, 0x16}}, {.blocks = {abc}, .ended = true}),
       {},
       nullptr,
       263,
       0,
       misfit + "\r\n(263) DRDA SQL Select Error"},
      {"descriptor giving an INTEGER 8 bytes",
       kInteger,
       OpenReply({{496, 8, 0x02}}, {.blocks = {H("00 00 00 01")}, .ended = true}),
       {},
       nullptr,
       263,
       0,
       misfit + "\r\n(263) DRDA SQL Select Error"},
      {"reply larger than a receive may hold",
       kChar3,
       Flood(5u << 20),
       {},
       nullptr,
       263,
       0,
       "DRDA protocol error: the host's reply exceeds 4 MB\r\n(263) DRDA SQL Select Error"},
      {"column described longer than a row may be, endless blocks",
       kLongChar,
       OpenReply(kLongChar, {.blocks = {Bytes(4000, 0x40)}}),
       {},
       [] { return Block(Bytes(4000, 0x40), false); },
       268,
       0,
       "Row longer than 65535 bytes: not supported\r\n(267) DRDA Fetch Error"},
      // Each filler byte pair reads as a length of 30000, each column's
      // whole length.
      {"columns adding up past a row's length, endless blocks",
       kThreeVarchars,
       OpenReply(kThreeVarchars, {.blocks = {Filler(4000)}}),
       {},
       [] { return Block(Filler(4000), false); },
       268,
       0,
       "Row longer than 65535 bytes: not supported\r\n(267) DRDA Fetch Error"},
      {"open and its continuation without rows while the query stays open",
       kChar3,
       OpenReply(kChar3, {}),
       {SqlcardDss(NullSqlca())},
       nullptr,
       263,
       0,
       "DRDA protocol error: the host sent no rows while the query stayed open\r\n(263) DRDA SQL "
       "Select Error"},
      {"continuations that bring no rows while the query stays open",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc}}),
       {},
       [] { return SqlcardDss(NullSqlca()); },
       268,
       1,
       "DRDA protocol error: the host sent no rows while the query stayed open\r\n(267) DRDA Fetch "
       "Error"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    script->sent.clear();
    script->endless = k.endless;
    int32_t handle = directory.AddReady();
    script->replies.push_back({Sqldard(k.columns), 0});
    uint16_t cursor = 0, count = 0;
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT C FROM T", &cursor, &count), 0) << ErrorText();
    script->replies.push_back({k.open, 0});
    for (const Bytes& b : k.later) script->replies.push_back({b, 0});

    uint16_t result = DRDA_Select(handle, cursor);
    size_t rows = 0;
    if (result == 0) {
      const uint8_t* row = nullptr;
      const uint16_t* offsets = nullptr;
      while ((result = DRDA_Fetch(handle, cursor, &row, &offsets)) == 0) ++rows;
    }
    EXPECT_EQ(result, k.failure);
    EXPECT_EQ(rows, k.rows);
    EXPECT_EQ(ErrorText(), k.text);
    // A host that never stops is cut off by the row bound, after a bounded
    // number of continuations.
    EXPECT_LT(script->sent.size(), 40u);
    script->endless = nullptr;
    directory.table.clear();
  }
}

// A query block may come in several QRYDTA objects, in one DSS or in
// chained DSSs, in an open's reply or a continuation's, cut anywhere, a row
// included: the rows are read whole, in order, none lost or doubled.
TEST_F(Hostile, QueryDataInSeveralObjectsIsReadWhole) {
  const std::vector<std::string> rows = {"ABC", "DEF", "GHI", "JKL", "MNO", "PQR"};
  Bytes all;
  for (const std::string& r : rows) all = Cat({all, E(r)});
  auto piece = [&](size_t from, size_t to) {
    return Bytes(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
  };
  // An open reply whose query data is cut at `cuts`, each piece an object,
  // in one DSS or each in a DSS of its own; the query ends with it when
  // `ended`.
  auto open = [&](const std::vector<size_t>& cuts, size_t to, bool ownDss, bool ended) {
    ReplyBuilder b;
    b.Dss(0x52, 1).Object(0x2205, Opnqryrm()).EndDss();
    b.Dss(ownDss ? 0x53 : 0x03, 1).Object(0x241A, Qrydsc(kChar3));
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(to);
    for (size_t i = 0; i < ends.size(); ++i) {
      if (ownDss && i != 0) b.EndDss().Dss(i + 1 == ends.size() ? 0x03 : 0x53, 1);
      b.Object(0x241B, piece(from, ends[i]));
      from = ends[i];
    }
    if (ended) b.Object(0x220B, Endqryrm());
    return b.EndDss().Build();
  };
  struct Case {
    const char* name;
    Bytes open;
    std::vector<Bytes> later;
  } cases[] = {
      {"two objects cut between rows", open({9}, all.size(), false, true), {}},
      {"two objects cut inside a row", open({10}, all.size(), false, true), {}},
      {"three objects, one of a byte", open({4, 5}, all.size(), false, true), {}},
      {"each object in a DSS of its own", open({2, 10}, all.size(), true, true), {}},
      {"an empty object among them", open({6, 6}, all.size(), false, true), {}},
      {"a continuation in two objects after a cut row",
       open({4}, 7, false, false),
       {ReplyBuilder()
            .Dss()
            .Object(0x241B, piece(7, 11))
            .Object(0x241B, piece(11, all.size()))
            .Object(0x220B, Endqryrm())
            .EndDss()
            .Build()}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    int32_t handle = directory.AddReady();
    script->replies.push_back({Sqldard(kChar3), 0});
    uint16_t cursor = 0, count = 0;
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT C FROM T", &cursor, &count), 0) << ErrorText();
    script->replies.push_back({k.open, 0});
    for (const Bytes& b : k.later) script->replies.push_back({b, 0});
    ASSERT_EQ(DRDA_Select(handle, cursor), 0) << ErrorText();
    for (const std::string& expected : rows) {
      const uint8_t* row = nullptr;
      const uint16_t* offsets = nullptr;
      ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
      EXPECT_EQ(Bytes(row, row + offsets[1]), E(expected));
    }
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 511);
    directory.table.clear();
  }
}

// A positive SQLCODE other than +100 (the end of the rows) in the reply of a
// call that succeeds is a warning: result 1, with the host's message, the
// call's work done all the same (the cursor kept, the rows read). +100 and 0
// are no warning.
TEST_F(Hostile, APositiveSqlcodeIsAWarning) {
  for (int32_t sqlcode : {0, 100, 1, 802, 0x7FFFFFFF}) {
    SCOPED_TRACE(sqlcode);
    const uint16_t warned = sqlcode != 0 && sqlcode != 100 ? 1 : 0;
    const std::string said = "SQLCODE=" + std::to_string(sqlcode);
    // The prepare's SQLDARD.
    script->replies.clear();
    int32_t handle = directory.AddReady();
    Bytes sqldard = Sqldard(kChar3);
    const Bytes sqlca = Sqlca(sqlcode, "01000");
    // The null SQLCA is the byte after the object's header.
    sqldard.erase(sqldard.begin() + 10);
    sqldard.insert(sqldard.begin() + 10, sqlca.begin(), sqlca.end());
    sqldard[6] = static_cast<uint8_t>((sqldard.size() - 6) >> 8);
    sqldard[7] = static_cast<uint8_t>(sqldard.size() - 6);
    sqldard[0] = static_cast<uint8_t>(sqldard.size() >> 8);
    sqldard[1] = static_cast<uint8_t>(sqldard.size());
    script->replies.push_back({sqldard, 0});
    uint16_t cursor = 0, count = 0;
    EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT C FROM T", &cursor, &count), warned);
    EXPECT_NE(cursor, 0);
    EXPECT_EQ(count, 1);
    if (warned != 0) {
      EXPECT_NE(ErrorText().find(said), std::string::npos) << ErrorText();
    }
    // The open's final SQLCARD.
    ReplyBuilder b;
    b.Dss(0x52, 1)
        .Object(0x2205, Opnqryrm())
        .Object(0x241A, Qrydsc(kChar3))
        .Object(0x241B, E("ABC"))
        .Object(0x220B, Endqryrm())
        .EndDss();
    b.Dss(0x03, 1).Object(0x2408, sqlca).EndDss();
    script->replies.push_back({b.Build(), 0});
    EXPECT_EQ(DRDA_Select(handle, cursor), warned);
    if (warned != 0) {
      EXPECT_NE(ErrorText().find(said), std::string::npos) << ErrorText();
    }
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
    EXPECT_EQ(Bytes(row, row + 3), E("ABC"));
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 511);
    // A continuation's: the fetch that asked for it hands its row out with
    // the warning; the next one has none.
    script->replies.push_back({OpenReply(kChar3, {.blocks = {E("ABC")}}), 0});
    ReplyBuilder last;
    last.Dss(0x52, 1).Object(0x241B, E("DEFGHI")).Object(0x220B, Endqryrm()).EndDss();
    last.Dss(0x03, 1).Object(0x2408, sqlca).EndDss();
    script->replies.push_back({last.Build(), 0});
    ASSERT_EQ(DRDA_Select(handle, cursor), 0) << ErrorText();
    ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), warned);
    EXPECT_EQ(Bytes(row, row + 3), E("DEF"));
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0);
    EXPECT_EQ(Bytes(row, row + 3), E("GHI"));
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 511);
    directory.table.clear();
  }
}

// A row split over many query blocks that stays within its bound is
// rebuilt whole: the bound refuses only what the offsets cannot address.
TEST_F(Hostile, ALongRowOverManyBlocksIsStillReadWhole) {
  const std::vector<Column> columns = {{448, 30000, 0x32}, {448, 30000, 0x32}};
  Bytes row = Cat({Varchar(30000), Varchar(5000)});
  for (size_t i = 0; i < row.size(); i += 11) row[i] = static_cast<uint8_t>(i);
  row[0] = 0x75;
  row[1] = 0x30;
  row[30002] = 0x13;
  row[30003] = 0x88;
  int32_t handle = directory.AddReady();
  script->replies.push_back({Sqldard(columns), 0});
  uint16_t cursor = 0, count = 0;
  ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT A, B FROM T", &cursor, &count), 0);
  const size_t piece = 3000;
  script->replies.push_back(
      {OpenReply(columns, {.blocks = {Bytes(row.begin(), row.begin() + piece)}}), 0});
  for (size_t at = piece; at < row.size(); at += piece) {
    size_t end = std::min(row.size(), at + piece);
    script->replies.push_back(
        {Block(Bytes(row.begin() + static_cast<long>(at), row.begin() + static_cast<long>(end)),
               end == row.size()),
         0});
  }
  ASSERT_EQ(DRDA_Select(handle, cursor), 0);
  const uint8_t* got = nullptr;
  const uint16_t* offsets = nullptr;
  ASSERT_EQ(DRDA_Fetch(handle, cursor, &got, &offsets), 0) << ErrorText();
  EXPECT_EQ(offsets[1], 30002);
  EXPECT_EQ(offsets[2], 35004);
  EXPECT_EQ(Bytes(got, got + offsets[2]), row);
  EXPECT_EQ(DRDA_Fetch(handle, cursor, &got, &offsets), 511);
}

// A row value in a form its column's type forbids ends the fetch at its
// row with a protocol error: the rows before it are handed out, it and every
// row after it never are. The same forms in their allowed variants read.
TEST_F(Hostile, AValueItsColumnForbidsEndsTheFetchAtItsRow) {
  const std::string forbidden =
      "DRDA protocol error: the host sent a value in a form its column's type forbids\r\n(267) "
      "DRDA Fetch Error";
  const Column packed{484, 0x0502, 0x0E, 5, 2};  // DECIMAL(5,2): 3 bytes
  const Column zoned{488, 0x0302, 0x10, 3, 2};   // NUMERIC(3,2): 3 bytes
  const Column dbl{480, 8, 0x0A};
  const Column real{480, 4, 0x0C};
  const Column varchar{448, 3, 0x32};
  const Column nullableInteger{497, 4, 0x03};
  struct Case {
    const char* name;
    Column column;
    Bytes good;   // rows 1 and 3
    Bytes value;  // row 2
    bool allowed;
  } cases[] = {
      {"packed sign C", packed, H("00 12 5C"), H("00 12 5C"), true},
      {"packed sign D", packed, H("00 12 5C"), H("00 12 5D"), true},
      {"packed sign A", packed, H("00 12 5C"), H("00 12 5A"), true},
      {"packed sign F", packed, H("00 12 5C"), H("00 12 5F"), true},
      {"packed sign 9", packed, H("00 12 5C"), H("00 12 59"), false},
      {"packed sign 0", packed, H("00 12 5C"), H("00 12 50"), false},
      {"zoned sign F", zoned, H("F1 F2 F5"), H("F1 F2 F5"), true},
      {"zoned sign D", zoned, H("F1 F2 F5"), H("F1 F2 D5"), true},
      {"zoned sign E", zoned, H("F1 F2 F5"), H("F1 F2 E5"), true},
      {"zoned sign 7", zoned, H("F1 F2 F5"), H("F1 F2 75"), false},
      {"zoned sign 0", zoned, H("F1 F2 F5"), H("F1 F2 05"), false},
      {"zoned sign 9", zoned, H("F1 F2 F5"), H("F1 F2 95"), false},
      // Digits are 0 to 9; a zoned digit before the sign is in the zone F.
      {"packed digits 99", packed, H("00 12 5C"), H("99 99 9C"), true},
      {"packed digit A", packed, H("00 12 5C"), H("00 1A 5C"), false},
      {"packed last digit B", packed, H("00 12 5C"), H("00 12 BC"), false},
      {"zoned digits 999", zoned, H("F1 F2 F5"), H("F9 F9 D9"), true},
      {"zoned digit FA", zoned, H("F1 F2 F5"), H("F1 FA F5"), false},
      {"zoned digit in zone C", zoned, H("F1 F2 F5"), H("C1 F2 F5"), false},
      {"zoned last digit A", zoned, H("F1 F2 F5"), H("F1 F2 FA"), false},
      {"double 1.25", dbl, H("3F F4 00 00 00 00 00 00"), H("BF F4 00 00 00 00 00 00"), true},
      {"double zero", dbl, H("3F F4 00 00 00 00 00 00"), H("00 00 00 00 00 00 00 00"), true},
      {"double negative zero", dbl, H("3F F4 00 00 00 00 00 00"), H("80 00 00 00 00 00 00 00"),
       true},
      {"double smallest normal", dbl, H("3F F4 00 00 00 00 00 00"), H("00 10 00 00 00 00 00 00"),
       true},
      {"double NaN", dbl, H("3F F4 00 00 00 00 00 00"), H("7F F8 00 00 00 00 00 00"), false},
      {"double infinity", dbl, H("3F F4 00 00 00 00 00 00"), H("7F F0 00 00 00 00 00 00"), false},
      {"double minus infinity", dbl, H("3F F4 00 00 00 00 00 00"), H("FF F0 00 00 00 00 00 00"),
       false},
      {"double denormal", dbl, H("3F F4 00 00 00 00 00 00"), H("00 00 00 00 00 00 00 01"), false},
      {"real 1.25", real, H("3F A0 00 00"), H("BF A0 00 00"), true},
      {"real NaN", real, H("3F A0 00 00"), H("7F C0 00 00"), false},
      {"real infinity", real, H("3F A0 00 00"), H("7F 80 00 00"), false},
      {"real denormal", real, H("3F A0 00 00"), H("80 40 00 00"), false},
      {"varchar of its length", varchar, Cat({H("00 02"), E("AB")}), Cat({H("00 03"), E("ABC")}),
       true},
      {"varchar one past its length", varchar, Cat({H("00 02"), E("AB")}),
       Cat({H("00 04"), E("ABCD")}), false},
      {"varchar of 7FFF", varchar, Cat({H("00 02"), E("AB")}), Cat({H("7F FF"), E("ABCD")}), false},
      {"varchar of FFFF", varchar, Cat({H("00 02"), E("AB")}), Cat({H("FF FF"), E("ABCD")}), false},
      // A null indicator is 00 (a value follows) or FF (NULL), nothing else.
      {"indicator FF", nullableInteger, H("00 00 00 00 05"), H("FF"), true},
      {"indicator 00", nullableInteger, H("00 00 00 00 05"), H("00 FF FF FF FB"), true},
      {"indicator 01", nullableInteger, H("00 00 00 00 05"), H("01 00 00 00 05"), false},
      {"indicator 80", nullableInteger, H("00 00 00 00 05"), H("80 00 00 00 05"), false},
      {"indicator FE", nullableInteger, H("00 00 00 00 05"), H("FE"), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    int32_t handle = directory.AddReady();
    const std::vector<Column> columns = {k.column};
    script->replies.push_back({Sqldard(columns), 0});
    uint16_t cursor = 0, count = 0;
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT C FROM T", &cursor, &count), 0) << ErrorText();
    script->replies.push_back(
        {OpenReply(columns, {.blocks = {Cat({k.good, k.value, k.good})}, .ended = true}), 0});
    ASSERT_EQ(DRDA_Select(handle, cursor), 0) << ErrorText();
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
    EXPECT_EQ(Bytes(row, row + offsets[1]), k.good);
    if (k.allowed) {
      ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
      EXPECT_EQ(Bytes(row, row + offsets[1]), k.value);
      EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
      EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 511);
    } else {
      EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 268);
      EXPECT_EQ(ErrorText(), forbidden);
      // Nor is any row after it handed out.
      EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 268);
      EXPECT_EQ(ErrorText(), forbidden);
    }
    directory.table.clear();
  }
}

// A text column in another CCSID than the connection's is read in its own
// page: through the connection's conversion its values give the characters
// of the column's page (65535: the bytes as they came). A CCSID without a
// table fails the prepare, and the message names it.
TEST_F(Hostile, ATextColumnIsReadInTheCcsidItsDescriptionNames) {
  const Bytes value = H("4A 5A C0 D0 7C 5F");
  struct Case {
    const char* name;
    uint16_t ccsid;
    const uint8_t* page;  // the column's own table; null: none
  } cases[] = {
      {"the connection's 37", 37, EbcdicToAscii037()},
      {"273", 273, EbcdicToAsciiOf(273)},
      {"500", 500, EbcdicToAsciiOf(500)},
      {"65535", 65535, nullptr},
      {"1208", 1208, nullptr},
      {"13488", 13488, nullptr},
      {"930", 930, nullptr},
      {"437", 437, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    int32_t handle = directory.AddReady();
    directory.table[handle]->host_ccsid = 37;
    const std::vector<Column> columns = {{496, 4, 0x02, 0, 0, 0}, {452, 6, 0x30, 0, 0, k.ccsid}};
    script->replies.push_back({Sqldard(columns), 0});
    uint16_t cursor = 0, count = 0;
    const bool readable = k.page != nullptr || k.ccsid == 65535;
    if (!readable) {
      EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT N, C FROM T", &cursor, &count), 262);
      EXPECT_EQ(ErrorText(), "Code page error: no conversion table for CCSID " +
                                 std::to_string(k.ccsid) +
                                 " (the CCSID of result column 2)\r\n(262) DRDA SQL Prepare Error");
      directory.table.clear();
      continue;
    }
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT N, C FROM T", &cursor, &count), 0) << ErrorText();
    script->replies.push_back(
        {OpenReply(columns, {.blocks = {Cat({H("00 00 00 01"), value, H("00 00 00 02"), value})},
                             .ended = true}),
         0});
    ASSERT_EQ(DRDA_Select(handle, cursor), 0) << ErrorText();
    for (int n = 1; n <= 2; ++n) {
      const uint8_t* row = nullptr;
      const uint16_t* offsets = nullptr;
      ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
      EXPECT_EQ(Bytes(row, row + 4), H("00 00 00 0" + std::to_string(n)));
      char text[6] = {};
      DRDA_EbcdicToAnsi(handle, text, reinterpret_cast<const char*>(row + offsets[1]), 6);
      for (size_t i = 0; i < value.size(); ++i) {
        const uint8_t expected = k.page != nullptr ? k.page[value[i]] : value[i];
        EXPECT_EQ(static_cast<uint8_t>(text[i]), expected) << n << " " << i;
      }
    }
    directory.table.clear();
  }
}

// A DDM object may give its length in extended form (the length's top bit
// set, 4, 6 or 8 bytes of data length after the code point): it is read
// like any other, within the same bounds; a width of another size, a length
// past its DSS or short of its data is a reply that cannot be read.
TEST_F(Hostile, ExtendedLengthObjectsAreReadWithinTheirBounds) {
  const Bytes rows = Cat({E("ABC"), E("DEF"), E("GHI")});
  const std::string unreadable =
      "DRDA protocol error: the host's reply could not be read\r\n(263) DRDA SQL Select Error";
  struct Case {
    const char* name;
    uint16_t width;
    int64_t excess;  // the claimed length minus the data's
    bool readable;
  } cases[] = {
      {"four bytes of length", 4, 0, true},
      {"six bytes of length", 6, 0, true},
      {"eight bytes of length", 8, 0, true},
      {"no bytes of length (a streamed object)", 0, 0, false},
      {"two bytes of length", 2, 0, false},
      {"a length past its DSS", 4, 1, false},
      {"a length far past its DSS", 8, int64_t{1} << 40, false},
      {"a length short of its data", 4, -1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    int32_t handle = directory.AddReady();
    script->replies.push_back({Sqldard(kChar3), 0});
    uint16_t cursor = 0, count = 0;
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT C FROM T", &cursor, &count), 0);
    ReplyBuilder b;
    b.Dss(0x02, 1)
        .Object(0x2205, Opnqryrm())
        .Raw(ExtendedObject(0x241A, Qrydsc(kChar3), k.width, Qrydsc(kChar3).size()))
        .Raw(ExtendedObject(0x241B, rows, k.width,
                            static_cast<uint64_t>(static_cast<int64_t>(rows.size()) + k.excess)))
        .Object(0x220B, Endqryrm());
    script->replies.push_back({b.EndDss().Build(), 0});
    uint16_t result = DRDA_Select(handle, cursor);
    if (!k.readable) {
      EXPECT_EQ(result, 263);
      EXPECT_EQ(ErrorText(), unreadable);
      directory.table.clear();
      continue;
    }
    ASSERT_EQ(result, 0) << ErrorText();
    for (const char* expected : {"ABC", "DEF", "GHI"}) {
      const uint8_t* row = nullptr;
      const uint16_t* offsets = nullptr;
      ASSERT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 0) << ErrorText();
      EXPECT_EQ(Bytes(row, row + 3), E(expected));
    }
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    EXPECT_EQ(DRDA_Fetch(handle, cursor, &row, &offsets), 511);
    directory.table.clear();
  }
}

}  // namespace
}  // namespace qx::drda
