// The hostile host, enumerated rather than sampled by hand: a few queries
// run against the simulated host in process, on both query paths, once as
// the host answers them and then once for each change the mutator makes to
// one of their replies (every framing, length, count, code point, indicator,
// status and flag field set to its boundary values, every object dropped,
// doubled and moved). Each run must read every row with every value right,
// or end in an error: never fewer rows, other rows or other descriptions
// with success. Value bytes of data fields are not changed (no format can
// tell one value from another).
//
// A sample of the plans runs by default (a different part in each tree);
// QX_MUTATOR_FULL=1 runs every plan. A run that fails prints its plan.
#include "tests/hostile/reply_mutator.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "drda/drda_api.h"
#include "hostsim/drda_session.h"
#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/transfer/transfer_session.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/testing/appc_test_partner.h"
#include "tests/drda/drda_test_support.h"
#include "tests/hostile/hostile_faults.h"

namespace qx::hostile::mutator {
namespace {

namespace fs = std::filesystem;
namespace wire = qx::transfer::wire;

constexpr char kUser[] = "TESTER";
constexpr char kPassword[] = "SECRET9";

// Forty rows of every form the paths read: binary, varying, packed, zoned
// (negative values too), nullable character, dates, times, timestamps (the
// DRDA path adds a floating column).
constexpr char kScript[] = R"sql(
CREATE COLLECTION QXLIB;
CREATE COLLECTION MUT;
CREATE TABLE MUT.ROWS (ROWNUM INTEGER NOT NULL, LABEL VARCHAR(20) NOT NULL,
  AMOUNT DECIMAL(9,2), ZONED NUMERIC(7,2) NOT NULL, CODE CHAR(3), DAY DATE NOT NULL,
  CLOCK TIME, STAMP TIMESTAMP, DBL FLOAT);
INSERT INTO MUT.ROWS
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < 40)
  SELECT N, 'ROW ' CONCAT DIGITS(N), N * 1.25, N * 0.5 - 10,
         CASE WHEN MOD(N, 3) = 0 THEN NULL ELSE 'C' CONCAT MOD(N, 10) END, '2024-02-29',
         '23.59.58', '2024-01-31-08.15.00.123456', N * 0.25
  FROM SEQ;
GRANT SELECT ON MUT.ROWS TO PUBLIC;
)sql";

const char* const kDrdaQueries[] = {
    // Many query blocks of 512 bytes, rows cut by their ends.
    "SELECT ROWNUM, LABEL, AMOUNT, ZONED, CODE, DAY, CLOCK, STAMP, DBL FROM MUT.ROWS",
    // Rows that come with the open.
    "SELECT ROWNUM, CODE FROM MUT.ROWS WHERE ROWNUM < 3",
    // No rows.
    "SELECT ROWNUM, LABEL FROM MUT.ROWS WHERE ROWNUM < 0",
};
const char* const kTransferQueries[] = {
    "SELECT ROWNUM, LABEL, AMOUNT, ZONED, CODE, DAY, CLOCK, STAMP FROM MUT/ROWS",
    "SELECT ROWNUM, CODE FROM MUT/ROWS WHERE ROWNUM < 3",
};
constexpr char kOptions[] = " OPTIONS  TIMFMT(ISO)  TIMSEP('.')  DATFMT(ISO)  DATSEP('-') ";

// The part of the plans a run of the test takes: all with QX_MUTATOR_FULL,
// else every `every`-th, from an offset that differs between the trees
// (their binaries differ in size), printed so that a failure can be rerun.
struct Share {
  size_t every = 1, offset = 0;
};
Share ShareOfPlans(size_t every) {
  const char* full = std::getenv("QX_MUTATOR_FULL");
  if (full != nullptr && *full != '\0' && *full != '0') return {};
  const char* offset = std::getenv("QX_MUTATOR_OFFSET");
  if (offset != nullptr) return {every, static_cast<size_t>(std::strtoul(offset, nullptr, 10))};
  struct stat self {};
  ::stat("/proc/self/exe", &self);
  return {every, static_cast<size_t>(self.st_size) % every};
}

// One run's outcome, compared field by field with the untouched run's.
struct Outcome {
  std::vector<std::string> described;  // what a caller is told of the columns
  std::vector<Bytes> rows;
  bool failed = false;  // a call answered with an error
  std::string error;
};

// What is wrong with a changed run against the untouched one ("" when
// nothing): every row right, or an error after right rows only; with
// success, the same descriptions too unless `descriptions_free` (a changed
// description that no format can tell from the true one).
std::string WrongWith(const Outcome& good, const Outcome& got, bool descriptions_free) {
  if (got.rows.size() > good.rows.size()) return "more rows than the host has";
  for (size_t i = 0; i < got.rows.size(); ++i)
    if (got.rows[i] != good.rows[i]) return "row " + std::to_string(i + 1) + " is another row";
  if (got.failed) return "";
  if (got.rows.size() != good.rows.size())
    return std::to_string(got.rows.size()) + " of " + std::to_string(good.rows.size()) +
           " rows with success";
  if (!descriptions_free && got.described != good.described)
    return "another description with success";
  return "";
}

// The plans whose runs went wrong, printed at the end (the first ones).
class Failures {
 public:
  void Note(const std::string& plan, const std::string& wrong) {
    if (wrong.empty()) return;
    if (lines_.size() < 40) lines_.push_back(plan + ": " + wrong);
    ++count_;
  }
  void Report() const {
    for (const std::string& line : lines_) ADD_FAILURE() << line;
    if (count_ > lines_.size()) ADD_FAILURE() << count_ - lines_.size() << " more";
  }

 private:
  std::vector<std::string> lines_;
  size_t count_ = 0;
};

// The simulated host's store in a directory of its own.
class Host {
 public:
  Host() {
    char pattern[] = "/tmp/qx-mutator-XXXXXX";
    dir_ = ::mkdtemp(pattern) != nullptr ? pattern : "";
    std::string error;
    ok_ = !dir_.empty() && store.Open(dir_, error) && store.AddUser(kUser, kPassword, error) &&
          hostsim::RunHostScript(store, kScript, error);
    if (!ok_) std::fprintf(stderr, "host store: %s\n", error.c_str());
  }
  ~Host() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  hostsim::HostStore store;

 private:
  std::string dir_;
  bool ok_ = false;
};

// ---- DRDA ----------------------------------------------------------------

// WENDOK32 over the scripted transport, each turn answered by a DRDA
// session of the simulated host in process, its `turn`-th reply changed by
// the plan.
class DrdaRuns {
 public:
  explicit DrdaRuns(hostsim::HostStore& store) : store_(store) {
    script_->on_receive = [this] { Answer(); };
  }

  // A run of `query`, with `plan` when given; the replies as the host sent
  // them come back in `replies`.
  Outcome Run(const char* query, const Plan* plan, std::vector<Bytes>* replies = nullptr) {
    return Run(query, plan, nullptr, replies);
  }
  // A reply edited by a function of the turn (from 0) and the reply.
  using Edit = std::function<Bytes(size_t turn, const Bytes& reply)>;
  Outcome Run(const char* query, const Edit& edit) { return Run(query, nullptr, &edit, nullptr); }

 private:
  Outcome Run(const char* query, const Plan* plan, const Edit* edit, std::vector<Bytes>* replies) {
    plan_ = plan;
    edit_ = edit;
    replies_ = replies;
    turn_ = 0;
    consumed_ = 0;
    script_->sent.clear();
    script_->replies.clear();
    session_ = std::make_unique<hostsim::DrdaSession>(store_, hostsim::ServerIdentity{}, kUser);
    std::string error;
    session_->Open(error);
    Outcome o;
    auto failed = [&](uint16_t result) {
      if (result == 0 || result == 1) return false;
      o.failed = true;
      char text[512] = {};
      uint16_t length = sizeof text;
      DRDA_ErrorMsg(text, &length);
      o.error = text;
      return true;
    };
    int32_t handle = -1;
    if (failed(DRDA_Connect(1, "QSQ", "LU1", "HOSTSIM", "SYSTEM1", "QPCSUPP", "QTDSQL370", "QXLIB",
                            "QXPKG", kUser, kPassword, &handle, 37, 0, 512, 0))) {
      Finish();
      return o;
    }
    uint16_t cursor = 0, columns = 0;
    if (!failed(DRDA_PrepareSelect(handle, query, &cursor, &columns)) &&
        !failed(DRDA_Select(handle, cursor))) {
      for (uint16_t c = 1; c <= columns; ++c) {
        DRDAColumnDescription d{};
        if (failed(DRDA_DescribeColumn(handle, cursor, c, &d))) break;
        o.described.push_back(Describe(d));
      }
      for (int n = 0; !o.failed && n < 1000; ++n) {
        const uint8_t* row = nullptr;
        const uint16_t* offsets = nullptr;
        const uint16_t result = DRDA_Fetch(handle, cursor, &row, &offsets);
        if (result == DRDA_NO_MORE_ROWS || failed(result)) break;
        o.rows.emplace_back(row, row + offsets[columns]);
      }
      DRDA_Close(handle, cursor, 1);
    }
    DRDA_Disconnect(handle);
    Finish();
    return o;
  }

  // What a caller reads of a column: its type, its layout, and for
  // decimals their digits; its name. (The code page of a text column shows
  // in its bytes, which the library recodes into the connection's page.)
  static std::string Describe(const DRDAColumnDescription& d) {
    const bool decimal = (d.sqlType | 1) == 485 || (d.sqlType | 1) == 489;
    return std::to_string(d.sqlType) + " " + std::to_string(d.length) + " " +
           std::to_string(d.nullable) + std::to_string(d.varying) + " " +
           (decimal ? std::to_string(d.precision) + "," + std::to_string(d.scale) : "") + " " +
           d.name;
  }

  void Answer() {
    Bytes request;
    for (; consumed_ < script_->sent.size(); ++consumed_)
      request.insert(request.end(), script_->sent[consumed_].begin(),
                     script_->sent[consumed_].end());
    bool end = false;
    Bytes reply = session_->HandleTurn(request, end);
    if (replies_ != nullptr) replies_->push_back(reply);
    if (plan_ != nullptr && plan_->turn == turn_) reply = Apply(plan_->change, reply);
    if (edit_ != nullptr) reply = (*edit_)(turn_, reply);
    ++turn_;
    script_->replies.push_back({reply, 0});
  }

  void Finish() {
    directory_.table.clear();
    session_.reset();
  }

  hostsim::HostStore& store_;
  std::shared_ptr<drda::testing::ScriptedTransport::Script> script_ =
      std::make_shared<drda::testing::ScriptedTransport::Script>();
  drda::testing::TestDirectory directory_{script_};
  std::unique_ptr<hostsim::DrdaSession> session_;
  const Plan* plan_ = nullptr;
  const Edit* edit_ = nullptr;
  std::vector<Bytes>* replies_ = nullptr;
  size_t turn_ = 0;
  size_t consumed_ = 0;
};

TEST(ReplyMutator, EveryChangedDrdaReplyReadsWholeOrFails) {
  Host host;
  ASSERT_TRUE(host.ok());
  DrdaRuns runs(host.store);
  // The package is bound once; every later sign-on finds it.
  ASSERT_FALSE(runs.Run(kDrdaQueries[1], nullptr).failed);
  const Share share = ShareOfPlans(7);
  std::printf("DRDA plans: every %zu from %zu (QX_MUTATOR_FULL=1: all)\n", share.every,
              share.offset);
  Failures failures;
  size_t ran = 0;
  for (const char* query : kDrdaQueries) {
    std::vector<Bytes> replies;
    const Outcome good = runs.Run(query, nullptr, &replies);
    ASSERT_FALSE(good.failed) << query << ": " << good.error;
    std::vector<std::vector<Change>> changes;
    for (const Bytes& reply : replies) changes.push_back(DrdaChanges(reply));
    for (const Plan& plan : Sample(changes, share.every, share.offset)) {
      if (Apply(plan.change, replies[plan.turn]).empty()) continue;
      // A text column described as bytes (CCSID 65535) reads as the bytes
      // it holds: a description the host may give, which no format can
      // tell from the true one.
      if (plan.change.what.find("CCSID") != std::string::npos && plan.change.value == 0xFFFF)
        continue;
      // Nor can any tell a query block dropped from a query that had no
      // more rows, or one sent twice from two blocks: DRDA counts no rows.
      const bool block =
          plan.change.what.ends_with(" 241B") || plan.change.what.ends_with(" of 241B");
      if (block && plan.change.kind != Change::Kind::kSet &&
          plan.change.kind != Change::Kind::kSwap)
        continue;
      const Outcome got = runs.Run(query, &plan);
      failures.Note(std::string(query) + " / " + plan.Describe(), WrongWith(good, got, false));
      ++ran;
    }
  }
  std::printf("DRDA runs: %zu\n", ran);
  failures.Report();
}

// Where the continuation headers of a message's segmented DSSs lie.
std::vector<size_t> ContinuationHeaders(const Bytes& message) {
  std::vector<size_t> headers;
  for (size_t dss = 0; dss + 2 <= message.size();) {
    const auto field = [&](size_t at) {
      return static_cast<size_t>(message[at] << 8 | message[at + 1]);
    };
    const size_t first = field(dss);
    if ((first & 0x7FFF) < 6) break;
    size_t next = dss + (first & 0x7FFF);
    for (bool more = (first & 0x8000) != 0; more && next + 2 <= message.size();) {
      headers.push_back(next);
      const size_t piece = field(next);
      more = (piece & 0x8000) != 0;
      if ((piece & 0x7FFF) < 2) return headers;
      next += piece & 0x7FFF;
    }
    dss = next;
  }
  return headers;
}

// The replies of the small queries (rows that come with the open, and no
// rows), each one in turn cut at every byte, written segmented in pieces of
// several sizes (a framing the data stream allows for any DSS), those cut
// at every byte too, and each continuation header of them with each of its
// bits flipped: a reply framed so reads whole, every other run ends in an
// error after right rows only.
TEST(ReplyMutator, EveryCutAndEverySegmentingOfARecordedReplyReadsWholeOrFails) {
  Host host;
  ASSERT_TRUE(host.ok());
  DrdaRuns runs(host.store);
  ASSERT_FALSE(runs.Run(kDrdaQueries[1], nullptr).failed);
  Failures failures;
  size_t ran = 0;
  for (const char* query : {kDrdaQueries[1], kDrdaQueries[2]}) {
    std::vector<Bytes> replies;
    const Outcome good = runs.Run(query, nullptr, &replies);
    ASSERT_FALSE(good.failed) << query << ": " << good.error;
    for (size_t turn = 0; turn < replies.size(); ++turn) {
      const auto run = [&](const std::string& what, const Bytes& reply, bool whole) {
        const Outcome got =
            runs.Run(query, [&](size_t t, const Bytes& r) { return t == turn ? reply : r; });
        std::string wrong = WrongWith(good, got, false);
        if (wrong.empty() && whole && got.failed) wrong = "failed: " + got.error;
        if (wrong.empty() && !whole && !got.failed) wrong = "read whole with success";
        failures.Note(std::string(query) + " / turn " + std::to_string(turn) + " " + what, wrong);
        ++ran;
      };
      const Bytes& reply = replies[turn];
      for (size_t at = 0; at < reply.size(); ++at)
        run("cut at " + std::to_string(at), Bytes(reply.begin(), reply.begin() + at), false);
      for (size_t piece : {1, 2, 7, 64}) {
        int segmented = 0;
        const Bytes pieces = SegmentDss(reply, 0, piece, segmented);
        const std::string name = "in pieces of " + std::to_string(piece);
        run(name, pieces, true);
        for (size_t at = 0; at < pieces.size(); ++at)
          run(name + " cut at " + std::to_string(at), Bytes(pieces.begin(), pieces.begin() + at),
              false);
      }
      int segmented = 0;
      const Bytes pieces = SegmentDss(reply, 0, 3, segmented);
      for (size_t at : ContinuationHeaders(pieces)) {
        for (int bit = 0; bit < 16; ++bit) {
          Bytes flipped = pieces;
          flipped[at + (bit < 8 ? 0 : 1)] ^= static_cast<uint8_t>(1u << (bit % 8));
          run("in pieces of 3, bit " + std::to_string(bit) + " of the header at " +
                  std::to_string(at),
              flipped, false);
        }
      }
    }
  }
  std::printf("cut and segmented runs: %zu\n", ran);
  failures.Report();
}

// ---- Transfer ------------------------------------------------------------

// RISPEL32 against the test partner over loopback, each turn answered by a
// transfer session of the simulated host in process, its `turn`-th reply
// changed by the plan. The partner is started anew now and then, so that
// the threads of the conversations ended by refused replies are joined.
class TransferRuns {
 public:
  TransferRuns(hostsim::HostStore& store, const fs::path& windows)
      : store_(store), windows_(windows) {}
  ~TransferRuns() {
    if (partner_ != nullptr) partner_->Stop();
  }

  Outcome Run(const char* query, const Plan* plan, std::vector<Bytes>* replies = nullptr,
              std::vector<TransferReply>* kinds = nullptr) {
    if (partner_ == nullptr || ++runs_ % 50 == 0) Restart();
    {
      std::lock_guard lock(mutex_);
      plan_ = plan;
      replies_ = replies;
      kinds_ = kinds;
      turn_ = 0;
      session_ =
          std::make_unique<hostsim::transfer::TransferSession>(store_, hostsim::ServerIdentity{});
    }
    Outcome o;
    auto failed = [&](int16_t result) {
      if (result == kStfOk) return false;
      o.failed = true;
      o.error = "result " + std::to_string(result);
      return true;
    };
    auto start = [&](const char* text, int32_t& handle) {
      return STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfStart, text, 37, 512, &handle);
    };
    int32_t options = -1;
    int32_t handle = -1;
    // As the driver takes it: an OPTIONS request opens nothing.
    if (!failed(start(kOptions, options)) && !failed(options == -1 ? 0 : kStfProtocolError) &&
        !failed(start(query, handle))) {
      for (;;) {
        void* data = nullptr;
        uint16_t* length = nullptr;
        const int16_t result = STF_Fetch(handle, kStfNextDescription, &data, &length);
        if (result == kStfEndOfData || failed(result)) break;
        o.described.emplace_back(static_cast<const char*>(data), *length);
      }
      for (int n = 0; !o.failed && n < 1000; ++n) {
        void* data = nullptr;
        uint16_t* length = nullptr;
        const int16_t result = STF_Fetch(handle, kStfNextRecord, &data, &length);
        if (result == kStfEndOfData || failed(result)) break;
        const auto* bytes = static_cast<const uint8_t*>(data);
        o.rows.emplace_back(bytes, bytes + length[0]);
      }
      STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfEndData, "", 37, 0, &handle);
      STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfRelease, "", 37, 0, &handle);
    }
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
    return o;
  }

 private:
  Bytes Answer(const Bytes& request) {
    std::lock_guard lock(mutex_);
    Bytes reply = session_->HandleTurn(request);
    const uint8_t op = request.size() > 1 ? request[1] : 0;
    const TransferReply kind = op == static_cast<uint8_t>(wire::Op::kStart) ? TransferReply::kStart
                               : op == static_cast<uint8_t>(wire::Op::kFetch)
                                   ? TransferReply::kFetch
                                   : TransferReply::kStatus;
    if (replies_ != nullptr) replies_->push_back(reply);
    if (kinds_ != nullptr) kinds_->push_back(kind);
    if (plan_ != nullptr && plan_->turn == turn_) reply = Apply(plan_->change, reply);
    ++turn_;
    return reply;
  }

  void Restart() {
    if (partner_ != nullptr) partner_->Stop();
    outside::testing::AppcTestPartner::Settings s;
    const Bytes& tp = wire::TransferTpName();
    s.tp_name.assign(tp.begin(), tp.end());
    s.user_id = kUser;
    s.password = kPassword;
    s.answer = [this](const Bytes& request) { return Answer(request); };
    partner_ = std::make_unique<outside::testing::AppcTestPartner>(s);
    const uint16_t port = partner_->Start();
    std::ofstream(windows_ / "ROUTER.INI")
        << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n[Conversation]\nPartnerWait=5\n";
  }

  hostsim::HostStore& store_;
  fs::path windows_;
  std::unique_ptr<outside::testing::AppcTestPartner> partner_;
  size_t runs_ = 0;
  std::mutex mutex_;
  std::unique_ptr<hostsim::transfer::TransferSession> session_;
  const Plan* plan_ = nullptr;
  std::vector<Bytes>* replies_ = nullptr;
  std::vector<TransferReply>* kinds_ = nullptr;
  size_t turn_ = 0;
};

TEST(ReplyMutator, EveryChangedTransferReplyReadsWholeOrFails) {
  Host host;
  ASSERT_TRUE(host.ok());
  char pattern[] = "/tmp/qx-mutator-windows-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path windows = pattern;
  ::setenv("QX400_WINDIR", pattern, 1);
  {
    TransferRuns runs(host.store, windows);
    const Share share = ShareOfPlans(5);
    std::printf("transfer plans: every %zu from %zu (QX_MUTATOR_FULL=1: all)\n", share.every,
                share.offset);
    Failures failures;
    size_t ran = 0;
    for (const char* query : kTransferQueries) {
      std::vector<Bytes> replies;
      std::vector<TransferReply> kinds;
      const Outcome good = runs.Run(query, nullptr, &replies, &kinds);
      ASSERT_FALSE(good.failed) << query << ": " << good.error;
      ASSERT_FALSE(good.rows.empty());
      std::vector<std::vector<Change>> changes;
      for (size_t i = 0; i < replies.size(); ++i)
        changes.push_back(TransferChanges(replies[i], kinds[i]));
      for (const Plan& plan : Sample(changes, share.every, share.offset)) {
        // The last flag is the host's only word of the end of its rows: a
        // batch that says it is the last ends them, as far as any reader
        // can tell (as an end of the query the DRDA host sent early would).
        if (plan.change.what.rfind("last flag", 0) == 0) continue;
        const Outcome got = runs.Run(query, &plan);
        // A field description may be changed into another the form allows
        // (a scale, a type of the same bytes, the nullable flag): the rows
        // are then read another way that no format can tell from the true
        // one. Their bytes must still be the host's.
        const bool described =
            plan.change.what.rfind("description", 0) == 0 && plan.change.kind == Change::Kind::kSet;
        failures.Note(std::string(query) + " / " + plan.Describe(),
                      WrongWith(good, got, described));
        ++ran;
      }
    }
    std::printf("transfer runs: %zu\n", ran);
    failures.Report();
  }
  std::error_code ignored;
  fs::remove_all(windows, ignored);
}

}  // namespace
}  // namespace qx::hostile::mutator
