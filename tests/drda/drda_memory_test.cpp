// WENDOK32 when memory runs out in the middle of a call: the program replaces
// the global operator new so that one chosen allocation of the test's thread
// fails. Whichever allocation it is, across a connect (with and without a
// bind), a prepare, an open and the fetches of a query whose rows come in two
// replies, an execute immediate, a commit and a close, the call returns its
// step's result with the memory kind and an explanation that says so, and
// the conversation is ended: no later call hands out rows of an old reply.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "drda/engine.h"
#include "drda/result_codes.h"
#include "tests/drda/drda_test_support.h"

namespace {

// Allocations of the test's thread still to pass before one fails; -1 when
// none is to fail.
thread_local long t_allocations_left = -1;
thread_local bool t_failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (t_allocations_left == 0) {
    t_allocations_left = -1;
    t_failed = true;
    throw std::bad_alloc();
  }
  if (t_allocations_left > 0) --t_allocations_left;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
// Out of line, so that the compiler does not pair a new it sees with the free
// inside.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace qx::drda {
namespace {

using namespace testing;

// The connect chain's reply: the package probe answered with `probe`.
Bytes ConnectReplyWith(const Bytes& probe) {
  Bytes excsatrd = ReplyBuilder()
                       .Dss(0x42, 1)
                       .Begin(0x1443)
                       .Object(0x1404, H("14 03 00 03 24 07 00 03"))
                       .Object(0x1147, E("QAS"))
                       .End()
                       .EndDss()
                       .Build();
  Bytes accrdbrm = ReplyBuilder()
                       .Dss(0x42, 2)
                       .Begin(0x2201)
                       .Object(0x1149, H("00 00"))
                       .Object(0x112E, E("QSQ03070"))
                       .End()
                       .EndDss()
                       .Build();
  return Cat({excsatrd, accrdbrm, SqlcardDss(probe, 3)});
}
// Of a host whose package exists.
Bytes ConnectReply() { return ConnectReplyWith(Sqlca(-84, "42612")); }
// Of a host without the package: the connect binds it, then grants it.
Bytes BindConnectReply() { return ConnectReplyWith(Sqlca(-805, "51002")); }

// The description of one CHAR(3) column.
Bytes DescribeReply() {
  return ReplyBuilder()
      .Dss()
      .Begin(0x2411)
      .Raw(NullSqlca())
      .U16(1)
      .U16(3)
      .U16(0)
      .U32(3)
      .U16(452)
      .U16(37)
      .U16(0)
      .U16(2)
      .Text("C1")
      .U16(0)
      .U16(5)
      .Text("Label")
      .U16(0)
      .U16(0)
      .End()
      .EndDss()
      .Build();
}

// The rows of the query: the open brings the first two and leaves the query
// open, the continuation the other two and the query's end.
const std::vector<std::string> kRows = {"AAA", "BBB", "CCC", "DDD"};

Bytes OpenReply() {
  ReplyBuilder b;
  b.Dss().Object(0x2205, ReplyBuilder().Object(0x1149, H("00 00")).Build());
  b.Object(0x241A, H("06 76 D0 30 00 03"));
  b.Object(0x241B, Cat({E(kRows[0]), E(kRows[1])}));
  return b.EndDss().Build();
}

Bytes ContinuationReply() {
  return ReplyBuilder()
      .Dss()
      .Object(0x241B, Cat({E(kRows[2]), E(kRows[3])}))
      .Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build())
      .Object(0x2408, Sqlca(100, "02000"))
      .EndDss()
      .Build();
}

// The explanation of the last call, read without allocating (memory may
// still be short when it is asked for).
std::string ErrorText() {
  char buffer[1024] = {};
  uint16_t length = sizeof buffer;
  DRDA_ErrorMsg(buffer, &length);
  return buffer;
}

bool NamesMemory(const std::string& text) {
  return text.find("memory") != std::string::npos || text.find("Memory") != std::string::npos;
}

enum class Step { kConnect, kExecDirect, kCommit, kPrepare, kOpen, kFetch, kClose };

const char* NameOf(Step step) {
  switch (step) {
    case Step::kConnect:
      return "connect";
    case Step::kExecDirect:
      return "execute immediate";
    case Step::kCommit:
      return "commit";
    case Step::kPrepare:
      return "prepare";
    case Step::kOpen:
      return "open";
    case Step::kFetch:
      return "fetch";
    case Step::kClose:
      return "close";
  }
  return "";
}

// The results a failed call of the step may return: those of the step's
// phases.
std::set<uint16_t> FailureResults(Step step) {
  std::vector<uint16_t> phases;
  switch (step) {
    case Step::kConnect:
      // The grant after a bind is an execute immediate, whose outcome the
      // connect reports.
      phases = {kPhasePoolLookup,   kPhaseAllocate,       kPhaseConnectSend,
                kPhaseConnectReply, kPhaseBindSend,       kPhaseBindReply,
                kPhaseGrant,        kPhaseExecDirectSend, kPhaseExecDirectReply};
      break;
    case Step::kExecDirect:
      phases = {kPhaseExecDirectSend, kPhaseExecDirectReply};
      break;
    case Step::kCommit:
      phases = {kPhaseCommitSend, kPhaseCommitReply};
      break;
    case Step::kPrepare:
      phases = {kPhasePrepareSend, kPhasePrepareReply};
      break;
    case Step::kOpen:
      phases = {kPhaseSelectSend, kPhaseSelectReply};
      break;
    case Step::kFetch:
      phases = {kPhaseFetch};
      break;
    case Step::kClose:
      // The close's request goes out under the lookup step.
      phases = {kPhaseHandleLookup, kPhaseClose};
      break;
  }
  std::set<uint16_t> results;
  for (uint16_t phase : phases) results.insert(ComputeResultCode(phase));
  return results;
}

// One run of calls on one connection, as the host's replies script it.
struct Session {
  int32_t handle = 0;
  uint16_t number = 0, columns = 0;
  const uint8_t* row = nullptr;
  const uint16_t* offsets = nullptr;
};

struct Call {
  Step step;
  std::function<uint16_t(Session&)> run;
  uint16_t success;
  const char* row;  // the row a fetch hands out, or null
};

uint16_t Connect(Session& s) {
  return DRDA_Connect(1, "QSQ", "LU1", "HOSTSIM", "SYSTEM1", "QPCSUPP", "QTDSQL370", "QXLIB",
                      "QXPKG", "USER1", "PASS1", &s.handle, 37, 0, 4096, 0);
}
uint16_t Prepare(Session& s) {
  return DRDA_PrepareSelect(s.handle, "SELECT C1 FROM T", &s.number, &s.columns);
}
uint16_t Open(Session& s) { return DRDA_Select(s.handle, s.number); }
uint16_t Fetch(Session& s) { return DRDA_Fetch(s.handle, s.number, &s.row, &s.offsets); }

class DrdaMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qx-drda-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs one call with `budget` allocations left before the failing one;
  // afterwards the budget holds what the call left of it.
  static uint16_t Armed(long& budget, bool& met, const std::function<uint16_t()>& call) {
    t_failed = false;
    t_allocations_left = budget;
    const uint16_t result = call();
    met = t_failed;
    budget = t_allocations_left;
    t_allocations_left = -1;
    return result;
  }

  // Runs the calls once for every allocation they make, failing that one;
  // `failed_steps` gets the steps in which a failure was met.
  void RunFailingEachAllocation(const std::vector<Bytes>& replies, const std::vector<Call>& calls,
                                std::set<Step>& failed_steps);

  std::filesystem::path dir_;
};

void DrdaMemory::RunFailingEachAllocation(const std::vector<Bytes>& replies,
                                          const std::vector<Call>& calls,
                                          std::set<Step>& failed_steps) {
  // Far more than a run allocates; the loop ends at the first run that
  // meets no failure.
  constexpr long kMostAllocations = 20000;
  bool completed = false;
  for (long n = 0; n < kMostAllocations && !completed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    auto script = std::make_shared<ScriptedTransport::Script>();
    TestDirectory directory(script);
    for (const Bytes& reply : replies) script->replies.push_back({reply, 0});
    Session session;

    long budget = n;
    bool met = false;
    size_t at = 0;
    for (; at < calls.size(); ++at) {
      const Call& call = calls[at];
      session.row = nullptr;
      const uint16_t result = Armed(budget, met, [&] { return call.run(session); });
      if (met) {
        SCOPED_TRACE(NameOf(call.step));
        failed_steps.insert(call.step);
        // The step's own failure, never a success (with fewer rows or none).
        EXPECT_EQ(FailureResults(call.step).count(result), 1u) << result;
        EXPECT_EQ(DRDA_FailureKind(), DRDA_FAILURE_MEMORY);
        // Explained even while memory is still short.
        long none = 0;
        std::string text;
        Armed(none, met, [&] {
          text = ErrorText();
          return uint16_t{0};
        });
        EXPECT_TRUE(NamesMemory(text)) << text;
        text = ErrorText();
        EXPECT_TRUE(NamesMemory(text)) << text;
        break;
      }
      ASSERT_EQ(result, call.success) << NameOf(call.step);
      if (call.step == Step::kPrepare) {
        EXPECT_EQ(session.columns, 1);
      }
      if (call.row != nullptr) {
        ASSERT_NE(session.row, nullptr);
        EXPECT_EQ(Hex(Bytes(session.row, session.row + 3)), Hex(E(call.row)));
      }
    }
    if (at == calls.size()) {
      completed = true;
      continue;
    }

    SCOPED_TRACE(NameOf(calls[at].step));
    const size_t sent = script->sent.size();
    if (calls[at].step == Step::kConnect) {
      // A failed connect leaves no connection behind.
      EXPECT_TRUE(directory.table.empty());
      EXPECT_NE(Prepare(session), 0);
    } else {
      // The conversation was ended; every later call on it fails at once,
      // as for a lost link, and none hands out a row of an old reply.
      EXPECT_GE(script->deallocations, 1);
      // A failed prepare gave its cursor number back; an open, a fetch or a
      // close leaves the cursor with the rows it may still hold.
      const Step step = calls[at].step;
      const bool cursor = step == Step::kOpen || step == Step::kFetch || step == Step::kClose;
      for (int again = 0; cursor && again < 2; ++again) {
        session.row = nullptr;
        EXPECT_EQ(Fetch(session), ComputeResultCode(kPhaseFetch));
        EXPECT_EQ(session.row, nullptr);
        EXPECT_EQ(DRDA_FailureKind(), DRDA_FAILURE_LINK);
      }
      Session other = session;
      EXPECT_EQ(Prepare(other), ComputeResultCode(kPhasePrepareSend));
      EXPECT_EQ(DRDA_FailureKind(), DRDA_FAILURE_LINK);
      EXPECT_EQ(DRDA_ExecDirect(session.handle, "UPDATE T SET C1 = 'X'", 0, nullptr),
                ComputeResultCode(kPhaseExecDirectSend));
      EXPECT_EQ(DRDA_FailureKind(), DRDA_FAILURE_LINK);
    }
    EXPECT_EQ(script->sent.size(), sent);
    DRDA_Disconnect(session.handle);
  }
  EXPECT_TRUE(completed);
}

// A connect, then a query whose rows come in two replies, read to its end.
TEST_F(DrdaMemory, EveryCallOfAQueryThatMeetsTheFailureReportsMemoryAndEndsTheConversation) {
  const std::vector<Call> calls = {
      {Step::kConnect, Connect, 0, nullptr}, {Step::kPrepare, Prepare, 0, nullptr},
      {Step::kOpen, Open, 0, nullptr},       {Step::kFetch, Fetch, 0, "AAA"},
      {Step::kFetch, Fetch, 0, "BBB"},       {Step::kFetch, Fetch, 0, "CCC"},
      {Step::kFetch, Fetch, 0, "DDD"},       {Step::kFetch, Fetch, DRDA_NO_MORE_ROWS, nullptr},
  };
  std::set<Step> failed;
  RunFailingEachAllocation({ConnectReply(), DescribeReply(), OpenReply(), ContinuationReply()},
                           calls, failed);
  for (Step step : {Step::kConnect, Step::kPrepare, Step::kOpen, Step::kFetch})
    EXPECT_EQ(failed.count(step), 1u) << NameOf(step);
}

// A connect that binds and grants the package, an execute immediate, a
// commit, and a query closed while the host still holds rows of it.
TEST_F(DrdaMemory, EveryOtherCallThatMeetsTheFailureReportsMemoryAndEndsTheConversation) {
  const std::vector<Call> calls = {
      {Step::kConnect, Connect, 0, nullptr},
      {Step::kExecDirect,
       [](Session& s) { return DRDA_ExecDirect(s.handle, "UPDATE T SET C1 = 'X'", 0, nullptr); }, 0,
       nullptr},
      {Step::kCommit, [](Session& s) { return DRDA_Commit(s.handle); }, 0, nullptr},
      {Step::kPrepare, Prepare, 0, nullptr},
      {Step::kOpen, Open, 0, nullptr},
      {Step::kFetch, Fetch, 0, "AAA"},
      {Step::kClose, [](Session& s) { return DRDA_Close(s.handle, s.number, 0); }, 0, nullptr},
  };
  std::set<Step> failed;
  RunFailingEachAllocation({BindConnectReply(), BindReply(), SqlcardDss(NullSqlca()),
                            SqlcardDss(Sqlca(0, "00000", true, "", 12)), SqlcardDss(NullSqlca()),
                            DescribeReply(), OpenReply(), SqlcardDss(NullSqlca())},
                           calls, failed);
  for (Step step : {Step::kConnect, Step::kExecDirect, Step::kCommit, Step::kClose})
    EXPECT_EQ(failed.count(step), 1u) << NameOf(step);
}

}  // namespace
}  // namespace qx::drda
