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
};
const std::vector<Column> kChar3 = {{452, 3, 0x30}};
const std::vector<Column> kLongChar = {{452, 70000, 0x30}};
const std::vector<Column> kThreeVarchars = {
    {448, 30000, 0x32}, {448, 30000, 0x32}, {448, 30000, 0x32}};

Bytes Sqldard(const std::vector<Column>& columns) {
  ReplyBuilder b;
  b.Dss().Begin(0x2411).Raw(NullSqlca()).U16(static_cast<uint16_t>(columns.size()));
  for (const Column& c : columns)
    b.U16(0)
        .U16(0)
        .U32(c.length)
        .U16(c.sql_type)
        .U16(37)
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
      {"two query blocks in one reply",
       kChar3,
       OpenReply(kChar3, {.blocks = {abc, abc}, .ended = true}),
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
      // Each filler byte pair reads as a length of 30069.
      {"columns adding up past a row's length, endless blocks",
       kThreeVarchars,
       OpenReply(kThreeVarchars, {.blocks = {Cat({H("75 30"), Bytes(3998, 0x75)})}}),
       {},
       [] { return Block(Bytes(4000, 0x75), false); },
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

}  // namespace
}  // namespace qx::drda
