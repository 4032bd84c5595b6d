// The IBM router stand-in over loopback TCP against the test partner.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "contract/ehnappc_api.h"
#include "contract/partner_wait.h"
#include "outside/router/appc_frame.h"
#include "outside/router/partner_socket.h"
#include "outside/testing/appc_test_partner.h"
#include "tests/signal_rain.h"

using namespace qx::outside::ehnappc;
using qx::outside::testing::AppcTestPartner;

extern "C" {
uint16_t EHNAPPC_ExtendedAllocate(Hwnd, uint16_t, uint8_t, uint8_t, const char*, const char*,
                                  const char*, uint8_t, const char*, const char*, uint16_t,
                                  const void*, uint32_t*);
uint16_t EHNAPPC_SendData(Hwnd, uint32_t, uint16_t, const void*, uint8_t*);
uint16_t EHNAPPC_ReceiveImmediate(Hwnd, uint32_t, uint8_t, uint16_t, void*, uint8_t*, uint8_t*,
                                  uint16_t*);
uint16_t EHNAPPC_ReceiveAndWait(Hwnd, uint32_t, uint8_t, uint16_t, void*, uint8_t*, uint8_t*,
                                uint16_t*);
uint16_t EHNAPPC_PrepareToReceive(Hwnd, uint32_t);
uint16_t EHNAPPC_QueryConvState(Hwnd, uint32_t);
uint16_t EHNAPPC_Deallocate(Hwnd, uint32_t, uint8_t);
uint16_t EHNAPPC_QuerySystems(uint16_t, uint16_t*, char*);
uint16_t QXAPPC_AllocateFailure(char*, uint16_t);
const uint8_t* EHNDT_GetEBCDICToASCIITable(Hwnd);
const uint8_t* EHNDT_GetASCIIToEBCDICTable(Hwnd);
}

namespace {

namespace fs = std::filesystem;

// A Windows directory of its own holding ROUTER.INI.
class RouterIni {
 public:
  RouterIni() {
    char pattern[] = "/tmp/qx-router-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  ~RouterIni() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& text) { std::ofstream(dir_ / "ROUTER.INI") << text; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

class RouterOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    port = partner.Start();
    ASSERT_NE(port, 0);
    ini.Write("[Locations]\nHOSTSYS=127.0.0.1:" + std::to_string(port) + "\n");
  }

  uint16_t Allocate(uint32_t& id, const char* user = "TESTUSER", const char* password = "SECRET",
                    const char* tp = "QXTEST", const char* location = "HOSTSYS") {
    return EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, location, tp, "QPCSUPP", 2, user, password,
                                    0, nullptr, &id);
  }

  // Receives until the send indication; bounded in calls.
  std::vector<uint8_t> ReceiveTurn(uint32_t id, uint16_t maxLength, int* transmissions = nullptr) {
    std::vector<uint8_t> all;
    for (int calls = 0; calls < 2000; ++calls) {
      uint8_t buffer[65535];
      uint8_t what = 0xFF, rts = 0;
      uint16_t length = 0;
      uint16_t rc = EHNAPPC_ReceiveImmediate(nullptr, id, kFillLogicalRecord, maxLength, buffer,
                                             &what, &rts, &length);
      if (rc == kUnsuccessful) continue;
      EXPECT_EQ(rc, kOk);
      if (rc != kOk) break;
      all.insert(all.end(), buffer, buffer + length);
      if (transmissions) ++*transmissions;
      if (what == kReceivedSend) return all;
    }
    ADD_FAILURE() << "no send indication";
    return all;
  }

  RouterIni ini;
  AppcTestPartner partner{AppcTestPartner::Settings{}};
  uint16_t port = 0;
};

TEST_F(RouterOverTcp, DataTravelsBothWaysInHalfDuplexTurns) {
  uint32_t id = 0;
  ASSERT_EQ(Allocate(id), kOk);
  EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kSendState);
  std::vector<uint8_t> data(1300);
  std::iota(data.begin(), data.end(), 0);
  uint8_t rts = 0;
  for (size_t at = 0; at < data.size(); at += 512) {
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(512, data.size() - at));
    ASSERT_EQ(EHNAPPC_SendData(nullptr, id, n, data.data() + at, &rts), kOk);
  }
  // Receiving needs the turn first.
  uint8_t buffer[16];
  uint8_t what;
  uint16_t length;
  EXPECT_EQ(EHNAPPC_ReceiveImmediate(nullptr, id, 1, 16, buffer, &what, &rts, &length),
            kNotInReceiveState);
  ASSERT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kReceiveState);
  EXPECT_EQ(EHNAPPC_SendData(nullptr, id, 1, "x", &rts), kSendInBadState);
  // A small receive length hands one transmission out in pieces.
  int pieces = 0;
  EXPECT_EQ(ReceiveTurn(id, 500, &pieces), data);
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kSendState);
  ASSERT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  EXPECT_TRUE(partner.WaitForDeallocates(1, 5000));
  const auto attaches = partner.Attaches();
  ASSERT_EQ(attaches.size(), 1u);
  EXPECT_EQ(attaches[0].mode_name, "QPCSUPP");
  EXPECT_EQ(attaches[0].location, "HOSTSYS");
}

TEST_F(RouterOverTcp, ReplyInSeveralTransmissionsArrivesWhole) {
  partner.QueueReply({{1, 2, 3}, {4, 5}, {6}});
  uint32_t id = 0;
  ASSERT_EQ(Allocate(id), kOk);
  uint8_t rts;
  ASSERT_EQ(EHNAPPC_SendData(nullptr, id, 2, "hi", &rts), kOk);
  ASSERT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  int transmissions = 0;
  EXPECT_EQ(ReceiveTurn(id, 512, &transmissions), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(transmissions, 3);
  EXPECT_EQ(partner.Turns().at(0), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
}

TEST_F(RouterOverTcp, RefusedAttachIsReportedByTheNextVerbAndEndsTheConversation) {
  struct Case {
    const char* user;
    const char* password;
    const char* tp;
    uint16_t code;
  };
  const Case cases[] = {
      {"TESTUSER", "WRONG", "QXTEST", kAllocErrorSecurityNotValid},
      {"OTHER", "SECRET", "QXTEST", kAllocErrorSecurityNotValid},
      {"TESTUSER", "SECRET", "NOSUCHTP", kAllocErrorTpNameNotRecognised},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    const int seen = static_cast<int>(partner.Attaches().size());
    ASSERT_EQ(Allocate(id, c.user, c.password, c.tp), kOk) << c.user << "/" << c.tp;
    // Once the refusal has arrived, a send is the verb that finds it.
    ASSERT_TRUE(partner.WaitForAttachAnswers(seen + 1, 30000)) << c.user << "/" << c.tp;
    uint8_t rts;
    EXPECT_EQ(EHNAPPC_SendData(nullptr, id, 3, "abc", &rts), c.code) << c.user << "/" << c.tp;
    // Released by the router: the id is gone, without a deallocate.
    EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kInvalidConversationId);
  }
  EXPECT_EQ(partner.Deallocates(), 0);
  for (const auto& a : partner.Attaches()) EXPECT_FALSE(a.accepted);
}

TEST_F(RouterOverTcp, RefusedAttachIsAlsoReportedByAReceive) {
  uint32_t id = 0;
  ASSERT_EQ(Allocate(id, "TESTUSER", "WRONG"), kOk);
  ASSERT_TRUE(partner.WaitForAttachAnswers(1, 30000));
  EXPECT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kAllocErrorSecurityNotValid);
}

TEST_F(RouterOverTcp, UnknownOrUnusableLocationFailsTheAllocation) {
  ini.Write("[Locations]\nHOSTSYS=127.0.0.1:" + std::to_string(port) + "\nBROKEN=not a host\n");
  struct Case {
    const char* location;
    uint16_t code;
  };
  for (const Case& c : {Case{"NOWHERE", kBadPartnerName}, Case{"", kBadPartnerName},
                        Case{"BROKEN", kBadPartnerName}}) {
    uint32_t id = 12345;
    EXPECT_EQ(Allocate(id, "TESTUSER", "SECRET", "QXTEST", c.location), c.code) << c.location;
    EXPECT_EQ(id, 12345u);
  }
  // Location names compare without regard to case.
  uint32_t id = 0;
  EXPECT_EQ(Allocate(id, "TESTUSER", "SECRET", "QXTEST", "hostsys"), kOk);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  ASSERT_TRUE(partner.WaitForDeallocates(1, 5000));
  EXPECT_EQ(partner.Attaches().size(), 1u);
}

// The last allocation's failure in the router's words ("" when it did not fail).
std::string AllocateFailure() {
  char text[512] = {};
  const uint16_t length = QXAPPC_AllocateFailure(text, sizeof text);
  EXPECT_EQ(length, std::strlen(text));
  return text;
}

TEST_F(RouterOverTcp, NobodyListeningFailsTheAllocation) {
  partner.Stop();
  uint32_t id = 0;
  EXPECT_EQ(Allocate(id), kAllocErrorRetry);
  // Where the partner was looked for and what answered there.
  EXPECT_EQ(AllocateFailure(), "the host at 127.0.0.1:" + std::to_string(port) +
                                   " (HOSTSYS in ROUTER.INI [Locations]) refused the connection: "
                                   "nothing listens there");
  // A short buffer gets the text's start; the length is the whole text's.
  char cut[9];
  EXPECT_EQ(QXAPPC_AllocateFailure(cut, sizeof cut), AllocateFailure().size());
  EXPECT_STREQ(cut, "the host");
  EXPECT_EQ(Allocate(id, "TESTUSER", "SECRET", "QXTEST", "NOWHERE"), kBadPartnerName);
  EXPECT_EQ(AllocateFailure(), "ROUTER.INI [Locations] does not list NOWHERE with an address");
}

TEST_F(RouterOverTcp, AnAllocationThatSucceedsLeavesNoFailure) {
  uint32_t id = 0;
  EXPECT_EQ(Allocate(id, "TESTUSER", "SECRET", "QXTEST", "NOWHERE"), kBadPartnerName);
  ASSERT_EQ(Allocate(id), kOk);
  EXPECT_EQ(AllocateFailure(), "");
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
}

// A location the router cannot reach is refused with the cause named: the
// port out of range, the value that is no address, the Windows directory or
// the file that is missing, the line that is not there.
TEST_F(RouterOverTcp, ALocationWithoutAPartnerIsRefusedWithItsCause) {
  const std::string listed = "ROUTER.INI [Locations] gives BARSYS ";
  const std::string no_address =
      ", which is no address (host:port, [IPv6 address]:port or a port alone)";
  const fs::path gone = ini.dir() / "gone";
  struct Case {
    std::string ini;       // ROUTER.INI's text; "-" for no file at all
    fs::path windows_dir;  // empty: the test's own
    std::string expected;
  };
  const Case cases[] = {
      {"[Locations]\nBARSYS=127.0.0.1:0\n",
       {},
       listed + "the port \"0\", which is out of range (1 to 65535)"},
      {"[Locations]\nBARSYS=0\n",
       {},
       listed + "the port \"0\", which is out of range (1 to 65535)"},
      {"[Locations]\nbarsys=host.example:65536\n",
       {},
       listed + "the port \"65536\", which is out of range (1 to 65535)"},
      {"[Locations]\nBARSYS=[::1]:123456\n",
       {},
       listed + "the port \"123456\", which is out of range (1 to 65535)"},
      {"[Locations]\nBARSYS=127.0.0.1\n", {}, listed + "\"127.0.0.1\"" + no_address},
      {"[Locations]\nBARSYS=127.0.0.1:http\n", {}, listed + "\"127.0.0.1:http\"" + no_address},
      {"[Locations]\nOTHER=127.0.0.1:0\n",
       {},
       "ROUTER.INI [Locations] does not list BARSYS with an address"},
      {"-", {}, (ini.dir() / "ROUTER.INI").string() + " does not exist, so it lists no BARSYS"},
      {"[Locations]\nBARSYS=127.0.0.1:7\n", gone,
       "the Windows directory " + gone.string() +
           " does not exist, so ROUTER.INI cannot be read for BARSYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    if (c.ini == "-")
      fs::remove(ini.dir() / "ROUTER.INI");
    else
      ini.Write(c.ini);
    ::setenv("QX400_WINDIR", (c.windows_dir.empty() ? ini.dir() : c.windows_dir).c_str(), 1);
    uint32_t id = 0;
    EXPECT_EQ(Allocate(id, "TESTUSER", "SECRET", "QXTEST", "BARSYS"), kBadPartnerName);
    EXPECT_EQ(AllocateFailure(), c.expected);
  }
  ::setenv("QX400_WINDIR", ini.dir().c_str(), 1);
}

// A ROUTER.INI that is there but cannot be opened (the descriptor table
// full) lists nothing: the refusal names the file and the reason, never a
// missing entry.
TEST_F(RouterOverTcp, ARouterIniThatCannotBeOpenedIsNamedWithTheReason) {
  ini.Write("[Locations]\nBARSYS=127.0.0.1:7\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  uint32_t id = 0;
  const uint16_t rc = Allocate(id, "TESTUSER", "SECRET", "QXTEST", "BARSYS");
  const std::string said = AllocateFailure();
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(rc, kBadPartnerName);
  EXPECT_EQ(said, (ini.dir() / "ROUTER.INI").string() + " cannot be read (" +
                      std::strerror(EMFILE) + "), so BARSYS cannot be looked up");
}

// Every verb makes blocking calls (the look at the partner before a send, the
// waits for the attach's answer and the reply, the writes); a signal that
// interrupts one of them only resumes it: the conversation and its data are
// untouched, turn after turn.
TEST_F(RouterOverTcp, EveryTurnSurvivesARainOfSignals) {
  // Dense enough that a signal is pending at many of the verbs' looks.
  qx::testing::SignalRain rain(std::chrono::microseconds(20));
  ASSERT_TRUE(rain.armed());
  const long before = qx::testing::SignalRain::Caught();
  uint32_t id = 0;
  ASSERT_EQ(Allocate(id), kOk);
  std::vector<uint8_t> data(3000);
  for (int turn = 0; turn < 200; ++turn) {
    std::iota(data.begin(), data.end(), static_cast<uint8_t>(turn));
    uint8_t rts = 0;
    for (size_t at = 0; at < data.size(); at += 1024) {
      const auto n = static_cast<uint16_t>(std::min<size_t>(1024, data.size() - at));
      ASSERT_EQ(EHNAPPC_SendData(nullptr, id, n, data.data() + at, &rts), kOk) << "turn " << turn;
    }
    ASSERT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk) << "turn " << turn;
    std::vector<uint8_t> echoed;
    for (int calls = 0; calls < 100; ++calls) {
      uint8_t buffer[4096];
      uint8_t what = 0xFF;
      uint16_t length = 0;
      ASSERT_EQ(EHNAPPC_ReceiveAndWait(nullptr, id, kFillLogicalRecord, sizeof buffer, buffer,
                                       &what, &rts, &length),
                kOk)
          << "turn " << turn;
      echoed.insert(echoed.end(), buffer, buffer + length);
      if (what == kReceivedSend) break;
    }
    ASSERT_EQ(echoed, data) << "turn " << turn;
  }
  EXPECT_GT(qx::testing::SignalRain::Caught(), before);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  EXPECT_TRUE(partner.WaitForDeallocates(1, 30000));
}

TEST_F(RouterOverTcp, ConversationIdsAreNeverReused) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 4; ++i) {
    uint32_t id = 0;
    ASSERT_EQ(Allocate(id), kOk);
    ids.push_back(id);
    ASSERT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  }
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
  EXPECT_TRUE(partner.WaitForDeallocates(4, 5000));
  // A deallocated id stays unknown.
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, ids[0], 2), kInvalidConversationId);
}

TEST_F(RouterOverTcp, BadVerbArgumentsAreRefusedBeforeAnythingIsSent) {
  uint32_t id = 0;
  EXPECT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "HOSTSYS", "", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kTpNameLength);
  EXPECT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "HOSTSYS", "QXTEST", "M", 9, "U", "P", 0,
                                     nullptr, &id),
            kUnknownSecurityType);
  EXPECT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "HOSTSYS", "QXTEST", "M", 2,
                                     "ELEVENCHARS", "P", 0, nullptr, &id),
            kInvalidUserIdLength);
  ASSERT_EQ(Allocate(id), kOk);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 9), kBadDeallocType);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  ASSERT_TRUE(partner.WaitForDeallocates(1, 5000));
  EXPECT_EQ(partner.Attaches().size(), 1u);  // only the valid allocate reached the partner
}

// A partner that accepts the attach and then stays silent or hangs up.
class SilentPartner {
 public:
  SilentPartner() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~SilentPartner() {
    Hangup();
    ::close(listener_);
  }
  void AcceptAndAnswer(uint32_t sense = 0) {
    Accept();
    Answer(sense);
  }
  // Takes the connection and reads the attach, without answering it.
  void Accept() {
    fd_ = ::accept(listener_, nullptr, nullptr);
    namespace appc = qx::outside::appc;
    appc::Frame attach;
    appc::ReadFrame(fd_, attach, std::chrono::seconds(5), std::chrono::seconds(5));
  }
  void Answer(uint32_t sense) {
    namespace appc = qx::outside::appc;
    appc::WriteAll(fd_, appc::EncodeSense(appc::FrameType::kAttachResult, sense),
                   std::chrono::seconds(5));
  }
  // The next record the client sent, if one comes within the wait.
  std::optional<qx::outside::appc::Frame> NextRecord(std::chrono::milliseconds wait) {
    namespace appc = qx::outside::appc;
    appc::Frame frame;
    if (appc::ReadFrame(fd_, frame, wait, std::chrono::seconds(5)) != appc::IoStatus::kOk)
      return std::nullopt;
    return frame;
  }
  // Whether the client has sent something not yet read.
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // Bytes as they are, whatever they frame.
  void SendRaw(const std::vector<uint8_t>& bytes) {
    qx::outside::appc::WriteAll(fd_, bytes, std::chrono::seconds(5));
  }
  // From now on one record of one byte every `every`, never passing the
  // turn, until hung up.
  void Drip(std::chrono::milliseconds every) {
    writer_ = std::thread([this, every] {
      namespace appc = qx::outside::appc;
      uint8_t byte = 0x40;
      while (!stop_) {
        std::this_thread::sleep_for(every);
        if (appc::WriteAll(fd_, appc::EncodeData(&byte, 1, 0), std::chrono::seconds(1)) !=
            appc::IoStatus::kOk)
          return;
      }
    });
  }
  void Hangup() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Sends one reply (a single transmission with the send indication).
  void Reply(const std::vector<uint8_t>& bytes) {
    namespace appc = qx::outside::appc;
    appc::WriteAll(fd_, appc::EncodeData(bytes.data(), bytes.size(), appc::kFlagSendIndication),
                   std::chrono::seconds(5));
  }
  // From now on sends empty records that keep the turn, until hung up.
  void SendEmptyRecords() {
    writer_ = std::thread([this] {
      namespace appc = qx::outside::appc;
      while (!stop_ && appc::WriteAll(fd_, appc::EncodeData(nullptr, 0, 0),
                                      std::chrono::seconds(1)) == appc::IoStatus::kOk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  uint16_t port = 0;

 private:
  int listener_ = -1;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// Allocates to a SilentPartner named QUIET whose partner wait is one second,
// and gives it the turn.
uint32_t QuietConversation(RouterIni& ini, SilentPartner& partner) {
  ini.Write("[Locations]\nQUIET=" + std::to_string(partner.port) +
            "\n[Conversation]\nPartnerWait=1\n");
  uint32_t id = 0;
  EXPECT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "QUIET", "TP", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kOk);
  partner.AcceptAndAnswer();
  EXPECT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  return id;
}

TEST(RouterSilentPartner, ReceiveImmediateAnswersNotYetThenReportsTheLostPartner) {
  RouterIni ini;
  SilentPartner partner;
  ini.Write("[Locations]\nQUIET=" + std::to_string(partner.port) + "\n");  // port alone: loopback
  uint32_t id = 0;
  ASSERT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "QUIET", "TP", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kOk);
  partner.AcceptAndAnswer();
  ASSERT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  uint8_t buffer[64], what, rts;
  uint16_t length;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length),
              kUnsuccessful);
  }
  partner.Hangup();
  uint16_t rc = kUnsuccessful;
  for (int i = 0; i < 100 && rc == kUnsuccessful; ++i) {
    rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
  }
  EXPECT_EQ(rc, kResourceFailureNoRetry);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kInvalidConversationId);
}

// Neither receive verb waits for ever: a partner that sends nothing, or only
// empty records that keep the turn, for the partner wait has failed the
// conversation (and holds no other connection of the process meanwhile).
TEST(RouterSilentPartner, APartnerSilentForThePartnerWaitFailsTheConversation) {
  struct Case {
    const char* name;
    bool wait_verb;
    bool empty_records;
  };
  const Case cases[] = {
      {"ReceiveImmediate, nothing sent", false, false},
      {"ReceiveAndWait, nothing sent", true, false},
      {"ReceiveImmediate, empty records", false, true},
      {"ReceiveAndWait, empty records", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterIni ini;
    SilentPartner partner;
    uint32_t id = QuietConversation(ini, partner);
    if (c.empty_records) partner.SendEmptyRecords();
    auto start = std::chrono::steady_clock::now();
    uint8_t buffer[64], what, rts;
    uint16_t length = 0;
    uint16_t rc = kUnsuccessful;
    // Bounded in calls: ReceiveImmediate waits at most 50 ms each.
    for (int calls = 0; calls < 400 && rc == kUnsuccessful; ++calls) {
      rc = c.wait_verb ? EHNAPPC_ReceiveAndWait(nullptr, id, 1, 64, buffer, &what, &rts, &length)
                       : EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
    }
    EXPECT_EQ(rc, kResourceFailureNoRetry);
    // The wait counts from the turn given, a moment before `start`.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // The router has forgotten the conversation.
    EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kResetState);
    EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kInvalidConversationId);
  }
}

// A record is handed out in pieces of at most the caller's largest length:
// one exactly that long comes whole in one piece, with what its record
// says (the turn, the end of a record); one byte longer leaves that byte for
// the next piece.
TEST(RouterPieces, ARecordOfTheLargestLengthComesInOnePiece) {
  struct Case {
    const char* name;
    std::vector<size_t> records;                       // the last with the send indication
    std::vector<std::pair<uint16_t, uint8_t>> pieces;  // length, what received
  };
  constexpr uint16_t kLargest = 64;
  const Case cases[] = {
      {"one record of the largest length", {64}, {{64, kReceivedSend}}},
      {"one byte more", {65}, {{64, kDataIncomplete}, {1, kReceivedSend}}},
      {"a record of the largest length, then the turn's",
       {64, 3},
       {{64, kDataComplete}, {3, kReceivedSend}}},
      {"two of the largest length", {64, 64}, {{64, kDataComplete}, {64, kReceivedSend}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterIni ini;
    SilentPartner partner;
    uint32_t id = QuietConversation(ini, partner);
    uint8_t next = 0;
    for (size_t i = 0; i < c.records.size(); ++i) {
      std::vector<uint8_t> bytes(c.records[i]);
      for (uint8_t& b : bytes) b = next++;
      const bool last = i + 1 == c.records.size();
      partner.SendRaw(qx::outside::appc::EncodeData(
          bytes.data(), bytes.size(), last ? qx::outside::appc::kFlagSendIndication : 0));
    }
    uint8_t expected = 0;
    for (const auto& [length, what] : c.pieces) {
      uint8_t buffer[kLargest + 1], got = 0xFF, rts;
      std::fill(std::begin(buffer), std::end(buffer), 0xEE);
      uint16_t received = 0;
      ASSERT_EQ(EHNAPPC_ReceiveAndWait(nullptr, id, 1, kLargest, buffer, &got, &rts, &received),
                kOk);
      EXPECT_EQ(received, length);
      EXPECT_EQ(got, what);
      for (uint16_t k = 0; k < received; ++k) ASSERT_EQ(buffer[k], expected++) << k;
      EXPECT_EQ(buffer[kLargest], 0xEE);  // nothing past the area
    }
    EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kSendState);
    EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
  }
}

// A reply that arrived while the program was busy elsewhere is handed out,
// however late the program asks: only the partner's silence counts.
TEST(RouterSilentPartner, AReplyWaitingInTheStreamIsReadEvenAfterThePartnerWait) {
  RouterIni ini;
  SilentPartner partner;
  uint32_t id = QuietConversation(ini, partner);
  partner.Reply({1, 2, 3});
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  uint8_t buffer[64], what = 0xFF, rts;
  uint16_t length = 0;
  EXPECT_EQ(EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length), kOk);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(what, kReceivedSend);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
}

// APPC keeps what a program sends before the partner has answered the
// attach: nothing is written to a partner that may yet refuse it, a send
// never waits for the answer, and a receive waits for it within its own wait.
TEST(RouterAttachAnswer, WhatIsSentBeforeTheAnswerIsKeptUntilTheAttachIsAccepted) {
  RouterIni ini;
  SilentPartner partner;
  ini.Write("[Locations]\nQUIET=" + std::to_string(partner.port) + "\n");
  uint32_t id = 0;
  ASSERT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "QUIET", "TP", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kOk);
  partner.Accept();
  uint8_t rts;
  EXPECT_EQ(EHNAPPC_SendData(nullptr, id, 3, "abc", &rts), kOk);
  EXPECT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  EXPECT_FALSE(partner.NextRecord(std::chrono::milliseconds(200)).has_value());
  uint8_t buffer[64], what = 0xFF;
  uint16_t length = 0;
  // Nothing yet: each receive answers within its own slice.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length),
              kUnsuccessful);
  partner.Answer(0);
  // The next receive takes the answer; the reply has not come yet.
  uint16_t rc = kUnsuccessful;
  for (int i = 0; i < 20 && rc == kUnsuccessful && !partner.Readable(); ++i)
    rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
  EXPECT_EQ(rc, kUnsuccessful);
  // Accepted: what was kept goes out, the send then the turn.
  std::optional<qx::outside::appc::Frame> data = partner.NextRecord(std::chrono::seconds(5));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->payload, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(data->flags, 0);
  std::optional<qx::outside::appc::Frame> turn = partner.NextRecord(std::chrono::seconds(5));
  ASSERT_TRUE(turn.has_value());
  EXPECT_EQ(turn->flags, qx::outside::appc::kFlagSendIndication);
  partner.SendRaw(qx::outside::appc::EncodeData("ok", 2, qx::outside::appc::kFlagSendIndication));
  rc = kUnsuccessful;
  for (int i = 0; i < 100 && rc == kUnsuccessful; ++i)
    rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(what, kReceivedSend);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kOk);
}

TEST(RouterAttachAnswer, ARefusalAfterASendIsReportedByTheReceiveAndNothingWasWritten) {
  RouterIni ini;
  SilentPartner partner;
  ini.Write("[Locations]\nQUIET=" + std::to_string(partner.port) + "\n");
  uint32_t id = 0;
  ASSERT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "QUIET", "TP", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kOk);
  partner.Accept();
  uint8_t rts;
  EXPECT_EQ(EHNAPPC_SendData(nullptr, id, 3, "abc", &rts), kOk);
  EXPECT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  partner.Answer(qx::outside::appc::kSenseSecurityNotValid);
  uint8_t buffer[64], what;
  uint16_t length;
  uint16_t rc = kUnsuccessful;
  for (int i = 0; i < 100 && rc == kUnsuccessful; ++i)
    rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
  EXPECT_EQ(rc, kAllocErrorSecurityNotValid);
  EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kInvalidConversationId);
  // The partner that refused never got the data.
  std::optional<qx::outside::appc::Frame> next = partner.NextRecord(std::chrono::milliseconds(300));
  EXPECT_TRUE(!next.has_value() || next->type != qx::outside::appc::FrameType::kData);
}

// A partner that trickles its reply, a record of one byte at a time, never
// passing the turn, is held to the partner wait for the whole reply.
TEST(RouterSilentPartner, AReplyThatDripsFailsTheConversationAtThePartnerWait) {
  for (bool waitVerb : {false, true}) {
    SCOPED_TRACE(waitVerb ? "ReceiveAndWait" : "ReceiveImmediate");
    RouterIni ini;
    SilentPartner partner;
    uint32_t id = QuietConversation(ini, partner);
    partner.Drip(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    uint8_t buffer[64], what, rts;
    uint16_t length = 0;
    uint16_t rc = kOk;
    int pieces = 0;
    // Bounded in time, not in calls: a drip that is never judged would go on.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      rc = waitVerb ? EHNAPPC_ReceiveAndWait(nullptr, id, 1, 64, buffer, &what, &rts, &length)
                    : EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
      if (rc == kOk) pieces += length;
      if (rc != kOk && rc != kUnsuccessful) break;
    }
    EXPECT_EQ(rc, kResourceFailureNoRetry);
    EXPECT_GT(pieces, 0);
    EXPECT_EQ(EHNAPPC_Deallocate(nullptr, id, 2), kInvalidConversationId);
  }
}

// A record begun and never finished does not hold a ReceiveImmediate: each
// answers "not yet" within its slice until the record's rest is overdue.
TEST(RouterSilentPartner, AReceiveImmediateNeverWaitsForTheRestOfARecord) {
  RouterIni ini;
  SilentPartner partner;
  ini.Write("[Locations]\nQUIET=" + std::to_string(partner.port) +
            "\n[Conversation]\nPartnerWait=2\n");
  uint32_t id = 0;
  ASSERT_EQ(EHNAPPC_ExtendedAllocate(nullptr, 4096, 0, 0, "QUIET", "TP", "M", 2, "U", "P", 0,
                                     nullptr, &id),
            kOk);
  partner.AcceptAndAnswer();
  ASSERT_EQ(EHNAPPC_PrepareToReceive(nullptr, id), kOk);
  // A data record that announces 10 bytes and brings 3.
  partner.SendRaw({3, 0, 0, 0, 0, 10, 'a', 'b', 'c'});
  uint8_t buffer[64], what, rts;
  uint16_t length;
  uint16_t rc = kUnsuccessful;
  int notYet = 0;
  for (int i = 0; i < 1000 && rc == kUnsuccessful; ++i) {
    rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
    if (rc == kUnsuccessful) ++notYet;
  }
  EXPECT_EQ(rc, kResourceFailureNoRetry);
  // Two seconds of 50 ms slices: many answers, not one that waited it out.
  EXPECT_GE(notYet, 10);
}

// The partner may speak only in its turn: a reply sent twice waits in the
// stream when the next request is due, and ends the conversation before that
// request goes out, so it is never read as its answer.
TEST(RouterOutOfTurn, AReplySentTwiceEndsTheConversationBeforeTheNextSend) {
  for (bool prepare : {false, true}) {
    SCOPED_TRACE(prepare ? "prepare to receive" : "send");
    RouterIni ini;
    SilentPartner partner;
    uint32_t id = QuietConversation(ini, partner);
    uint8_t buffer[64], what = 0xFF, rts;
    uint16_t length = 0;
    // Takes the attach's answer if the turn still waited for it.
    ASSERT_EQ(EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length),
              kUnsuccessful);
    std::optional<qx::outside::appc::Frame> turn = partner.NextRecord(std::chrono::seconds(5));
    ASSERT_TRUE(turn.has_value());
    const std::vector<uint8_t> reply = {1, 2, 3};
    partner.Reply(reply);
    partner.Reply(reply);  // the same again, unasked
    uint16_t rc = kUnsuccessful;
    for (int i = 0; i < 100 && rc == kUnsuccessful; ++i)
      rc = EHNAPPC_ReceiveImmediate(nullptr, id, 1, 64, buffer, &what, &rts, &length);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(what, kReceivedSend);
    // The copy has surely arrived by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(prepare ? EHNAPPC_PrepareToReceive(nullptr, id)
                      : EHNAPPC_SendData(nullptr, id, 2, "hi", &rts),
              kResourceFailureNoRetry);
    EXPECT_EQ(EHNAPPC_QueryConvState(nullptr, id), kResetState);
    // Nothing of the next request reached the partner.
    std::optional<qx::outside::appc::Frame> next =
        partner.NextRecord(std::chrono::milliseconds(300));
    EXPECT_TRUE(!next.has_value() || next->type != qx::outside::appc::FrameType::kData);
  }
}

TEST(RouterSettings, PartnerWaitIsWholeSecondsUpToADayElseTheDefault) {
  namespace pw = qx::outside::partner_wait;
  struct Case {
    int value;
    long long seconds;
  };
  for (const Case& c : {Case{1, 1}, Case{45, 45}, Case{86400, 86400}, Case{0, 300}, Case{-3, 300},
                        Case{86401, 300}}) {
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(pw::FromSetting(c.value)).count(),
              c.seconds)
        << c.value;
  }
}

// Every stream to a partner has TCP keepalive on, so a host that vanishes
// without closing is noticed.
TEST(RouterSettings, PartnerStreamsProbeAnIdlePartner) {
  SilentPartner listener;
  int fd = qx::outside::router::ConnectToPartner(
      qx::outside::router::Endpoint{"127.0.0.1", std::to_string(listener.port)},
      std::chrono::seconds(5));
  ASSERT_GE(fd, 0);
  struct Option {
    int level, name, value;
  };
  for (const Option& o :
       {Option{SOL_SOCKET, SO_KEEPALIVE, 1}, Option{IPPROTO_TCP, TCP_KEEPIDLE, 60},
        Option{IPPROTO_TCP, TCP_KEEPINTVL, 15}, Option{IPPROTO_TCP, TCP_KEEPCNT, 4}}) {
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(::getsockopt(fd, o.level, o.name, &value, &size), 0);
    EXPECT_EQ(value, o.value) << o.level << "/" << o.name;
  }
  ::close(fd);
}

// A listener that takes no connection off its queue: once its queue is
// full, a connect's SYN goes unanswered, as to a host that is down.
class FullQueue {
 public:
  FullQueue() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Connections that fill the queue, each made whole before the next.
    for (int i = 0; i < 4; ++i) {
      const int fd = qx::outside::router::ConnectToPartner(
          qx::outside::router::Endpoint{"127.0.0.1", std::to_string(port)},
          std::chrono::milliseconds(200));
      if (fd < 0) break;
      filling_.push_back(fd);
    }
  }
  ~FullQueue() {
    for (int fd : filling_) ::close(fd);
    ::close(listener_);
  }
  uint16_t port = 0;

 private:
  int listener_ = -1;
  std::vector<int> filling_;
};

TEST(RouterPartnerConnect, TheReasonANonAnsweringOrRefusingPartnerIsMissed) {
  namespace rt = qx::outside::router;
  using rt::PartnerMiss;
  // Refused: a port held without listening.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &n);
  const rt::Endpoint refusing{"127.0.0.1", std::to_string(ntohs(a.sin_port))};
  PartnerMiss miss = PartnerMiss::kNone;
  EXPECT_EQ(rt::ConnectToPartner(refusing, std::chrono::seconds(5), &miss), -1);
  EXPECT_EQ(miss, PartnerMiss::kRefused);
  ::close(held);

  // No answer within the wait, however many signals interrupt it.
  FullQueue full;
  const rt::Endpoint silent{"127.0.0.1", std::to_string(full.port)};
  const auto start = std::chrono::steady_clock::now();
  int fd = -2;
  {
    qx::testing::SignalRain rain;
    ASSERT_TRUE(rain.armed());
    fd = rt::ConnectToPartner(silent, std::chrono::milliseconds(300), &miss);
  }
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(miss, PartnerMiss::kNoAnswer);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(rt::PartnerMissText("MYSYS", silent, miss, std::chrono::milliseconds(300)),
            "the host at 127.0.0.1:" + silent.port +
                " (MYSYS in ROUTER.INI [Locations]) did not answer within 300 ms");
  EXPECT_EQ(rt::PartnerMissText("V6", rt::Endpoint{"::1", "446"}, PartnerMiss::kNoAnswer,
                                std::chrono::seconds(300)),
            "the host at [::1]:446 (V6 in ROUTER.INI [Locations]) did not answer within 300 s");
}

TEST(RouterPartnerConnect, AConnectUnderARainOfSignalsIsMade) {
  AppcTestPartner listener{AppcTestPartner::Settings{}};
  const uint16_t port = listener.Start();
  ASSERT_NE(port, 0);
  qx::testing::SignalRain rain(std::chrono::microseconds(20));
  ASSERT_TRUE(rain.armed());
  for (int i = 0; i < 50; ++i) {
    qx::outside::router::PartnerMiss miss = qx::outside::router::PartnerMiss::kFailed;
    const int fd = qx::outside::router::ConnectToPartner(
        qx::outside::router::Endpoint{"127.0.0.1", std::to_string(port)}, std::chrono::seconds(30),
        &miss);
    ASSERT_GE(fd, 0) << "connect " << i;
    EXPECT_EQ(miss, qx::outside::router::PartnerMiss::kNone);
    ::close(fd);
  }
}

TEST(RouterSystems, QuerySystemsListsTheLocations) {
  RouterIni ini;
  ini.Write("[Locations]\nALPHA=1\nBETA=127.0.0.1:2\n");
  uint16_t count = 0;
  char names[kMaxSystems * kSystemNameSlot];
  ASSERT_EQ(EHNAPPC_QuerySystems(0, &count, names), kOk);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names, "ALPHA");
  EXPECT_STREQ(names + kSystemNameSlot, "BETA");
}

// ---- EBCDIC tables -----------------------------------------------------------

// The PC byte of an EBCDIC byte according to iconv, or -1 when iconv has none.
int IconvByte(const char* from, const char* to, uint8_t byte) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in = static_cast<char>(byte), out[8];
  char* src = &in;
  char* dst = out;
  size_t inLeft = 1, outLeft = sizeof out;
  size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || sizeof out - outLeft != 1) return -1;
  return static_cast<uint8_t>(out[0]);
}

TEST(RouterTables, EveryHostCodePageRoundTripsExactlyAgainstSingleByteAnsi) {
  struct HostPage {
    int ccsid;
    const char* iconv_name;
  };
  const HostPage hosts[] = {{37, "IBM037"},  {273, "IBM273"}, {277, "IBM277"}, {278, "IBM278"},
                            {280, "IBM280"}, {284, "IBM284"}, {285, "IBM285"}, {297, "IBM297"},
                            {500, "IBM500"}, {871, "IBM871"}};
  struct PcPage {
    int code;
    const char* iconv_name;
  };
  const PcPage pcs[] = {{1252, "WINDOWS-1252"}, {819, "ISO-8859-1"}};
  RouterIni ini;
  for (const HostPage& host : hosts) {
    for (const PcPage& pc : pcs) {
      SCOPED_TRACE(std::to_string(host.ccsid) + " / " + std::to_string(pc.code));
      ini.Write("[CodePage]\nHostCCSID=" + std::to_string(host.ccsid) +
                "\nPCCodePage=" + std::to_string(pc.code) + "\n");
      const uint8_t* e2a = EHNDT_GetEBCDICToASCIITable(nullptr);
      const uint8_t* a2e = EHNDT_GetASCIIToEBCDICTable(nullptr);
      ASSERT_NE(e2a, nullptr);
      ASSERT_NE(a2e, nullptr);
      for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(e2a[a2e[b]], b) << "PC byte " << b;
        ASSERT_EQ(a2e[e2a[b]], b) << "host byte " << b;
        // Where iconv knows the character on both sides, the table agrees.
        int expected = IconvByte(host.iconv_name, pc.iconv_name, static_cast<uint8_t>(b));
        if (expected >= 0) {
          ASSERT_EQ(e2a[b], expected) << "host byte " << b;
        }
      }
      EXPECT_EQ(e2a[0xC1], 'A');
      EXPECT_EQ(e2a[0x40], ' ');
      EXPECT_EQ(e2a[0xF0], '0');
    }
  }
}

TEST(RouterTables, TablesHandedOutEarlierStayValid) {
  RouterIni ini;
  ini.Write("[CodePage]\nHostCCSID=37\n");
  const uint8_t* first = EHNDT_GetEBCDICToASCIITable(nullptr);
  ini.Write("[CodePage]\nHostCCSID=273\n");
  const uint8_t* second = EHNDT_GetEBCDICToASCIITable(nullptr);
  ASSERT_NE(first, second);
  EXPECT_EQ(first[0x4A], 0xA2);   // IBM037: cent sign
  EXPECT_EQ(second[0x4A], 0xC4);  // IBM273: A with diaeresis
  ini.Write("[CodePage]\nHostCCSID=65535\n");
  EXPECT_EQ(EHNDT_GetEBCDICToASCIITable(nullptr), nullptr);
}

}  // namespace
