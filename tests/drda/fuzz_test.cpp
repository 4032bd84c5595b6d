// Random and mutated host replies through the walker, the readers and the row
// fetch: every outcome must be one of the library's own failures or success,
// never a crash or a read outside a buffer (the sanitizer build checks that).
#include <random>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

// Three chained DSSs with correlators 1, 2 and 3, one for each request awaited below in that
// order; the last is an SQLCARD with SQLCODE -805.
Bytes ValidConnectReply() {
  return Cat({ReplyBuilder()
                  .Dss(0x42, 1)
                  .Begin(0x1443)
                  .Object(0x115E, E("QRWTSRVR"))
                  .Object(0x1404, H("14 03 00 03 14 44 00 03 24 07 00 03 24 0F 00 03"))
                  .Object(0x1147, E("QAS"))
                  .End()
                  .EndDss()
                  .Build(),
              ReplyBuilder()
                  .Dss(0x42, 2)
                  .Begin(0x2201)
                  .Object(0x1149, H("00 00"))
                  .Object(0x112E, E("QSQ03070"))
                  .Begin(0x0035)
                  .Object(0x119C, H("00 25"))
                  .End()
                  .End()
                  .EndDss()
                  .Build(),
              SqlcardDss(Sqlca(-805, "51002", true, "QXPKG QXLIB"), 3)});
}

Bytes ValidSqldard() {
  ReplyBuilder b;
  // A SQLDARD of three columns after a zero SQLCA; each column has the same description fields and
  // only the SQL type differs (449, 452, 497), so the prepare has a nullable and a fixed column to
  // walk.
  b.Dss().Begin(0x2411).Raw(Sqlca(0, "00000")).U16(3);
  const uint16_t types[] = {449, 452, 497};
  for (uint16_t t : types)
    b.U16(4).U16(0).U32(4).U16(t).U16(37).U16(0).U16(1).Text("C").U16(0).U16(0).U16(0).U16(0);
  return b.End().EndDss().Build();
}

// One DSS holding an open reply message, a descriptor, row data and an end-of-query message, so a
// mutation can land in any of the four.
Bytes ValidOpenReply() {
  Bytes rows = Cat({H("FF 00"), H("FF"), E("ABCD"), H("00 00 00 00 01"), H("FF 00"), H("00 00 02"),
                    E("xy"), E("EFGH"), H("FF")});
  return ReplyBuilder()
      .Dss()
      .Object(0x2205, ReplyBuilder().Object(0x1149, H("00 00")).Build())
      .Object(0x241A, H("0C 76 D0 29 00 04 30 00 04 03 00 04 09 71 E0 54 00 01 D0 00 01"))
      .Object(0x241B, rows)
      .Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build())
      .EndDss()
      .Build();
}

// `b` is taken by value, so the seed replies stay intact for later iterations; each call makes 1
// to 4 edits.
Bytes Mutate(Bytes b, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 5);
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    // Truncation can empty the reply, and `rng() % 0` would be undefined, so an empty reply first
    // gets one byte.
    if (b.empty()) b.push_back(0);
    size_t at = rng() % b.size();
    switch (kind(rng)) {
      case 0:
        b[at] = static_cast<uint8_t>(rng());
        break;
      case 1:
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        // Cutting at `at` keeps bytes 0 to at-1; with `at` 0 the reply becomes empty.
        b.resize(at);
        break;
      case 3:
        b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        break;
      case 4:
        b[at] = 0xFF;
        break;
      case 5:
        b[at] = 0x00;
        break;
    }
  }
  return b;
}

// 0 to 199 random bytes.
Bytes Random(std::mt19937& rng) {
  Bytes b(rng() % 200);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  if (b.size() >= 6 && rng() % 2 == 0) {
    // A plausible DSS header makes the walker go deeper.
    b[0] = static_cast<uint8_t>(b.size() >> 8);
    // With size 150: bytes 00 96 D0, a DSS length matching the whole reply.
    b[1] = static_cast<uint8_t>(b.size());
    b[2] = 0xD0;
  }
  return b;
}

// Runs one step and accepts only the library's own failures.
template <class F>
void Survive(F&& step) {
  // Any other exception escapes and fails the test; a crash or bad read is left to the sanitizer.
  try {
    step();
  } catch (const CDrdaFailure&) {
  }
}

TEST(Fuzz, RepliesThroughWalkerReadersAndFetch) {
  // A fixed seed makes every run walk the same 4000 iterations, so a failing one repeats.
  std::mt19937 rng(20261214);
  const Bytes seeds[] = {ValidConnectReply(), ValidSqldard(), ValidOpenReply()};
  for (int iteration = 0; iteration < 4000; ++iteration) {
    auto script = std::make_shared<ScriptedTransport::Script>();
    CDRDAEngine engine;
    auto conn = MakeConnection(script);
    AwaitReply(*conn, {cp::EXCSAT, cp::ACCRDB, cp::PRPSQLSTT});
    auto next = [&]() { return rng() % 4 == 0 ? Random(rng) : Mutate(seeds[rng() % 3], rng); };
    // Four replies are queued up front, and the connect and prepare read as many of them as they
    // take.
    for (int i = 0; i < 4; ++i) script->replies.push_back({next(), 0});

    Survive([&] { engine.ReceiveConnectReply(*conn); });
    // The cursor is allocated whether or not the connect reply was accepted, so the later steps
    // always run.
    uint16_t number = conn->AllocateCursor();
    conn->current_cursor = number;
    AwaitReply(*conn, {cp::PRPSQLSTT});
    Survive([&] { engine.ReceivePrepareReply(*conn); });
    CDRDACursor* cursor = conn->Cursor(number);
    ASSERT_NE(cursor, nullptr);
    if (cursor->columns.empty()) {
      // A description the fetch can walk, when the mutated one left none.
      cursor->columns.resize(3);
      cursor->columns[0].nullable = cursor->columns[0].varying = 1;
      cursor->columns[1].length = 4;
      cursor->columns[2].nullable = 1;
      cursor->columns[2].length = 4;
    }
    AwaitReply(*conn, {cp::OPNQRY});
    Survive([&] { engine.ReceiveQueryReply(*conn, number, QueryReply::kOpen); });
    // Up to eight fetches, each adding two more replies for the continuations it may ask for.
    for (int f = 0; f < 8; ++f) {
      for (int i = 0; i < 2; ++i) script->replies.push_back({next(), 0});
      bool stop = false;
      try {
        const uint8_t* row = nullptr;
        const uint16_t* offsets = nullptr;
        engine.FetchRow(*conn, number, &row, &offsets);
        // The row and its offsets lie inside the cursor's data.
        const CDRDACursor& c = *conn->Cursor(number);
        ASSERT_GE(row, c.GetData());
        // `offsets` has one entry more than there are columns, the last being the row's end, so
        // the whole row must end within the cursor's data.
        ASSERT_LE(row + offsets[c.columns.size()], c.GetData() + c.DataEnd());
      } catch (const CDrdaFailure&) {
        // The first failure ends this iteration's fetches.
        stop = true;
      }
      if (stop) break;
    }
  }
}

}  // namespace
}  // namespace qx::drda
