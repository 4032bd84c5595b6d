// The gateway to the libraries loaded by name: the sign-on's collection cut,
// the one router-type table, the package name, and the guarded calls that
// answer failure while a library is not loaded.
#include "driver/gateway/outside_libraries.h"

#include <cstring>

#include <gtest/gtest.h>

#include "driver/host/host_access.h"

namespace qx::driver {
namespace {

TEST(DrdaSignOn, CollectionIsTheLibraryPartOfTheDatabase) {
  struct Case {
    const char* database;
    const char* collection;
  };
  const Case cases[] = {{"LIB1,X", "LIB1"}, {"A.B/C", "A"},       {"X/Y.Z", "X"},
                        {",ABC", ",ABC"},   {".ABC,D", ".ABC,D"}, {"PLAIN", "PLAIN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    EXPECT_EQ(CollectionOf(c.database), c.collection);
  }
}

TEST(DrdaSignOn, PackageAndRouterType) {
  EXPECT_EQ(CHostAccess::PackageName(0), "ZORPACKG0");
  EXPECT_EQ(CHostAccess::PackageName(3), "ZORPACKG3");
  EXPECT_EQ(CHostAccess::PackageName(7), "ZORPACKG0");
  const std::uint16_t types[] = {2, 1, 1, 4, 3, 0};
  for (std::uint16_t index = 0; index < 6; ++index) EXPECT_EQ(RouterTypeOf(index), types[index]);
}

// Nothing is loaded until a need arises: every guarded call answers its
// failure value (or does nothing) and touches none of its outputs.
TEST(OutsideLibraries, GuardedCallsOfLibrariesNotLoadedAnswerFailure) {
  OutsideLibraries libraries;
  DrdaLibrary& drda = libraries.drda();
  ASSERT_FALSE(drda.loaded());
  std::int32_t handle = 77;
  EXPECT_EQ(drda.Connect(DrdaSignOn{}, &handle), DrdaLibrary::kMissing);
  EXPECT_EQ(handle, 77);
  std::uint16_t cursor = 5, count = 6;
  EXPECT_EQ(drda.PrepareSelect(1, "SELECT 1", &cursor, &count), DrdaLibrary::kMissing);
  EXPECT_EQ(cursor, 5);
  EXPECT_EQ(drda.Select(1, 1), DrdaLibrary::kMissing);
  EXPECT_EQ(drda.SelectWithParams(1, 1, nullptr, 0), DrdaLibrary::kMissing);
  const std::uint8_t* row = nullptr;
  const std::uint16_t* offsets = nullptr;
  EXPECT_EQ(drda.Fetch(1, 1, &row, &offsets), DrdaLibrary::kMissing);
  EXPECT_EQ(drda.Close(1, 1, 1), DrdaLibrary::kMissing);
  EXPECT_EQ(drda.Disconnect(1), DrdaLibrary::kMissing);
  std::uint16_t release = 9;
  EXPECT_EQ(drda.OSVersion("SYS", &release), DrdaLibrary::kMissing);
  EXPECT_EQ(release, 9);
  char text[] = "\xC1\xC2";
  EXPECT_FALSE(drda.EbcdicToAnsi(1, text, text, 2));
  EXPECT_STREQ(text, "\xC1\xC2");
  char message[8] = "kept";
  std::uint16_t length = sizeof message;
  drda.ErrorMsg(message, &length);
  EXPECT_STREQ(message, "kept");

  // Ending the process's transfer conversation needs no library: nothing is
  // loaded for it.
  TransferLibrary& transfer = libraries.transfer();
  std::int32_t no_handle = -1;
  EXPECT_EQ(transfer.Request(TransferSignOn{}, kStfEndConversation, "", &no_handle), 0);
  EXPECT_FALSE(transfer.loaded());
  const char* data = nullptr;
  std::uint16_t data_length = 3;
  EXPECT_EQ(transfer.Fetch(1, kStfNextRecord, &data, &data_length), TransferLibrary::kMissing);
  EXPECT_EQ(data_length, 3);
}

TEST(OutsideLibraries, RouterEntriesAnswerFailureWithoutTheLibrary) {
  RouterLibrary router;
  std::uint16_t count = 77;
  char names[20] = "untouched";
  EXPECT_EQ(router.QuerySystems(0, &count, names), RouterLibrary::kMissing);
  EXPECT_EQ(count, 77);
  EXPECT_STREQ(names, "untouched");
  EXPECT_FALSE(router.loaded());
}

}  // namespace
}  // namespace qx::driver
