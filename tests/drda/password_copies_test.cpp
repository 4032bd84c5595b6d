// Where the password lives in the DRDA client: a connect and disconnect
// through the application object and the IBM adapter, with every heap block
// watched. No block is given back still holding the password (in any case
// or code page), and while connected exactly one block holds it: the
// connection's own copy, which the sharing of conversations compares.
//
// The program replaces the global operator new and delete to watch the
// blocks, so it is a test program of its own.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "drda/appc/library_app.h"
#include "drda/drda_api.h"
#include "platform/text_case.h"
#include "tests/drda/appc_scripted_router.h"
#include "tests/drda/drda_test_support.h"

namespace {

// ---- the watched heap -------------------------------------------------------

// Live blocks by address (open addressing, no allocation of its own).
constexpr size_t kSlots = size_t{1} << 20;
struct Block {
  void* address;
  size_t size;
};
Block g_blocks[kSlots];
void* const kGone = reinterpret_cast<void*>(1);

// The byte forms looked for in freed and live blocks; empty while no test
// watches.
std::vector<std::string>* g_secrets = nullptr;
int g_freed_holding_secret = 0;

size_t SlotOf(void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) % kSlots; }

void Remember(void* p, size_t size) {
  for (size_t i = SlotOf(p);; i = (i + 1) % kSlots) {
    if (g_blocks[i].address == nullptr || g_blocks[i].address == kGone) {
      g_blocks[i] = {p, size};
      return;
    }
  }
}

size_t Forget(void* p) {
  for (size_t i = SlotOf(p); g_blocks[i].address != nullptr; i = (i + 1) % kSlots) {
    if (g_blocks[i].address == p) {
      size_t size = g_blocks[i].size;
      g_blocks[i].address = kGone;
      return size;
    }
  }
  return 0;
}

bool Holds(const void* p, size_t size, const std::string& secret) {
  std::string_view block(static_cast<const char*>(p), size);
  return block.find(secret) != std::string_view::npos;
}

bool HoldsAnySecret(const void* p, size_t size) {
  if (g_secrets == nullptr) return false;
  for (const std::string& s : *g_secrets)
    if (Holds(p, size, s)) return true;
  return false;
}

// Live blocks holding one of the secrets.
int LiveBlocksHoldingSecret() {
  int n = 0;
  for (const Block& b : g_blocks)
    if (b.address != nullptr && b.address != kGone && HoldsAnySecret(b.address, b.size)) ++n;
  return n;
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Remember(p, size);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  size_t size = Forget(p);
  if (HoldsAnySecret(p, size)) ++g_freed_holding_secret;
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace qx::drda::appc {
namespace {

using drda::testing::AsciiToEbcdic037;
using drda::testing::Bytes;
using drda::testing::Cat;
using drda::testing::E;
using drda::testing::EbcdicToAscii037;
using drda::testing::H;
using drda::testing::ReplyBuilder;
using drda::testing::Sqlca;
using drda::testing::SqlcardDss;
using testing::Script;
using testing::ScriptedLoader;
using testing::Transmission;

uint16_t PoolLookup(uint16_t, uint32_t, const char*, char*) { return 0; }
uint16_t PoolCreate(uint16_t, uint32_t, const char*, char* id) {
  std::memcpy(id, "POOLID01", 8);
  return 0;
}
uint16_t PoolRelease(uint16_t, uint32_t, const char*) { return 0; }

Bytes ConnectReply() {
  return Cat({ReplyBuilder()
                  .Dss(0x42, 1)
                  .Begin(0x1443)
                  .Object(0x1404, H("14 03 00 03 24 07 00 03"))
                  .Object(0x1147, E("QAS"))
                  .End()
                  .EndDss()
                  .Build(),
              ReplyBuilder()
                  .Dss(0x42, 2)
                  .Begin(0x2201)
                  .Object(0x1149, H("00 00"))
                  .Object(0x112E, E("QSQ03070"))
                  .End()
                  .EndDss()
                  .Build(),
              SqlcardDss(Sqlca(-84, "42612"), 3)});
}

using qx::platform::Upper;

class PasswordCopies : public ::testing::TestWithParam<const char*> {};

TEST_P(PasswordCopies, NoneLeftInFreedMemoryAndOneWhileConnected) {
  const std::string password = GetParam();
  std::vector<std::string> forms;
  for (const std::string& text : {password, Upper(password)}) {
    forms.push_back(text);
    Bytes ebcdic = E(text);
    forms.emplace_back(ebcdic.begin(), ebcdic.end());
  }

  ScriptedLoader loader;
  for (int i = 0; i < 256; ++i) {
    Script().table_e2a[i] = EbcdicToAscii037()[i];
    Script().table_a2e[i] = AsciiToEbcdic037()[i];
  }
  Script().replies = {Transmission{ConnectReply(), 6}};
  auto app = std::make_unique<CDRDALibraryApp>(PoolEntries{&PoolLookup, &PoolCreate, &PoolRelease});
  app->InitInstance();

  g_freed_holding_secret = 0;
  g_secrets = &forms;
  const int ownCopies = LiveBlocksHoldingSecret();  // this test's own strings
  int32_t handle = -1;
  uint16_t connected =
      DRDA_Connect(1, "QXTP", "LU1", "HOSTSIM", "HOSTSYS", "QPCSUPP", "QTDSQL370", "QXLIB", "QXPKG",
                   "USER1", password.c_str(), &handle, 37, 0, 4096, 0);
  int whileConnected = LiveBlocksHoldingSecret() - ownCopies;
  uint16_t disconnected = DRDA_Disconnect(handle);
  int afterDisconnect = LiveBlocksHoldingSecret() - ownCopies;
  app->ExitInstance();
  app.reset();
  int freed = g_freed_holding_secret;
  g_secrets = nullptr;

  EXPECT_EQ(connected, 0);
  EXPECT_EQ(disconnected, 0);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(whileConnected, 1);
  EXPECT_EQ(afterDisconnect, 0);
}

// One long enough to live in a block of its own, one short enough to live
// inside the string objects.
INSTANTIATE_TEST_SUITE_P(Lengths, PasswordCopies,
                         ::testing::Values("Secret-Pass-Word-2024-long", "Pw5sh0rt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::strlen(info.param) > 15 ? std::string("OwnBlock")
                                                               : std::string("InsideTheString");
                         });

}  // namespace
}  // namespace qx::drda::appc
