// Text helpers: blanks, quotes, escapes, name parts and ODBC text arguments.
#include "shared/text.h"

#include <sqlext.h>

#include <string>

#include <gtest/gtest.h>

namespace qx::shared {
namespace {

struct InPlaceCase {
  const char* in;
  const char* out;
};

TEST(TrimFunctions, OnlySpacesAreBlanks) {
  struct Case {
    const char* in;
    const char* left;
    const char* right;
    const char* both;
  };
  const Case cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b"}, {"    ", "", "", ""},   {"", "", "", ""},
      {"\ta ", "\ta ", "\ta", "\ta"},  // a tab is an ordinary character
      {"x\t", "x\t", "x\t", "x\t"},         {" x", "x", " x", "x"},
  };
  for (const auto& c : cases) {
    std::string left = c.in, right = c.in, both = c.in;
    TrimLeftBlanks(left);
    TrimRightBlanks(right);
    TrimBlanks(both);
    EXPECT_EQ(left, c.left) << '"' << c.in << '"';
    EXPECT_EQ(right, c.right) << '"' << c.in << '"';
    EXPECT_EQ(both, c.both) << '"' << c.in << '"';
  }
}

TEST(QuoteFunctions, DoubleAndUndouble) {
  const InPlaceCase doubled[] = {
      {"O'Neil", "O''Neil"}, {"''", "''''"}, {"none", "none"}, {"'", "''"}, {"", ""},
  };
  for (const auto& c : doubled) {
    std::string text = c.in;
    DoubleSingleQuotes(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  const InPlaceCase undoubled[] = {
      {"'It''s'", "'It's'"},
      {"\"a\"\"b\"", "\"a\"b\""},
      {"'a''''b'", "'a''b'"},
      {"It''s", "It''s"},        // starts with a letter: unchanged
      {"'", "'"},                // one quote character: unchanged
      {"''", "''"},              // the outer pair is never examined
      {"'''", "''"},             // the pair at positions 1 and 2 is doubled
      {"'a\"\"b'", "'a\"\"b'"},  // only the opening delimiter counts
  };
  for (const auto& c : undoubled) {
    std::string text = c.in;
    UndoubleQuotes(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(RemoveEscapeChars, BackslashEscapesTheNextCharacter) {
  const InPlaceCase cases[] = {
      {"A\\_B", "A_B"}, {"A\\\\B", "A\\B"}, {"AB\\", "AB"},
      {"\\%", "%"},     {"plain", "plain"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(RemoveEscapeChars(text), std::string(c.out).size()) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(LibraryList, OnlyHostLibraryNamesPass) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"QIWS", true},
      {"qiws", true},
      {"QIWS,QGPL", true},
      {"LIB.FILE", true},
      {"LIB/FILE,X", true},
      {"$A_1,#B,@C", true},
      {"ABCDEFGHIJ", true},
      {"ABCDEFGHIJK", false},
      {"1LIB", false},
      {"_LIB", false},
      {"QIWS,", false},
      {",QIWS", false},
      {"QIWS,,QGPL", false},
      {"QIWS QGPL", false},
      {"LIB.FILE.X", false},
      {"LIB/", false},
      {"QIWS/QCUSTCDT; DELETE FROM QIWS/QCUSTCDT", false},
      {"QIWS/QCUSTCDT;DELETEFROMQIWS/QCUSTCDT", false},
      {"FINAL TABLE (DELETE FROM QIWS/QCUSTCDT)", false},
      {"FINALTABLE(DELETEFROMQIWS.QCUSTCDT)", false},
      {"QIWS'", false},
      {"QIWS\"X", false},
      {"QIWS--", false},
      {"QIWS\tQGPL", false},
  };
  for (const auto& [list, passes] : cases) EXPECT_EQ(IsHostLibraryList(list), passes) << list;
}

// Every list that passes names its first library the same way, whichever
// separator ends it.
TEST(LibraryList, FirstLibraryOfEveryPassingList) {
  const char* const names[] = {"A", "QIWS", "$X_9", "ABCDEFGHIJ"};
  const char* const rests[] = {"", ",QGPL", ".FILE", "/FILE", "/FILE,B.C", ",B/C,D"};
  for (const char* name : names) {
    for (const char* rest : rests) {
      const std::string list = std::string(name) + rest;
      ASSERT_TRUE(IsHostLibraryList(list)) << list;
      EXPECT_EQ(FirstLibraryOfList(list), name) << list;
      std::string cut;
      FirstNamePart(list, cut);
      EXPECT_EQ(cut, name) << list;
    }
  }
}

TEST(FirstNamePart, EarliestSeparator) {
  const InPlaceCase cases[] = {
      {"LIB.FILE", "LIB"},
      {"LIB/FILE,X", "LIB"},
      {"LIB,FILE.X", "LIB"},
      {"A.B/C", "A"},
      {"A/B.C", "A"},
      {"NAME", "NAME"},
      {",X", ",X"},      // a leading comma: whole text
      {".ABC", ".ABC"},  // a separator at the start does not cut by itself
      {".A,B", ".A"},    // ...but a later comma does
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    FirstNamePart(c.in, out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(AssignOdbcText, LengthRules) {
  const char abcde[] = "ABCDE";
  const char with_nul[] = {'A', 'B', '\0', 'D', 'E'};
  struct Case {
    const char* text;
    bool has_length;
    SQLLEN length;
    std::string expected;
  };
  const Case cases[] = {
      {abcde, true, 3, "ABC"},
      {abcde, true, SQL_NTS, "ABCDE"},
      {abcde, false, 0, "ABCDE"},
      {with_nul, true, 5, "AB"},
      {abcde, true, 0, ""},
      {abcde, true, -1, ""},  // SQL_NULL_DATA and other negatives: nothing
      {nullptr, false, 0, ""},
      {nullptr, true, 4, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    AssignOdbcText(out, c.text, c.has_length ? &c.length : nullptr);
    EXPECT_EQ(out, c.expected) << (c.text ? c.text : "(null)") << " length " << c.length;
  }
  // A length beyond 16 bits is taken whole.
  const std::string big(70000, 'x');
  const SQLLEN big_length = static_cast<SQLLEN>(big.size());
  std::string out;
  AssignOdbcText(out, big.c_str(), &big_length);
  EXPECT_EQ(out.size(), big.size());
}

TEST(IsDigitChar, DigitsOnly) {
  for (std::uint16_t c = 0; c < 0x200; ++c) {
    EXPECT_EQ(IsDigitChar(c), c >= '0' && c <= '9') << c;
  }
  EXPECT_FALSE(IsDigitChar(0xFF10));  // a full-width digit is no digit here
  EXPECT_FALSE(IsDigitChar(0x0130));  // low byte '0' with a high byte set
}

}  // namespace
}  // namespace qx::shared
