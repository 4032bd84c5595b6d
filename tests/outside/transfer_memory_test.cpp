// RISPEL32 when memory runs out in the middle of a call: the program replaces
// the global operator new so that one chosen allocation of the test's thread
// fails. Whichever allocation it is, the call reports memory (16) with a
// message that says so, never a lost conversation.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/testing/appc_test_partner.h"

namespace {

// Allocations of the test's thread still to pass before one fails; -1 when
// none is to fail. Other threads (the partner) are never touched.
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

namespace {

namespace fs = std::filesystem;
namespace wire = qx::transfer::wire;
using qx::outside::testing::AppcTestPartner;
using Bytes = std::vector<uint8_t>;

constexpr char kUser[] = "TESTER";
constexpr char kPassword[] = "Secret9";

// One INTEGER field: every record is 4 bytes and one null-map byte.
Bytes StartReply() {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U32(7);
  w.U16(1);
  wire::Description d{};
  d[wire::kDescType] = wire::kTypeBinary;
  d[1] = 4;
  for (size_t i = 0; i < wire::kDescNameWidth; ++i) d[wire::kDescName + i] = 0x40;
  d[wire::kDescName] = 0xD5;
  w.Raw(d.data(), d.size());
  return w.Take();
}

Bytes Row(uint8_t n) { return {0, 0, 0, n, wire::kNullMapValue}; }

Bytes Batch(const std::vector<Bytes>& rows, uint8_t last) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U16(static_cast<uint16_t>(rows.size()));
  for (const Bytes& row : rows) w.PutRecord(wire::Record{{}, row});
  w.U8(last);
  return w.Take();
}

class TransferMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-transfer-memory-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    t_allocations_left = -1;
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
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

  int16_t FetchRecord(int32_t handle) {
    void* data = nullptr;
    uint16_t* length = nullptr;
    return STF_Fetch(handle, kStfNextRecord, &data, &length);
  }
  std::string Message(int32_t handle) {
    void* data = nullptr;
    uint16_t* length = nullptr;
    if (STF_Fetch(handle, kStfMessage, &data, &length) != kStfOk) return "";
    return std::string(static_cast<const char*>(data), *length);
  }

  // A partner of its own for each case: a reply the failed fetch left
  // unasked must not answer the next case.
  bool Listen(AppcTestPartner& partner) {
    const uint16_t port = partner.Start();
    std::ofstream(dir_ / "ROUTER.INI")
        << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n[Conversation]\nPartnerWait=5\n";
    return port != 0;
  }

  fs::path dir_;
};

// Every allocation of the fetch that reads a new batch fails in its turn,
// from the first on, until the fetch needs no more than were let pass.
TEST_F(TransferMemory, AFetchThatRunsOutOfMemorySaysSoWhicheverAllocationFails) {
  constexpr long kMostAllocations = 400;  // far more than one fetch makes
  bool passed_whole = false;
  for (long n = 0; n < kMostAllocations && !passed_whole; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    AppcTestPartner partner(Settings());
    ASSERT_TRUE(Listen(partner));
    partner.QueueReply({StartReply()});
    partner.QueueReply({Batch({Row(1)}, 0)});
    partner.QueueReply({Batch({Row(2), Row(3)}, 1)});
    int32_t h = -1;
    ASSERT_EQ(STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfStart, "SELECT N FROM L/F", 37,
                          4096, &h),
              kStfOk);
    ASSERT_EQ(FetchRecord(h), kStfOk);
    t_failed = false;
    t_allocations_left = n;
    const int16_t rc = FetchRecord(h);
    t_allocations_left = -1;
    if (!t_failed) {
      EXPECT_EQ(rc, kStfOk);
      passed_whole = true;
    } else {
      EXPECT_EQ(rc, kStfOutOfMemory);
      // The rows that were not received never read as the end of the data.
      EXPECT_EQ(FetchRecord(h), kStfOutOfMemory);
      EXPECT_NE(Message(h).find("not enough memory"), std::string::npos) << Message(h);
    }
    STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfEndData, "", 37, 0, &h);
    STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfRelease, "", 37, 0, &h);
    int32_t none = -1;
    STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
    partner.Stop();
  }
  EXPECT_TRUE(passed_whole) << "a fetch still failed after " << kMostAllocations
                            << " allocations";
}

}  // namespace
