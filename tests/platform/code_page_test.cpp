// The OEM code page from the locale's character set.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "tests/platform/built_locale.h"
#include "tests/platform/test_environment.h"

namespace qx::platform::testing {
namespace {

TEST(OemCodePage, OfCharsetName) {
  struct Case {
    const char* charset;
    int code_page;
  };
  const Case cases[] = {
      {"IBM437", 437},
      {"IBM850", 850},
      {"IBM861", 861},
      {"CP866", 866},
      {"cp-852", 852},
      {"ibm_865", 865},
      {"SHIFT_JIS", 932},
      {"GBK", 936},
      {"EUC-KR", 949},
      {"BIG5", 950},
      // Sets that are no OEM code page give the default.
      {"UTF-8", 437},
      {"ISO-8859-1", 437},
      {"CP1252", 437},
      {"ANSI_X3.4-1968", 437},
      {"KOI8-R", 437},
      {"IBM037", 437},
      {"IBM8500", 437},
      {"CP", 437},
      {"IBM86a", 437},
      {"", 437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(OemCodePageOfCharset(c.charset), c.code_page);
  }
}

TEST(OemCodePage, FollowsTheLocaleTheEnvironmentChooses) {
  {
    const qx::testing::ScopedVariable all("LC_ALL", "C");
    EXPECT_EQ(OemCodePage(), kDefaultOemCodePage);
  }
  {
    // A locale that is not installed is no character set at all.
    const qx::testing::ScopedVariable all("LC_ALL", "xx_NOWHERE.IBM861");
    EXPECT_EQ(OemCodePage(), kDefaultOemCodePage);
  }
  const qx::testing::BuiltLocale icelandic(SandboxDirectory() / "locales", "is_IS", "IBM861");
  if (!icelandic.ok()) GTEST_SKIP() << "localedef could not build is_IS.IBM861";
  EXPECT_EQ(OemCodePage(), 861);
}

}  // namespace
}  // namespace qx::platform::testing
