// The conversation-pool stand-in: counted entries per (router type, process, LU alias).
#include "contract/fotrim32.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string Id(const char (&buffer)[8]) { return std::string(buffer, 8); }

TEST(Fotrim32, EntryLivesAsLongAsItsUses) {
  char id[8] = {};
  EXPECT_EQ(FOTRIM_PoolLookup(1, 100, "LU1", id), 0);
  ASSERT_EQ(FOTRIM_PoolCreate(1, 100, "LU1", id), 0);
  std::string created = Id(id);
  char again[8] = {};
  ASSERT_NE(FOTRIM_PoolLookup(1, 100, "LU1", again), 0);
  ASSERT_NE(FOTRIM_PoolLookup(1, 100, "LU1", again), 0);
  EXPECT_EQ(Id(again), created);
  // Three uses: the entry survives two releases and goes with the third.
  EXPECT_EQ(FOTRIM_PoolRelease(1, 100, "LU1"), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(1, 100, "LU1"), 0);
  EXPECT_NE(FOTRIM_PoolLookup(1, 100, "LU1", again), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(1, 100, "LU1"), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(1, 100, "LU1"), 0);
  EXPECT_EQ(FOTRIM_PoolLookup(1, 100, "LU1", again), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(1, 100, "LU1"), 1);  // nothing left to release
}

TEST(Fotrim32, EachKeyHasItsOwnEntry) {
  struct Key {
    uint16_t type;
    uint32_t pid;
    const char* alias;
  };
  const Key keys[] = {{1, 200, "LUA"}, {2, 200, "LUA"}, {1, 201, "LUA"}, {1, 200, "LUB"}};
  std::string ids[4];
  for (int i = 0; i < 4; ++i) {
    char id[8];
    ASSERT_EQ(FOTRIM_PoolCreate(keys[i].type, keys[i].pid, keys[i].alias, id), 0);
    ids[i] = Id(id);
    for (int j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  }
  for (const Key& k : keys) EXPECT_EQ(FOTRIM_PoolRelease(k.type, k.pid, k.alias), 0);
}

// Sign-ons for ever: an identifier names a live entry only, so a process
// whose entries come and go (a million and more of them, past every number
// an identifier has) still creates, and never hands out the identifier of
// an entry that is still there.
TEST(Fotrim32, IdentifiersOfEntriesGoneAreGivenAgain) {
  char live[8] = {};
  ASSERT_EQ(FOTRIM_PoolCreate(3, 300, "LIVE", live), 0);
  const std::string kept = Id(live);
  constexpr int kCycles = 1000000;
  int clashes = 0;
  int failures = 0;
  for (int i = 0; i < kCycles; ++i) {
    char id[8] = {};
    if (FOTRIM_PoolCreate(3, 301, "CYCLE", id) != 0) {
      ++failures;
      continue;
    }
    if (Id(id) == kept) ++clashes;
    if (FOTRIM_PoolRelease(3, 301, "CYCLE") != 0) ++failures;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(clashes, 0);
  char id[8] = {};
  ASSERT_EQ(FOTRIM_PoolCreate(3, 301, "CYCLE", id), 0);
  EXPECT_NE(Id(id), kept);
  EXPECT_EQ(Id(id).substr(0, 2), "QX");
  char again[8] = {};
  ASSERT_NE(FOTRIM_PoolLookup(3, 300, "LIVE", again), 0);
  EXPECT_EQ(Id(again), kept);
  EXPECT_EQ(FOTRIM_PoolRelease(3, 301, "CYCLE"), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(3, 300, "LIVE"), 0);
  EXPECT_EQ(FOTRIM_PoolRelease(3, 300, "LIVE"), 0);
}

TEST(Fotrim32, BadArgumentsAreRefused) {
  char id[8];
  EXPECT_EQ(FOTRIM_PoolCreate(1, 1, nullptr, id), kFotrimBadArgument);
  EXPECT_EQ(FOTRIM_PoolCreate(1, 1, "LU", nullptr), kFotrimBadArgument);
  EXPECT_EQ(FOTRIM_PoolLookup(1, 1, nullptr, id), 0);
  EXPECT_EQ(FOTRIM_RunVerb(nullptr, nullptr), 0);  // no SNA Server: never run
  EXPECT_EQ(FOTRIM_FindWindow(1, "LU"), 0u);
}

}  // namespace
