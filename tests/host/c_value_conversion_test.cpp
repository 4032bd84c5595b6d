// Conversion between C types: the catalog values read with the application's
// C type and parameter values brought to the parameter block's form.
#include "driver/convert/c_value_conversion.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/host/conversion_fixture.h"

namespace qx::driver::testing {
namespace {

// Holds everything one ConvertCValue call leaves behind: the status, the return code, the length
// written through the length pointer, the target buffer and the statement's last state.
// initial_length keeps the value length had before the call, so a test can check it was left
// alone.
struct Converted {
  CValueStatus status = CValueStatus::kNoRule;
  SQLRETURN rc = SQL_SUCCESS;
  SQLLEN length = -99;
  SQLLEN initial_length = -99;
  // Aligned so ConvertCValue can store a double or a date or timestamp struct straight into the
  // buffer.
  alignas(8) unsigned char buffer[32];
  unsigned state = 0;
};

// Fills the buffer with 0xAA first, so a test can tell the bytes the conversion wrote from the
// ones it left. The source is passed by address, and target_length defaults to 32, the buffer's
// size.
template <typename Source>
Converted Convert(SQLSMALLINT source_type, const Source& source, SQLSMALLINT target_type,
                  SQLLEN target_length = 32) {
  Converted c;
  std::memset(c.buffer, 0xAA, sizeof c.buffer);
  // A text source's length comes in through the same pointer.
  if (source_type == SQL_C_CHAR || source_type == SQL_C_BINARY) c.length = SQL_NTS;
  c.initial_length = c.length;
  FakeStatement statement;
  c.rc = ReturnOf([&] {
    c.status = ConvertCValue(statement, source_type, target_type, &source, c.buffer, target_length,
                             &c.length);
  });
  c.state = statement.LastState();
  return c;
}

// Copies the first sizeof(T) bytes of the buffer into a T, which needs no alignment and no type
// punning.
template <typename T>
T As(const Converted& c) {
  T value;
  std::memcpy(&value, c.buffer, sizeof value);
  return value;
}

TEST(ConvertCValueTest, NumbersBetweenTypes) {
  EXPECT_EQ(As<double>(Convert(SQL_C_SHORT, std::int16_t{7}, SQL_C_DOUBLE)), 7.0);
  // A double goes to an integer type by cutting toward zero: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_DOUBLE, 2.9, SQL_C_SHORT)), 2);
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_DOUBLE, -2.9, SQL_C_SHORT)), -2);
  EXPECT_EQ(As<std::int32_t>(Convert(SQL_C_FLOAT, -7.5f, SQL_C_LONG)), -7);
  EXPECT_EQ(As<std::int32_t>(Convert(SQL_C_SHORT, std::int16_t{-3}, SQL_C_SLONG)), -3);
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_LONG, std::int32_t{1234}, SQL_C_SHORT)), 1234);
  EXPECT_EQ(As<float>(Convert(SQL_C_LONG, std::int32_t{-5}, SQL_C_FLOAT)), -5.0f);
  EXPECT_EQ(As<float>(Convert(SQL_C_DOUBLE, 0.25, SQL_C_FLOAT)), 0.25f);
  EXPECT_EQ(As<double>(Convert(SQL_C_FLOAT, 0.1f, SQL_C_DOUBLE)), 0.1);
  // Unsigned and signed byte sources keep their value.
  EXPECT_EQ(As<double>(Convert(SQL_C_ULONG, std::uint32_t{4000000000u}, SQL_C_DOUBLE)), 4e9);
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_STINYINT, std::int8_t{-1}, SQL_C_SHORT)), -1);
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_UTINYINT, std::uint8_t{200}, SQL_C_SHORT)), 200);
  EXPECT_EQ(As<std::uint8_t>(Convert(SQL_C_BIT, std::uint8_t{1}, SQL_C_UTINYINT)), 1);
}

TEST(ConvertCValueTest, TextSourcesReadTheLeadingNumber) {
  // A text source yields its leading number. "123abc" gives 123, the blank before " 2.5e1" is
  // skipped to give 25, and "none", with no leading digits, gives 0.
  EXPECT_EQ(As<std::int32_t>(Convert(SQL_C_CHAR, "123abc", SQL_C_LONG)), 123);
  EXPECT_EQ(As<double>(Convert(SQL_C_CHAR, " 2.5e1", SQL_C_DOUBLE)), 25.0);
  EXPECT_EQ(As<std::int16_t>(Convert(SQL_C_CHAR, "-42", SQL_C_SHORT)), -42);
  EXPECT_EQ(As<std::int8_t>(Convert(SQL_C_CHAR, "17", SQL_C_TINYINT)), 17);
  EXPECT_EQ(As<std::int32_t>(Convert(SQL_C_CHAR, "none", SQL_C_LONG)), 0);
}

TEST(ConvertCValueTest, TextTargets) {
  // -1 becomes "-1" with length 2, the character count without the terminator.
  const Converted minus = Convert(SQL_C_LONG, std::int32_t{-1}, SQL_C_CHAR);
  EXPECT_STREQ(reinterpret_cast<const char*>(minus.buffer), "-1");
  EXPECT_EQ(minus.length, 2);
  EXPECT_STREQ(
      reinterpret_cast<const char*>(Convert(SQL_C_SHORT, std::int16_t{-1}, SQL_C_CHAR).buffer),
      "-1");
  // Text copied to binary reports length 5, the bytes without the terminator. The terminator is
  // still written, since STREQ finds the string's end.
  const Converted copy = Convert(SQL_C_CHAR, "hello", SQL_C_BINARY);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.buffer), "hello");
  EXPECT_EQ(copy.length, 5);

  // With target_length 3, 12345 is cut to "12" plus a terminator, and the call returns
  // SQL_SUCCESS_WITH_INFO with the truncation state. length still reports the full 5, and
  // buffer[3] keeps the fill byte, so nothing is written past the given length.
  const Converted cut = Convert(SQL_C_LONG, std::int32_t{12345}, SQL_C_CHAR, 3);
  EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(cut.state, diag::kConversionTruncated.state_id);
  EXPECT_STREQ(reinterpret_cast<const char*>(cut.buffer), "12");
  EXPECT_EQ(cut.length, 5);
  EXPECT_EQ(cut.buffer[3], 0xAA);
}

TEST(ConvertCValueTest, SameStorage) {
  // The catalog getters write a short into the application's buffer and
  // convert it there.
  alignas(8) unsigned char buffer[8] = {};
  // Source and target share one buffer: the 2-byte short 7 is read before the 8-byte double
  // overwrites it. A null length pointer is accepted when the source is not text.
  const std::int16_t seven = 7;
  std::memcpy(buffer, &seven, sizeof seven);
  FakeStatement statement;
  EXPECT_EQ(ConvertCValue(statement, SQL_C_SHORT, SQL_C_DOUBLE, buffer, buffer, 8, nullptr),
            CValueStatus::kConverted);
  double value;
  std::memcpy(&value, buffer, sizeof value);
  EXPECT_EQ(value, 7.0);

  // Text converted onto itself comes out unchanged.
  char text[8] = "abc";
  SQLLEN length = -99;
  EXPECT_EQ(ConvertCValue(statement, SQL_C_CHAR, SQL_C_CHAR, text, text, 8, &length),
            CValueStatus::kConverted);
  EXPECT_STREQ(text, "abc");
}

TEST(ConvertCValueTest, DatesAndTimes) {
  // A time alone becomes a timestamp on the fixed date the checks expect, with a zero fraction.
  const TIME_STRUCT time{10, 20, 30};
  const auto stamp = As<TIMESTAMP_STRUCT>(Convert(SQL_C_TIME, time, SQL_C_TIMESTAMP));
  EXPECT_EQ(stamp.year, 1994);
  EXPECT_EQ(stamp.month, 1);
  EXPECT_EQ(stamp.day, 1);
  EXPECT_EQ(stamp.hour, 10);
  EXPECT_EQ(stamp.minute, 20);
  EXPECT_EQ(stamp.second, 30);
  EXPECT_EQ(stamp.fraction, 0u);

  // Converting a timestamp to a date or a time keeps the matching fields. Converting a date to a
  // timestamp keeps a leap day and sets the hour to 0.
  const TIMESTAMP_STRUCT source{1996, 5, 17, 13, 45, 30, 123456000};
  const auto date = As<DATE_STRUCT>(Convert(SQL_C_TIMESTAMP, source, SQL_C_DATE));
  EXPECT_EQ(date.year, 1996);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 17);
  const auto clock = As<TIME_STRUCT>(Convert(SQL_C_TIMESTAMP, source, SQL_C_TIME));
  EXPECT_EQ(clock.hour, 13);
  EXPECT_EQ(clock.second, 30);
  const auto whole =
      As<TIMESTAMP_STRUCT>(Convert(SQL_C_DATE, DATE_STRUCT{2000, 2, 29}, SQL_C_TIMESTAMP));
  EXPECT_EQ(whole.year, 2000);
  EXPECT_EQ(whole.day, 29);
  EXPECT_EQ(whole.hour, 0);
}

// Every case returns SQL_SUCCESS and reports its problem only through status. The buffer's first
// byte still holds the fill and length still equals initial_length.
TEST(ConvertCValueTest, NoRuleAndOutOfRangeWriteNothing) {
  struct Case {
    const char* what;
    Converted result;
    CValueStatus status;
  };
  // Some pairs have no rule even though close neighbours do: double to tinyint has none while
  // double to short has one. 70000 overflows a 16-bit short, 3e9 a 32-bit long, 1e300 a float, and
  // text "300" read as 300 overflows tinyint.
  const Case cases[] = {
      {"short to bit", Convert(SQL_C_SHORT, std::int16_t{1}, SQL_C_BIT), CValueStatus::kNoRule},
      {"double to tinyint", Convert(SQL_C_DOUBLE, 1.0, SQL_C_TINYINT), CValueStatus::kNoRule},
      {"date to long", Convert(SQL_C_DATE, DATE_STRUCT{2000, 1, 1}, SQL_C_LONG),
       CValueStatus::kNoRule},
      {"double to text", Convert(SQL_C_DOUBLE, 1.0, SQL_C_CHAR), CValueStatus::kNoRule},
      {"unknown target", Convert(SQL_C_LONG, std::int32_t{1}, 1234), CValueStatus::kNoRule},
      {"long to short", Convert(SQL_C_LONG, std::int32_t{70000}, SQL_C_SHORT),
       CValueStatus::kOutOfRange},
      {"negative to unsigned", Convert(SQL_C_LONG, std::int32_t{-1}, SQL_C_ULONG),
       CValueStatus::kOutOfRange},
      {"double beyond long", Convert(SQL_C_DOUBLE, 3e9, SQL_C_LONG), CValueStatus::kOutOfRange},
      {"text beyond tinyint", Convert(SQL_C_CHAR, "300", SQL_C_TINYINT), CValueStatus::kOutOfRange},
      {"double beyond float", Convert(SQL_C_DOUBLE, 1e300, SQL_C_FLOAT), CValueStatus::kOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.status, c.status);
    EXPECT_EQ(c.result.rc, SQL_SUCCESS);
    EXPECT_EQ(c.result.buffer[0], 0xAA);
    EXPECT_EQ(c.result.length, c.result.initial_length);
  }
}

}  // namespace
}  // namespace qx::driver::testing
