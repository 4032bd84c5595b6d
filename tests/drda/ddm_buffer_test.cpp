#include "drda/ddm/ddm_buffer.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "drda/ddm/exceptions.h"
#include "platform/big_endian.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using testing::Bytes;
using testing::H;

Bytes Contents(const CDDMBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.DataEnd()); }

uint16_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CAPPCException& e) {
    return e.Code();
  } catch (const CDRDAException& e) {
    return static_cast<uint16_t>(e.Code());
  }
  return 0;
}

TEST(DdmBufferGrowth, GrowsInStepsAndKeepsContents) {
  CDDMBuffer b;
  EXPECT_EQ(b.Capacity(), 2048u);
  EXPECT_EQ(b.DataEnd(), 0u);
  for (int i = 0; i < 2048; ++i) b.WriteByte(static_cast<uint8_t>(i));
  EXPECT_EQ(b.Capacity(), 2048u);
  b.WriteByte(0xAB);
  EXPECT_EQ(b.Capacity(), 4096u);
  EXPECT_EQ(b.GetData()[2047], 0xFF);
  EXPECT_EQ(b.GetData()[2048], 0xAB);
  EXPECT_EQ(b.GetData()[2049], 0x00);  // new bytes zeroed

  CDDMBuffer big;
  for (int i = 0; i < 100; ++i) big.WriteByte(1);
  std::vector<uint8_t> block(5000, 7);
  big.WriteBytes(block.data(), 5000);
  EXPECT_EQ(big.Capacity(), 5100u);
  EXPECT_EQ(big.DataEnd(), 5100u);
}

TEST(DdmBufferWriters, BigEndianAndBackPatchedLengths) {
  CDDMBuffer b;
  uint32_t obj = b.BeginObject();
  b.WriteShort(0x2414);
  uint32_t len = b.BeginLongLength();
  uint8_t text[3] = {0xC1, 0xC2, 0xC3};
  b.WriteBytes(text, 3);
  b.EndLongLength(len);
  b.EndObject(obj);
  EXPECT_EQ(Contents(b), H("00 0B 24 14 00 00 00 03 C1 C2 C3"));

  b.Clear();
  b.WriteLong(0x01020304);
  b.WriteLongLong(0x1122334455667788ull);
  b.WriteBytes(nullptr, 4);
  EXPECT_EQ(Contents(b), H("01 02 03 04 11 22 33 44 55 66 77 88"));
}

TEST(DdmBufferWriters, RefusesLengthsThatDoNotFitThePlainForm) {
  // An object or DSS over 32767 bytes would need a segmented length, which
  // the library never writes: it must be refused, never sent cut.
  CDDMBuffer b;
  uint32_t obj = b.BeginObject();
  b.WriteShort(0x2414);
  std::vector<uint8_t> filler(32767 - 4, 0x40);
  b.WriteBytes(filler.data(), static_cast<uint16_t>(filler.size()));
  EXPECT_EQ(CodeOf([&] { b.EndObject(obj); }), 0u);
  EXPECT_EQ(b.GetData()[0], 0x7F);
  EXPECT_EQ(b.GetData()[1], 0xFF);
  b.WriteByte(0x40);
  EXPECT_EQ(CodeOf([&] { b.EndObject(obj); }), kDrdaObjectTooLong);
}

// The request writers' long forms: an object over 32,767 bytes takes an
// extended length, a DSS over it is segmented; up to it both stay plain.
TEST(DdmBufferWriters, LongObjectsAndDssesTakeTheLongForms) {
  for (uint32_t data : {32763u, 32764u, 40000u, 65531u, 65532u, 70000u}) {
    SCOPED_TRACE(data);
    CDDMBuffer b;
    uint32_t obj = b.BeginObject();
    b.WriteShort(0x2414);
    std::vector<uint8_t> filler(data);
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>(i * 7);
    for (size_t done = 0; done < filler.size();) {
      const auto piece = static_cast<uint16_t>(std::min<size_t>(filler.size() - done, 65535));
      b.WriteBytes(filler.data() + done, piece);
      done += piece;
    }
    b.EndLongObject(obj);
    const uint8_t* d = b.GetData();
    if (data + 4 <= 0x7FFF) {
      ASSERT_EQ(b.DataEnd(), data + 4);
      EXPECT_EQ(platform::LoadBE16(d), data + 4);
      EXPECT_TRUE(std::equal(filler.begin(), filler.end(), d + 4));
    } else {
      ASSERT_EQ(b.DataEnd(), data + 8);
      EXPECT_EQ(platform::LoadBE16(d), 0x8008);
      EXPECT_EQ(platform::LoadBE16(d + 2), 0x2414);
      EXPECT_EQ(platform::LoadBE32(d + 4), data);
      EXPECT_TRUE(std::equal(filler.begin(), filler.end(), d + 8));
    }
  }
  for (uint32_t length : {32767u, 32768u, 32769u, 65532u, 65533u, 65534u, 100000u}) {
    SCOPED_TRACE(length);
    CDDMBuffer b;
    uint32_t dss = b.BeginObject();
    std::vector<uint8_t> body(length - 2);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t done = 0; done < body.size();) {
      const auto piece = static_cast<uint16_t>(std::min<size_t>(body.size() - done, 65535));
      b.WriteBytes(body.data() + done, piece);
      done += piece;
    }
    b.EndDss(dss);
    const uint8_t* d = b.GetData();
    if (length <= 0x7FFF) {
      EXPECT_EQ(b.DataEnd(), length);
      EXPECT_EQ(platform::LoadBE16(d), length);
      continue;
    }
    EXPECT_EQ(platform::LoadBE16(d), 0xFFFF);
    // Joined again, the pieces give the body back.
    std::vector<uint8_t> joined(d + 2, d + 0x7FFF);
    size_t at = 0x7FFF;
    for (bool more = true; more;) {
      ASSERT_LE(at + 2, b.DataEnd());
      const uint16_t piece = platform::LoadBE16(d + at);
      more = (piece & 0x8000) != 0;
      const size_t size = piece & 0x7FFF;
      ASSERT_GE(size, 3u);
      ASSERT_LE(at + size, b.DataEnd());
      if (more) {
        EXPECT_EQ(size, 0x7FFFu);
      }
      joined.insert(joined.end(), d + at + 2, d + at + size);
      at += size;
    }
    EXPECT_EQ(at, b.DataEnd());
    EXPECT_EQ(joined, body);
  }
}

TEST(DdmBufferReaders, BoundedByTheDataEnd) {
  CDDMBuffer b;
  uint8_t out8 = 0;
  EXPECT_EQ(CodeOf([&] { b.ReadByte(out8); }), kAppcReadPastData);

  b.WriteBytes(H("12 34 56").data(), 3);
  uint16_t s = 0;
  b.ReadShort(s);
  EXPECT_EQ(s, 0x1234);
  // One byte left: a 2-byte read fails and leaves the position alone.
  EXPECT_EQ(CodeOf([&] { b.ReadShort(s); }), kAppcReadPastData);
  EXPECT_EQ(b.GetReadPosition(), 2u);
  uint32_t l = 0;
  EXPECT_EQ(CodeOf([&] { b.ReadLong(l); }), kAppcReadPastData);
  EXPECT_EQ(CodeOf([&] { b.Skip(2); }), kAppcReadPastData);
  b.ReadByte(out8);
  EXPECT_EQ(out8, 0x56);
  b.UnreadByte();
  EXPECT_EQ(b.GetReadPosition(), 2u);

  // Seeking to the data end is allowed, one past it is not.
  EXPECT_EQ(CodeOf([&] { b.SeekRead(3); }), 0u);
  EXPECT_EQ(CodeOf([&] { b.SeekRead(4); }), kAppcReadPastData);
  b.RewindRead();
  b.UnreadByte();
  EXPECT_EQ(b.GetReadPosition(), 0u);
}

// How the data can come to end: with room to spare, or exactly at the
// block's last byte (a write that filled the initial block, or a receive
// whose last piece filled the area it was given).
struct DataEndCase {
  const char* name;
  uint32_t size;      // bytes of data
  bool received;      // laid in by a receive, else written
  uint32_t capacity;  // what the block holds then
};

TEST(DdmBufferReaders, TheDataEndIsAPositionHoweverFullTheBlock) {
  const DataEndCase cases[] = {
      {"written, room to spare", 3, false, CDDMBuffer::kInitialCapacity},
      {"written exactly full", CDDMBuffer::kInitialCapacity, false, CDDMBuffer::kInitialCapacity},
      {"received, room to spare", 4000, true, 4096},
      {"received exactly full", 4096, true, 4096},
      {"received exactly full at the start", 0, true, CDDMBuffer::kInitialCapacity},
  };
  for (const DataEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDDMBuffer b;
    if (c.received) {
      b.EnsureCapacity(c.capacity);
      for (uint32_t i = 0; i < c.size; ++i) b.GetData()[i] = static_cast<uint8_t>(i);
      b.SetDataEnd(c.size);
    } else {
      for (uint32_t i = 0; i < c.size; ++i) b.WriteByte(static_cast<uint8_t>(i));
    }
    ASSERT_EQ(b.Capacity(), c.capacity);
    ASSERT_EQ(b.DataEnd(), c.size);
    // A reader that has taken the last object moves to its end.
    EXPECT_EQ(CodeOf([&] { b.SeekRead(c.size); }), 0u);
    EXPECT_EQ(b.GetReadPosition(), c.size);
    // Nothing is read there, and nothing past it is a position.
    uint8_t byte = 0;
    EXPECT_EQ(CodeOf([&] { b.ReadByte(byte); }), kAppcReadPastData);
    EXPECT_EQ(CodeOf([&] { b.ObjectEnd(); }), kAppcReadPastData);
    EXPECT_EQ(CodeOf([&] { b.SeekRead(c.size + 1); }), kAppcReadPastData);
    EXPECT_EQ(b.GetReadPosition(), c.size);
    // The last byte is still read from just before the end.
    if (c.size > 0) {
      b.SeekRead(c.size - 1);
      b.ReadByte(byte);
      EXPECT_EQ(byte, static_cast<uint8_t>(c.size - 1));
    }
    // Writing goes on from the block's end too: the block grows.
    EXPECT_EQ(CodeOf([&] { b.SetWritePosition(b.Capacity()); }), 0u);
    const uint32_t full = b.Capacity();
    b.WriteByte(0xAB);
    EXPECT_GT(b.Capacity(), full);
    EXPECT_EQ(b.GetData()[full], 0xAB);
    EXPECT_EQ(CodeOf([&] { b.SetWritePosition(b.Capacity() + 1); }), kAppcBufferCannotGrow);
  }
}

TEST(DdmBufferReaders, ObjectEndAtTheDataEndClearsTheRouterCode) {
  CDDMBuffer b;
  b.WriteBytes(H("00 06 D0 01 00 01").data(), 6);
  uint16_t routerCode = 77;
  EXPECT_EQ(b.ObjectEnd(nullptr, &routerCode), 6u);
  EXPECT_EQ(routerCode, 77);
  EXPECT_TRUE(b.HasRoom(6, 4));
  EXPECT_FALSE(b.HasRoom(6, 5));
  b.SeekRead(6);
  EXPECT_EQ(CodeOf([&] { b.ObjectEnd(nullptr, &routerCode); }), kAppcReadPastData);
  EXPECT_EQ(routerCode, 0);
}

}  // namespace
}  // namespace qx::drda
