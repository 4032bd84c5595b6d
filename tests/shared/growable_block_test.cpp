// The growable heap block of parameter data.
#include "shared/growable_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qx::shared {
namespace {

// Tests AppendToBlock and AppendStringToBlock, which grow a heap buffer described by a data
// pointer, a used length and a capacity, all passed by reference. Block holds those three values
// and frees data with std::free when it leaves scope, so each case starts from an empty null block
// and leaks nothing. The tests check that capacity grows to a multiple of one hundred, that
// strings are stored with their terminator, and that an impossible size throws std::bad_alloc and
// leaves the block as it was.
struct Block {
  char* data = nullptr;
  std::size_t used = 0;
  std::size_t size = 0;
  ~Block() { std::free(data); }
};

TEST(AppendToBlock, GrowsInStepsOfOneHundred) {
  struct Case {
    std::vector<std::size_t> appends;
    std::size_t used;
    std::size_t size;
  };
  // The capacity is the used length rounded up to a multiple of 100. For example, 250 gives 300,
  // and 60 then 41 makes 101, which needs 200. Exactly 100 stays at 100.
  const Case cases[] = {
      {{250}, 250, 300},    {{100}, 100, 100},    {{1}, 1, 100},
      {{60, 40}, 100, 100}, {{60, 41}, 101, 200}, {{99, 1, 1}, 101, 200},
  };
  for (const auto& c : cases) {
    Block b;
    std::string expected;
    // Each chunk uses a new letter, so the final comparison shows that the chunks stayed in order
    // and none overwrote another.
    char next = 'a';
    for (std::size_t n : c.appends) {
      const std::string chunk(n, next++);
      AppendToBlock(b.data, b.used, b.size, chunk.data(), chunk.size());
      expected += chunk;
    }
    EXPECT_EQ(b.used, c.used);
    EXPECT_EQ(b.size, c.size);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(std::string(b.data, b.used), expected);
  }
}

TEST(AppendStringToBlock, TextWithItsTerminator) {
  Block b;
  AppendStringToBlock(b.data, b.used, b.size, "AB");
  // A null pointer adds no bytes, but an empty string adds its terminator, so "AB", "" and "CDE"
  // give 3 + 1 + 4 = 8 bytes.
  AppendStringToBlock(b.data, b.used, b.size, nullptr);  // appends nothing
  AppendStringToBlock(b.data, b.used, b.size, "");
  AppendStringToBlock(b.data, b.used, b.size, "CDE");
  EXPECT_EQ(b.used, 8u);
  EXPECT_EQ(std::memcmp(b.data, "AB\0\0CDE\0", 8), 0);
}

TEST(AppendStringToBlock, LongTextIsNotCutAtSixteenBits) {
  // A length taken as 16 bits would append 70001 % 65536 = 4465 bytes and
  // lose the text's end and its terminator.
  Block b;
  std::string text(70000, 'q');
  text.back() = 'Z';
  AppendStringToBlock(b.data, b.used, b.size, text.c_str());
  EXPECT_EQ(b.used, text.size() + 1);
  EXPECT_EQ(b.size % kBlockGrowStep, 0u);
  EXPECT_EQ(b.data[text.size() - 1], 'Z');
  EXPECT_EQ(b.data[text.size()], '\0');
}

TEST(AppendToBlock, ImpossibleSizeLeavesTheBlockAlone) {
  Block b;
  AppendToBlock(b.data, b.used, b.size, "abc", 3);
  char* const before = b.data;
  const char dummy = 0;
  // A length of SIZE_MAX - 1 makes used plus length overflow. The call throws, and pointer, used
  // length and capacity stay as they were.
  EXPECT_THROW(AppendToBlock(b.data, b.used, b.size, &dummy, static_cast<std::size_t>(-2)),
               std::bad_alloc);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.used, 3u);
  EXPECT_EQ(b.size, 100u);
  // A used length that the block cannot hold is refused, never written past.
  std::size_t wrong_used = 500;
  EXPECT_THROW(AppendToBlock(b.data, wrong_used, b.size, "x", 1), std::bad_alloc);
  EXPECT_EQ(std::string(b.data, 3), "abc");
}

}  // namespace
}  // namespace qx::shared
