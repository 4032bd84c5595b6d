// Passwords in connection strings: which values are masked and which are not.
#include "shared/password_mask.h"

#include <string>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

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
      {"every occurrence", "PWD=one;DSN=S1;pwd=second;PWD=x",
       "PWD=***;DSN=S1;pwd=******;PWD=*"},
      {"blanks around the keyword", "DSN=S1; PWD =secret;", "DSN=S1; PWD =******;"},
      {"blanks before the value are part of it", "PWD= secret;", "PWD=*******;"},
      {"empty value", "DSN=S1;PWD=;UID=a", "DSN=S1;PWD=;UID=a"},
      {"equals sign inside the value", "PWD=a=b;DSN=S1", "PWD=***;DSN=S1"},
      {"braced value whole", "DSN=S1;PWD={se;cr}et};UID=a", "DSN=S1;PWD=**********;UID=a"},
      {"braced value with an escaped brace", "PWD={a}};b};DSN=S1", "PWD=*******;DSN=S1"},
      {"unclosed brace masks the rest", "PWD={abc;DSN=S1", "PWD=***********"},
      {"text after the closing brace belongs to the value", "PWD={ab}cd;X=1", "PWD=******;X=1"},
      {"XPWD is another keyword", "XPWD=visible;PWD=hidden", "XPWD=visible;PWD=******"},
      {"PWDX is another keyword", "PWDX=visible;", "PWDX=visible;"},
      {"PWD inside another value", "UID=PWD=visible;", "UID=PWD=visible;"},
      {"PWD inside a braced value", "DRIVER={x;PWD=visible};PWD=h", "DRIVER={x;PWD=visible};PWD=*"},
      {"word without a value", "DSN=S1;PWD;UID=a", "DSN=S1;PWD;UID=a"},
      {"empty attributes", ";;PWD=ab;;", ";;PWD=**;;"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskConnectionPasswords(c.text, PasswordMask::kEachCharacter), c.expected) << c.what;
  }
}

TEST(PasswordMask, FixedWidthHidesTheLength) {
  EXPECT_EQ(MaskConnectionPasswords("DSN=S1;PWD=ab;pwd={long;er one}", PasswordMask::kFixedWidth),
            "DSN=S1;PWD=********;pwd=********");
  EXPECT_EQ(MaskConnectionPasswords("PWD=;", PasswordMask::kFixedWidth), "PWD=;");
  EXPECT_EQ(MaskPassword("a", PasswordMask::kFixedWidth), "********");
  EXPECT_EQ(MaskPassword("abcdefghijkl", PasswordMask::kFixedWidth), "********");
  EXPECT_EQ(MaskPassword("secret", PasswordMask::kEachCharacter), "******");
  EXPECT_EQ(MaskPassword("", PasswordMask::kFixedWidth), "");
}

}  // namespace
}  // namespace qx::shared
