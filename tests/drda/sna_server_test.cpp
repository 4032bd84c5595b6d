// The SNA Server adapter: the verb blocks it fills, how it reads their
// outcome, and whole conversations over loopback TCP through the pool
// library and the SNA Server stand-ins against the test partner.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "contract/fotrim32.h"
#include "contract/winappc_blocks.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/router_binding.h"
#include "drda/appc/sna_server_transport.h"
#include "outside/testing/appc_test_partner.h"
#include "platform/library.h"
#include "tests/drda/appc_scripted_router.h"
#include "tests/drda/drda_test_support.h"
#include "tests/drda/full_area_receive.h"

namespace qx::drda::appc {
namespace {

namespace fs = std::filesystem;
namespace wa = qx::outside::winappc;
using drda::testing::AsciiToEbcdic037;
using drda::testing::Bytes;
using drda::testing::E;
using drda::testing::EbcdicToAscii037;
using outside::testing::AppcTestPartner;
using testing::ExpectReadToItsEnd;
using testing::FullAreaCase;
using testing::FullAreaCases;
using testing::kLargestPiece;
using testing::NumberedPieces;
using testing::ScriptedLoader;
using testing::WholeReply;

// Runs the operation and turns a thrown CAPPCException into its code, or 0 when nothing is thrown.
// When value is given it also receives the exception's Value(), so a test can check both codes of
// a refusal. Exceptions of other types pass through uncaught.
uint16_t CodeOf(const std::function<void()>& operation, uint32_t* value = nullptr) {
  try {
    operation();
  } catch (const CAPPCException& e) {
    if (value != nullptr) *value = e.Value();
    return e.Code();
  }
  return 0;
}

// ---- Verb blocks, run by a scripted pool library ----------------------------

struct Run {
  // A copy of wa::kMaxBlockSize bytes taken from the verb block when the runner is called, so
  // checks see the fields as the adapter filled them, before any answer wrote into the block.
  std::vector<uint8_t> block;
};
// Every verb block handed to Runner, in call order. Tests count the entries to learn how many
// verbs went through the pool library.
std::vector<Run> g_runs;
// Scripted answers, consumed front first, one per verb. Each answer may fill the record and the
// block, and its return value becomes Runner's return value.
std::deque<std::function<uint16_t(FotrimVerbRecord*, uint8_t*)>> g_answers;

// Records the block, then pops and applies the next queued answer. With no answer queued it
// returns 1 without touching the record.
uint16_t Runner(FotrimVerbRecord* record, void* verbBlock) {
  auto* block = static_cast<uint8_t*>(verbBlock);
  g_runs.push_back(Run{{block, block + wa::kMaxBlockSize}});
  if (g_answers.empty()) return 1;
  auto answer = g_answers.front();
  g_answers.pop_front();
  return answer(record, block);
}

// Stands in for the code-page conversion entry. It copies a whole 256-byte code page 037 table
// into the area the block points to at kTable: ASCII to EBCDIC when the direction byte is
// kToEbcdic, EBCDIC to ASCII otherwise.
uint16_t WinCsv037(uint8_t* block) {
  auto* table = wa::GetPointer<uint8_t>(block, wa::csv::kTable);
  std::memcpy(
      table,
      block[wa::csv::kDirection] == wa::csv::kToEbcdic ? AsciiToEbcdic037() : EbcdicToAscii037(),
      256);
  return 0;
}

class SnaBlocks : public ::testing::Test {
 protected:
  // Each test starts with empty code page tables and router type 2 loaded. The conversion entry is
  // replaced by WinCsv037, verbs go to Runner, and runs and answers start empty; TearDown detaches
  // the runner and clears the tables again.
  void SetUp() override {
    ClearCodePageTables();
    LoadRouter(2);
    Routers().csv[kWinCsv] = reinterpret_cast<void*>(&WinCsv037);
    SetSnaVerbRunnerForTesting(&Runner);
    g_runs.clear();
    g_answers.clear();
  }
  void TearDown() override {
    SetSnaVerbRunnerForTesting(nullptr);
    ClearCodePageTables();
  }
  static AllocateRequest Request() {
    AllocateRequest r;
    r.buffer_length = 4096;
    r.location = "HOSTSY";
    // A TP name of four raw bytes; the allocate test expects them unchanged in the block, padded
    // with 0x40 to 64 bytes.
    r.tp_name = std::string("\x07\xF6\xC4\xC2", 4);
    r.mode_name = "QPCSUPP";
    r.user_id = "USERNAME1234";
    r.password = "PW";
    r.tp_id = "QX000007";
    r.lu_alias = "LU1";
    r.ccsid = 37;
    return r;
  }
  // Answer for a successful allocate: router code 0 and conversation 77, which later verb blocks
  // are expected to carry in kConvId.
  static uint16_t Allocated(FotrimVerbRecord* record, uint8_t*) {
    record->router_return_code = 0;
    record->conversation_id = 77;
    return 1;
  }
  ScriptedLoader loader;
  CDRDAConnection connection{2};
};

// ASCII fields such as the TP id and partner LU alias are padded with spaces. Mode name, user id
// and password appear in EBCDIC, cut or padded to their fields ("USERNAME1234" becomes
// "USERNAME12"), and no PIP data is attached.
TEST_F(SnaBlocks, AllocateBlockHoldsTheFieldsAsTheHostReadsThem) {
  g_answers.push_back(&Allocated);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 0);
  ASSERT_EQ(g_runs.size(), 1u);
  const uint8_t* b = g_runs[0].block.data();
  namespace a = wa::allocate;
  EXPECT_EQ(wa::GetLe16(b, wa::kOpcode), wa::kOpAllocate);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + wa::kTpId), 8), "QX000007");
  EXPECT_EQ(b[a::kRtnCtl], 2);
  EXPECT_EQ(b[a::kSecurity], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + a::kPluAlias), 8), "HOSTSY  ");
  EXPECT_EQ(Bytes(b + a::kModeName, b + a::kModeName + 8), E("QPCSUPP "));
  Bytes tp = {0x07, 0xF6, 0xC4, 0xC2};
  tp.resize(64, 0x40);
  EXPECT_EQ(Bytes(b + a::kTpName, b + a::kTpName + 64), tp);
  EXPECT_EQ(Bytes(b + a::kUserId, b + a::kUserId + 10), E("USERNAME12"));
  EXPECT_EQ(Bytes(b + a::kPwd, b + a::kPwd + 10), E("PW        "));
  EXPECT_EQ(wa::GetLe16(b, a::kPipDlen), 0);
  EXPECT_EQ(wa::GetPointer<uint8_t>(b, a::kPipDptr), nullptr);
  // After a successful allocate the connection keeps the conversation id from the record and the
  // TP id and location from the request.
  EXPECT_EQ(connection.conversation_id, 77);
  EXPECT_EQ(connection.tp_id, "QX000007");
  EXPECT_EQ(connection.location, "HOSTSY");
}

// Three ways an allocate fails. A runner returning 0 gives kAppcVerbNotRun. A nonzero router code
// is raised as the code, with the second return code as the value. A zero router code that sets no
// conversation id still throws, with code 0. In each case conversation_id stays -1.
TEST_F(SnaBlocks, OutcomesOfTheVerbs) {
  struct Case {
    const char* name;
    std::function<uint16_t(FotrimVerbRecord*, uint8_t*)> answer;
    uint16_t code;
    uint32_t value;
  };
  const Case cases[] = {
      {"not run: 5120 with the second code",
       [](FotrimVerbRecord*, uint8_t*) { return uint16_t{0}; }, kAppcVerbNotRun, 0},
      {"refused: the primary and secondary codes",
       [](FotrimVerbRecord* r, uint8_t*) {
         r->router_return_code = 3;
         r->second_return_code = 0x080F6051;
         return uint16_t{1};
       },
       3, 0x080F6051},
      {"a zero code that leaves no conversation",
       [](FotrimVerbRecord*, uint8_t*) { return uint16_t{1}; }, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh connection per case, so no case sees a conversation id set by an earlier one.
    CDRDAConnection fresh(2);
    g_answers = {c.answer};
    uint32_t value = 99;
    try {
      fresh.Allocate(Request());
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const CAPPCException& e) {
      EXPECT_EQ(e.Code(), c.code) << c.name;
      EXPECT_EQ(e.Value(), c.value) << c.name;
      value = e.Value();
    }
    EXPECT_EQ(fresh.conversation_id, -1) << c.name;
    (void)value;
  }
}

// g_runs[0] is the allocate. The 1300 bytes written, sent in 512-byte chunks, become three send
// verbs of 512, 512 and 276 bytes (1300 − 1024 = 276), all on conversation 77.
TEST_F(SnaBlocks, ReceiveEndsWithTheSendIndicationAndChunksSendsBy512) {
  g_answers.push_back(&Allocated);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 0);
  connection.Clear();
  for (int i = 0; i < 1300; ++i) connection.WriteByte(static_cast<uint8_t>(i));
  ASSERT_EQ(CodeOf([&] { connection.SendData(512); }), 0);
  ASSERT_EQ(g_runs.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(wa::GetLe16(g_runs[i].block.data(), wa::kOpcode), wa::kOpSendData);
    EXPECT_EQ(wa::GetLe32(g_runs[i].block.data(), wa::kConvId), 77u);
  }
  EXPECT_EQ(wa::GetLe16(g_runs[1].block.data(), wa::send::kDlen), 512);
  EXPECT_EQ(wa::GetLe16(g_runs[3].block.data(), wa::send::kDlen), 276);

  // Builds an answer that copies data to where the block's receive pointer points, then reports
  // its length and the given what_received value.
  auto deliver = [](std::vector<uint8_t> data, uint16_t what) {
    return [data, what](FotrimVerbRecord* r, uint8_t* block) {
      std::memcpy(wa::GetPointer<uint8_t>(block, wa::receive::kDptr), data.data(), data.size());
      r->router_return_code = 0;
      r->received_length = static_cast<uint16_t>(data.size());
      r->what_received = what;
      return uint16_t{1};
    };
  };
  // Three pieces are queued. The receive must stop after the second, the first to carry 0x0102, so
  // the third is left unused in g_answers.
  g_answers = {deliver({1, 2, 3}, 0x0002), deliver({4, 5}, 0x0102), deliver({9}, 0x0102)};
  CDDMBuffer target;
  // The first 300 bytes are filled with 0xEE so the check can show that receiving at offset 300
  // leaves them alone and appends 1 to 5, ending the data at 305.
  target.EnsureCapacity(400);
  std::memset(target.GetData(), 0xEE, 300);
  ASSERT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, &target, 300); }), 0);
  EXPECT_EQ(g_answers.size(), 1u);  // stopped after AP_DATA_COMPLETE_SEND
  EXPECT_EQ(target.DataEnd(), 305u);
  EXPECT_EQ(Bytes(target.GetData() + 298, target.GetData() + 305),
            Bytes({0xEE, 0xEE, 1, 2, 3, 4, 5}));
}

// Pieces whose last fills the area it was received into to its last byte:
// the reply is whole, and its end is a position a reader may move to.
TEST_F(SnaBlocks, AReplyWhoseLastPieceFillsTheAreaIsReadToItsEnd) {
  g_answers.push_back(&Allocated);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 0);
  // For each case, one answer is queued per piece, the last marked so the receive stops there. The
  // test then receives from c.start and checks that the whole reply reads to its end.
  for (const FullAreaCase& c : FullAreaCases()) {
    SCOPED_TRACE(c.name);
    const auto pieces = NumberedPieces(c.pieces);
    for (size_t i = 0; i < pieces.size(); ++i) {
      // AP_DATA_COMPLETE, and AP_DATA_COMPLETE_SEND for the last.
      const uint16_t what = i + 1 == pieces.size() ? 0x0102 : 0x0002;
      g_answers.push_back([piece = pieces[i], what](FotrimVerbRecord* r, uint8_t* block) {
        std::memcpy(wa::GetPointer<uint8_t>(block, wa::receive::kDptr), piece.data(), piece.size());
        r->router_return_code = 0;
        r->received_length = static_cast<uint16_t>(piece.size());
        r->what_received = what;
        return uint16_t{1};
      });
    }
    CDDMBuffer target;
    ASSERT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, kLargestPiece, 1, &target, c.start); }), 0);
    ExpectReadToItsEnd(target, c.start, WholeReply(pieces));
  }
}

TEST_F(SnaBlocks, DeallocateWithoutOwnerWindowGoesToAppcDirectly) {
  // Static, so the captureless lambda can read and count them. primary is written big-endian as
  // the block's primary return code.
  static uint16_t primary = 0x0001;
  static int calls = 0;
  calls = 0;
  g_answers.push_back(&Allocated);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 0);
  // The unary plus turns the captureless lambda into a plain function pointer, which can then be
  // stored as void*.
  Routers().appc[kAppc] = reinterpret_cast<void*>(+[](uint8_t* block) {
    ++calls;
    wa::PutBe16(block, wa::kPrimaryRc, primary);
  });
  size_t runs = g_runs.size();
  // Primary code 1 fails the deallocate with code 1 and keeps the conversation fields. Primary
  // code 0 then succeeds, which resets the conversation id to -1 and empties the password.
  EXPECT_EQ(CodeOf([&] { connection.Deallocate(7); }), 1);
  EXPECT_EQ(connection.conversation_id, 77);  // a failed deallocate keeps the fields
  primary = 0;
  EXPECT_EQ(CodeOf([&] { connection.Deallocate(2); }), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(g_runs.size(), runs);  // the pool library ran none of them
  EXPECT_EQ(connection.conversation_id, -1);
  EXPECT_TRUE(connection.password.empty());
}

// SNA Server bounds each receive verb itself; pieces that carry nothing and
// never end the transmission must not keep the receive going for ever.
TEST_F(SnaBlocks, EmptyPiecesForThePartnerWaitFailTheReceive) {
  // A temporary directory given as QX400_WINDIR, holding a ROUTER.INI that sets PartnerWait=1. The
  // receive fed only empty, incomplete pieces is then expected to fail with kApConvFailureNoRetry
  // after at least 1000 ms.
  char pattern[] = "/tmp/qx-sna-wait-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path windir = pattern;
  std::ofstream(windir / "ROUTER.INI") << "[Conversation]\nPartnerWait=1\n";
  ::setenv("QX400_WINDIR", windir.c_str(), 1);
  g_answers.push_back(&Allocated);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 0);
  // The runner then answers every verb with success, nothing received and
  // no stop indication.
  g_answers = {[](FotrimVerbRecord* r, uint8_t*) {
    r->router_return_code = 0;
    r->received_length = 0;
    r->what_received = wa::kApDataIncomplete;
    return uint16_t{1};
  }};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }),
            wa::kApConvFailureNoRetry);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  ::unsetenv("QX400_WINDIR");
  std::error_code ec;
  fs::remove_all(windir, ec);
}

// The loader finds no library and the transport is null. Each of the four verbs then raises
// kAppcEntryNotBound, and the loader's boxes count stays 0.
TEST(SnaUnbound, EveryVerbRaises2048WithoutTheLibraries) {
  ScriptedLoader loader(std::set<std::string>{});
  CDRDAConnection connection(2);
  AllocateRequest r;
  r.location = "HOSTSYS";
  connection.SetTransport(nullptr);
  EXPECT_EQ(CodeOf([&] { connection.Allocate(r); }), kAppcEntryNotBound);
  connection.WriteByte(1);
  EXPECT_EQ(CodeOf([&] { connection.SendData(512); }), kAppcEntryNotBound);
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }), kAppcEntryNotBound);
  EXPECT_EQ(CodeOf([&] { connection.Deallocate(2); }), kAppcEntryNotBound);
  EXPECT_EQ(loader.boxes, 0);
}

// ---- Over loopback TCP through the stand-ins ---------------------------------

// Loads the stand-ins by name from beside the pool library, where the build
// puts every library (this program lives elsewhere).
class BesidePoolLoader : public CRouterLoader {
  // Wraps a loaded library. Symbol lookups go straight to it, and the library stays loaded as long
  // as the module exists.
  class Module : public CRouterModule {
   public:
    explicit Module(std::unique_ptr<platform::Library> library) : library_(std::move(library)) {}
    void* Symbol(const char* name) override { return library_->Symbol(name); }

   private:
    std::unique_ptr<platform::Library> library_;
  };

 public:
  // Passes the address of FOTRIM_PoolLookup along with the name, so the library is found beside
  // the pool library. A failed load returns nullptr.
  std::unique_ptr<CRouterModule> Load(std::string_view dllName) override {
    auto library =
        platform::Library::Load(dllName, reinterpret_cast<const void*>(&FOTRIM_PoolLookup));
    if (!library) return nullptr;
    return std::make_unique<Module>(std::move(library));
  }
  void ReportIbmLoadFailure() override {}
};

// SetUp order matters. The partner must start before ROUTER.INI is written, since the file maps
// HOSTSYS to the partner's loopback port. Routers are unloaded before this loader is set, so the
// next verb binds through it. TearDown reverses each step and removes the directory.
class SnaOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-sna-XXXXXX";
    dir = ::mkdtemp(pattern);
    ::setenv("QX400_WINDIR", dir.c_str(), 1);
    uint16_t port = partner.Start();
    ASSERT_NE(port, 0);
    std::ofstream(dir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n";
    UnloadRouters();
    SetRouterLoader(&loader);
    ClearCodePageTables();
  }
  void TearDown() override {
    UnloadRouters();
    SetRouterLoader(nullptr);
    ClearCodePageTables();
    partner.Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static AllocateRequest Request(const std::string& password) {
    AllocateRequest r;
    r.buffer_length = 4096;
    r.location = "HOSTSYS";
    r.tp_name = "QXTEST";
    r.mode_name = "QPCSUPP";
    r.user_id = "TESTUSER";
    r.password = password;
    r.tp_id = "QX000001";
    r.lu_alias = "LU1";
    r.ccsid = 37;
    return r;
  }
  fs::path dir;
  BesidePoolLoader loader;
  AppcTestPartner partner{AppcTestPartner::Settings{}};
};

// 700 bytes go out in 512-byte chunks, and the partner is expected to echo them back in one
// receive, byte for byte. After the deallocate, the partner must have recorded one accepted attach
// with the request's names and security 2.
TEST_F(SnaOverTcp, AConversationEchoesAndEnds) {
  CDRDAConnection connection(2);
  ASSERT_EQ(CodeOf([&] { connection.Allocate(Request("SECRET")); }), 0);
  EXPECT_GE(connection.conversation_id, 0x40000001);
  connection.Clear();
  for (int i = 0; i < 700; ++i) connection.WriteByte(static_cast<uint8_t>(i));
  ASSERT_EQ(CodeOf([&] { connection.SendData(512); }), 0);
  ASSERT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 4096, 1, nullptr, 0); }), 0);
  ASSERT_EQ(connection.DataEnd(), 700u);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(connection.GetData()[i], static_cast<uint8_t>(i));
  ASSERT_EQ(CodeOf([&] { connection.Deallocate(2); }), 0);
  // Waits up to 10000 ms for the partner to see the deallocate before its attach record is read.
  EXPECT_TRUE(partner.WaitForDeallocates(1, 10000));
  ASSERT_EQ(partner.Attaches().size(), 1u);
  const AppcTestPartner::Attach a = partner.Attaches()[0];
  EXPECT_TRUE(a.accepted);
  EXPECT_EQ(a.location, "HOSTSYS");
  EXPECT_EQ(a.tp_name, "QXTEST");
  EXPECT_EQ(a.mode_name, "QPCSUPP");
  EXPECT_EQ(a.user_id, "TESTUSER");
  EXPECT_EQ(a.security, 2);
}

TEST_F(SnaOverTcp, ARefusedSignOnCarriesItsSenseCode) {
  const struct {
    const char* name;
    AllocateRequest request;
    uint16_t primary;
    uint32_t secondary;
  } cases[] = {
      {"bad password", Request("WRONG"), 3, 0x080F6051},
      {"unknown TP",
       [] {
         auto r = Request("SECRET");
         r.tp_name = "NOSUCHTP";
         return r;
       }(),
       3, 0x10086021},
  };
  // The partner keeps attach answers for the whole test, so the count to wait for grows by one
  // with each case.
  int answers = 0;
  for (const auto& c : cases) {
    CDRDAConnection connection(2);
    // The allocate succeeds even for a refused sign-on. The refusal shows only on the later send,
    // with both codes.
    ASSERT_EQ(CodeOf([&] { connection.Allocate(c.request); }), 0) << c.name;
    // The send finds the refusal once it has come (until then the stand-in
    // keeps the data, and the receive would find it): wait for the answer.
    ASSERT_TRUE(partner.WaitForAttachAnswers(++answers, 30000)) << c.name;
    connection.Clear();
    connection.WriteByte(1);
    uint32_t value = 0;
    EXPECT_EQ(CodeOf([&] { connection.SendData(512); }, &value), c.primary) << c.name;
    EXPECT_EQ(value, c.secondary) << c.name;
  }
  // An unknown location is refused at the allocate.
  CDRDAConnection connection(2);
  // NOWHERE has no entry in ROUTER.INI, so the allocate itself is expected to fail with code 1 and
  // value 0x15B.
  AllocateRequest r = Request("SECRET");
  r.location = "NOWHERE";
  uint32_t value = 0;
  EXPECT_EQ(CodeOf([&] { connection.Allocate(r); }, &value), 1);
  EXPECT_EQ(value, 0x15Bu);
}

}  // namespace
}  // namespace qx::drda::appc
