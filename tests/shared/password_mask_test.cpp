// Passwords in connection strings: which values are masked and which are not.
#include "shared/password_mask.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

// kEachCharacter replaces each masked character with one asterisk. The keyword is matched without
// regard to case or surrounding blanks, and wherever "pwd" and an equals sign occur, even inside
// another keyword or value. An empty value stays empty. A value starting with a brace runs through
// its closing brace, where "}}" is an escaped brace, and then on to the next semicolon. An
// unclosed brace masks to the end.
TEST(PasswordMask, ConnectionStringsOneAsteriskPerCharacter) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "DSN=S1;UID=ann;PWD=secret;", "DSN=S1;UID=ann;PWD=******;"},
      {"last without semicolon", "DSN=S1;PWD=secret", "DSN=S1;PWD=******"},
      {"first attribute", "PWD=secret;DSN=S1", "PWD=******;DSN=S1"},
      {"lower case keyword", "dsn=S1;pwd=secret;", "dsn=S1;pwd=******;"},
      {"mixed case keyword", "DSN=S1;PwD=secret;", "DSN=S1;PwD=******;"},
      {"every occurrence", "PWD=one;DSN=S1;pwd=second;PWD=x", "PWD=***;DSN=S1;pwd=******;PWD=*"},
      {"blanks around the keyword", "DSN=S1; PWD =secret;", "DSN=S1; PWD =******;"},
      {"blanks before the value are part of it", "PWD= secret;", "PWD=*******;"},
      {"empty value", "DSN=S1;PWD=;UID=a", "DSN=S1;PWD=;UID=a"},
      {"equals sign inside the value", "PWD=a=b;DSN=S1", "PWD=***;DSN=S1"},
      {"braced value whole", "DSN=S1;PWD={se;cr}et};UID=a", "DSN=S1;PWD=**********;UID=a"},
      {"braced value with an escaped brace", "PWD={a}};b};DSN=S1", "PWD=*******;DSN=S1"},
      {"unclosed brace masks the rest", "PWD={abc;DSN=S1", "PWD=***********"},
      {"text after the closing brace belongs to the value", "PWD={ab}cd;X=1", "PWD=******;X=1"},
      {"a PWD= ending another keyword", "XPWD=secret;PWD=hidden", "XPWD=******;PWD=******"},
      {"PWDX is another keyword", "PWDX=visible;", "PWDX=visible;"},
      {"PWD= inside another value", "UID=PWD=secret;", "UID=PWD=******;"},
      {"PWD= inside a braced value runs to the next semicolon", "DRIVER={x;PWD=secret};PWD=h",
       "DRIVER={x;PWD=*******;PWD=*"},
      {"a second PWD= in a braced value", "DSN=A;PWD=BARSPW;FOO={PWD=BARSPW}",
       "DSN=A;PWD=******;FOO={PWD=*******"},
      {"a second PWD= in a plain value", "DSN=A;PWD=BARSPW;FOO=PWD=BARSPW",
       "DSN=A;PWD=******;FOO=PWD=******"},
      {"a lower-case pwd= after a semicolon inside braces", "DSN=A;X={a;pwd=BARSPW}",
       "DSN=A;X={a;pwd=*******"},
      {"blanks before the equals sign", "UID=x pwd =BARSPW;", "UID=x pwd =******;"},
      {"PWD at the very end", "DSN=A;XPWD", "DSN=A;XPWD"},
      {"word without a value", "DSN=S1;PWD;UID=a", "DSN=S1;PWD;UID=a"},
      {"empty attributes", ";;PWD=ab;;", ";;PWD=**;;"},
      {"empty text", "", ""},
  };
  // Each row's label is printed when its case fails.
  for (const Case& c : cases) {
    EXPECT_EQ(MaskConnectionPasswords(c.text, PasswordMask::kEachCharacter), c.expected) << c.what;
  }
}

// kFixedWidth writes eight asterisks for any nonempty value, whatever its length, and leaves an
// empty value empty.
TEST(PasswordMask, FixedWidthHidesTheLength) {
  EXPECT_EQ(MaskConnectionPasswords("DSN=S1;PWD=ab;pwd={long;er one}", PasswordMask::kFixedWidth),
            "DSN=S1;PWD=********;pwd=********");
  EXPECT_EQ(MaskConnectionPasswords("PWD=;", PasswordMask::kFixedWidth), "PWD=;");
  EXPECT_EQ(MaskPassword("a", PasswordMask::kFixedWidth), "********");
  EXPECT_EQ(MaskPassword("abcdefghijkl", PasswordMask::kFixedWidth), "********");
  EXPECT_EQ(MaskPassword("secret", PasswordMask::kEachCharacter), "******");
  EXPECT_EQ(MaskPassword("", PasswordMask::kFixedWidth), "");
}

TEST(PasswordMask, RangesFromSeveralRulesMaskOnce) {
  struct Case {
    const char* what;
    std::vector<TextRange> ranges;
    const char* expected;
  };
  // Offsets: "abc" is 2 to 5, "defg" is 8 to 12 and "h" is 15 to 16, each range ending before its
  // end offset.
  const std::string_view text = "A=abc;B=defg;C=h";
  // Ranges are sorted, and overlapping or touching ranges are merged into one masked value. So {2,
  // 5} and {5, 8} mask "abc;B=" as a single run. An end beyond the text is cut to the text, and a
  // range starting past the text is ignored.
  const Case cases[] = {
      {"none", {}, "A=abc;B=defg;C=h"},
      {"one", {{8, 12}}, "A=abc;B=********;C=h"},
      {"the same value twice", {{8, 12}, {8, 12}}, "A=abc;B=********;C=h"},
      {"overlapping", {{8, 11}, {9, 12}}, "A=abc;B=********;C=h"},
      {"out of order", {{15, 16}, {2, 5}}, "A=********;B=defg;C=********"},
      {"touching ranges are one value", {{2, 5}, {5, 8}}, "A=********defg;C=h"},
      {"cut at the end of the text", {{15, 40}}, "A=abc;B=defg;C=********"},
      {"beyond the text", {{30, 40}}, "A=abc;B=defg;C=h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskRanges(text, c.ranges, PasswordMask::kFixedWidth), c.expected) << c.what;
  }
  // With kEachCharacter, the merged range 8 to 12 masks four characters.
  EXPECT_EQ(MaskRanges(text, {{8, 11}, {9, 12}}, PasswordMask::kEachCharacter), "A=abc;B=****;C=h");
}

}  // namespace
}  // namespace qx::shared
