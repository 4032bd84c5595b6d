// Connection strings: attributes split at ';', keywords matched whole and
// without regard to case, braced values, and the completed string's entries
// parsing back to what was written.
#include "driver/api/connection_string.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

Attributes Parsed(std::string_view text) {
  Attributes out;
  for (const ConnectionAttribute& a : ParseConnectionString(text))
    out.emplace_back(a.keyword, a.value);
  return out;
}

TEST(ConnectionString, SplitsIntoAttributes) {
  struct Case {
    const char* name;
    const char* text;
    Attributes attributes;
  };
  const Case cases[] = {
      {"plain pairs in order", "DSN=a;UID=b;PWD=c", {{"DSN", "a"}, {"UID", "b"}, {"PWD", "c"}}},
      {"a closing semicolon", "DSN=a;", {{"DSN", "a"}}},
      {"blanks around the keyword", "  UID = ALICE;", {{"UID", "ALICE"}}},
      {"blanks after a value stay", "DSN=  spaced ;X=1", {{"DSN", "spaced "}, {"X", "1"}}},
      {"an empty value", "UID=;PWD=x", {{"UID", ""}, {"PWD", "x"}}},
      {"braces keep ';' and '='", "PWD={secret;1=2};UID=u", {{"PWD", "secret;1=2"}, {"UID", "u"}}},
      {"a doubled closing brace", "PWD={a}}b}", {{"PWD", "a}b"}}},
      {"blanks before and inside braces", "PWD= { x } ;UID=u", {{"PWD", " x "}, {"UID", "u"}}},
      {"text after the closing brace", "PWD={x}junk;UID=u", {{"PWD", "x"}, {"UID", "u"}}},
      {"a brace never closed", "PWD={x;UID=u", {{"PWD", "x;UID=u"}}},
      {"a brace inside a value", "PWD=a{b", {{"PWD", "a{b"}}},
      {"words without values", "junk;;DSN=a;tail", {{"DSN", "a"}}},
      {"no keyword", "=x;DSN=a", {{"DSN", "a"}}},
      {"'=' inside an unbraced value", "PWD=a=b", {{"PWD", "a=b"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parsed(c.text), c.attributes);
  }
}

// A braced value that is never closed, or followed by more than blanks, or a
// NUL anywhere: the string cannot be read as its writer meant and is not
// whole. Every other form is.
TEST(ConnectionString, AStringWithABraceNeverClosedIsNotWhole) {
  struct Case {
    std::string_view text;
    bool whole;
  };
  const Case cases[] = {
      {"DSN=a;UID=b;PWD=c", true},
      {"PWD={abc", false},
      {"PWD={x;UID=u", false},
      {"PWD={a}}b}", true},
      {"PWD={a}}", false},
      {"PWD={a}}}", true},
      {"PWD= { x } ;UID=u", true},
      {"PWD= {x", false},
      {"PWD=a{b", true},
      {"UID=u;PWD={", false},
      {"PWD={x}junk;UID={y", false},
      {"", true},
      {"junk;;DSN=a;tail", true},
      {"DSN={a};UID={b}", true},
      // A '}' inside a value not doubled: the rest would be lost silently.
      {"PWD={ab}cd;UID=u", false},
      {"PWD={ab}}cd}  ;UID=u", true},
      {"PWD={ab} ;UID={x}y", false},
      // A NUL inside the given length: C readers after this one stop there.
      {std::string_view("DSN=a\0b;UID=u", 14), false},
      {std::string_view("PWD={a\0}", 9), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ConnectionStringIsWhole(c.text), c.whole);
  }
}

TEST(ConnectionString, KeywordsMatchWholeAndFirstWins) {
  struct Case {
    const char* name;
    const char* text;
    const char* keyword;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"a longer keyword is another one", "APPUID=x;UID=ALICE", "UID", "ALICE"},
      {"a keyword inside a value is no keyword", "PWD={UID=bad};UID=good", "UID", "good"},
      {"letter case", "uid=bob", "UID", "bob"},
      {"the first of two", "DSQ=first;dsq=second", "DSQ", "first"},
      {"absent", "DSN=a", "PWD", std::nullopt},
      {"present and empty", "PWD=", "PWD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindConnectionAttribute(ParseConnectionString(c.text), c.keyword), c.value);
  }
}

TEST(ConnectionString, WrittenEntriesParseBackWhole) {
  struct Case {
    const char* value;
    const char* entry;
  };
  const Case cases[] = {
      {"plain", "PWD=plain;"},
      {"", "PWD=;"},
      {"a;b", "PWD={a;b};"},
      {"{x}", "PWD={{x}}};"},
      {"}", "PWD={}}};"},
      // Blanks before an unbraced value are not read back.
      {" x", "PWD={ x};"},
      {"  ", "PWD={  };"},
      {"x ", "PWD=x ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    AppendConnectionAttribute(out, "PWD", c.value);
    EXPECT_EQ(out, c.entry);
    EXPECT_EQ(FindConnectionAttribute(ParseConnectionString(out + "UID=u"), "PWD"), c.value);
  }
}

}  // namespace
}  // namespace qx::driver
