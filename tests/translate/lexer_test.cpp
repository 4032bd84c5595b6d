/*
 * Checks the SQL lexer by reading texts into lists of tokens and comparing them with expected
 * lists. The helper Tokens resets a Lexer on a text and collects each token with a text chosen by
 * its kind. When it is given a FakeTarget, the target and its translation stream supply statement
 * context. Parameterized suites check token classes and, with a target whose stream depths and
 * library list are set per case, how a name before a point becomes a library or table qualifier.
 * Further tests check the keyword table, that Reset clears state between statements, the lexeme
 * and token_text accessors, the spans from ReadWhole and the static character-class helpers.
 */
#include "driver/translate/lexer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/translate/keyword_table.h"
#include "driver/translate/tokens.h"
#include "testing/translate/fake_target.h"

namespace qx::translate::testing {
namespace {

// One read token as its code and its shown text; the defaulted == makes an expected list match
// only when every code and text agrees, in order and count.
struct Tok {
  int token;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// Lets gtest print a Tok in failure messages; the code prints as an integer, so a one-character
// token such as '*' appears as that character's code.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.token << ",\"" << t.text << "\"}";
}

// The token and its telling text: the value's text for words, literals and
// qualifiers, the lexeme for numbers and host literals.
std::vector<Tok> Tokens(std::string_view text, FakeTarget* target = nullptr) {
  // A fresh Lexer for each call, so no state from an earlier text reaches this one.
  Lexer lexer;
  // With no target both pointers are null and the lexer has no statement context, so no name
  // becomes a qualifier (WithoutAStatementEveryWordIsPlain).
  lexer.Reset(text, target, target != nullptr ? &target->translation : nullptr);
  std::vector<Tok> out;
  // At most 200 reads, so a lexer that never returns the end code cannot hang the test; the texts
  // here yield far fewer tokens.
  for (int guard = 0; guard < 200; ++guard) {
    TokenValue value;
    int token = lexer.ReadToken(value);
    // Code 0 is the end of the text; LexemeHoldsTheMostRecentNumberOrWord shows that later reads
    // keep returning 0.
    if (token == 0) break;
    std::string shown;
    switch (token) {
      // Integers are shown by their parsed value, so an expected "25" checks the number read, not
      // only its spelling.
      case tok::INTEGER_LITERAL:
        shown = std::to_string(value.integer);
        break;
      case tok::DECIMAL_LITERAL:
      case tok::FLOAT_LITERAL:
      case tok::HEX_LITERAL:
        // These kinds are shown by lexeme(), which for hex constants holds the rewritten form:
        // 0x1F is expected as X'1F', and X'1f' as X'1F' with its digits uppercased.
        shown = lexer.lexeme();
        break;
      default:
        // Every other kind is shown by value.text: empty for keywords and punctuation, the
        // spelling for names, the rewritten quoted text for strings and the digits for
        // LONG_INTEGER_LITERAL, as the cases expect.
        shown = value.text;
        break;
    }
    out.push_back({token, shown});
  }
  return out;
}

using T = Tok;
constexpr int kId = tok::IDENTIFIER;

TEST(KeywordTable, HoldsLettersKeywordsAndTheUnknownWordEntry) {
  const KeywordTable& table = KeywordTable::Instance();
  // 26 one-letter entries, 230 keywords and one entry for unknown words: 257 in all.
  EXPECT_EQ(table.size(), 26u + 230u + 1u);
  // Lookup ignores case, as lowercase select and the mixed-case Dq_ word both show.
  EXPECT_EQ(table.Lookup("select"), tok::K_SELECT);
  EXPECT_EQ(table.Lookup("Dq_ReceiveRequestKeyed"), tok::K_DQ_RECEIVEREQUESTKEYED);
  // A one-letter word gives its uppercase character as the token code, not a K_ constant.
  EXPECT_EQ(table.Lookup("q"), 'Q');
  EXPECT_EQ(table.Lookup("null"), tok::K_NULL);
  // ZONED is the last keyword; its code sits just below kAfterLastKeyword.
  EXPECT_EQ(table.Lookup("ZONED"), tok::kAfterLastKeyword - 1);
  // Words the table does not hold, including the spelling on the next line, come back as
  // IDENTIFIER.
  EXPECT_EQ(table.Lookup("Shift"), kId);
  EXPECT_EQ(table.Lookup("$EOT$"), kId);
}

// One parameterized case; name becomes the test's name through the instantiation's lambda, so it
// must be unique and made only of letters, digits and underscores.
struct TokenCase {
  const char* name;
  const char* text;
  std::vector<Tok> expected;
};
// The listing names a case by its name, not by its bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenClasses : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenClasses, ReadsTheExpectedTokens) {
  const TokenCase& c = GetParam();
  // The input is streamed after the comparison so a failure shows which text was read.
  EXPECT_EQ(Tokens(c.text), c.expected) << c.text;
}

// One-letter words come back as their uppercase code with their own spelling, so "t" gives
// {'T',"t"}. A double-quoted name becomes a single-quoted STRING_LITERAL with inner single quotes
// doubled; a closing quote followed by a letter ends it, and the stray quote then gives a lone "'"
// literal. 4294967295 is still INTEGER_LITERAL, while 4294967296 is LONG_INTEGER_LITERAL.
// Thirty-three digits, fifteen fraction digits or four exponent digits give INVALID_TEXT. After an
// unknown character or a bad hex digit, the tokens that follow are still read.
INSTANTIATE_TEST_SUITE_P(
    Lexer, TokenClasses,
    ::testing::Values(
        TokenCase{"KeywordsAnyCaseNamesKeepCase",
                  "select * FrOm t",
                  {T{tok::K_SELECT, ""}, T{'*', ""}, T{tok::K_FROM, ""}, T{'T', "t"}}},
        TokenCase{"MixedCaseWordIsIdentifier", "Shift", {T{kId, "Shift"}}},
        TokenCase{"DoubledQuotesStay", "'It''s'", {T{tok::STRING_LITERAL, "'It''s'"}}},
        TokenCase{"DoubleQuotedBecomesSingle", "\"abc\"", {T{tok::STRING_LITERAL, "'abc'"}}},
        TokenCase{"DoubleQuotedQuoteIsDoubled",
                  "\"O'Neil\" ,",
                  {T{tok::STRING_LITERAL, "'O''Neil'"}, T{',', ""}}},
        // A delimited name ends at its closing quote, as the host reads it; a
        // doubled quote inside stands for one.
        TokenCase{"DoubledQuoteInsideANameStays", "\"a\"\"b\"", {T{tok::STRING_LITERAL, "'a\"b'"}}},
        TokenCase{"NameEndsAtItsClosingQuote",
                  "\"a\"b\"",
                  {T{tok::STRING_LITERAL, "'a'"}, T{'B', "b"}, T{tok::STRING_LITERAL, "'"}}},
        TokenCase{"EmptyNameBeforeAWord",
                  "\"\"OR /* it's */ 1",
                  {T{tok::STRING_LITERAL, "''"}, T{tok::K_OR, ""}, T{tok::INTEGER_LITERAL, "1"}}},
        TokenCase{"UnterminatedLiteralEndsAtEnd", "'abc", {T{tok::STRING_LITERAL, "'abc"}}},
        TokenCase{"LargestInteger", "4294967295", {T{tok::INTEGER_LITERAL, "4294967295"}}},
        TokenCase{"LongInteger", "4294967296", {T{tok::LONG_INTEGER_LITERAL, "4294967296"}}},
        TokenCase{"ThirtyTwoDigits",
                  "12345678901234567890123456789012",
                  {T{tok::LONG_INTEGER_LITERAL, "12345678901234567890123456789012"}}},
        TokenCase{"ThirtyThreeDigitsRefused",
                  "123456789012345678901234567890123",
                  {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"Decimal", "1.5", {T{tok::DECIMAL_LITERAL, "1.5"}}},
        TokenCase{"DecimalWithoutIntegerPart", ".5)", {T{tok::DECIMAL_LITERAL, ".5"}, T{')', ""}}},
        TokenCase{"Float", "1.5E3", {T{tok::FLOAT_LITERAL, "1.5E3"}}},
        TokenCase{"FloatSignedExponent", "2e-10+", {T{tok::FLOAT_LITERAL, "2e-10"}, T{'+', ""}}},
        TokenCase{"FourteenFractionDigits",
                  "1.12345678901234",
                  {T{tok::DECIMAL_LITERAL, "1.12345678901234"}}},
        TokenCase{"FifteenFractionDigitsRefused", "1.123456789012345", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"FourExponentDigitsRefused", "1E1234", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"EmptyExponentRefused", "1E ", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"LetterAfterDigitsRefusedNotEnd", "12AB", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"HexConstant", "0x1F", {T{tok::HEX_LITERAL, "X'1F'"}}},
        TokenCase{"HexLiteral", "X'1f' ", {T{tok::HEX_LITERAL, "X'1F'"}}},
        TokenCase{"BitLiteral", "B'01'", {T{tok::HEX_LITERAL, "B'01'"}}},
        TokenCase{"OddHexDigitsRefused", "X'1'", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"BadHexDigitRefused", "X'1G' +", {T{tok::INVALID_TEXT, ""}, T{'+', ""}}},
        TokenCase{"HexLiteralMustEndToken", "X'1F'A", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{
            "GraphicFourDigitsPerCharacter", "GX'00410042'", {T{tok::HEX_LITERAL, "GX'00410042'"}}},
        TokenCase{"GraphicPartialCharacterRefused", "GX'0041004'", {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"UnknownCharacterDoesNotEndInput",
                  "SELECT A FROM T ! WHERE B",
                  {T{tok::K_SELECT, ""}, T{'A', "A"}, T{tok::K_FROM, ""}, T{'T', "T"},
                   T{tok::INVALID_TEXT, ""}, T{tok::K_WHERE, ""}, T{'B', "B"}}},
        TokenCase{"PowerIsOneToken",
                  "a**2",
                  {T{'A', "a"}, T{tok::POWER, ""}, T{tok::INTEGER_LITERAL, "2"}}},
        TokenCase{
            "VendorEscapes",
            "--(*fn*)--",
            {T{tok::VENDOR_ESCAPE_OPEN, ""}, T{tok::K_FN, ""}, T{tok::VENDOR_ESCAPE_CLOSE, ""}}},
        TokenCase{"TwoMinusSigns", "- -", {T{'-', ""}, T{'-', ""}}},
        TokenCase{"LonePoint", ". x", {T{'.', ""}, T{'X', "x"}}},
        TokenCase{"EscapeBraces",
                  "{d '1996-01-01'}",
                  {T{'{', ""}, T{'D', "d"}, T{tok::STRING_LITERAL, "'1996-01-01'"}, T{'}', ""}}},
        TokenCase{"NameCharacters", "#a$b@c_d&e", {T{kId, "#a$b@c_d&e"}}},
        TokenCase{"OverLongWordRefused",
                  "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"
                  "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"
                  "ABCDEFGHIJ",
                  {T{tok::INVALID_TEXT, ""}}},
        TokenCase{"CarriageReturnIsBlank", "A\r\nB", {T{'A', "A"}, T{'B', "B"}}},
        // Comments are no tokens: "--" runs to the end of its line, "/*" to
        // the next "*/"; in literals they are text.
        TokenCase{"LineCommentEndsAtTheLineEnd",
                  "N > 25 -- N\r\nOR N",
                  {T{'N', "N"}, T{'>', ""}, T{tok::INTEGER_LITERAL, "25"}, T{tok::K_OR, ""},
                   T{'N', "N"}}},
        TokenCase{"LineCommentRightAfterAToken", "5--5", {T{tok::INTEGER_LITERAL, "5"}}},
        TokenCase{"LineCommentToTheEndOfTheText", "A -- B C", {T{'A', "A"}}},
        TokenCase{"BlockCommentBetweenTokens",
                  "A/* x -- y */B /**/C",
                  {T{'A', "A"}, T{'B', "B"}, T{'C', "C"}}},
        TokenCase{"BlockCommentOverLines", "/* a\n b */ SELECT", {T{tok::K_SELECT, ""}}},
        TokenCase{"CommentOpenersInLiterals",
                  "'--' \"/*\"",
                  {T{tok::STRING_LITERAL, "'--'"}, T{tok::STRING_LITERAL, "'/*'"}}},
        TokenCase{
            "UnclosedBlockCommentEndsTheText", "A /* B C", {T{'A', "A"}, T{tok::INVALID_TEXT, ""}}},
        TokenCase{"NestedBlockCommentIsRefused",
                  "A /* B /* C */ D */ E",
                  {T{'A', "A"}, T{tok::INVALID_TEXT, ""}}},
        TokenCase{"VendorEscapeCloseBeforeAComment",
                  "--(* *)---- x",
                  {T{tok::VENDOR_ESCAPE_OPEN, ""}, T{tok::VENDOR_ESCAPE_CLOSE, ""}}},
        // With no escape open, "*)--" is a star, a bracket and a comment.
        TokenCase{"StarBracketAndCommentWithNoEscapeOpen",
                  "COUNT(*)-- c\n X",
                  {T{tok::K_COUNT, ""}, T{'(', ""}, T{'*', ""}, T{')', ""}, T{'X', "X"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, NulByteEndsTheText) {
  // The view is given its explicit length 3, so the NUL lies inside it; reading stops there and B
  // is never returned.
  EXPECT_EQ(Tokens(std::string_view("A\0B", 3)), (std::vector<Tok>{T{'A', "A"}}));
}

TEST(Lexer, OverLongStringLiteralIsRefused) {
  // 2100 characters between quotes give INVALID_TEXT while 2000 read as a string; the exact limit
  // lies between and is not pinned here.
  std::string text = "'" + std::string(2100, 'x') + "'";
  auto tokens = Tokens(text);
  // Asserted first so tokens[0] is never read from an empty list.
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0].token, tok::INVALID_TEXT);
  std::string fits = "'" + std::string(2000, 'x') + "'";
  // at(0) throws instead of reading past an empty result.
  EXPECT_EQ(Tokens(fits).at(0).token, tok::STRING_LITERAL);
}

// ---- Library and table qualifiers, by context.

struct QualifierCase {
  const char* name;
  // Put into target.facts.database; the cases show it is matched against the name before a point
  // as a whole word and ignoring case, and that an empty or dotted value still lets the name
  // qualify.
  const char* database;
  // Copied to the stream's condition_depth; nonzero is the context in which T.COL gives a table
  // qualifier and LIB.FILE.COL gives a library, then a table.
  int condition_depth;
  // Copied to the stream's column_item_depth; nonzero is the select-list context, where T.A gives
  // a table qualifier.
  int column_item_depth;
  const char* text;
  std::vector<Tok> expected;
};
// The listing names a case by its name, not by its bytes.
void PrintTo(const QualifierCase& c, std::ostream* os) { *os << c.name; }

class Qualifiers : public ::testing::TestWithParam<QualifierCase> {};

TEST_P(Qualifiers, ClassifyNamesFollowedByAPoint) {
  const QualifierCase& c = GetParam();
  // A target gives the lexer statement context; the depths are set straight on its stream, as if
  // the reader were inside a condition or a select-list item.
  FakeTarget target;
  target.facts.database = c.database;
  target.stream->condition_depth = c.condition_depth;
  target.stream->column_item_depth = c.column_item_depth;
  EXPECT_EQ(Tokens(c.text, &target), c.expected) << c.text;
}

constexpr int kLib = tok::LIBRARY_QUALIFIER;
constexpr int kTab = tok::TABLE_QUALIFIER;

INSTANTIATE_TEST_SUITE_P(
    Lexer, Qualifiers,
    ::testing::Values(
        QualifierCase{"FromListLibraryOfDataSource",
                      "MYLIB",
                      0,
                      0,
                      "mylib.orders",
                      {T{kLib, "mylib."}, T{kId, "orders"}}},
        QualifierCase{"FromListOtherLibrary",
                      "MYLIB",
                      0,
                      0,
                      "LIB.ORDERS",
                      {T{kLib, "LIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"BlanksAroundPoint",
                      "MYLIB",
                      0,
                      0,
                      "LIB . ORDERS",
                      {T{kLib, "LIB."}, T{kId, "ORDERS"}}},
        // A comment is white space wherever a blank may stand.
        QualifierCase{"CommentsAroundPoint",
                      "MYLIB",
                      0,
                      0,
                      "LIB /* a.b */ . /* c */ ORDERS",
                      {T{kLib, "LIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"LineCommentBeforePoint",
                      "MYLIB",
                      0,
                      0,
                      "LIB -- a.b\n.ORDERS",
                      {T{kLib, "LIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"CommentsInThreeParts",
                      "MYLIB",
                      0,
                      0,
                      "X /* y. */ . MYLIB -- z.\n . ORDERS",
                      {T{kLib, "MYLIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"CommentBeforePointInACondition",
                      "MYLIB",
                      1,
                      0,
                      "T /* c */ .COL",
                      {T{kTab, "T."}, T{kId, "COL"}}},
        QualifierCase{"ThreePartsDropTheFirst",
                      "MYLIB",
                      0,
                      0,
                      "X.MYLIB.ORDERS",
                      {T{kLib, "MYLIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"ThreePartsStartingWithLibrary",
                      "MYLIB",
                      0,
                      0,
                      "MYLIB.F.G",
                      {T{kLib, "F."}, T{'G', "G"}}},
        QualifierCase{"FourPartsOutsideAreTableQualified",
                      "MYLIB",
                      0,
                      0,
                      "A.B.C.D",
                      {T{kTab, "A."}, T{kLib, "C."}, T{'D', "D"}}},
        QualifierCase{
            "ConditionTableQualifier", "MYLIB", 1, 0, "T.COL", {T{kTab, "T."}, T{kId, "COL"}}},
        QualifierCase{"ConditionLibraryTableColumn",
                      "MYLIB",
                      1,
                      0,
                      "LIB.FILE.COL",
                      {T{kLib, "LIB."}, T{kTab, "FILE."}, T{kId, "COL"}}},
        QualifierCase{"ConditionFourPartsDropFirst",
                      "MYLIB",
                      1,
                      0,
                      "RDB.LIB.FILE.COL",
                      {T{kLib, "LIB."}, T{kTab, "FILE."}, T{kId, "COL"}}},
        QualifierCase{"ConditionFivePartsArePlain",
                      "MYLIB",
                      1,
                      0,
                      "A.B.C.D.E",
                      {T{'A', "A"}, T{'.', ""}, T{kLib, "C."}, T{kTab, "D."}, T{'E', "E"}}},
        QualifierCase{
            "SelectListTableQualifier", "MYLIB", 0, 1, "T.A", {T{kTab, "T."}, T{'A', "A"}}},
        QualifierCase{"RightAfterSelect",
                      "MYLIB",
                      0,
                      0,
                      "SELECT T.A",
                      {T{tok::K_SELECT, ""}, T{kTab, "T."}, T{'A', "A"}}},
        QualifierCase{"LibraryMatchedAsWholeName",
                      "SALES",
                      0,
                      0,
                      "SALES2.ORDERS",
                      {T{kLib, "SALES2."}, T{kId, "ORDERS"}}},
        QualifierCase{"LibraryMatchIgnoresCase",
                      "SALES",
                      0,
                      0,
                      "sales.orders",
                      {T{kLib, "sales."}, T{kId, "orders"}}},
        QualifierCase{"EmptyLibraryListStillQualifies",
                      "",
                      0,
                      0,
                      "LIB.ORDERS",
                      {T{kLib, "LIB."}, T{kId, "ORDERS"}}},
        QualifierCase{"LibraryListWithPointQualifiesAlone",
                      "LIB1.X",
                      0,
                      0,
                      "LIB1.X",
                      {T{kLib, "LIB1."}, T{'X', "X"}}},
        QualifierCase{"KeywordBeforePointIsQualifier",
                      "MYLIB",
                      0,
                      0,
                      "USER.T",
                      {T{kLib, "USER."}, T{'T', "T"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, WithoutAStatementEveryWordIsPlain) {
  // Without a target LIB.ORDERS reads as three tokens, the point as '.' and neither name as a
  // qualifier.
  EXPECT_EQ(Tokens("LIB.ORDERS"), (std::vector<Tok>{T{kId, "LIB"}, T{'.', ""}, T{kId, "ORDERS"}}));
}

TEST(Lexer, CorrelationNamesAreIdentifiersEvenWhenKeywords) {
  FakeTarget target;
  // A nonzero correlation_name_depth makes the keyword select come back as an IDENTIFIER with its
  // spelling.
  target.stream->correlation_name_depth = 1;
  EXPECT_EQ(Tokens("select x", &target), (std::vector<Tok>{T{kId, "select"}, T{kId, "x"}}));
}

// Nothing of one statement reaches the next: a name with a point right
// after SELECT is a table's qualifier, the same name opening a statement a
// library's, whatever the statement before ended with.
TEST(Lexer, ANewStatementKeepsNothingOfTheOneBefore) {
  FakeTarget target;
  target.facts.database = "MYLIB";
  Lexer lexer;
  TokenValue value;
  lexer.Reset("SELECT", &target, &target.translation);
  EXPECT_EQ(lexer.ReadToken(value), tok::K_SELECT);
  // After SELECT, previous_word_token is K_SELECT, the context in which RightAfterSelect reads T.A
  // as a table qualifier.
  EXPECT_EQ(lexer.previous_word_token(), tok::K_SELECT);
  lexer.Reset("T.A", &target, &target.translation);
  // Reset sets it back to 0, so T.A is read as at the start of a statement, giving a library
  // qualifier.
  EXPECT_EQ(lexer.previous_word_token(), 0);
  EXPECT_EQ(lexer.ReadToken(value), kLib);
  // An escape open when a statement ended is not open in the next.
  lexer.Reset("--(* X", &target, &target.translation);
  EXPECT_EQ(lexer.ReadToken(value), tok::VENDOR_ESCAPE_OPEN);
  // Reset also closes the escape opened by the previous text, so *)-- reads as a star, not as
  // VENDOR_ESCAPE_CLOSE.
  lexer.Reset("*)-- c", &target, &target.translation);
  EXPECT_EQ(lexer.ReadToken(value), '*');
}

TEST(Lexer, LexemeHoldsTheMostRecentNumberOrWord) {
  Lexer lexer;
  lexer.Reset("12.50 abc", nullptr, nullptr);
  TokenValue value;
  EXPECT_EQ(lexer.ReadToken(value), tok::DECIMAL_LITERAL);
  // lexeme() keeps the number as written, trailing zero included.
  EXPECT_EQ(lexer.lexeme(), "12.50");
  EXPECT_EQ(lexer.ReadToken(value), kId);
  EXPECT_EQ(lexer.lexeme(), "abc");
  // An identifier also counts as a word for previous_word_token.
  EXPECT_EQ(lexer.previous_word_token(), kId);
  EXPECT_EQ(lexer.ReadToken(value), 0);
  // Reading past the end keeps returning 0 rather than failing.
  EXPECT_EQ(lexer.ReadToken(value), 0);
}

TEST(Lexer, SpansAreTheCommentsAndEscapeBrackets) {
  const std::string text = "SELECT /* a */ A -- b\n FROM --(*vendor*)-- T /* open";
  // ReadWhole reads the whole text at once and keeps comment and escape positions as spans, each a
  // begin offset and an end offset one past the last character.
  const Lexer whole = Lexer::ReadWhole(text);
  std::vector<std::string> spans;
  for (const Lexer::Span& span : whole.spans())
    spans.push_back(std::to_string(span.kind) + ":" +
                    text.substr(span.begin, span.end - span.begin));
  // Kind 0 marks a comment, 1 an escape opener and 2 an escape closer; the unclosed block comment
  // at the end gives no span.
  EXPECT_EQ(spans, (std::vector<std::string>{"0:/* a */", "0:-- b", "1:--(*", "2:*)--"}));
  // bad_comment() is the offset where the unclosed block comment starts, and npos when every
  // comment is closed, as the second text shows.
  EXPECT_EQ(whole.bad_comment(), text.find("/* open"));
  EXPECT_EQ(Lexer::ReadWhole("A /* B */").bad_comment(), std::string_view::npos);
}

TEST(Lexer, TokenAfterFnAndTheTextOfTheLastToken) {
  Lexer lexer;
  lexer.Reset("{fn CHAR(65)} CHAR", nullptr, nullptr);
  TokenValue value;
  std::vector<std::pair<std::string, bool>> read;
  // Each token's text and its follows-fn flag are read right after the call, so they describe the
  // token just returned.
  while (lexer.ReadToken(value) != 0)
    read.emplace_back(std::string(lexer.token_text()), lexer.token_follows_fn());
  // Only the CHAR right after fn is marked; the same word after the closing brace is not, and the
  // braces and fn themselves are plain tokens.
  EXPECT_EQ(read, (std::vector<std::pair<std::string, bool>>{{"{", false},
                                                             {"fn", false},
                                                             {"CHAR", true},
                                                             {"(", false},
                                                             {"65", false},
                                                             {")", false},
                                                             {"}", false},
                                                             {"CHAR", false}}));
  // Once the end code is returned, token_text() is empty.
  EXPECT_EQ(lexer.token_text(), "");
}

TEST(Lexer, CharacterClasses) {
  // -1 and tab count as blank; form feed does not.
  EXPECT_TRUE(Lexer::IsBlankChar(-1));
  EXPECT_TRUE(Lexer::IsBlankChar('\t'));
  EXPECT_FALSE(Lexer::IsBlankChar('\f'));
  // Each of these punctuation characters is a delimiter; the point and the exclamation mark are
  // not.
  for (char c : std::string("%()*+,-/:;<=>?{|}")) EXPECT_TRUE(Lexer::IsDelimiterChar(c)) << c;
  EXPECT_FALSE(Lexer::IsDelimiterChar('.'));
  EXPECT_FALSE(Lexer::IsDelimiterChar('!'));
  // With the second argument true a digit is refused, and with it false accepted; the byte 0xA3 is
  // accepted with it true.
  EXPECT_TRUE(Lexer::IsNameChar(0xA3, true));
  EXPECT_FALSE(Lexer::IsNameChar('7', true));
  EXPECT_TRUE(Lexer::IsNameChar('7', false));
  // For an X literal a hex digit comes back uppercased and any other letter as 0; for a B literal
  // only binary digits pass, so '2' gives 0.
  EXPECT_EQ(Lexer::CheckLiteralDigit('X', 'b'), 'B');
  EXPECT_EQ(Lexer::CheckLiteralDigit('X', 'g'), 0);
  EXPECT_EQ(Lexer::CheckLiteralDigit('B', '2'), 0);
  EXPECT_EQ(Lexer::CheckLiteralDigit('B', '1'), '1');
}

}  // namespace
}  // namespace qx::translate::testing
