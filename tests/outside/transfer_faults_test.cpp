// RISPEL32 against a broken or hostile host (a scripted partner): a fetch
// reply that is cut, malformed, refused, silent, endless or too long is an
// error that lasts until the request ends, never a shorter result; every
// wait ends within the partner wait.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/testing/appc_test_partner.h"

namespace {

namespace fs = std::filesystem;
namespace wire = qx::transfer::wire;
using qx::outside::testing::AppcTestPartner;
using Then = AppcTestPartner::Then;
using Bytes = std::vector<uint8_t>;

constexpr char kUser[] = "TESTER";
constexpr char kPassword[] = "Secret9";

// One INTEGER field: every record is 4 bytes and one null-map byte.
Bytes StartReply() {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U32(7);  // host handle
  w.U16(1);
  wire::Description d{};
  d[wire::kDescType] = wire::kTypeBinary;
  d[1] = 4;
  for (size_t i = 0; i < wire::kDescNameWidth; ++i) d[wire::kDescName + i] = 0x40;
  d[wire::kDescName] = 0xD5;  // "N"
  w.Raw(d.data(), d.size());
  return w.Take();
}

Bytes Row(uint8_t n) { return {0, 0, 0, n, wire::kNullMapValue}; }

// A fetch reply holding `rows` (each a record without lengths).
Bytes Batch(const std::vector<Bytes>& rows, uint8_t last, int count = -1) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U16(static_cast<uint16_t>(count < 0 ? rows.size() : static_cast<size_t>(count)));
  for (const Bytes& row : rows) w.PutRecord(wire::Record{{}, row});
  w.U8(last);
  return w.Take();
}

class TransferFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-transfer-faults-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    uint16_t port = partner_.Start();
    ASSERT_NE(port, 0);
    std::ofstream(dir_ / "ROUTER.INI")
        << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n[Conversation]\nPartnerWait=1\n";
    ::setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
    partner_.Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static AppcTestPartner::Settings Settings() {
    AppcTestPartner::Settings s;
    const Bytes& tp = wire::TransferTpName();
    s.tp_name.assign(tp.begin(), tp.end());
    s.user_id = kUser;
    s.password = kPassword;
    return s;
  }

  int16_t Start(int32_t& handle) {
    return STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfStart, "SELECT N FROM L/F", 37,
                       4096, &handle);
  }
  int16_t FetchRecord(int32_t handle, Bytes* record = nullptr) {
    void* data = nullptr;
    uint16_t* length = nullptr;
    int16_t rc = STF_Fetch(handle, kStfNextRecord, &data, &length);
    if (rc == kStfOk && record != nullptr) {
      auto* p = static_cast<uint8_t*>(data);
      record->assign(p, p + length[0]);
    }
    return rc;
  }
  std::string Message(int32_t handle) {
    void* data = nullptr;
    uint16_t* length = nullptr;
    if (STF_Fetch(handle, kStfMessage, &data, &length) != kStfOk) return "";
    return std::string(static_cast<const char*>(data), *length);
  }

  fs::path dir_;
  AppcTestPartner partner_{Settings()};
};

TEST_F(TransferFaults, AFaultyFetchReplyFailsTheRequestUntilItEnds) {
  struct Case {
    const char* name;
    AppcTestPartner::Reply reply;
    Then then;
    int16_t code;
    const char* message;
  };
  Bytes good = Batch({Row(3), Row(4)}, 0);
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Bytes trailing = good;
  trailing.push_back(0);
  wire::MessageWriter refusal;
  refusal.U8(static_cast<uint8_t>(wire::Status::kRefused));
  refusal.Text("SQL0901 System error.");
  Bytes pastEnd;
  {
    wire::MessageWriter w;
    w.U8(0);
    w.U16(1);
    w.PutRecord(wire::Record{{9}, Row(3)});  // a field ending past the record
    w.U8(0);
    pastEnd = w.Take();
  }
  // Five full records of garbage: longer than any fetch reply may be.
  AppcTestPartner::Reply flood(5, Bytes(65536, 0xF0));
  const Case cases[] = {
      {"a reply cut in the middle", {cut}, Then::kPassTurn, kStfProtocolError, "could not be read"},
      {"fewer records than counted",
       {Batch({Row(3), Row(4)}, 0, 3)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"bytes after the last flag",
       {trailing},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"an empty batch that is not the last",
       {Batch({}, 0)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a record longer than its description",
       {Batch({Bytes(6, 0)}, 0)},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a field length past the record",
       {pastEnd},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a status the protocol lacks",
       {{0x42}},
       Then::kPassTurn,
       kStfProtocolError,
       "could not be read"},
      {"a refusal in the middle of the records",
       {refusal.Take()},
       Then::kPassTurn,
       kStfRefused,
       "SQL0901 System error."},
      {"the stream closes in the middle",
       {cut},
       Then::kHangUp,
       kStfConversationLost,
       "Conversation with the host was lost."},
      {"the host falls silent", {}, Then::kStall, kStfTimedOut, "sent nothing"},
      {"the host sends only empty records",
       {cut},
       Then::kEmptyRecords,
       kStfTimedOut,
       "did not come whole"},
      {"the host drips a byte at a time", {cut}, Then::kDrip, kStfTimedOut, "did not come whole"},
      {"a reply longer than a fetch may hold", flood, Then::kPassTurn, kStfProtocolError,
       "longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    partner_.QueueReply({StartReply()});
    partner_.QueueReply({Batch({Row(1), Row(2)}, 0)});
    partner_.QueueReply(c.reply, c.then);
    int32_t h = -1;
    ASSERT_EQ(Start(h), kStfOk);
    Bytes record;
    ASSERT_EQ(FetchRecord(h, &record), kStfOk);
    EXPECT_EQ(record, Row(1));
    ASSERT_EQ(FetchRecord(h), kStfOk);
    EXPECT_EQ(FetchRecord(h), c.code);
    // The rows that were not received never read as the end of the data.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(FetchRecord(h), c.code);
    EXPECT_NE(Message(h).find(c.message), std::string::npos) << Message(h);
    STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfEndData, "", 37, 0, &h);
    STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfRelease, "", 37, 0, &h);
    EXPECT_EQ(FetchRecord(h), kStfUnknownHandle);
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
  }
}

TEST_F(TransferFaults, AFaultyStartReplyOpensNothing) {
  struct Case {
    const char* name;
    Bytes reply;
  };
  Bytes start = StartReply();
  Bytes cut(start.begin(), start.begin() + 20);
  Bytes trailing = start;
  trailing.push_back(1);
  Bytes badRefusal = {static_cast<uint8_t>(wire::Status::kRefused), 0, 40, 'x'};
  for (const Case& c :
       {Case{"cut in a description", cut}, Case{"bytes after the last", trailing},
        Case{"a refusal whose message is cut", badRefusal}, Case{"an unknown status", {0x77}}}) {
    SCOPED_TRACE(c.name);
    partner_.QueueReply({c.reply});
    int32_t h = 12345;
    EXPECT_EQ(Start(h), kStfProtocolError);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(Message(-1), "The host's reply could not be read.");
  }
}

// A host that sends a fetch reply twice: the copy waits in the stream when
// the next fetch is due and is refused before that fetch goes out, so no
// record is handed out twice; the request stays failed until it ends.
TEST_F(TransferFaults, AReplySentTwiceIsRefusedAsOutOfTurn) {
  partner_.QueueReply({StartReply()});
  partner_.QueueReply({Batch({Row(1), Row(2)}, 0)}, Then::kTwice);
  int32_t h = -1;
  ASSERT_EQ(Start(h), kStfOk);
  Bytes record;
  ASSERT_EQ(FetchRecord(h, &record), kStfOk);
  EXPECT_EQ(record, Row(1));
  ASSERT_EQ(FetchRecord(h, &record), kStfOk);
  EXPECT_EQ(record, Row(2));
  // The copy has surely arrived by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FetchRecord(h, &record), kStfProtocolError);
  EXPECT_EQ(FetchRecord(h, &record), kStfProtocolError);
  EXPECT_NE(Message(h).find("out of turn"), std::string::npos) << Message(h);
  // The fetch never went out: the host saw the start and one fetch.
  EXPECT_EQ(partner_.Turns().size(), 2u);
}

// What the checks above must leave alone: a result whose last batch says so
// ends normally, and its end asks the host nothing more.
TEST_F(TransferFaults, AResultEndsNormallyAfterItsLastBatch) {
  partner_.QueueReply({StartReply()});
  partner_.QueueReply({Batch({Row(1)}, 0)});
  partner_.QueueReply({Batch({Row(2)}, 1)});
  int32_t h = -1;
  ASSERT_EQ(Start(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfOk);
  EXPECT_EQ(FetchRecord(h), kStfEndOfData);
  EXPECT_EQ(FetchRecord(h), kStfEndOfData);
  EXPECT_EQ(partner_.Turns().size(), 3u);
}

// The trace holds statement texts and user ids: it is created for its owner
// only (whatever the umask), inside the Windows directory, and a link planted
// in its place is never followed.
TEST_F(TransferFaults, TraceFileIsPrivateAndNeverFollowsALink) {
  const fs::path trace = dir_ / "TRANSFER.TRC";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  mode_t saved = ::umask(0);
  STF_Init(1, 1, "\\TRANSFER.TRC");
  int32_t h = -1;
  STF_Request(1, "LU1", "NOWHERE", kUser, kPassword, kStfStart, "SELECT 1", 37, 0, &h);
  ASSERT_TRUE(fs::is_regular_file(trace));
  EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(trace);
  fs::create_symlink(victim, trace);
  STF_Request(1, "LU1", "NOWHERE", kUser, kPassword, kStfStart, "SELECT 2", 37, 0, &h);
  STF_Init(0, 0, "");
  ::umask(saved);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
  EXPECT_TRUE(fs::is_symlink(trace));
}

}  // namespace
