// RISPEL32 when memory runs out in the middle of a call: the program replaces
// the global operator new so that one chosen allocation of the test's thread
// fails. Whichever allocation it is, the call reports memory (16) with a
// message that says so, never a lost conversation.
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/rispel32.h"
#include "outside/testing/appc_test_partner.h"
#include "tests/outside/transfer_script.h"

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
using qx::outside::testing::AppcTestPartner;
using qx::transfer::testing::Batch;
using qx::transfer::testing::EndConversation;
using qx::transfer::testing::EndData;
using qx::transfer::testing::FetchRecord;
using qx::transfer::testing::MakeWindowsDirectory;
using qx::transfer::testing::Message;
using qx::transfer::testing::PartnerSettings;
using qx::transfer::testing::Release;
using qx::transfer::testing::Row;
using qx::transfer::testing::StartQuery;
using qx::transfer::testing::StartReply;
using qx::transfer::testing::WriteRouterIni;

class TransferMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeWindowsDirectory("qx-transfer-memory");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    t_allocations_left = -1;
    EndConversation();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A partner of its own for each case: a reply the failed fetch left
  // unasked must not answer the next case.
  bool Listen(AppcTestPartner& partner) {
    const uint16_t port = partner.Start();
    WriteRouterIni(dir_, port, 5);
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
    AppcTestPartner partner(PartnerSettings());
    ASSERT_TRUE(Listen(partner));
    partner.QueueReply({StartReply()});
    partner.QueueReply({Batch({Row(1)}, 0)});
    partner.QueueReply({Batch({Row(2), Row(3)}, 1)});
    int32_t h = -1;
    ASSERT_EQ(StartQuery(h), kStfOk);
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
    EndData(h);
    Release(h);
    EndConversation();
    partner.Stop();
  }
  EXPECT_TRUE(passed_whole) << "a fetch still failed after " << kMostAllocations
                            << " allocations";
}

}  // namespace
