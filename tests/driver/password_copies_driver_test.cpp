// Where the password lives in the driver: each connect function, with the
// connection strings and the completed string that carry it, then
// disconnect and free, with every heap block watched. No block is given
// back still holding the password (as typed or upper-cased).
//
// The program replaces the global operator new and delete to watch the
// blocks, so it is a test program of its own.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_case.h"
#include "tests/driver/driver_fixture.h"

namespace {

// ---- the watched heap -------------------------------------------------------

// Sizes of live blocks by address (open addressing, no allocation of its own).
constexpr std::size_t kSlots = std::size_t{1} << 20;
struct Block {
  void* address;
  std::size_t size;
};
Block g_blocks[kSlots];
void* const kGone = reinterpret_cast<void*>(1);

// The byte forms looked for in freed blocks; null while no test watches.
const std::vector<std::string>* g_secrets = nullptr;
int g_freed_holding_secret = 0;

std::size_t SlotOf(void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 4) % kSlots; }

void Remember(void* p, std::size_t size) {
  for (std::size_t i = SlotOf(p);; i = (i + 1) % kSlots) {
    if (g_blocks[i].address == nullptr || g_blocks[i].address == kGone) {
      g_blocks[i] = {p, size};
      return;
    }
  }
}

std::size_t Forget(void* p) {
  for (std::size_t i = SlotOf(p); g_blocks[i].address != nullptr; i = (i + 1) % kSlots) {
    if (g_blocks[i].address == p) {
      g_blocks[i].address = kGone;
      return g_blocks[i].size;
    }
  }
  return 0;
}

bool HoldsSecret(const void* p, std::size_t size) {
  if (g_secrets == nullptr) return false;
  const std::string_view block(static_cast<const char*>(p), size);
  return std::any_of(g_secrets->begin(), g_secrets->end(), [&](const std::string& secret) {
    return block.find(secret) != std::string_view::npos;
  });
}

}  // namespace

// The libraries the fixture loads may allocate with the sanitizer's own
// operator new and free through this one: both end in the same heap.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "alloc_dealloc_mismatch=0";
}

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Remember(p, size);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (HoldsSecret(p, Forget(p))) ++g_freed_holding_secret;
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace qx::driver::testing {
namespace {

using qx::platform::Upper;

class DriverPasswordCopies : public DriverTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Runs `connect` on a new connection, then disconnects and frees it and
  // its environment; the number of blocks given back holding the password.
  int FreedHoldingPassword(const std::function<SQLRETURN(SQLHDBC)>& connect) {
    const std::string password = GetParam();
    const std::vector<std::string> forms = {password, Upper(password)};
    SQLHENV henv = NewEnv();
    SQLHDBC hdbc = NewConnection(henv);
    g_freed_holding_secret = 0;
    g_secrets = &forms;
    EXPECT_TRUE(SQL_SUCCEEDED(connect(hdbc)));
    // A statement of the connection, whose host work reads the connection's
    // identity.
    SQLHSTMT hstmt = NewStatement(hdbc);
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
    const int freed = g_freed_holding_secret;
    g_secrets = nullptr;
    return freed;
  }
  // A connection string long enough that every copy of it has a block.
  std::string ConnectionString() const {
    return "DSN=DSN;UID=USER;PWD=" + std::string(GetParam()) + ";DATABASE=QGPL;" +
           std::string(64, ' ');
  }
};

TEST_P(DriverPasswordCopies, NoneLeftInFreedMemoryByAnyConnectFunction) {
  const std::string text = ConnectionString();
  const struct {
    const char* name;
    std::function<SQLRETURN(SQLHDBC)> connect;
  } cases[] = {
      {"SQLConnect",
       [&](SQLHDBC hdbc) {
         return SQLConnect(hdbc, U("DSN"), SQL_NTS, U("USER"), SQL_NTS, U(GetParam()), SQL_NTS);
       }},
      {"SQLDriverConnect with the completed string",
       [&](SQLHDBC hdbc) {
         SQLCHAR out[512];
         SQLSMALLINT length = 0;
         const SQLRETURN rc = SQLDriverConnect(hdbc, nullptr, U(text.c_str()), SQL_NTS, out,
                                               sizeof out, &length, SQL_DRIVER_NOPROMPT);
         std::memset(out, 0, sizeof out);  // the application's own copy
         return rc;
       }},
      {"SQLDriverConnect without an output buffer",
       [&](SQLHDBC hdbc) {
         return SQLDriverConnect(hdbc, nullptr, U(text.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
       }},
      {"SQLBrowseConnect in one step",
       [&](SQLHDBC hdbc) {
         SQLCHAR out[512];
         SQLSMALLINT length = 0;
         const SQLRETURN rc =
             SQLBrowseConnect(hdbc, U(text.c_str()), SQL_NTS, out, sizeof out, &length);
         std::memset(out, 0, sizeof out);
         return rc;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FreedHoldingPassword(c.connect), 0);
  }
}

// One long enough to live in a block of its own, one short enough to live
// inside the string objects.
INSTANTIATE_TEST_SUITE_P(Lengths, DriverPasswordCopies,
                         ::testing::Values("Secret-Pass-Word-2024-long", "Pw5sh0rt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::strlen(info.param) > 15 ? std::string("OwnBlock")
                                                               : std::string("InsideTheString");
                         });

}  // namespace
}  // namespace qx::driver::testing
