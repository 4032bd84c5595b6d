// UTF-8 written from code points: each length's first and last code point,
// laid out by hand from the encoding's bit patterns.
#include "platform/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

TEST(Utf8, AppendsEachLengthUpToItsLastCodePoint) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x0000, std::string(1, '\0')},
      {0x0041, "A"},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},  // 110 00010, 10 000000
      {0x00E9, "\xC3\xA9"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},  // 1110 0000, 10 100000, 10 000000
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},  // 11110 000, 10 010000, 10 000000, 10 000000
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string out = "x";
    AppendUtf8(c.code_point, out);
    EXPECT_EQ(out, "x" + c.bytes);  // appended, what was there kept
  }
}

}  // namespace
}  // namespace qx::platform
