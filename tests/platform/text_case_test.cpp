// Upper-casing and case-blind comparison: the C library's rule (in the "C"
// locale the tests run in, the 26 ASCII letters) and the ASCII-only rule.
#include "platform/text_case.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

// The ASCII alphabet's own pairing, written without the C library.
char ModelUpper(char c) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto at = lower.find(c);
  return at == std::string::npos ? c : upper[at];
}

TEST(TextCase, UpperChangesOnlyLowerCaseLetters) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"", ""},
      {"qiws", "QIWS"},
      {"MyLib/File,x", "MYLIB/FILE,X"},
      {"a1_b$#@z", "A1_B$#@Z"},
      {std::string("n\0u", 3), std::string("N\0U", 3)},
      {"\xE9t\xE9", "\xE9T\xE9"},  // no accented letter in the "C" locale
      {"[`{~", "[`{~"},            // the neighbours of the letters stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Upper(c.text), c.upper);
    std::string in_place = c.text;
    UpperInPlace(in_place);
    EXPECT_EQ(in_place, c.upper);
  }
}

TEST(TextCase, EveryByteIsUpperCasedAsTheAlphabetSays) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(Upper(std::string(1, c)), std::string(1, ModelUpper(c)));
  }
}

TEST(TextCase, BothComparisonsMatchEveryPairOfBytesByTheAlphabet) {
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      const char a = static_cast<char>(i);
      const char b = static_cast<char>(j);
      const bool same = ModelUpper(a) == ModelUpper(b);
      ASSERT_EQ(SameCharNoCase(a, b), same) << i << " " << j;
      ASSERT_EQ(AsciiLower(a) == AsciiLower(b), same) << i << " " << j;
    }
  }
}

TEST(TextCase, TextsAreEqualButForCaseOnlyWithTheSameLength) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"PartnerWait", "PARTNERWAIT", true},
      {"partnerwait", "PartnerWait", true},
      {"QX400", "qx400", true},
      {"QX400", "qx4000", false},
      {"QX400", "qx40", false},
      {"abc", "abd", false},
      {"a", "", false},
      {"[", "{", false},  // 0x5B and 0x7B are 32 apart but no letters
      {"@", "`", false},
      {"\xC9", "\xE9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualNoCase(c.b, c.a), c.equal);
    EXPECT_EQ(EqualNoAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualNoAsciiCase(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace qx::platform
