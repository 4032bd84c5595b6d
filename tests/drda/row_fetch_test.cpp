// The row fetch: rows in place, NULLs and varying columns, rows split across
// query blocks at every byte position, and the end of the data.
#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

struct Row {
  Bytes prefix;  // SQLCA group and data group indicator, when rows carry them
  Bytes columns;
  std::vector<uint16_t> offsets;
};

// Columns: nullable VARCHAR, CHAR(3), nullable INTEGER.
std::vector<Row> SampleRows(bool withSqlca) {
  std::vector<Row> rows = {
      {{}, Cat({H("FF"), E("ABC"), H("00 00 00 00 01")}), {0, 1, 4, 9}},
      {{}, Cat({H("00 00 03"), E("xyz"), E("DEF"), H("FF")}), {0, 6, 9, 10}},
      {{}, Cat({H("00 00 00"), E("GHI"), H("00 7F FF FF FF")}), {0, 3, 6, 11}},
      {{}, Cat({H("00 00 0A"), E("0123456789"), E("JKL"), H("00 80 00 00 00")}), {0, 13, 16, 21}},
  };
  if (withSqlca) {
    rows[0].prefix = H("FF 00");
    rows[1].prefix = Cat({Sqlca(0, "00000"), H("00")});  // a whole row SQLCA
    rows[2].prefix = H("FF 00");
    rows[3].prefix = Cat({Sqlca(0, "00000", false), H("00")});
  }
  return rows;
}

class RowFetch : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  CDRDAEngine engine;
  std::unique_ptr<CDRDAConnection> conn = MakeConnection(script);
  uint16_t number = 0;

  void SetUp() override {
    number = conn->AllocateCursor();
    CDRDACursor& c = *conn->Cursor(number);
    c.columns.resize(3);
    c.columns[0] = CColumnDescriptor{};
    c.columns[0].sql_type = 449;
    c.columns[0].length = 10;
    c.columns[1].sql_type = 452;
    c.columns[1].length = 3;
    c.columns[2].sql_type = 497;
    c.columns[2].length = 4;
    c.row_offsets.assign(4, 0);
  }

  static Bytes Opnqryrm() {
    return ReplyBuilder().Object(0x1149, H("00 00")).Object(0x2102, H("24 1B")).Build();
  }

  // Receives the open reply queued first, as the open export does.
  void Open() {
    AwaitReply(*conn, {cp::OPNQRY});
    engine.ReceiveQueryReply(*conn, number, QueryReply::kOpen);
  }

  static Bytes Qrydsc(bool withSqlca) {
    Bytes d = H("0C 76 D0 29 00 0A 30 00 03 03 00 04");
    if (withSqlca) d = Cat({d, H("09 71 E0 54 00 01 D0 00 01")});
    return d;
  }

  // Queues the open reply with `first` bytes of query data and a
  // continuation with the rest and the end of the query.
  void QueueSplit(const Bytes& data, size_t first, bool withSqlca) {
    ReplyBuilder open;
    open.Dss().Object(0x2205, Opnqryrm());
    open.Object(0x241A, Qrydsc(withSqlca));
    if (first != 0)
      open.Object(0x241B, Bytes(data.begin(), data.begin() + static_cast<long>(first)));
    script->replies.push_back({open.EndDss().Build(), 0});
    ReplyBuilder rest;
    rest.Dss();
    if (first < data.size())
      rest.Object(0x241B, Bytes(data.begin() + static_cast<long>(first), data.end()));
    rest.Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build());
    rest.Object(0x2408, Sqlca(100, "02000"));
    script->replies.push_back({rest.EndDss().Build(), 0});
  }

  int32_t Fetch(const uint8_t** row, const uint16_t** offsets) {
    try {
      engine.FetchRow(*conn, number, row, offsets);
    } catch (const CDRDAException& e) {
      return e.Code();
    }
    return 0;
  }
};

TEST_F(RowFetch, RowsSplitAtEveryBytePosition) {
  for (bool withSqlca : {false, true}) {
    std::vector<Row> rows = SampleRows(withSqlca);
    Bytes data;
    for (const Row& r : rows) data = Cat({data, r.prefix, r.columns});
    for (size_t first = 0; first <= data.size(); ++first) {
      SCOPED_TRACE(::testing::Message() << "sqlca " << withSqlca << " split at " << first);
      script->replies.clear();
      script->sent.clear();
      CDRDACursor& c = *conn->Cursor(number);
      c.rows_begin_with_sqlca = 0;
      engine.Reset();
      QueueSplit(data, first, withSqlca);
      Open();
      for (const Row& r : rows) {
        const uint8_t* row = nullptr;
        const uint16_t* offsets = nullptr;
        ASSERT_EQ(Fetch(&row, &offsets), 0);
        ASSERT_NE(row, nullptr);
        std::vector<uint16_t> got(offsets, offsets + 4);
        ASSERT_EQ(got, r.offsets);
        ASSERT_EQ(Hex(Bytes(row, row + r.offsets.back())), Hex(r.columns));
      }
      EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaEndOfData);
      EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaEndOfData);
      // One continuation, whether asked at the open or by the fetch.
      EXPECT_EQ(script->sent.size(), 1u);
    }
  }
}

TEST_F(RowFetch, AllRowsWithTheOpenNeedNoContinuation) {
  std::vector<Row> rows = SampleRows(false);
  Bytes data;
  for (const Row& r : rows) data = Cat({data, r.columns});
  ReplyBuilder open;
  open.Dss().Object(0x2205, Opnqryrm()).Object(0x241A, Qrydsc(false)).Object(0x241B, data);
  open.Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build());
  script->replies.push_back({open.EndDss().Build(), 0});
  Open();
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(Fetch(nullptr, nullptr), 0);
  EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaEndOfData);
  EXPECT_TRUE(script->sent.empty());
}

TEST_F(RowFetch, FailuresOfTheFetch) {
  struct Case {
    const char* name;
    Bytes rowData;
    bool withSqlca;
    int32_t code;
  } cases[] = {
      {"row SQLCA with SQLCODE 100", Cat({Sqlca(100, "02000"), H("00"), E("...")}), true,
       kDrdaRowSqlcaError},
      {"row SQLCA with a warning", Cat({Sqlca(466, "0100C"), H("00")}), true, kDrdaRowSqlcaError},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CDRDACursor& c = *conn->Cursor(number);
    c.rows_begin_with_sqlca = 0;
    script->replies.clear();
    ReplyBuilder open;
    open.Dss()
        .Object(0x2205, Opnqryrm())
        .Object(0x241A, Qrydsc(k.withSqlca))
        .Object(0x241B, k.rowData)
        .EndDss();
    script->replies.push_back({open.Build(), 0});
    Open();
    EXPECT_EQ(Fetch(nullptr, nullptr), k.code);
  }
  // No query data ever arrived; a free slot.
  CDRDACursor& c = *conn->Cursor(number);
  c.qrydta_end = 0;
  EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaEndOfData);
  conn->FreeCursor(number);
  EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaCursorSlotFree);
}

TEST_F(RowFetch, ContinuationWithoutRowsWhileTheQueryStaysOpen) {
  // A host that answers a continuation with no query data and no end of
  // query must not make the fetch loop or reread the old block.
  Bytes row = SampleRows(false)[0].columns;
  ReplyBuilder open;
  open.Dss().Object(0x2205, Opnqryrm()).Object(0x241A, Qrydsc(false)).Object(0x241B, row).EndDss();
  script->replies.push_back({open.Build(), 0});
  script->replies.push_back({SqlcardDss(Sqlca(-501, "24501")), 0});
  Open();
  EXPECT_EQ(Fetch(nullptr, nullptr), 0);
  EXPECT_EQ(Fetch(nullptr, nullptr), kDrdaNoQueryData);
  EXPECT_EQ(script->sent.size(), 1u);
}

TEST_F(RowFetch, QueryEndedByTheHostAfterRows) {
  // The continuation ends the query after none, some or all of the rest of
  // the rows. An error SQLCA fails the fetch that runs out of rows, with the
  // cursor's own SQLCA (the engine may have been reset in between); SQLCODE
  // 100 or a warning ends the data.
  struct Case {
    int32_t sqlcode;
    const char* sqlstate;
    int32_t end;
  } cases[] = {{-802, "22003", kDrdaContinuationSqlca},
               {-501, "24501", kDrdaContinuationSqlca},
               {100, "02000", kDrdaEndOfData},
               {466, "0100C", kDrdaEndOfData}};
  std::vector<Row> rows = SampleRows(false);
  for (const Case& k : cases) {
    for (size_t sent = 1; sent <= rows.size(); ++sent) {
      SCOPED_TRACE(::testing::Message() << k.sqlcode << ", rows " << sent);
      script->replies.clear();
      engine.Reset();
      ReplyBuilder open;
      open.Dss().Object(0x2205, Opnqryrm()).Object(0x241A, Qrydsc(false));
      open.Object(0x241B, rows[0].columns);
      script->replies.push_back({open.EndDss().Build(), 0});
      ReplyBuilder rest;
      rest.Dss();
      Bytes more;
      for (size_t i = 1; i < sent; ++i) more = Cat({more, rows[i].columns});
      if (!more.empty()) rest.Object(0x241B, more);
      rest.Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build());
      rest.Object(0x2408, Sqlca(k.sqlcode, k.sqlstate));
      script->replies.push_back({rest.EndDss().Build(), 0});
      Open();
      for (size_t i = 0; i < sent; ++i) {
        const uint8_t* row = nullptr;
        const uint16_t* offsets = nullptr;
        ASSERT_EQ(Fetch(&row, &offsets), 0);
        ASSERT_EQ(Hex(Bytes(row, row + offsets[3])), Hex(rows[i].columns));
      }
      engine.Reset();
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(Fetch(nullptr, nullptr), k.end);
        if (k.end == kDrdaContinuationSqlca) {
          EXPECT_EQ(engine.State().sqlca.sqlcode, k.sqlcode);
          EXPECT_EQ(std::string(engine.State().sqlca.sqlstate, 5), k.sqlstate);
        }
      }
    }
  }
}

TEST_F(RowFetch, CursorRecords) {
  CDRDAConnection& c = *conn;
  c.FreeCursor(number);
  EXPECT_EQ(c.AllocateCursor(), 1);
  EXPECT_EQ(c.AllocateCursor(), 2);
  EXPECT_EQ(c.AllocateCursor(), 3);
  c.FreeCursor(2);
  c.FreeCursor(2);
  c.FreeCursor(0);
  c.FreeCursor(9);
  EXPECT_EQ(c.AllocateCursor(), 2);
  EXPECT_EQ(c.AllocateCursor(), 4);
  CSQLCARecord fresh;
  EXPECT_EQ(fresh.null_indicator, 0xFF);
  EXPECT_EQ(fresh.sqlcode, -1);
  for (int32_t e : fresh.sqlerrd) EXPECT_EQ(e, -1);
  for (uint8_t w : fresh.sqlwarn) EXPECT_EQ(w, 0x20);
}

}  // namespace
}  // namespace qx::drda
