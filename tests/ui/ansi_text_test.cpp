// The system's code page and the toolkit's UTF-8: every byte has a form and
// comes back; a character without a Windows-1252 form, or bytes that are no
// UTF-8, are refused with the character named. The expected bytes come from
// the C library's own converter (iconv), not from this code.
#include "ui/ansi_text.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/code_page_model.h"

namespace qx::ui {
namespace {

// The five bytes Windows-1252 leaves undefined; the system takes each as the
// C1 control of its number.
constexpr unsigned char kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool Undefined(unsigned char byte) {
  for (const unsigned char u : kUndefined) {
    if (u == byte) return true;
  }
  return false;
}

using qx::test::Iconv;

// The model takes its UTF-8 from iconv, never from an encoder of its own, so
// that it shares no code with what it checks.
std::string Utf8Of(char32_t c) {
  const char wide[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                        static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
  const std::optional<std::string> out = Iconv("UTF-8", "UTF-32LE", std::string(wide, 4));
  EXPECT_TRUE(out.has_value()) << "U+" << std::hex << static_cast<unsigned>(c);
  return out.value_or(std::string());
}

TEST(AnsiTextTest, EveryByteHasTheFormTheCLibraryGivesAndComesBack) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string shown = AnsiToUtf8(byte);
    const std::optional<std::string> expected = Iconv("UTF-8", "WINDOWS-1252", byte);
    if (Undefined(static_cast<unsigned char>(b))) {
      EXPECT_FALSE(expected.has_value());
      EXPECT_EQ(shown, Utf8Of(static_cast<char32_t>(b)));  // the C1 control of its number
    } else {
      ASSERT_TRUE(expected.has_value());
      EXPECT_EQ(shown, *expected);
    }
    std::string back;
    ASSERT_TRUE(Utf8ToAnsi(shown, back));
    EXPECT_EQ(back, byte);
  }
}

// What a person types, and what is kept: the C library's Windows-1252 bytes,
// or a refusal naming the first character without a form.
TEST(AnsiTextTest, TypedTextIsKeptInTheCodePageOrRefusedWithItsCharacter) {
  const struct {
    const char* name;
    std::string typed;  // UTF-8
  } kCases[] = {
      {"plain", "Payroll data"},
      {"e acute after a stored word", "Caf\xC3\xA9 \xC3\xA9"},
      {"u umlaut", "M\xC3\xBCller"},
      {"euro and quotes", "\xE2\x82\xAC 5 \xE2\x80\x9Cne\xE2\x80\x9D"},
      {"every Latin-1 letter", "\xC3\x80\xC3\x9F\xC3\xBF\xC2\xA0"},
      {"omega", "ab\xCE\xA9"},
      {"cyrillic first", "\xD0\x96x"},
      {"an emoji", "x\xF0\x9F\x98\x80"},
      {"C1 control of no byte", "a\xC2\x80"},
      {"a replacement character", "\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string kept = "untouched";
    char32_t refused = 0;
    const bool ok = Utf8ToAnsi(c.typed, kept, &refused);
    const std::optional<std::string> expected = Iconv("WINDOWS-1252", "UTF-8", c.typed);
    ASSERT_EQ(ok, expected.has_value());
    if (ok) {
      EXPECT_EQ(kept, *expected);
      continue;
    }
    EXPECT_TRUE(kept.empty());
    // The first character the C library cannot put into the page.
    const std::optional<std::u32string> wide = [&]() -> std::optional<std::u32string> {
      const std::optional<std::string> w = Iconv("UTF-32LE", "UTF-8", c.typed);
      if (!w) return std::nullopt;
      std::u32string out;
      for (std::size_t i = 0; i + 4 <= w->size(); i += 4) {
        out += static_cast<char32_t>(static_cast<unsigned char>((*w)[i]) |
                                     static_cast<unsigned char>((*w)[i + 1]) << 8 |
                                     static_cast<unsigned char>((*w)[i + 2]) << 16 |
                                     static_cast<unsigned char>((*w)[i + 3]) << 24);
      }
      return out;
    }();
    ASSERT_TRUE(wide.has_value());
    char32_t first = 0;
    for (const char32_t ch : *wide) {
      if (!Iconv("WINDOWS-1252", "UTF-8", Utf8Of(ch))) {
        first = ch;
        break;
      }
    }
    EXPECT_EQ(refused, first);
    EXPECT_NE(UnstorableCharacterText(refused).find(CodePointName(refused)), std::string::npos);
  }
}

TEST(AnsiTextTest, BytesThatAreNoUtf8AreRefused) {
  const char* const kBroken[] = {
      "\xC3",              // cut short
      "ab\xE2\x82",        // cut short inside
      "\x80",              // a continuation byte alone
      "\xC0\xA9",          // longer than it needs to be
      "\xE0\x80\xA9",      // the same in three bytes
      "\xED\xA0\x80",      // a surrogate half
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xFF",
  };
  for (const char* broken : kBroken) {
    SCOPED_TRACE(broken);
    std::string kept;
    char32_t refused = 0;
    EXPECT_FALSE(Utf8ToAnsi(broken, kept, &refused));
    EXPECT_EQ(refused, 0xFFFDu);
    EXPECT_FALSE(Iconv("WINDOWS-1252", "UTF-8", broken).has_value());
  }
}

TEST(AnsiTextTest, AnIncompleteLastCharacterIsFound) {
  const std::string euro = "\xE2\x82\xAC";
  for (std::size_t cut = 0; cut <= euro.size(); ++cut) {
    const std::string text = "x" + euro.substr(0, cut);
    EXPECT_EQ(IncompleteUtf8Tail(text), cut == euro.size() ? 0u : cut) << cut;
  }
  EXPECT_EQ(IncompleteUtf8Tail(""), 0u);
  EXPECT_EQ(IncompleteUtf8Tail("abc"), 0u);
}

// Random texts of characters from every range a keyboard or a paste brings:
// kept exactly as the C library converts them, or refused.
TEST(AnsiTextTest, RandomTextsAgreeWithTheCLibrary) {
  std::mt19937 random(54);
  const char32_t kRanges[][2] = {{0x20, 0x7E},   {0xA0, 0xFF},     {0x80, 0x9F},
                                 {0x100, 0x17F}, {0x2000, 0x20FF}, {0x370, 0x3FF}};
  for (int round = 0; round < 2000; ++round) {
    std::string typed;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      const auto& range = kRanges[random() % std::size(kRanges)];
      const char32_t c = range[0] + static_cast<char32_t>(random() % (range[1] - range[0] + 1));
      typed += Utf8Of(c);
    }
    std::string kept;
    const bool ok = Utf8ToAnsi(typed, kept);
    std::optional<std::string> expected = Iconv("WINDOWS-1252", "UTF-8", typed);
    // The five C1 controls the system gives the undefined bytes come back as
    // those bytes; the C library has no form for them.
    bool only_undefined = !expected.has_value();
    if (!expected) {
      std::string bytes;
      std::size_t i = 0;
      const std::optional<std::string> wide = Iconv("UTF-32LE", "UTF-8", typed);
      ASSERT_TRUE(wide.has_value());
      for (i = 0; i + 4 <= wide->size(); i += 4) {
        const char32_t c = static_cast<unsigned char>((*wide)[i]) |
                           static_cast<unsigned char>((*wide)[i + 1]) << 8;
        const std::optional<std::string> one = Iconv("WINDOWS-1252", "UTF-8", Utf8Of(c));
        if (one) {
          bytes += *one;
        } else if (c < 0x100 && Undefined(static_cast<unsigned char>(c))) {
          bytes += static_cast<char>(c);
        } else {
          only_undefined = false;
          break;
        }
      }
      if (only_undefined) expected = bytes;
    }
    ASSERT_EQ(ok, expected.has_value()) << typed;
    if (ok) {
      EXPECT_EQ(kept, *expected) << typed;
    }
  }
}

}  // namespace
}  // namespace qx::ui
