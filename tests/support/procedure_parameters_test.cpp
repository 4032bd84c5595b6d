// The call-text parser of the host-procedure bridge and the readers and
// writers of its parameters: every argument form, every loop ending, and no
// read or write beyond what a parameter holds.
#include "support/procedure_parameters.h"

#include <array>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace qx::support {
namespace {

// An expected '?' argument: it holds nothing, and the defaulted equality makes any two Markers
// equal, so comparing variants only checks that a marker was parsed there.
struct Marker {
  bool operator==(const Marker&) const = default;
};
using Expected = std::variant<std::string, std::int32_t, Marker>;

// Turns parsed parameters into comparable values and checks each one's shape on the way: every
// parameter is an input, a marker has no value, C type 0 and owns nothing, an integer is
// SQL_C_LONG without a length indicator, and anything else is owned SQL_C_CHAR text.
std::vector<Expected> Describe(const ProcedureParameters& parameters) {
  std::vector<Expected> out;
  for (const auto& p : parameters) {
    EXPECT_EQ(p->parameter_type, SQL_PARAM_INPUT);
    if (p->value == nullptr) {
      EXPECT_EQ(p->c_type, 0);
      EXPECT_FALSE(p->owns_value);
      out.emplace_back(Marker{});
    } else if (p->c_type == SQL_C_LONG) {
      EXPECT_EQ(p->length_indicator, nullptr);
      out.emplace_back(*static_cast<const std::int32_t*>(p->value));
    } else {
      EXPECT_EQ(p->c_type, SQL_C_CHAR);
      EXPECT_TRUE(p->owns_value);
      // The text is read up to its terminator, so for 'MyQueue' both the buffer length and the
      // indicator must be 7, terminator excluded.
      const std::string text(static_cast<const char*>(p->value));
      EXPECT_EQ(p->buffer_length, static_cast<SQLLEN>(text.size()));
      EXPECT_NE(p->length_indicator, nullptr);
      // Guarded so that a missing indicator fails the expectation above instead of being
      // dereferenced.
      if (p->length_indicator != nullptr) {
        EXPECT_EQ(*p->length_indicator, static_cast<SQLLEN>(text.size()));
      }
      out.emplace_back(text);
    }
  }
  return out;
}

struct ParseCase {
  const char* name;
  const char* call_text;
  std::vector<Expected> parameters;
};

class CallText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CallText, ArgumentsBecomeParameters) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(Describe(ParseCallText(c.call_text)), c.parameters) << c.call_text;
}

using S = std::string;
// Worked cases: in 'it''' the doubled apostrophe gives one apostrophe and the next one closes the
// text; -2147483648 is written as -2147483647 - 1 because 2147483648 alone does not fit an int,
// while 99999999999 does not fit 32 bits and stays text. The last lambda names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    BridgeCallTexts, CallText,
    ::testing::Values(
        ParseCase{"QuotedQueueName", "DQ_Clear ( 'MyQueue' )", {S("MyQueue")}},
        ParseCase{"DoubledApostrophe", "X('it''s')", {S("it's")}},
        ParseCase{"QuoteAfterDoubledQuoteCloses", "X('it''')", {S("it'")}},
        ParseCase{"DoubleQuotes", "X(\"say \"\"hi\"\"\")", {S("say \"hi\"")}},
        ParseCase{"BlanksAroundQuotedArguments", "X( 'a' , 'b' )", {S("a"), S("b")}},
        ParseCase{"CommaInsideQuotes", "X('a,b', c)", {S("a,b"), S("c")}},
        ParseCase{"ParenthesisInsideQuotes", "X('a)b')", {S("a)b")}},
        ParseCase{"IntegersTextAndMarker",
                  "X(-12, +7, 1.5, ?)",
                  {std::int32_t{-12}, std::int32_t{7}, S("1.5"), Marker{}}},
        ParseCase{"MarkerWithTextBehind", "X(?abc)", {Marker{}}},
        ParseCase{"IntegerBeyond32BitsStaysText",
                  "X(99999999999, -2147483648)",
                  {S("99999999999"), std::int32_t{-2147483647 - 1}}},
        ParseCase{"SignWithoutDigitsIsText", "X(-, +)", {S("-"), S("+")}},
        ParseCase{"OnlyBlanksGiveOneEmptyText", "X(   )", {S("")}},
        ParseCase{"EmptyMiddleArgument", "X(a,,b)", {S("a"), S(""), S("b")}},
        ParseCase{"TextBehindTheLastParenthesisIsIgnored", "X(1) trailing", {std::int32_t{1}}},
        ParseCase{"QueueAndData", "DQ_PUT ( MYLIB/MYQ , 'data' ) ", {S("MYLIB/MYQ"), S("data")}},
        ParseCase{"NoOpeningParenthesis", "NOPARENS 'a', 'b'", {}},
        ParseCase{"NoClosingParenthesisEndsWithTheText", "X('a', 'b'", {S("a"), S("b")}},
        ParseCase{"UnterminatedQuoteRunsToTheEnd", "X('open, still open", {S("open, still ope")}},
        ParseCase{"EmptyText", "", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// A value with a guard behind it: a reader that takes more bytes than the
// value's C type holds sees the guard.
template <class T>
struct Guarded {
  T value;
  // Guard bytes directly behind the value; the char array adds no padding between them, so any
  // read past the value's size reaches 0x5A bytes.
  unsigned char guard[8];
  explicit Guarded(T v) : value(v) { std::memset(guard, 0x5A, sizeof guard); }
};

// Int16 returns the low 16 bits as unsigned, so -2 reads as 0xFFFE and 70000 as 70000 & 0xFFFF;
// the two-character case expects the first byte lowest, 'A' | ('B' << 8), read without touching
// the guard.
TEST(ParameterReaders, IntegersAreReadOnlyAsWideAsTheirCType) {
  Guarded<std::int16_t> small(-2);
  Guarded<std::int8_t> tiny(-128);
  Guarded<std::uint8_t> utiny(200);
  Guarded<std::int32_t> wide(70000);
  Guarded<std::array<char, 2>> text({'A', 'B'});
  struct Case {
    const char* what;
    SQLSMALLINT c_type;
    void* value;
    SQLLEN buffer_length;
    std::int32_t as_int32;
    std::uint16_t as_int16;
  } const cases[] = {
      {"short", SQL_C_SHORT, &small.value, 0, -2, 0xFFFE},
      {"signed tinyint", SQL_C_STINYINT, &tiny.value, 0, -128, 0xFF80},
      {"unsigned tinyint", SQL_C_UTINYINT, &utiny.value, 0, 200, 200},
      {"long", SQL_C_LONG, &wide.value, 0, 70000, 70000 & 0xFFFF},
      {"two characters", SQL_C_CHAR, &text.value, 2, 'A' | ('B' << 8), 'A' | ('B' << 8)},
      {"unbound marker", 0, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh parse per case gives one unbound marker, so each case starts with no earlier
    // binding.
    ProcedureParameters parameters = ParseCallText("X(?)");
    if (c.value != nullptr)
      parameters[0]->Bind(SQL_PARAM_INPUT, c.c_type, c.value, c.buffer_length, nullptr);
    const ParameterReader reader(parameters);
    EXPECT_EQ(reader.Int32(0), c.as_int32) << c.what;
    EXPECT_EQ(reader.Int16(0), c.as_int16) << c.what;
    // An index past the one parameter reads as 0 rather than failing.
    EXPECT_EQ(reader.Int32(5), 0) << "beyond the list";
  }
}

// Text upper-cases by default and takes its length from the indicator: SQL_NTS runs to the
// terminator, capped by a nonzero buffer length (3 gives ABC); a count keeps its low 16 bits
// (0x10002 gives 2, AB) and is capped by the buffer (12 with 4 gives ABCD); SQL_NULL_DATA or no
// indicator gives empty text.
TEST(ParameterReaders, TextByLengthIndicatorUpperCasedAndBounded) {
  char value[16] = "abcdefgh";
  struct Case {
    const char* what;
    SQLLEN buffer_length;
    bool has_indicator;
    SQLLEN indicator;
    const char* text;
  } const cases[] = {
      {"terminated", 0, true, SQL_NTS, "ABCDEFGH"},
      {"terminated within the buffer", 3, true, SQL_NTS, "ABC"},
      {"a count", 0, true, 5, "ABCDE"},
      {"a count's low 16 bits", 0, true, 0x10000 + 2, "AB"},
      {"a count beyond the buffer", 4, true, 12, "ABCD"},
      {"null data", 0, true, SQL_NULL_DATA, ""},
      {"no indicator", 16, false, 0, ""},
  };
  for (const Case& c : cases) {
    ProcedureParameters parameters = ParseCallText("X(?)");
    // The indicator lives in a local for the whole iteration because the reader dereferences the
    // bound pointer only when Text is called.
    SQLLEN indicator = c.indicator;
    parameters[0]->Bind(SQL_PARAM_INPUT, SQL_C_CHAR, value, c.buffer_length,
                        c.has_indicator ? &indicator : nullptr);
    EXPECT_EQ(ParameterReader(parameters).Text(0), c.text) << c.what;
  }
  // Quoted literals own their text and an indicator, so they read like bound text; Text(0, false)
  // keeps the letter case.
  ProcedureParameters literals = ParseCallText("X('MyQueue', 123)");
  const ParameterReader reader(literals);
  EXPECT_EQ(reader.Text(0), "MYQUEUE");
  EXPECT_EQ(reader.Text(0, false), "MyQueue");
  EXPECT_EQ(reader.Text(1), "") << "an integer has no length indicator";
  EXPECT_EQ(reader.Text(2), "");
}

// Lengths come from the C type: text with SQL_NTS counts to its terminator (3), binary takes its
// indicator (2), a long is always 4 and a timestamp 16, whatever buffer length was bound.
TEST(ParameterReaders, ValueLengthsByCType) {
  char text[8] = "abc";
  std::int32_t number = 5;
  SQLLEN nts = SQL_NTS, count = 2;
  ProcedureParameters parameters = ParseCallText("X(?, ?, ?, ?)");
  parameters[0]->Bind(SQL_PARAM_INPUT, SQL_C_CHAR, text, 8, &nts);
  parameters[1]->Bind(SQL_PARAM_INPUT, SQL_C_BINARY, text, 8, &count);
  parameters[2]->Bind(SQL_PARAM_INPUT, SQL_C_LONG, &number, 0, nullptr);
  parameters[3]->Bind(SQL_PARAM_INPUT, SQL_C_TIMESTAMP, text, 0, nullptr);
  const ParameterReader reader(parameters);
  EXPECT_EQ(reader.Length(0), 3);
  EXPECT_EQ(reader.Length(1), 2);
  EXPECT_EQ(reader.Length(2), 4);
  EXPECT_EQ(reader.Length(3), 16);
  EXPECT_EQ(reader.BufferLength(0), 8);
  // A long reports 4 even though it was bound with buffer length 0.
  EXPECT_EQ(reader.BufferLength(2), 4);
  EXPECT_EQ(reader.OutputArea(0), nullptr) << "inputs have no output area";
}

// WriteOutput offers ten bytes; each case shows how much of them lands in a twelve-byte area
// bounded by the parameter's type and buffer length.
TEST(ParameterReaders, OutputsNeverWriteBeyondTheParameter) {
  const char result[] = "0123456789";
  struct Case {
    const char* what;
    SQLSMALLINT parameter_type;
    SQLSMALLINT c_type;
    SQLLEN buffer_length;
    std::string after;  // the 12 bytes of the area afterwards
  } const cases[] = {
      {"text keeps room for its terminator", SQL_PARAM_OUTPUT, SQL_C_CHAR, 5,
       std::string("0123\0#######", 12)},
      {"text of one byte gets the terminator only", SQL_PARAM_OUTPUT, SQL_C_CHAR, 1,
       std::string("\0###########", 12)},
      {"text without room gets nothing", SQL_PARAM_OUTPUT, SQL_C_CHAR, 0, std::string(12, '#')},
      {"binary fills its buffer", SQL_PARAM_INPUT_OUTPUT, SQL_C_BINARY, 6, "012345######"},
      {"a long takes four bytes", SQL_PARAM_OUTPUT, SQL_C_LONG, 0, "0123########"},
      {"an input is never written", SQL_PARAM_INPUT, SQL_C_CHAR, 12, std::string(12, '#')},
  };
  for (const Case& c : cases) {
    char area[12];
    // Prefilled with '#' so every byte written, terminator included, is visible afterwards.
    std::memset(area, '#', sizeof area);
    ProcedureParameters parameters = ParseCallText("X(?)");
    parameters[0]->Bind(c.parameter_type, c.c_type, area, c.buffer_length, nullptr);
    ParameterReader(parameters).WriteOutput(0, result, 10);
    EXPECT_EQ(std::string(area, sizeof area), c.after) << c.what;
  }
  // ClearOutput zeroes exactly the bound buffer length, here 7 bytes, and leaves the 5 bytes
  // behind it untouched.
  char area[12];
  std::memset(area, '#', sizeof area);
  ProcedureParameters parameters = ParseCallText("X(?)");
  parameters[0]->Bind(SQL_PARAM_OUTPUT, SQL_C_CHAR, area, 7, nullptr);
  ParameterReader(parameters).ClearOutput(0);
  EXPECT_EQ(std::string(area, sizeof area), std::string(7, '\0') + "#####");
}

}  // namespace
}  // namespace qx::support
