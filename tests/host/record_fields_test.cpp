// Fields read from a host record at their offsets, inside the record and
// across its end.
#include "driver/host/record_fields.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

// "ABCDE" then 0x1234 and 0x89ABCDEF big-endian (the host's order), then "XY".
std::vector<std::uint8_t> SampleRecord() {
  std::vector<std::uint8_t> bytes = {'A', 'B', 'C', 'D', 'E', 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF};
  bytes.push_back('X');
  bytes.push_back('Y');
  return bytes;  // 13 bytes
}

TEST(RecordFields, TextIsCutAtTheRecordsEnd) {
  const std::vector<std::uint8_t> record = SampleRecord();
  struct Case {
    std::size_t offset;
    std::size_t count;
    std::string text;
  };
  const Case cases[] = {
      {0, 5, "ABCDE"}, {1, 3, "BCD"}, {11, 2, "XY"}, {11, 10, "XY"}, {12, 1, "Y"},
      {13, 1, ""},     {14, 3, ""},   {0, 0, ""},    {100, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    EXPECT_EQ(RecordText(record, c.offset, c.count), c.text);
  }
}

TEST(RecordFields, IntegersInsideTheRecordAndZeroAcrossItsEnd) {
  const std::vector<std::uint8_t> record = SampleRecord();
  EXPECT_EQ(Int16At(record, 5), 0x1234);
  EXPECT_EQ(Int32At(record, 7), static_cast<std::int32_t>(0x89ABCDEFu));
  // The last whole 16-bit field and the first that is not.
  EXPECT_NE(Int16At(record, 11), 0);
  EXPECT_EQ(Int16At(record, 12), 0);
  EXPECT_NE(Int32At(record, 9), 0);
  EXPECT_EQ(Int32At(record, 10), 0);
  EXPECT_EQ(Int32At(record, 13), 0);
  EXPECT_EQ(Int16At(record, static_cast<std::size_t>(-1)), 0);
  EXPECT_EQ(Int32At({}, 0), 0);
}

// A varying field's length from its prefix, only when the field and the
// record hold it.
TEST(RecordFields, VaryingLengthWithinItsFieldAndTheRecord) {
  // A prefix of 3 at 0, then "ABCDE" (a field of 5), then one more byte.
  const std::vector<std::uint8_t> record = {0x00, 0x03, 'A', 'B', 'C', 'D', 'E', 'Z'};
  EXPECT_EQ(VaryingLength(record, 0, 5), 3u);
  EXPECT_EQ(VaryingLength(record, 0, 3), 3u);
  EXPECT_FALSE(VaryingLength(record, 0, 2));  // beyond the field
  std::vector<std::uint8_t> long_prefix = record;
  long_prefix[1] = 7;
  EXPECT_FALSE(VaryingLength(long_prefix, 0, 8));  // beyond the record's end
  long_prefix[1] = 6;
  EXPECT_EQ(VaryingLength(long_prefix, 0, 8), 6u);
  EXPECT_FALSE(VaryingLength(record, 7, 5));  // no whole prefix
  EXPECT_FALSE(VaryingLength(record, 100, 5));
  EXPECT_FALSE(VaryingLength({}, 0, 5));
}

}  // namespace
}  // namespace qx::driver
