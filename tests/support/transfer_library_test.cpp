// The support library's binding of the transfer library: the router type it
// passes for each APPCRouter index, guarded calls when the library or one
// entry is missing, and a load attempt with its message box at every request
// while the library cannot be loaded.
#include "support/transfer_library.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/library.h"
#include "tests/platform/test_environment.h"

namespace qx::support {
namespace {

// Returns an address inside this test binary, which Library::Load takes as its anchor when loading
// the fake library.
const void* TestAnchor() { return reinterpret_cast<const void*>(&TestAnchor); }

class TransferBindingTest : public ::testing::Test {
 protected:
  // Removing the old transcript makes Boxes count only the message boxes shown by the current
  // test; the headless UI writes each box into that transcript instead of displaying it.
  void SetUp() override {
    transcript_ = qx::platform::testing::SandboxDirectory() / "binding.transcript";
    std::filesystem::remove(transcript_);
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_TRANSCRIPT", transcript_.c_str(), 1);
  }
  // Only the transcript variable is unset, so QX400_UI stays headless for any later test.
  void TearDown() override { ::unsetenv("QX400_UI_TRANSCRIPT"); }

  int Boxes() const {
    const std::string text = qx::platform::testing::ReadWholeFile(transcript_);
    int count = 0;
    // The search restarts one character past each hit, so three boxes in the transcript give a
    // count of 3.
    for (std::size_t at = 0; (at = text.find("XFER LIBRARY Error!", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }
  // Only the router index and the handle vary between calls; the connection, query and size
  // arguments are fixed.
  std::uint16_t Request(TransferLibrary& library, std::uint16_t router_index,
                        std::int32_t* handle) {
    return library.Request(router_index, "LU", "SYS", "USER", "PW", 1, "SELECT 1", 37, 4096,
                           handle);
  }

  std::filesystem::path transcript_;
};

TEST_F(TransferBindingTest, RouterTypeForEachApplicationRouterIndex) {
  TransferLibrary library("FAKERISPEL.DLL");
  auto fake = qx::platform::Library::Load("FAKERISPEL.DLL", TestAnchor());
  ASSERT_TRUE(fake) << qx::platform::Library::LastLoadError();
  auto router_type = fake->Entry<int (*)()>("FakeRispelRouterType");
  struct Case {
    std::uint16_t index;
    int router_type;
  } const cases[] = {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {5, 0}, {0xFFFF, 0}};
  for (const Case& c : cases) {
    std::int32_t handle = -1;
    EXPECT_EQ(Request(library, c.index, &handle), 0) << c.index;
    EXPECT_EQ(handle, 42);
    // The fake library reports the router type it last received, so each request is checked right
    // after it is made.
    EXPECT_EQ(router_type(), c.router_type) << c.index;
  }
  // Index 3 maps to 1 through the support function as well, matching the table above.
  EXPECT_EQ(RouterTypeOfIndex(3), 1) << "the driver's binding passes 4 here; this one 1";
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(TransferBindingTest, GuardedCallsPassResultsOn) {
  TransferLibrary library("FAKERISPEL.DLL");
  void* data = nullptr;
  std::uint16_t* length = nullptr;
  // Fetch returns kTransferMissing before any request because only Request loads the library.
  EXPECT_EQ(library.Fetch(1, 2, &data, &length), kTransferMissing) << "not loaded before a request";
  std::int32_t handle = -1;
  ASSERT_EQ(Request(library, 1, &handle), 0);
  EXPECT_TRUE(library.loaded());
  // The fake library returns 9 and 5, and the binding passes these results on unchanged.
  EXPECT_EQ(library.Fetch(handle, 2, &data, &length), 9);
  EXPECT_EQ(library.Send(handle, "abc", 3), 0);
  EXPECT_EQ(library.Send(handle, "abcd", 4), 5);
  char text[4] = "abc";
  library.AsciiToEbcdic(handle, text, text, 3);
  EXPECT_EQ(std::string(text), "\xC5\xC5\xC5");
  library.UnloadTransferLibrary();
  EXPECT_FALSE(library.loaded());
  // After unloading, calls fail again with kTransferMissing until a new request reloads the
  // library.
  EXPECT_EQ(library.Send(handle, "abc", 3), kTransferMissing);
}

TEST_F(TransferBindingTest, MissingLibraryTriesAgainAtEveryRequest) {
  TransferLibrary library("NOSUCHRISPEL.DLL");
  std::int32_t handle = 5;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(Request(library, 1, &handle), kTransferMissing);
    // Each failed request retries the load and adds exactly one box, so after attempt n the
    // transcript holds n boxes.
    EXPECT_EQ(Boxes(), attempt);
  }
  EXPECT_EQ(handle, 5) << "nothing was called";
  EXPECT_FALSE(library.loaded());
  void* data = &handle;
  std::uint16_t* length = nullptr;
  EXPECT_EQ(library.Fetch(handle, 8, &data, &length), kTransferMissing);
  EXPECT_EQ(data, &handle) << "outputs stay untouched";
  EXPECT_EQ(library.Send(handle, "abc", 3), kTransferMissing);
  char text[4] = "abc";
  library.AsciiToEbcdic(handle, text, text, 3);
  EXPECT_EQ(std::string(text), "abc");
  EXPECT_EQ(Boxes(), 3) << "only requests load";
  const std::string transcript = qx::platform::testing::ReadWholeFile(transcript_);
  EXPECT_NE(transcript.find("caption=\"VL/ODBC_32 XFER LIBRARY Error!\" "
                            "text=\"Tried unsuccessfully to load NOSUCHRISPEL.DLL\""),
            std::string::npos)
      << transcript;
}

TEST_F(TransferBindingTest, MissingEntryFailsOnlyItsCalls) {
  // This fake lacks only the send entry, so Send fails while Fetch still works and no box appears.
  TransferLibrary library("FAKERISPELNOSEND.DLL");
  std::int32_t handle = -1;
  EXPECT_EQ(Request(library, 1, &handle), 0);
  EXPECT_TRUE(library.loaded());
  EXPECT_EQ(library.Send(handle, "abc", 3), kTransferMissing);
  void* data = nullptr;
  std::uint16_t* length = nullptr;
  EXPECT_EQ(library.Fetch(handle, 2, &data, &length), 9);
  EXPECT_EQ(Boxes(), 0);
}

}  // namespace
}  // namespace qx::support
