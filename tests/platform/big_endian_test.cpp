// The shared big-endian reader and writer: byte order both ways and the
// bounded reader's refusal to read past its end.
#include "platform/big_endian.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

TEST(BigEndian, StoresAndLoadsEveryWidth) {
  uint8_t b[8];
  StoreBE16(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(LoadBE16(b), 0x1234);
  StoreBE32(b, 0x89ABCDEFu);
  EXPECT_EQ(b[0], 0x89);
  EXPECT_EQ(b[3], 0xEF);
  EXPECT_EQ(LoadBE32(b), 0x89ABCDEFu);
  EXPECT_EQ(LoadBE32Signed(b), static_cast<int32_t>(0x89ABCDEFu));
  StoreBE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[7], 0x08);
  EXPECT_EQ(LoadBE64(b), 0x0102030405060708ull);
  StoreBE16(b, 0xFFFE);
  EXPECT_EQ(LoadBE16Signed(b), -2);
}

TEST(BigEndian, AppendsInOrder) {
  std::vector<uint8_t> out;
  AppendBE16(out, 0x0102);
  AppendBE32(out, 0x03040506);
  AppendBE64(out, 0x0708090A0B0C0D0Eull);
  ASSERT_EQ(out.size(), 14u);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1);
}

TEST(BigEndianReader, ReadsWithinItsBytesAndFailsPastThem) {
  const uint8_t bytes[] = {0x00, 0x05, 0xD0, 0x41, 0x00, 0x00, 0x00, 0x2A, 'x'};
  BigEndianReader r(bytes, sizeof bytes);
  uint16_t len = 0, cp = 0;
  uint32_t v = 0;
  ASSERT_TRUE(r.GetU16(len) && r.GetU16(cp) && r.GetU32(v));
  EXPECT_EQ(len, 5);
  EXPECT_EQ(cp, 0xD041);
  EXPECT_EQ(v, 42u);
  EXPECT_EQ(r.remaining(), 1u);
  uint32_t past = 7;
  EXPECT_FALSE(r.GetU32(past));  // one byte left: no short value
  EXPECT_EQ(past, 7u);
  EXPECT_FALSE(r.ok());
  uint8_t last = 0;
  EXPECT_FALSE(r.GetU8(last));  // a failed reader stays failed
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(BigEndianReader, HugeLengthDoesNotWrap) {
  const uint8_t bytes[4] = {};
  BigEndianReader r(bytes, sizeof bytes);
  ASSERT_TRUE(r.Skip(2));
  EXPECT_FALSE(r.Skip(SIZE_MAX));  // pos + n would wrap
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace qx::platform
