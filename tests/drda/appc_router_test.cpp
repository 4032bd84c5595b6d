// The router binding and the IBM verb adapter against a scripted router.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "contract/ehnappc_api.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/ibm_router_transport.h"
#include "drda/appc/router_binding.h"
#include "drda/ddm/records.h"
#include "tests/drda/appc_scripted_router.h"
#include "tests/drda/full_area_receive.h"

namespace qx::drda::appc {
namespace {

using testing::ExpectReadToItsEnd;
using testing::FullAreaCase;
using testing::FullAreaCases;
using testing::kLargestPiece;
using testing::NumberedPieces;
using testing::Script;
using testing::ScriptedLoader;
using testing::Transmission;
using testing::WholeReply;
namespace ehn = qx::outside::ehnappc;

// One fixed set of names. In these tests a successful allocate gives conversation_id 41, as the
// scripted router hands out.
AllocateRequest Request() {
  AllocateRequest r;
  r.buffer_length = 4096;
  r.location = "HOSTSYS";
  r.tp_name = "QXTP";
  r.mode_name = "QPCSUPP";
  r.user_id = "USER";
  r.password = "PASS";
  return r;
}

// Runs an operation that must throw CAPPCException with a second value of 0, and returns its code.
// If nothing is thrown, it records a failure and returns 0.
uint16_t CodeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CAPPCException& e) {
    EXPECT_EQ(e.Value(), 0u);
    return e.Code();
  }
  ADD_FAILURE() << "no CAPPCException";
  return 0;
}

// count bytes rising from first and wrapping past 255: Bytes(3, 254) gives 254, 255, 0.
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// ---- Binding ---------------------------------------------------------------

TEST(AppcRouterBinding, LoadsTheLibraryOfTheRouterType) {
  struct Case {
    uint16_t type;
    std::vector<std::string> loads;
  };
  // Types 1 and 4 load E32APPC.DLL, type 3 loads EHNAP32.DLL, and type 7 loads nothing. The IBM
  // send entry is bound exactly when a library was loaded.
  for (const Case& c : std::vector<Case>{
           {1, {"E32APPC.DLL"}}, {4, {"E32APPC.DLL"}}, {3, {"EHNAP32.DLL"}}, {7, {}}}) {
    ScriptedLoader loader;
    LoadRouter(c.type);
    EXPECT_EQ(loader.loads, c.loads) << "type " << c.type;
    EXPECT_EQ(Routers().ibm[kEhnSendData] != nullptr, !c.loads.empty()) << "type " << c.type;
  }
}

TEST(AppcRouterBinding, FirstIbmLibraryServesEveryIbmType) {
  ScriptedLoader loader;
  LoadRouter(1);
  // E32APPC.DLL already serves type 1, so type 3 loads nothing more and there is one load in all.
  LoadRouter(3);
  EXPECT_EQ(loader.loads, std::vector<std::string>{"E32APPC.DLL"});
  EXPECT_EQ(loader.loaded_name, "E32APPC.DLL");
}

TEST(AppcRouterBinding, MissingIbmLibraryTriesTwiceShowsOneBoxAndAllocateRaises2048) {
  // An empty set makes every load fail. The allocate tries the library twice, shows one message
  // box, and throws kAppcEntryNotBound, which it also keeps in router_return_code.
  ScriptedLoader loader(std::set<std::string>{});
  CDRDAConnection connection(1);
  connection.SetTransport(std::make_unique<CIbmRouterTransport>());
  EXPECT_EQ(CodeOf([&] { connection.Allocate(Request()); }), kAppcEntryNotBound);
  EXPECT_EQ(loader.loads, (std::vector<std::string>{"E32APPC.DLL", "E32APPC.DLL"}));
  EXPECT_EQ(loader.boxes, 1);
  EXPECT_EQ(connection.router_return_code, kAppcEntryNotBound);
  // Usable once the library appears.
  loader.available.insert("E32APPC.DLL");
  connection.Allocate(Request());
  EXPECT_EQ(connection.conversation_id, 41);
  EXPECT_EQ(loader.boxes, 1);
}

TEST(AppcRouterBinding, SnaServerHalfLoadedKeepsTheLoadedLibraryWithoutBox) {
  // Only WAPPC32.DLL exists. The first LoadRouter(2) loads it, then tries WINCSV32.DLL. The second
  // tries only WINCSV32.DLL again, keeping the loaded module, and no box is shown.
  ScriptedLoader loader(std::set<std::string>{"WAPPC32.DLL"});
  LoadRouter(2);
  LoadRouter(2);
  EXPECT_EQ(loader.loads,
            (std::vector<std::string>{"WAPPC32.DLL", "WINCSV32.DLL", "WINCSV32.DLL"}));
  EXPECT_EQ(loader.boxes, 0);
  EXPECT_EQ(Routers().appc[kAppc], nullptr);
  EXPECT_NE(Routers().wappc_module, nullptr);
}

TEST(AppcRouterBinding, MissingEntryStaysEmptyAndOnlyItsOperationFails) {
  ScriptedLoader loader;
  // Only PrepareToReceive is unbound, so the allocate and send still work. The receive then fails
  // with kAppcEntryNotBound before any receive-immediate call.
  loader.missing_entries = {"EHNAPPC_PrepareToReceive"};
  CDRDAConnection connection(1);
  connection.SetTransport(std::make_unique<CIbmRouterTransport>());
  connection.Allocate(Request());
  connection.WriteBytes("x", 1);
  connection.SendData(512);
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }), kAppcEntryNotBound);
  EXPECT_EQ(Script().receive_immediate_calls, 0);
}

TEST(AppcRouterBinding, UnloadWithNothingLoadedLeavesTheTableEmpty) {
  ScriptedLoader loader;
  // With nothing loaded, unloading unloads nothing and leaves every IBM entry null.
  UnloadRouters();
  EXPECT_EQ(loader.unloads, 0);
  for (void* e : Routers().ibm) EXPECT_EQ(e, nullptr);
}

// ---- IBM verbs -------------------------------------------------------------

class AppcIbmVerbs : public ::testing::Test {
 protected:
  // Every IBM test uses a router type 1 connection with the IBM verb transport.
  void SetUp() override { connection.SetTransport(std::make_unique<CIbmRouterTransport>()); }
  ScriptedLoader loader;
  CDRDAConnection connection{1};
};

TEST_F(AppcIbmVerbs, AllocateStoresTheNamesAndNormalisesTheKinds) {
  AllocateRequest r = Request();
  // Out-of-range kinds are normalised before they reach the router: conversation type 5 is passed
  // as 1, sync level 9 as 1, and security 7 as 2.
  r.conversation_type = 5;
  r.sync_level = 9;
  r.security = 7;
  connection.Allocate(r);
  EXPECT_EQ(Script().allocate_type, 1);
  EXPECT_EQ(Script().allocate_sync, 1);
  EXPECT_EQ(Script().allocate_security, 2);
  EXPECT_EQ(connection.conversation_id, 41);
  EXPECT_EQ(connection.location, "HOSTSYS");
  EXPECT_EQ(connection.user_id, "USER");
  // The allocate also fills in process_id.
  EXPECT_NE(connection.process_id, 0u);
}

TEST_F(AppcIbmVerbs, Allocate75ReloadsOnceAndRepeats) {
  // The first allocate answers 75. The binding unloads and loads the library again once, with two
  // loads and one unload, and repeats the allocate, which then succeeds.
  Script().allocate_results = {75, 0};
  connection.Allocate(Request());
  EXPECT_EQ(Script().allocate_calls, 2);
  EXPECT_EQ(loader.loads.size(), 2u);
  EXPECT_EQ(loader.unloads, 1);
  EXPECT_EQ(connection.router_return_code, 0);
  EXPECT_EQ(connection.conversation_id, 41);
}

TEST_F(AppcIbmVerbs, Allocate75TwiceRaises75AndKeepsThePreviousNames) {
  // A second 75 is thrown, with no third try. A failed allocate stores no names, so the id stays
  // -1 and the location empty.
  Script().allocate_results = {75, 75};
  EXPECT_EQ(CodeOf([&] { connection.Allocate(Request()); }), 75);
  EXPECT_EQ(Script().allocate_calls, 2);
  EXPECT_EQ(connection.conversation_id, -1);
  EXPECT_EQ(connection.location, "");
}

TEST_F(AppcIbmVerbs, Allocate75WithTheLibraryGoneAfterReloadRaises2048) {
  Script().allocate_results = {75};
  // The library loads for the first allocate and is gone at the reload.
  struct Vanish : CRouterLoader {
    ScriptedLoader& inner;
    int calls = 0;
    explicit Vanish(ScriptedLoader& l) : inner(l) {}
    std::unique_ptr<CRouterModule> Load(std::string_view n) override {
      return ++calls == 1 ? inner.Load(n) : nullptr;
    }
    void ReportIbmLoadFailure() override { inner.ReportIbmLoadFailure(); }
  } vanish(loader);
  SetRouterLoader(&vanish);
  EXPECT_EQ(CodeOf([&] { connection.Allocate(Request()); }), kAppcEntryNotBound);
  EXPECT_EQ(Script().allocate_calls, 1);
  // The fixture's loader is put back before vanish goes out of scope.
  SetRouterLoader(&loader);
}

TEST_F(AppcIbmVerbs, SendGoesOutInChunksOfTheLargestSize) {
  connection.Allocate(Request());
  // 1300 bytes at most 512 per send go out as 512 + 512 + 276, and the chunks joined in order
  // equal the data.
  std::vector<uint8_t> data = Bytes(1300, 0);
  connection.WriteBytes(data.data(), static_cast<uint16_t>(data.size()));
  connection.SendData(512);
  ASSERT_EQ(Script().sent_chunks.size(), 3u);
  EXPECT_EQ(Script().sent_chunks[0].size(), 512u);
  EXPECT_EQ(Script().sent_chunks[1].size(), 512u);
  EXPECT_EQ(Script().sent_chunks[2].size(), 276u);
  std::vector<uint8_t> joined;
  for (auto& c : Script().sent_chunks) joined.insert(joined.end(), c.begin(), c.end());
  EXPECT_EQ(joined, data);
}

TEST_F(AppcIbmVerbs, SendFailureStopsAtTheFailingChunk) {
  connection.Allocate(Request());
  std::vector<uint8_t> data = Bytes(1300, 0);
  connection.WriteBytes(data.data(), static_cast<uint16_t>(data.size()));
  // Every send now fails with 6. Only the first chunk is recorded, then 6 is thrown and kept in
  // router_return_code.
  Script().send_result = 6;
  EXPECT_EQ(CodeOf([&] { connection.SendData(512); }), 6);
  EXPECT_EQ(Script().sent_chunks.size(), 1u);
  EXPECT_EQ(connection.router_return_code, 6);
}

TEST_F(AppcIbmVerbs, EmptyBufferSendsNothingAndRaisesTheCurrentCode) {
  connection.Allocate(Request());
  // Nothing was written, so no chunk is sent, and SendData throws whatever router_return_code
  // already holds, here 17.
  connection.router_return_code = 17;
  EXPECT_EQ(CodeOf([&] { connection.SendData(512); }), 17);
  EXPECT_TRUE(Script().sent_chunks.empty());
}

TEST_F(AppcIbmVerbs, ReplyInThreeTransmissionsIsReceivedWholeAfterTheStartOffset) {
  connection.Allocate(Request());
  std::vector<uint8_t> a = Bytes(100, 1), b = Bytes(200, 7), c = Bytes(50, 99);
  // Three "not yet" answers come before the pieces, whose second codes are 0, 1 and 6. The receive
  // waits for the turn (third argument 1), so it goes on past 0 and 1 and ends at 6.
  Script().immediate_not_yet = 3;
  Script().replies = {{a, 0}, {b, 1}, {c, 6}};
  CDRDACursor target;
  target.EnsureCapacity(300);
  // The 0xEE filler shows that receiving starts at offset 300 and leaves the bytes before it
  // alone: 100 + 200 + 50 bytes end at 650.
  std::fill(target.GetData(), target.GetData() + 300, 0xEE);
  connection.ReceiveAndWait(1, 512, 1, &target, 300);

  EXPECT_EQ(target.DataEnd(), 650u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(target.GetData()[i], 0xEE) << i;
  std::vector<uint8_t> got(target.GetData() + 300, target.GetData() + 650);
  std::vector<uint8_t> want = a;
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), c.begin(), c.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(Script().prepare_calls, 1);  // the conversation was in send state
  // Six receive-immediate calls: three "not yet" answers and three pieces. Each recorded maximum
  // length is the 512 given.
  EXPECT_EQ(Script().receive_immediate_calls, 6);
  EXPECT_EQ(Script().max_lengths, (std::vector<uint16_t>{512, 512, 512}));
}

// Pieces whose last fills the area it was received into to its last byte:
// the reply is whole, and its end is a position a reader may move to (the
// reader of the last query block does).
TEST_F(AppcIbmVerbs, AReplyWhoseLastPieceFillsTheAreaIsReadToItsEnd) {
  // In each case, every piece but the last ends with kDataComplete and the last with
  // kReceivedSend. The reply is received from c.start and must read to its end.
  for (const FullAreaCase& c : FullAreaCases()) {
    SCOPED_TRACE(c.name);
    // The same connection is allocated again for each case, and the replies list is cleared so no
    // piece carries over.
    connection.Allocate(Request());
    Script().replies.clear();
    const auto pieces = NumberedPieces(c.pieces);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const bool last = i + 1 == pieces.size();
      Script().replies.push_back({pieces[i], last ? ehn::kReceivedSend : ehn::kDataComplete});
    }
    CDRDACursor target;
    ASSERT_NO_THROW(connection.ReceiveAndWait(1, kLargestPiece, 1, &target, c.start));
    ExpectReadToItsEnd(target, c.start, WholeReply(pieces));
  }
}

// A partner that sends without ever passing the turn: the receive ends at
// the bound of a receive buffer, having taken no more than that from the
// router, instead of growing with the flood.
TEST_F(AppcIbmVerbs, AFloodWithoutTheTurnEndsAtTheReceiveBound) {
  connection.Allocate(Request());
  // The script answers every receive with 4096 bytes and never gives the turn. The receive throws
  // kDrdaReplyTooLong with capacity within kMaxReceiveCapacity, having taken from the router more
  // than half of that bound and no more than all of it.
  Script().flood_piece = 4096;
  int32_t code = 0;
  try {
    connection.ReceiveAndWait(1, 4096, 1, nullptr, 0);
  } catch (const CDRDAException& e) {
    code = e.Code();
  }
  EXPECT_EQ(code, kDrdaReplyTooLong);
  EXPECT_LE(connection.Capacity(), CDDMBuffer::kMaxReceiveCapacity);
  EXPECT_LE(Script().flooded, uint64_t{CDDMBuffer::kMaxReceiveCapacity});
  EXPECT_GT(Script().flooded, uint64_t{CDDMBuffer::kMaxReceiveCapacity} / 2);
}

TEST_F(AppcIbmVerbs, ReceiveStopsAtDataCompleteOnlyWhenNotWaitingForTheTurn) {
  connection.Allocate(Request());
  // Without waiting for the turn (third argument 0), the receive stops after the 10-byte piece
  // ending with 1. The next receive waits, takes the 5-byte piece ending with 6, and DataEnd is 5,
  // so each receive starts its data afresh.
  Script().replies = {{Bytes(10, 0), 1}, {Bytes(5, 0), 6}};
  connection.ReceiveAndWait(1, 512, 0, nullptr, 0);
  EXPECT_EQ(connection.DataEnd(), 10u);
  connection.ReceiveAndWait(1, 512, 1, nullptr, 0);
  EXPECT_EQ(connection.DataEnd(), 5u);
}

TEST_F(AppcIbmVerbs, InvalidStateReceivesWithReceiveAndWaitAtOnce) {
  connection.Allocate(Request());
  // With the scripted state 7, the receive makes one receive-and-wait call, with no prepare and no
  // receive-immediate.
  Script().state = 7;
  Script().replies = {{Bytes(4, 0), 6}};
  connection.ReceiveAndWait(1, 512, 1, nullptr, 0);
  EXPECT_EQ(Script().receive_and_wait_calls, 1);
  EXPECT_EQ(Script().prepare_calls, 0);
  EXPECT_EQ(Script().receive_immediate_calls, 0);
}

// A router may answer "nothing yet" for ever, hand out empty pieces for
// ever, or a byte at a time for ever: the receive still ends once the whole
// reply has not come within the wait, with 2051; the conversation is ended
// so that a late reply is never read as the answer to a later request.
TEST(AppcIbmReceive, AReplyNotWholeWithinTheWaitFailsTheReceiveAndEndsTheConversation) {
  // kNotYet answers "nothing yet" on every call, kEmptyPieces gives zero-length pieces, and kDrip
  // gives one byte every 20 ms.
  enum class Partner { kNotYet, kEmptyPieces, kDrip };
  struct Case {
    const char* name;
    Partner partner;
    std::chrono::milliseconds given;  // zero: the setting
    const char* setting;
    std::chrono::milliseconds at_least;
  };
  using std::chrono::milliseconds;
  // A nonzero given sets the transport's own wait. Zero leaves the PartnerWait setting in charge,
  // and for PartnerWait=1 the receive must last at least 1000 ms.
  const Case cases[] = {
      {"not yet for ever, the connection's own wait", Partner::kNotYet, milliseconds(150), "",
       milliseconds(150)},
      {"empty pieces for ever, the connection's own wait", Partner::kEmptyPieces, milliseconds(150),
       "", milliseconds(150)},
      {"a byte every 20 ms for ever, the connection's own wait", Partner::kDrip, milliseconds(300),
       "", milliseconds(300)},
      {"not yet for ever, the setting", Partner::kNotYet, milliseconds(0),
       "[Conversation]\nPartnerWait=1\n", milliseconds(1000)},
      {"a byte every 20 ms for ever, the setting", Partner::kDrip, milliseconds(0),
       "[Conversation]\nPartnerWait=1\n", milliseconds(1000)},
  };
  char pattern[] = "/tmp/qx-appc-wait-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string windir = pattern;
  ::setenv("QX400_WINDIR", windir.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(windir + "/ROUTER.INI") << c.setting;
    ScriptedLoader loader;
    CDRDAConnection conversation{1};
    auto transport = std::make_unique<CIbmRouterTransport>();
    CIbmRouterTransport* ibm = transport.get();
    conversation.SetTransport(std::move(transport));
    conversation.Allocate(Request());
    ibm->SetPartnerWait(c.given);  // a connection's own wait counts from the next receive
    switch (c.partner) {
      case Partner::kEmptyPieces:
        Script().endless_empty_pieces = true;
        break;
      case Partner::kNotYet:
        Script().immediate_not_yet = std::numeric_limits<int>::max();
        break;
      case Partner::kDrip:
        Script().flood_piece = 1;
        Script().flood_pause_ms = 20;
        break;
    }
    auto start = std::chrono::steady_clock::now();
    // Each case throws kAppcReplyTimedOut and keeps it, only after at least at_least has passed,
    // and ends the conversation with one deallocate of type 2.
    EXPECT_EQ(CodeOf([&] { conversation.ReceiveAndWait(1, 512, 1, nullptr, 0); }),
              kAppcReplyTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least);
    EXPECT_EQ(conversation.router_return_code, kAppcReplyTimedOut);
    EXPECT_EQ(Script().deallocate_calls, 1);
    EXPECT_EQ(Script().deallocate_type, 2);
  }
  std::filesystem::remove_all(windir);
  ::unsetenv("QX400_WINDIR");
}

// A sign-on's deadline bounds its receives, whatever wait each has of its
// own; the conversation is then lost: nothing more goes to the router on it.
TEST_F(AppcIbmVerbs, ADeadlineEndsAReceiveAndTheConversationIsLost) {
  using std::chrono::milliseconds;
  // Transport() returns the base type. The cast holds because SetUp installed a
  // CIbmRouterTransport.
  auto* ibm = static_cast<CIbmRouterTransport*>(connection.Transport());
  connection.Allocate(Request());
  const auto start = std::chrono::steady_clock::now();
  ibm->SetDeadline(start + milliseconds(200));
  // The first reply comes; the second drips past the deadline.
  Script().replies = {{Bytes(4, 0), 6}};
  // The first reply comes whole before the 200 ms deadline.
  connection.ReceiveAndWait(1, 512, 1, nullptr, 0);
  EXPECT_EQ(connection.DataEnd(), 4u);
  Script().flood_piece = 1;
  Script().flood_pause_ms = 20;
  // The dripping second reply runs past the deadline. The receive throws kAppcReplyTimedOut no
  // sooner than 200 ms after start, deallocates once, and marks the connection lost.
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }), kAppcReplyTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
  EXPECT_EQ(Script().deallocate_calls, 1);
  EXPECT_TRUE(connection.lost);
  // The counters are noted so the test can show that the later calls reach the router not at all.
  const size_t chunks = Script().sent_chunks.size();
  const int immediates = Script().receive_immediate_calls;
  connection.Clear();
  connection.WriteByte(1);
  // On a lost connection both the send and the receive throw kAppcConversationLost, with no new
  // chunk and no new receive-immediate call.
  EXPECT_EQ(CodeOf([&] { connection.SendData(512); }), kAppcConversationLost);
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }),
            kAppcConversationLost);
  EXPECT_EQ(Script().sent_chunks.size(), chunks);
  EXPECT_EQ(Script().receive_immediate_calls, immediates);
}

TEST_F(AppcIbmVerbs, ALiftedDeadlineNoLongerCounts) {
  using std::chrono::milliseconds;
  auto* ibm = static_cast<CIbmRouterTransport*>(connection.Transport());
  connection.Allocate(Request());
  ibm->SetDeadline(std::chrono::steady_clock::now() + milliseconds(50));
  // A default time point lifts the deadline. After a 100 ms sleep, past the old 50 ms, the receive
  // still succeeds and the connection is not lost.
  ibm->SetDeadline({});
  std::this_thread::sleep_for(milliseconds(100));
  Script().replies = {{Bytes(3, 0), 6}};
  connection.ReceiveAndWait(1, 512, 1, nullptr, 0);
  EXPECT_EQ(connection.DataEnd(), 3u);
  EXPECT_FALSE(connection.lost);
}

TEST_F(AppcIbmVerbs, FailingPrepareToReceiveEndsTheReceiveWithItsCode) {
  connection.Allocate(Request());
  // The prepare fails with 43. The receive throws 43 before any receive-immediate call and keeps
  // it in router_return_code.
  Script().prepare_result = 43;
  EXPECT_EQ(CodeOf([&] { connection.ReceiveAndWait(1, 512, 1, nullptr, 0); }), 43);
  EXPECT_EQ(Script().receive_immediate_calls, 0);
  EXPECT_EQ(connection.router_return_code, 43);
}

TEST_F(AppcIbmVerbs, DeallocatePassesTypeTwoForUnknownTypesAndClearsTheFields) {
  struct Case {
    uint16_t given;
    uint8_t passed;
  };
  // Types 0, 1 and 2 are passed as given, and 7 is passed as 2. Each deallocate sets the id to -1
  // and clears the password and location, so every case allocates again first.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 2}, {7, 2}}) {
    connection.Allocate(Request());
    connection.Deallocate(c.given);
    EXPECT_EQ(Script().deallocate_type, c.passed) << c.given;
    EXPECT_EQ(connection.conversation_id, -1);
    EXPECT_EQ(connection.password, "");
    EXPECT_EQ(connection.location, "");
  }
}

TEST_F(AppcIbmVerbs, FailedDeallocateKeepsTheConversation) {
  connection.Allocate(Request());
  // The deallocate throws 21 and leaves the conversation as it was: id 41 and location HOSTSYS.
  Script().deallocate_result = 21;
  EXPECT_EQ(CodeOf([&] { connection.Deallocate(2); }), 21);
  EXPECT_EQ(connection.conversation_id, 41);
  EXPECT_EQ(connection.location, "HOSTSYS");
}

TEST_F(AppcIbmVerbs, RouterTablesAreAskedForOncePerDirection) {
  connection.Allocate(Request());
  // Both tables map i to 255 - i. Two EBCDIC-to-ANSI passes return 0 to 0, and the ANSI-to-EBCDIC
  // pass makes it 255. Each table is fetched once, so two calls in all.
  for (int i = 0; i < 256; ++i) {
    Script().table_e2a[i] = static_cast<uint8_t>(255 - i);
    Script().table_a2e[i] = static_cast<uint8_t>(255 - i);
  }
  uint8_t text[3] = {0, 1, 2};
  connection.EbcdicToAnsiInPlace(text, 3);
  connection.EbcdicToAnsiInPlace(text, 3);
  connection.AnsiToEbcdicInPlace(text, 3);
  EXPECT_EQ(text[0], 255);
  EXPECT_EQ(Script().table_calls, 2);
}

TEST_F(AppcIbmVerbs, MissingTableEntryRaises2048AndIsTriedAgainLater) {
  // With the table entry unbound, the conversion throws kAppcEntryNotBound and the table stays
  // null. After the entry returns and the connection allocates again, the conversion binds and
  // works.
  loader.missing_entries = {"EHNDT_GetEBCDICToASCIITable"};
  connection.Allocate(Request());
  uint8_t text[1] = {0xC1};
  EXPECT_EQ(CodeOf([&] { connection.EbcdicToAnsiInPlace(text, 1); }), kAppcEntryNotBound);
  EXPECT_EQ(connection.ebcdic_to_ascii, nullptr);
  loader.missing_entries.clear();
  connection.Allocate(Request());  // binds the entries again
  connection.EbcdicToAnsiInPlace(text, 1);
  EXPECT_NE(connection.ebcdic_to_ascii, nullptr);
}

// A connection that signs on with a CCSID converts with that page's tables,
// not with the router's (built for the page "ROUTER.INI" names), and asks the
// router for none: at 273 EBCDIC 0x4A is the A with diaeresis (Windows-1252
// 0xC4), where page 37 has the cent sign.
TEST_F(AppcIbmVerbs, ASignedOnCcsidConvertsWithItsOwnPage) {
  struct Case {
    uint16_t ccsid;
    uint8_t ebcdic;
    uint8_t ansi;
  } cases[] = {{37, 0x4A, 0xA2},  {273, 0x4A, 0xC4}, {273, 0xA1, 0xDF},
               {285, 0xA1, 0xAF}, {871, 0x5F, 0xD6}, {500, 0x4A, 0x5B}};
  // The router's tables are filled with 0x3F, so any result taken from them would show. Each case
  // converts one byte to ANSI and back, and the router is never asked for a table.
  for (int i = 0; i < 256; ++i) Script().table_e2a[i] = Script().table_a2e[i] = 0x3F;
  for (const Case& c : cases) {
    AllocateRequest request = Request();
    request.ccsid = c.ccsid;
    CDRDAConnection signedOn(1);
    signedOn.SetTransport(std::make_unique<CIbmRouterTransport>());
    signedOn.Allocate(request);
    uint8_t text[1] = {c.ebcdic};
    signedOn.EbcdicToAnsiInPlace(text, 1);
    EXPECT_EQ(text[0], c.ansi) << c.ccsid;
    signedOn.AnsiToEbcdicInPlace(text, 1);
    EXPECT_EQ(text[0], c.ebcdic) << c.ccsid;
  }
  EXPECT_EQ(Script().table_calls, 0);
}

TEST_F(AppcIbmVerbs, ACcsidWithoutATableFailsItsConversions) {
  AllocateRequest request = Request();
  // CCSID 1047 has no table here. Both attempts throw kAppcNoCodePageTable with the CCSID as the
  // value. The byte is unchanged, and the router is not asked for its tables.
  request.ccsid = 1047;
  connection.Allocate(request);
  uint8_t text[1] = {0xC1};
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      connection.EbcdicToAnsiInPlace(text, 1);
      ADD_FAILURE() << "converted without a table";
    } catch (const CAPPCException& e) {
      EXPECT_EQ(e.Code(), kAppcNoCodePageTable);
      EXPECT_EQ(e.Value(), 1047u);
    }
  }
  EXPECT_EQ(connection.ebcdic_to_ascii, nullptr);
  EXPECT_EQ(text[0], 0xC1);
  EXPECT_EQ(Script().table_calls, 0);
}

// ---- SNA Server ------------------------------------------------------------

class AppcSnaServer : public ::testing::Test {
 protected:
  // Code page tables are kept across connections, so clearing them before and after keeps counts
  // from carrying into other tests.
  void SetUp() override { ClearCodePageTables(); }
  void TearDown() override { ClearCodePageTables(); }
  ScriptedLoader loader;
};

TEST_F(AppcSnaServer, ConnectionsWithOneCcsidShareTablesBuiltOncePerDirection) {
  // Both connections use CCSID 280. The first builds both tables through two verb calls: direction
  // 0 from the OEM page to 280, and direction 1 back. The second connection reuses the same
  // tables, leaving one entry.
  LoadRouter(2);
  CDRDAConnection first(2), second(2);
  first.host_ccsid = 280;
  second.host_ccsid = 280;
  uint8_t text[2] = {0, 1};
  first.EbcdicToAnsiInPlace(text, 2);
  first.AnsiToEbcdicInPlace(text, 2);
  second.EbcdicToAnsiInPlace(text, 2);
  second.AnsiToEbcdicInPlace(text, 2);
  ASSERT_EQ(Script().csv_calls.size(), 2u);
  EXPECT_EQ(Script().csv_calls[0].direction, 0);
  EXPECT_EQ(Script().csv_calls[0].source, kOemCodePage);
  EXPECT_EQ(Script().csv_calls[0].target, 280);
  EXPECT_EQ(Script().csv_calls[1].direction, 1);
  EXPECT_EQ(Script().csv_calls[1].source, 280);
  EXPECT_EQ(Script().csv_calls[1].target, kOemCodePage);
  EXPECT_EQ(first.ebcdic_to_ascii, second.ebcdic_to_ascii);
  EXPECT_EQ(first.ascii_to_ebcdic, second.ascii_to_ebcdic);
  EXPECT_EQ(first.ascii_to_ebcdic[0], 255);  // the table the verb filled
  EXPECT_EQ(CodePageTableCount(), 1u);
}

TEST_F(AppcSnaServer, WithoutWinCsvNoTablesAreKeptAndTheConversionRaises2048) {
  // WINCSV32.DLL is absent. The conversion throws kAppcEntryNotBound, keeps no table, and leaves
  // the byte as it was.
  loader.available = {"WAPPC32.DLL"};
  LoadRouter(2);
  CDRDAConnection connection(2);
  connection.host_ccsid = 37;
  uint8_t text[1] = {0x40};
  EXPECT_EQ(CodeOf([&] { connection.EbcdicToAnsiInPlace(text, 1); }), kAppcEntryNotBound);
  EXPECT_EQ(CodePageTableCount(), 0u);
  EXPECT_EQ(text[0], 0x40);
}

// With the SNA Server libraries present the verbs run through the pool
// library (see the sna_* tests); without them nothing can run them.
TEST_F(AppcSnaServer, VerbsFailWith2048WithoutTheLibraries) {
  // With no library available, a type 2 allocate throws kAppcEntryNotBound, leaves the id at -1,
  // and shows no box, unlike the IBM case above.
  loader.available = {};
  UnloadRouters();
  CDRDAConnection connection(2);
  EXPECT_EQ(CodeOf([&] { connection.Allocate(Request()); }), kAppcEntryNotBound);
  EXPECT_EQ(connection.conversation_id, -1);
  EXPECT_EQ(loader.boxes, 0);
}

}  // namespace
}  // namespace qx::drda::appc
