// Upper-casing, case-blind comparison and character classes: one rule that
// the process's locale does not change. Every case runs under "C" and under
// the Turkish locales, where the C library cases 'i' otherwise.
#include "platform/text_case.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/c_number.h"
#include "tests/platform/process_locale.h"

namespace qx::platform {
namespace {

using qx::testing::UnderEachProcessLocale;

// The ASCII alphabet's own pairing, written without the C library.
char ModelAsciiUpper(char c) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto at = lower.find(c);
  return at == std::string::npos ? c : upper[at];
}

// One byte through iconv between a single-byte set and UTF-32; nullopt when
// the set has no such character.
std::optional<uint32_t> ToCodePoint(const char* charset, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* in_p = in;
  char* out_p = reinterpret_cast<char*>(out);
  size_t in_left = 1, out_left = 4;
  const bool ok =
      iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) && out_left == 0;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

std::optional<unsigned char> FromCodePoint(const char* charset, uint32_t code_point) {
  iconv_t cd = iconv_open(charset, "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  unsigned char in[4] = {
      static_cast<unsigned char>(code_point), static_cast<unsigned char>(code_point >> 8),
      static_cast<unsigned char>(code_point >> 16), static_cast<unsigned char>(code_point >> 24)};
  char out[4] = {};
  char* in_p = reinterpret_cast<char*>(in);
  char* out_p = out;
  size_t in_left = 4, out_left = sizeof out;
  const bool ok = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) &&
                  out_left == sizeof out - 1;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return static_cast<unsigned char>(out[0]);
}

// A page's ANSI upper-casing, modelled: the byte's character upper-cased by
// Unicode's simple mapping, when the page holds the result; else the byte.
unsigned char ModelPageUpper(const char* charset, locale_t unicode, unsigned char byte) {
  const auto code_point = ToCodePoint(charset, byte);
  if (!code_point) return byte;
  const auto upper = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(*code_point), unicode));
  return FromCodePoint(charset, upper).value_or(byte);
}

TEST(TextCase, UpperFoldsAsciiLettersAndThePagesOwnLetters) {
  struct Case {
    std::string text;
    uint16_t code_page;
    std::string upper;
  };
  const Case cases[] = {
      {"", kAnsiCodePage, ""},
      {"qiws", kAnsiCodePage, "QIWS"},
      {"testlib", kAnsiCodePage, "TESTLIB"},
      {"select distinct init", kAnsiCodePage, "SELECT DISTINCT INIT"},
      {"final table (insert", kNoCodePage, "FINAL TABLE (INSERT"},
      {"MyLib/File,x", kAnsiCodePage, "MYLIB/FILE,X"},
      {"a1_b$#@z", kAnsiCodePage, "A1_B$#@Z"},
      {std::string("n\0u", 3), kAnsiCodePage, std::string("N\0U", 3)},
      {"[`{~", kAnsiCodePage, "[`{~"},  // the neighbours of the letters stay
      // Accented letters fold by the page the text is in.
      {"\xE9t\xE9", kAnsiCodePage, "\xC9T\xC9"},
      {"\xE9t\xE9", kLatin1CodePage, "\xC9T\xC9"},
      {"\xE9t\xE9", kNoCodePage, "\xE9T\xE9"},
      {"\x9A\x9C\x9E\xFF", kAnsiCodePage, "\x8A\x8C\x8E\x9F"},
      {"\xFF", kLatin1CodePage, "\xFF"},                // no Y with diaeresis in ISO-8859-1
      {"\xDF\xB5\xF7", kAnsiCodePage, "\xDF\xB5\xF7"},  // no upper case in the page
      {"\xFD", kAnsiCodePage, "\xDD"},                  // y acute, not the dotless i of 8859-9
      {"\xC9", kAnsiCodePage, "\xC9"},
  };
  UnderEachProcessLocale([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + " / " + std::to_string(c.code_page));
      EXPECT_EQ(Upper(c.text, c.code_page), c.upper);
      std::string in_place = c.text;
      UpperInPlace(in_place, c.code_page);
      EXPECT_EQ(in_place, c.upper);
      if (c.code_page == kAnsiCodePage) {
        EXPECT_EQ(Upper(c.text), c.upper);
      }
      if (c.code_page == kNoCodePage) {
        EXPECT_EQ(AsciiUpper(c.text), c.upper);
      }
    }
  });
}

TEST(TextCase, EveryByteIsUpperCasedAsItsPageSays) {
  if (!qx::testing::ProcessLocales::HasUnicodeModel()) GTEST_SKIP() << "no C.UTF-8 model";
  UnderEachProcessLocale([] {
    locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(unicode, static_cast<locale_t>(nullptr));
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const auto byte = static_cast<unsigned char>(b);
      SCOPED_TRACE(b);
      EXPECT_EQ(AsciiUpper(c), ModelAsciiUpper(c));
      EXPECT_EQ(UpperChar(c, kNoCodePage), ModelAsciiUpper(c));
      EXPECT_EQ(static_cast<unsigned char>(UpperChar(c)),
                ModelPageUpper("WINDOWS-1252", unicode, byte));
      EXPECT_EQ(static_cast<unsigned char>(UpperChar(c, kLatin1CodePage)),
                ModelPageUpper("ISO-8859-1", unicode, byte));
      // A page without a table folds its ASCII letters only.
      EXPECT_EQ(UpperChar(c, 1254), ModelAsciiUpper(c));
    }
    freelocale(unicode);
  });
}

TEST(TextCase, ComparisonsMatchEveryPairOfBytesByTheirRule) {
  UnderEachProcessLocale([] {
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 256; ++j) {
        const char a = static_cast<char>(i);
        const char b = static_cast<char>(j);
        const std::string_view sa(&a, 1), sb(&b, 1);
        const bool ascii_same = ModelAsciiUpper(a) == ModelAsciiUpper(b);
        const bool page_same = UpperChar(a) == UpperChar(b);
        ASSERT_EQ(SameCharNoCase(a, b), page_same) << i << " " << j;
        ASSERT_EQ(EqualNoCase(sa, sb), page_same) << i << " " << j;
        ASSERT_EQ(EqualNoAsciiCase(sa, sb), ascii_same) << i << " " << j;
        ASSERT_EQ(AsciiLower(a) == AsciiLower(b), ascii_same) << i << " " << j;
      }
    }
  });
}

TEST(TextCase, TextsAreEqualButForCaseOnlyWithTheSameLength) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;        // by the driver's page
    bool ascii_equal;  // by the ASCII letters only
  };
  const Case cases[] = {
      {"", "", true, true},
      {"PartnerWait", "PARTNERWAIT", true, true},
      {"partnerwait", "PartnerWait", true, true},
      {"QX400", "qx400", true, true},
      {"QX400", "qx4000", false, false},
      {"QX400", "qx40", false, false},
      {"qiws", "QIWS", true, true},
      {"qiws", "Q\xDDWS", false, false},
      {"abc", "abd", false, false},
      {"a", "", false, false},
      {"[", "{", false, false},  // 0x5B and 0x7B are 32 apart but no letters
      {"@", "`", false, false},
      {"\xC9", "\xE9", true, false},
  };
  UnderEachProcessLocale([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.a + " / " + c.b);
      EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal);
      EXPECT_EQ(EqualNoCase(c.b, c.a), c.equal);
      EXPECT_EQ(EqualNoAsciiCase(c.a, c.b), c.ascii_equal);
      EXPECT_EQ(EqualNoAsciiCase(c.b, c.a), c.ascii_equal);
    }
  });
}

TEST(TextCase, ClassesAreTheCLocalesWhateverTheProcessChose) {
  // The "C" locale's own classes, for the model.
  locale_t c_locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c_locale, static_cast<locale_t>(nullptr));
  UnderEachProcessLocale([&] {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      SCOPED_TRACE(b);
      EXPECT_EQ(IsAsciiDigit(c), isdigit_l(b, c_locale) != 0);
      EXPECT_EQ(IsAsciiLetter(c), isalpha_l(b, c_locale) != 0);
      EXPECT_EQ(IsAsciiAlnum(c), isalnum_l(b, c_locale) != 0);
      EXPECT_EQ(IsAsciiSpace(c), isspace_l(b, c_locale) != 0);
    }
  });
  freelocale(c_locale);
}

TEST(CNumber, DecimalPointIsTheCLocalesWhateverTheProcessChose) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5", 1.5}, {" +2.25", 2.25}, {"-0.125E1", -1.25}, {".5", 0.5},
      {"1,5", 1.0}, {"abc", 0.0},     {"3e2x", 300.0},
  };
  UnderEachProcessLocale([&] {
    // The Turkish locales write a decimal comma: the C library reads "1.5"
    // there as 1.
    const bool comma = std::string(std::setlocale(LC_NUMERIC, nullptr)) != "C";
    EXPECT_STREQ(std::localeconv()->decimal_point, comma ? "," : ".");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(ReadCDouble(c.text), c.value);
    }
    EXPECT_EQ(CGeneralText(1.5, 15), "1.5");
    EXPECT_EQ(CGeneralText(0.1, 17), "0.10000000000000001");
    EXPECT_EQ(CGeneralText(-1234567.25, 15), "-1234567.25");
    EXPECT_EQ(CGeneralText(1e300, 15), "1e+300");
  });
}

}  // namespace
}  // namespace qx::platform
