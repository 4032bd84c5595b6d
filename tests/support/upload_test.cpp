// The upload through the transfer library against a scripted partner: the
// file description, the number writers, each record's host form, and the
// requests of a whole upload with its failures.
#include "support/upload.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/text.h"
#include "tests/platform/test_environment.h"
#include "tests/support/scripted_transfer.h"

namespace qx::support {
namespace {

using qx::platform::testing::SandboxDirectory;
using qx::platform::testing::WriteWholeFile;
using testing::Description;
using testing::Ebcdic;
using testing::ScriptedTransfer;
using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }
Bytes E(const std::string& text) { return Ebcdic(text); }

std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
  const auto dir = SandboxDirectory() / "upload";
  std::filesystem::create_directories(dir);
  WriteWholeFile(dir / name, text);
  return dir / name;
}

// ---------------------------------------------------------------- description

struct FieldLine {
  int pc_type;
  int pc_length;
  bool operator==(const FieldLine&) const = default;
};

struct DescriptionCase {
  const char* name;
  std::string fdf;
  unsigned error;
  int file_type;
  std::string options;
  std::string request;
  std::vector<FieldLine> fields;
  std::string detail = {};  // of a refused description: the line and what was wrong
};

class FileDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(FileDescriptions, LinesBecomeRequestsAndFields) {
  const DescriptionCase& c = GetParam();
  const auto path = WriteFile(std::string(c.name) + ".fdf", c.fdf);
  FileDescription out;
  UploadFields fields;
  std::string detail;
  ASSERT_EQ(ReadFileDescription(path, "QGPL/CUSTOMER", out, fields, &detail), c.error) << detail;
  EXPECT_EQ(detail, c.detail);
  if (c.error != 0) return;
  EXPECT_EQ(out.pc_file_type, c.file_type);
  EXPECT_EQ(out.option_text, c.options);
  EXPECT_EQ(out.request_text, c.request);
  std::vector<FieldLine> got;
  for (const auto& f : fields) got.push_back({f->pc_type, f->pc_length});
  EXPECT_EQ(got, c.fields);
}

const std::string kHead = "PCFDF\nPCFT 1\nPCFO 2,1,5,2\n";

DescriptionCase Refused(const char* name, std::string fdf, std::string detail) {
  return DescriptionCase{name, std::move(fdf), kErrorInFdf, 0, "", "", {}, std::move(detail)};
}

INSTANTIATE_TEST_SUITE_P(
    Upload, FileDescriptions,
    ::testing::Values(
        DescriptionCase{"ThreeFields",
                        kHead + "PCFL CUSNUM 2 6\nPCFL LSTNAM 1 8\nPCFL BALDUE 2 7/2\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(ISO)  TIMSEP(':')  DATFMT(ISO)  DATSEP('-') ",
                        "REPLACE CUSNUM, LSTNAM, BALDUE INTO QGPL/CUSTOMER",
                        {{2, 6}, {1, 8}, {2, 7}}},
        DescriptionCase{"FirstTwoOptionsOnly",
                        "PCFDF\nPCFT 3\nPCFO 2,1\nPCFL A 1 1\n",
                        0,
                        3,
                        "OPTIONS  TIMFMT(ISO)  TIMSEP(':') ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"ZeroAndEmptyValues",
                        "PCFDF\nPCFT 1\nPCFO 0,,3\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(DFT)  DATFMT(YMD) ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"FourValuesWithBlanksAroundThemAndAnOptionLineAlone",
                        "PCFDF\nPCFT 1\nPCFO 10 , 07,1 ,  4\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(DFT)  TIMSEP(DFT)  DATFMT(MDY)  DATSEP(',') ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"NoOptionValue",
                        "PCFDF\nPCFT 4\nPCFO\nPCFL $A_1 1 5\nPCFL #B 2 5/5\nPCFL @C 2 6/0",
                        0,
                        4,
                        "OPTIONS ",
                        "REPLACE $A_1, #B, @C INTO QGPL/CUSTOMER",
                        {{1, 5}, {2, 5}, {2, 6}}},
        DescriptionCase{
            "BlanksAroundLinesAndWindowsLineEnds",
            "  PCFDF  \r\n  PCFT   8  \r\n PCFO 10 \r\n  PCFL A 1 3  \r\n  PCFL B 2 4/1\r\n",
            0,
            8,
            "OPTIONS  TIMFMT(DFT) ",
            "REPLACE A, B INTO QGPL/CUSTOMER",
            {{1, 3}, {2, 4}}},
        DescriptionCase{"RecordOfTheWholeArea",
                        kHead + "PCFL A 1 4000\nPCFL B 1 95\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(ISO)  TIMSEP(':')  DATFMT(ISO)  DATSEP('-') ",
                        "REPLACE A, B INTO QGPL/CUSTOMER",
                        {{1, 4000}, {1, 95}}},
        // Option values are numbers read as atoi reads them; one the table
        // lacks writes the last text of its column; values after the fourth
        // are ignored.
        DescriptionCase{"OptionsTheTableLacksWriteTheLastText",
                        "PCFDF\nPCFT 1\nPCFO x,11,3e1,-2\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(DFT)  TIMSEP(DFT)  DATFMT(YMD)  DATSEP(DFT) ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"TwoValuesWithoutACommaAreOne",
                        "PCFDF\nPCFT 1\nPCFO 1 2\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(HMS) ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"FurtherValuesIgnored",
                        "PCFDF\nPCFT 1\nPCFO 4,4,4,4,1,1\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(EUR)  TIMSEP(' ')  DATFMT(Julian)  DATSEP(',') ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"AFifthEmptyValueIgnored",
                        "PCFDF\nPCFT 1\nPCFO 4,4,4,4,\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(EUR)  TIMSEP(' ')  DATFMT(Julian)  DATSEP(',') ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        // The decimals are not used, whatever the field.
        DescriptionCase{"DecimalsNotUsed",
                        kHead + "PCFL A 1 8/2\nPCFL B 2 3/4\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(ISO)  TIMSEP(':')  DATFMT(ISO)  DATSEP('-') ",
                        "REPLACE A, B INTO QGPL/CUSTOMER",
                        {{1, 8}, {2, 3}}},
        // Heading lines.
        Refused("LowerCaseHeading", "pcfdf\nPCFT 1\nPCFO 1\nPCFL A 1 1\n",
                "line 1: \"pcfdf\" where the keyword PCFDF belongs"),
        Refused("HeadingWithMore", "PCFDF 2\nPCFT 1\nPCFO 1\nPCFL A 1 1\n",
                "line 1: \"2\" after PCFDF"),
        Refused("HeadingRunIntoAWord", "PCFDFX\nPCFT 1\nPCFO 1\nPCFL A 1 1\n",
                "line 1: \"PCFDFX\" where the keyword PCFDF belongs"),
        Refused("EmptyFile", "",
                "line 1: the description ends where the heading line PCFDF belongs"),
        Refused("MissingOptionLine", "PCFDF\nPCFT 1\n",
                "line 3: the description ends where the option line PCFO belongs"),
        Refused("LinesInAnotherOrder", "PCFDF\nPCFO 1\nPCFT 1\nPCFL A 1 1\n",
                "line 2: \"PCFO\" where the keyword PCFT belongs"),
        Refused("NoFieldLine", kHead,
                "line 4: the description ends where the first field line PCFL belongs"),
        // File types.
        Refused("FileTypeZero", "PCFDF\nPCFT 0\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"0\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("FileTypeSeven", "PCFDF\nPCFT 7\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"7\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("FileTypeNine", "PCFDF\nPCFT 9\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"9\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("FileTypeWithASign", "PCFDF\nPCFT +1\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"+1\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("FileTypeThatHoldsADigit", "PCFDF\nPCFT 1x\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"1x\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("FileTypeHuge", "PCFDF\nPCFT 4294967297\nPCFO 1\nPCFL A 1 1\n",
                "line 2: file type \"4294967297\" is none of 1, 2, 3, 4, 5, 6 and 8"),
        Refused("NoFileType", "PCFDF\nPCFT\nPCFO 1\nPCFL A 1 1\n", "line 2: no file type"),
        Refused("TwoFileTypes", "PCFDF\nPCFT 1 2\nPCFO 1\nPCFL A 1 1\n",
                "line 2: \"2\" after the file type"),
        Refused("FileTypeRunIntoItsKeyword", "PCFDF\nPCFT1\nPCFO 1\nPCFL A 1 1\n",
                "line 2: \"PCFT1\" where the keyword PCFT belongs"),
        // Options.
        // Field lines.
        Refused("TwoBlanksBeforeTheType", "PCFDF\nPCFT 2\nPCFO 1\nPCFL NAME  2 6\n",
                "line 4: field NAME: no PC type (one blank after the name)"),
        Refused("NoLength", kHead + "PCFL A 1\n",
                "line 4: field A: no PC length (one blank after the PC type)"),
        Refused("NoTypeNoLength", kHead + "PCFL A\n",
                "line 4: field A: no PC type (one blank after the name)"),
        Refused("NoName", kHead + "PCFL\n", "line 4: no field name"),
        Refused("AFourthItem", kHead + "PCFL A 1 1 X\n",
                "line 4: field A: \"X\" after the PC length"),
        Refused("TwoBlanksBeforeTheLength", kHead + "PCFL A 1  1\n",
                "line 4: field A: no PC length (one blank after the PC type)"),
        Refused("TypeThree", kHead + "PCFL A 3 1\n",
                "line 4: field A: PC type \"3\" is neither 1 (text) nor 2 (numeric text)"),
        Refused("TypeZero", kHead + "PCFL A 0 1\n",
                "line 4: field A: PC type \"0\" is neither 1 (text) nor 2 (numeric text)"),
        Refused("TypeNoNumber", kHead + "PCFL A T 1\n",
                "line 4: field A: PC type \"T\" is neither 1 (text) nor 2 (numeric text)"),
        Refused("LengthZero", kHead + "PCFL A 1 0\n",
                "line 4: field A: PC length \"0\" is no number from 1 to 4095"),
        Refused("NegativeLength", kHead + "PCFL A 1 -5\n",
                "line 4: field A: PC length \"-5\" is no number from 1 to 4095"),
        Refused("LengthWithLetters", kHead + "PCFL A 1 8x\n",
                "line 4: field A: PC length \"8x\" is no number from 1 to 4095"),
        Refused("LengthOverTheRecord", kHead + "PCFL A 1 4096\n",
                "line 4: field A: PC length \"4096\" is no number from 1 to 4095"),
        Refused("RecordOverTheRecordArea", kHead + "PCFL A 1 4000\nPCFL B 1 96\n",
                "line 5: the fields' PC lengths add up to more than 4095 characters"),
        Refused("EmptyDecimals", kHead + "PCFL A 2 3/\n",
                "line 4: field A: decimals \"\" are no number"),
        Refused("TwoSlashes", kHead + "PCFL A 2 9/2/1\n",
                "line 4: field A: decimals \"2/1\" are no number"),
        Refused("SameNameTwice", kHead + "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL Id 1 2\n",
                "line 6: field Id a second time"),
        Refused("NameWithAComma", kHead + "PCFL A,B 1 2\n",
                "line 4: field name \"A,B\" is no host name (a letter, $, # or @, then letters, "
                "digits, $, #, @ or _, 10 at most)"),
        Refused("NameStartingWithADigit", kHead + "PCFL 1A 1 2\n",
                "line 4: field name \"1A\" is no host name (a letter, $, # or @, then letters, "
                "digits, $, #, @ or _, 10 at most)"),
        Refused("NameTooLong", kHead + "PCFL ABCDEFGHIJK 1 2\n",
                "line 4: field name \"ABCDEFGHIJK\" is no host name (a letter, $, # or @, then "
                "letters, digits, $, #, @ or _, 10 at most)"),
        Refused("TabAfterTheKeyword", kHead + "PCFL\tA 1 2\n",
                "line 4: \"PCFL\\x09A\" where the keyword PCFL belongs"),
        Refused("LowerCaseFieldKeyword", kHead + "pcfl A 1 2\n",
                "line 4: \"pcfl\" where the keyword PCFL belongs"),
        // Lines.
        Refused("EmptyLineAfterTheFields", kHead + "PCFL A 1 1\n\n", "line 5: an empty line"),
        Refused("EmptyLineBetweenHeadings", "PCFDF\n\nPCFT 1\nPCFO 1\nPCFL A 1 1\n",
                "line 2: an empty line"),
        Refused("LineOfBlanks", kHead + "PCFL A 1 1\n   \n", "line 5: a line of blanks"),
        Refused("LoneCarriageReturn", "PCFDF\rPCFT 1\nPCFO 1\nPCFL A 1 1\n",
                "line 1: a carriage return that ends no line"),
        Refused("LineFeedCarriageReturn", "PCFDF\n\rPCFT 1\n\rPCFO 1\nPCFL A 1 1\n",
                "line 2: a carriage return that ends no line"),
        Refused("CarriageReturnAtTheEnd", kHead + "PCFL A 1 1\r",
                "line 4: a carriage return that ends no line"),
        Refused("Nul", kHead + std::string("PCFL A 1 1\0\n", 12), "line 4: a NUL character"),
        Refused("NulInAHeading", std::string("PCFDF\nPC\0FT 1\n", 14), "line 2: a NUL character"),
        Refused("OverlongLine", kHead + "PCFL A 1 1" + std::string(5000, ' ') + "x\n",
                "line 4: more than 4095 characters")),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) {
      return std::string(info.param.name);
    });

TEST(FileDescription, MissingFileAndTheFieldListOnErrors) {
  FileDescription out;
  UploadFields fields;
  fields.push_back(std::make_unique<CUploadField>());
  EXPECT_EQ(ReadFileDescription((SandboxDirectory() / "none.fdf").string(), "L/F", out, fields),
            kErrorOpeningFdf);
  EXPECT_EQ(ReadFileDescription(WriteFile("bad-head.fdf", "PCFDX\n"), "L/F", out, fields),
            kErrorInFdf);
  EXPECT_EQ(fields.size(), 1u) << "an error before the field lines keeps the previous list";
  EXPECT_EQ(ReadFileDescription(WriteFile("bad-field.fdf", kHead + "PCFL A 1 1\nXX\n"), "L/F", out,
                                fields),
            kErrorInFdf);
  EXPECT_EQ(fields.size(), 1u) << "the previous list is gone; the good field line was read";
}

TEST(UploadTexts, SplitTokenAndStripQuotes) {
  struct Split {
    std::string line;
    std::string token, rest;
    bool found;
  } const splits[] = {{"a,b,c", "a", "b,c", true},
                      {"abc", "abc", "abc", false},
                      {"a,", "a", "", true},
                      {",", "", "", true}};
  for (const Split& s : splits) {
    std::string line = s.line, token;
    EXPECT_EQ(SplitToken(line, token, ','), s.found) << s.line;
    EXPECT_EQ(token, s.token) << s.line;
    EXPECT_EQ(line, s.rest) << s.line;
  }
  struct Strip {
    const char* name;
    const char* stripped;
  } const strips[] = {
      {"plain.txt", "plain.txt"}, {"'a.txt'", "a.txt"}, {"FILE ( 'Data.txt' )", "Data.txt"},
      {"\"q.txt\"", "q.txt"},     {"ab'cd'ef", "cd"},   {"'open", "open"},
  };
  for (const Strip& s : strips) EXPECT_EQ(StripQuotes(s.name), s.stripped) << s.name;
}

// Numeric text into a binary field is a whole number or nothing: blanks
// around it, an optional sign and digits. Text that merely holds digits is
// refused, never read as them ("12.5" is no 125, "1e3" no 13, "abc" no 0).
TEST(UploadNumbers, BinaryFormsAndTheirLimits) {
  struct Case {
    const char* text;
    int width;
    bool fits;
    Bytes bytes;
  } const cases[] = {
      {"-123", 2, true, {0xFF, 0x85}},
      {"-123", 4, true, {0xFF, 0xFF, 0xFF, 0x85}},
      {"  -123", 2, true, {0xFF, 0x85}},
      {"+123  ", 2, true, {0x00, 0x7B}},
      {"", 2, true, {0x00, 0x00}},
      {"      ", 2, true, {0x00, 0x00}},
      {"007", 2, true, {0x00, 0x07}},
      {"32767", 2, true, {0x7F, 0xFF}},
      {"-32768", 2, true, {0x80, 0x00}},
      {"32768", 2, false, {}},
      {"40000", 2, false, {}},
      {"-2147483648", 4, true, {0x80, 0x00, 0x00, 0x00}},
      {"2147483648", 4, false, {}},
      {"99999999999999999999", 4, false, {}},
      {"12.5", 2, false, {}},
      {"12.0", 4, false, {}},
      {"1e3", 2, false, {}},
      {"abc", 2, false, {}},
      {"1-2", 2, false, {}},
      {"0x1F", 4, false, {}},
      {"1,234", 2, false, {}},
      {"1 2", 2, false, {}},
      {"- 12", 2, false, {}},
      {"-", 2, false, {}},
      {"+", 4, false, {}},
      {"--1", 2, false, {}},
      {"12-", 2, false, {}},
      {"\t12", 2, false, {}},
  };
  for (const Case& c : cases) {
    Bytes out(static_cast<std::size_t>(c.width), 0xEE);
    const bool fits =
        c.width == 2 ? TextToBinary16(c.text, out.data()) : TextToBinary32(c.text, out.data());
    EXPECT_EQ(fits, c.fits) << c.text;
    EXPECT_EQ(out, c.fits ? c.bytes : Bytes(static_cast<std::size_t>(c.width), 0xEE))
        << c.text << ": nothing is written for a number that does not fit";
  }
}

// ---------------------------------------------------------------- records

struct Field {
  std::uint8_t pc_type;
  std::uint16_t pc_length;
  std::uint8_t host_type;
  std::uint16_t host_length;
  std::uint8_t scale = 0;
  std::uint8_t flags = 0;
};

UploadFields MakeFields(const std::vector<Field>& fields) {
  UploadFields out;
  for (const Field& f : fields) {
    auto field = std::make_unique<CUploadField>();
    field->pc_type = f.pc_type;
    field->pc_length = f.pc_length;
    field->host_type = f.host_type;
    field->host_length = f.host_length;
    field->host_scale = f.scale;
    field->host_flags = f.flags;
    out.push_back(std::move(field));
  }
  return out;
}

struct RecordCase {
  const char* name;
  std::string record;
  std::vector<Field> fields;
  Bytes converted;  // empty: the record is refused
};

class Records : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records, ConvertToHostForm) {
  const RecordCase& c = GetParam();
  ScriptedTransfer transfer;
  std::vector<std::uint8_t> area(kRecordArea, 0);
  const long length = ConvertUploadRecord(transfer, 7, c.record, MakeFields(c.fields), area.data());
  if (c.converted.empty()) {
    EXPECT_EQ(length, -1);
  } else {
    ASSERT_EQ(length, static_cast<long>(c.converted.size()));
    EXPECT_EQ(Bytes(area.begin(), area.begin() + length), c.converted);
  }
}

constexpr std::uint8_t kChar = 2, kBin = 1, kZoned = 3, kPacked = 4, kDate = 11, kTime = 12,
                       kTimestamp = 13;
const Bytes kF0 = {0xF0};

INSTANTIATE_TEST_SUITE_P(
    Upload, Records,
    ::testing::Values(
        RecordCase{"TextField", "ABCDEFGHIJ", {{1, 10, kChar, 10}}, E("ABCDEFGHIJ") + kF0},
        RecordCase{"ShortLastFieldIsPaddedWithoutLineEnd",
                   "ABCDEXYZ\r\n",
                   {{1, 5, kChar, 5}, {1, 10, kChar, 10}},
                   E("ABCDE") + E("XYZ") + Repeat(0x40, 7) + kF0 + kF0},
        RecordCase{"VaryingLengthWithoutTrailingBlanks",
                   "ABC       ",
                   {{1, 10, kChar, 10, 0, 0x40}},
                   Bytes{0x00, 0x03} + E("ABC       ") + kF0},
        // Characters beyond the host field are refused, never cut off;
        // blanks beyond it are padding.
        RecordCase{"VaryingTextWiderThanItsFieldIsRefused",
                   "ABCDEFGH  ",
                   {{1, 10, kChar, 4, 0, 0x40}},
                   {}},
        RecordCase{"VaryingTextWithBlanksBeyondItsField",
                   "ABCD      ",
                   {{1, 10, kChar, 4, 0, 0x40}},
                   Bytes{0x00, 0x04} + E("ABCD") + kF0},
        RecordCase{"TextWiderThanItsFieldIsRefused", "ABCDEFGHIJKL", {{1, 12, kChar, 8}}, {}},
        RecordCase{"TextWithBlanksBeyondItsField",
                   "ABCDEFGH    ",
                   {{1, 12, kChar, 8}},
                   E("ABCDEFGH") + kF0},
        RecordCase{
            "TextOneCharacterBeyondAfterBlanksIsRefused", "AB      X", {{1, 9, kChar, 8}}, {}},
        RecordCase{"DateText", "2024-02-29", {{1, 10, kDate, 10}}, E("2024-02-29") + kF0},
        RecordCase{"DateTextWiderThanTheFieldIsRefused", "2024-02-29X", {{1, 11, kDate, 10}}, {}},
        RecordCase{
            "TimeTextWithBlanksBeyond", "12.34.56  ", {{1, 10, kTime, 8}}, E("12.34.56") + kF0},
        RecordCase{
            "BinarySixDigitsRightAligned", "  -123", {{2, 6, kBin, 2}}, Bytes{0xFF, 0x85} + kF0},
        RecordCase{"BinaryNineDigits",
                   "     -123",
                   {{2, 9, kBin, 4}},
                   Bytes{0xFF, 0xFF, 0xFF, 0x85} + kF0},
        RecordCase{"BinaryOverflowFails", "40000 ", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryOfTheWrongWidthFails", "   123", {{2, 6, kBin, 4}}, {}},
        RecordCase{
            "Zoned", "  -12.50", {{2, 8, kZoned, 5, 2}}, Bytes{0x00, 0x01, 0x02, 0x05, 0xB0} + kF0},
        RecordCase{
            "Packed", "123.45", {{2, 6, kPacked, 7, 2}}, Bytes{0x00, 0x12, 0x34, 0x5A} + kF0},
        RecordCase{"ZonedOverflowFails", "123456", {{2, 6, kZoned, 3}}, {}},
        RecordCase{"NumericNotANumberFails", "12a", {{2, 3, kPacked, 5}}, {}},
        RecordCase{"BinaryWithADecimalPointFails", "  12.5", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryExponentFails", "   1e3", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryLettersFail", "   abc", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryInnerSignFails", "   1-2", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryHexFails", "  0x1F", {{2, 6, kBin, 2}}, {}},
        RecordCase{"BinaryBlankIsZero", "      ", {{2, 6, kBin, 2}}, Bytes{0x00, 0x00} + kF0},
        RecordCase{"PackedExponentFails", "1e3", {{2, 3, kPacked, 5}}, {}},
        RecordCase{"PackedInnerSignFails", "1-2", {{2, 3, kPacked, 5}}, {}},
        RecordCase{"PackedSignAloneFails", "  -", {{2, 3, kPacked, 5}}, {}},
        RecordCase{"PackedDecimalBeyondTheScaleFails", "12.5", {{2, 4, kPacked, 5}}, {}},
        RecordCase{"ZonedDecimalBeyondTheScaleFails", "1.005", {{2, 5, kZoned, 5, 2}}, {}},
        RecordCase{"PackedZeroDecimalsBeyondTheScaleAreNoLoss",
                   "12.500",
                   {{2, 6, kPacked, 5, 1}},
                   Bytes{0x00, 0x12, 0x5A} + kF0},
        RecordCase{
            "PackedBlankIsZero", "    ", {{2, 4, kPacked, 5}}, Bytes{0x00, 0x00, 0x0A} + kF0},
        // A field the upload does not convert would be missing from the
        // record, shifting the fields after it: refused.
        RecordCase{"NumericTextIntoCharacterIsRefused",
                   "abcxxde",
                   {{1, 3, kChar, 3}, {2, 2, kChar, 2}, {1, 2, kChar, 2}},
                   {}},
        RecordCase{"TextIntoBinaryIsRefused", "   101", {{1, 6, kBin, 2}}, {}},
        RecordCase{"TextIntoZonedIsRefused", "-1234", {{1, 5, kZoned, 5}}, {}},
        RecordCase{"RecordOverTheAreaIsRefused", "A", {{1, 1, kChar, 4000}, {1, 1, kChar, 96}}, {}},
        RecordCase{"HostLengthAsLongAsTheAreaIsRefused", "A", {{1, 1, kChar, 4096}}, {}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Every PC type against every host type a description may give: text goes
// into character, date, time and timestamp fields, numeric text into binary,
// zoned and packed ones; any other pairing is refused naming the field, and
// nothing of it reaches the area.
TEST(UploadPairings, EveryPcTypeWithEveryHostType) {
  const std::uint8_t host_types[] = {0, kBin, kChar, kZoned, kPacked, 5,          6,  7,
                                     8, 9,    10,    kDate,  kTime,   kTimestamp, 15, 255};
  for (const std::uint8_t pc_type : {std::uint8_t{0}, kPcText, kPcNumericText, std::uint8_t{3}}) {
    for (const std::uint8_t host_type : host_types) {
      SCOPED_TRACE("PC type " + std::to_string(pc_type) + ", host type " +
                   std::to_string(host_type));
      const bool text_form =
          host_type == kChar || host_type == kDate || host_type == kTime || host_type == kTimestamp;
      const bool number_form = host_type == kBin || host_type == kZoned || host_type == kPacked;
      const bool converted =
          (pc_type == kPcText && text_form) || (pc_type == kPcNumericText && number_form);
      // "    12" fits each form: 2 bytes of binary, 5 digits of decimal, 6
      // characters of text.
      UploadFields fields = MakeFields({{pc_type, 6, host_type, 2}, {1, 2, kChar, 2}});
      fields[0]->host_length = host_type == kBin                             ? 2
                               : host_type == kZoned || host_type == kPacked ? 5
                                                                             : 6;
      fields[0]->name = "F1";
      EXPECT_EQ(PairingProblem(*fields[0]).empty(), converted) << PairingProblem(*fields[0]);
      ScriptedTransfer transfer;
      std::vector<std::uint8_t> area(kRecordArea, 0);
      std::string failure;
      const long length =
          ConvertUploadRecord(transfer, 7, "    12XY", fields, area.data(), &failure);
      if (converted) {
        EXPECT_GT(length, 0) << failure;
        continue;
      }
      EXPECT_EQ(length, -1);
      EXPECT_EQ(failure, "field 1 (F1): " + PairingProblem(*fields[0]));
      EXPECT_EQ(area, std::vector<std::uint8_t>(kRecordArea, 0));
    }
  }
}

// ---------------------------------------------------------------- whole uploads

class UploadRun : public ::testing::Test {
 protected:
  UploadRequest Request(const std::string& data, const std::string& fdf,
                        const std::string& host_file = "TESTLIB.UPLOADS") {
    UploadRequest r;
    r.router_index = 3;
    r.lu_alias = "LUALIAS";
    r.system_name = "HOSTSYS";
    r.user_id = "QUSER";
    r.password = "secret";
    r.host_code_page = 37;
    r.buffer_length = 2048;
    r.data_file = "'" + data + "'";
    r.description_file = "'" + fdf + "'";
    r.host_file = host_file;
    return r;
  }
  std::int32_t Run(const UploadRequest& request) {
    return Upload(transfer_, request, fields_, file_type_, error_);
  }
  // The host's fields: ID SMALLINT, NAME CHAR(8), AMOUNT DECIMAL(7,2).
  void DescribeThreeFields() {
    transfer_.descriptions = {Description(1, 2), Description(2, 8), Description(4, 7, 2)};
  }

  ScriptedTransfer transfer_;
  UploadFields fields_;
  int file_type_ = 0;
  std::string error_;
};

const std::string kThreeFields = "PCFL ID 2 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n";
const Bytes kFirstRecord =
    Bytes{0x00, 0x65} + E("Marlowe ") + Bytes{0x00, 0x12, 0x34, 0x5A} + kF0 + kF0 + kF0;
const Bytes kSecondRecord =
    Bytes{0xFF, 0x9A} + E("Vance   ") + Bytes{0x00, 0x00, 0x72, 0x5B} + kF0 + kF0 + kF0;

TEST_F(UploadRun, TextFileOfThreeFields) {
  const auto fdf = WriteFile("text.fdf", "PCFDF\nPCFT 1\nPCFO 2,1,5,2\n" + kThreeFields);
  const auto data = WriteFile("text.dat", "   101Marlowe    123.45\r\n  -102Vance       -7.25\n");
  DescribeThreeFields();
  ASSERT_EQ(Run(Request(data, fdf)), 0) << error_;
  EXPECT_EQ(file_type_, 1);

  ASSERT_EQ(transfer_.requests.size(), 4u);
  const auto& options = transfer_.requests[0];
  EXPECT_EQ(options.kind, 1);
  EXPECT_EQ(options.text, "OPTIONS  TIMFMT(ISO)  TIMSEP(':')  DATFMT(ISO)  DATSEP('-') ");
  EXPECT_EQ(options.handle_in, -1);
  const auto& replace = transfer_.requests[1];
  EXPECT_EQ(replace.kind, 1);
  EXPECT_EQ(replace.text, "REPLACE ID, NAME, AMOUNT INTO TESTLIB/UPLOADS");
  for (const auto& r : transfer_.requests) {
    EXPECT_EQ(r.router_index, 3);
    EXPECT_EQ(r.lu_alias, "LUALIAS");
    EXPECT_EQ(r.system_name, "HOSTSYS");
    EXPECT_EQ(r.user_id, "QUSER");
    EXPECT_EQ(r.password, "secret");
    EXPECT_EQ(r.ccsid, 37u);
  }
  EXPECT_EQ(replace.buffer_length, 2048);
  EXPECT_EQ(transfer_.requests[2].kind, 4);
  EXPECT_EQ(transfer_.requests[3].kind, 6);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(transfer_.requests[i].text, "");
    EXPECT_EQ(transfer_.requests[i].buffer_length, 0);
    EXPECT_EQ(transfer_.requests[i].handle_in, 7);
  }
  ASSERT_EQ(transfer_.records.size(), 2u);
  EXPECT_EQ(transfer_.records[0], kFirstRecord);
  EXPECT_EQ(transfer_.records[1], kSecondRecord);
  ASSERT_EQ(fields_.size(), 3u);
  EXPECT_EQ(fields_[2]->host_type, 4);
  EXPECT_EQ(fields_[2]->host_length, 7);
  EXPECT_EQ(fields_[2]->host_scale, 2);
}

// The host file goes into the REPLACE request's text: one that is no host
// name is refused before any request, whatever it carries.
TEST_F(UploadRun, HostFileThatIsNoHostNameIsRefusedBeforeAnyRequest) {
  const auto fdf = WriteFile("named.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + kThreeFields);
  const auto data = WriteFile("named.dat", "   101Marlowe    123.45\n");
  const char* const refused[] = {
      "TESTLIB.UPLOADS; DELETE FROM TESTLIB/UPLOADS",
      "TESTLIB.UPLOADS DELETE",
      "FINAL TABLE (DELETE FROM TESTLIB/UPLOADS)",
      "TESTLIB.UPLOADS, OTHER",
      "TESTLIB.'UPLOADS'",
      "TESTLIB.UPLOADS--",
      "TESTLIB/",
      ".UPLOADS",
      "TESTLIB..UPLOADS",
      "1LIB.UPLOADS",
      "TESTLIB.UPLOADSFILE1",
      "",
  };
  for (const char* host_file : refused) {
    DescribeThreeFields();
    transfer_.requests.clear();
    error_.clear();
    EXPECT_EQ(Run(Request(data, fdf, host_file)), -1) << host_file;
    EXPECT_TRUE(transfer_.requests.empty()) << host_file;
    EXPECT_NE(error_.find("is no host file name"), std::string::npos) << error_;
  }
  for (const char* host_file : {"TESTLIB.UPLOADS", "UPLOADS", "testlib.up.loads", "$L.#F_1"}) {
    transfer_ = ScriptedTransfer();  // each upload reads the host's descriptions afresh
    DescribeThreeFields();
    EXPECT_EQ(Run(Request(data, fdf, host_file)), 0) << host_file << ": " << error_;
  }
}

TEST_F(UploadRun, FixedRecordFileSendsItsShortLastRecordAndStops) {
  const auto fdf = WriteFile("fixed.fdf", "PCFDF\nPCFT 2\nPCFO 1\n" + kThreeFields);
  const std::string first = "   101Marlowe    123.45";
  const std::string second = "  -102Vance       -7.25";
  const auto data = WriteFile("fixed.dat", first + second + "    77Ng  ");
  DescribeThreeFields();
  ASSERT_EQ(Run(Request(data, fdf, "TESTLIB.UP.LOADS")), 0) << error_;
  EXPECT_EQ(transfer_.requests[1].text, "REPLACE ID, NAME, AMOUNT INTO TESTLIB/UP.LOADS");
  ASSERT_EQ(transfer_.records.size(), 3u);
  EXPECT_EQ(transfer_.records[0], kFirstRecord);
  EXPECT_EQ(transfer_.records[1], kSecondRecord);
  const Bytes last = Bytes{0x00, 0x4D} + E("Ng  ") + Repeat(0x40, 4) +
                     Bytes{0x00, 0x00, 0x00, 0x0A} + kF0 + kF0 + kF0;
  EXPECT_EQ(transfer_.records[2], last);
}

// A fixed-length record has no line: a number it cannot hold names the
// record, and nothing of the file is kept.
TEST_F(UploadRun, FixedRecordFileNamesTheRecordOfABadNumber) {
  const auto fdf = WriteFile("fixed-bad.fdf", "PCFDF\nPCFT 2\nPCFO 1\n" + kThreeFields);
  const auto data = WriteFile("fixed-bad.dat", "   101Marlowe    123.45  12.5Vance       -7.25");
  const std::vector<Bytes> old_records = {E("old")};
  transfer_.host_file = old_records;
  DescribeThreeFields();
  EXPECT_EQ(Run(Request(data, fdf)), -1);
  EXPECT_EQ(error_,
            "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted: record 2, "
            "field 1 (ID): no whole number");
  EXPECT_EQ(transfer_.host_file, old_records);
}

TEST_F(UploadRun, HostLengthByteIsReadUnsigned) {
  // A zoned field of 200 digits: its length byte 0xC8 is 200, never -56.
  const auto fdf = WriteFile("wide.fdf", "PCFDF\nPCFT 2\nPCFO 1\nPCFL WIDE 2 5\n");
  const auto data = WriteFile("wide.dat", "  -42");
  transfer_.descriptions = {Description(3, 200)};
  ASSERT_EQ(Run(Request(data, fdf)), 0) << error_;
  ASSERT_EQ(fields_[0]->host_length, 200);
  ASSERT_EQ(transfer_.records.size(), 1u);
  const Bytes& record = transfer_.records[0];
  ASSERT_EQ(record.size(), 201u);
  EXPECT_EQ(record[198], 0x04);
  EXPECT_EQ(record[199], 0xB2) << "the sign in the last digit's zone";
  EXPECT_EQ(record[200], 0xF0);
}

// A text line's end, CR LF or LF, is never a character of its last field:
// a line shorter than the record reads as if blanks filled it to the
// record's end, whichever line end it has (or none, on the file's last
// line), for every kind of last field.
TEST_F(UploadRun, LineEndsAreNeverData) {
  struct Last {
    const char* what;
    std::string fdf_line;
    Bytes description;
    Field field;
    std::string value;  // as wide as the field
  } const lasts[] = {
      {"character", "PCFL NAME 1 8\n", Description(2, 8), {1, 8, kChar, 8}, "Marlowe "},
      {"varying character",
       "PCFL NAME 1 8\n",
       Description(2, 8, 0, 0x40),
       {1, 8, kChar, 8, 0, 0x40},
       "Marlowe "},
      {"packed", "PCFL AMOUNT 2 9/2\n", Description(4, 7, 2), {2, 9, kPacked, 7, 2}, "  123.45 "},
      {"zoned", "PCFL AMOUNT 2 9/2\n", Description(3, 7, 2), {2, 9, kZoned, 7, 2}, "  123.45 "},
      {"binary", "PCFL COUNT 2 6\n", Description(1, 2), {2, 6, kBin, 2}, "   12 "},
  };
  const Field id = {2, 6, kBin, 2};
  for (const Last& last : lasts) {
    const auto fdf = WriteFile("ends.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL ID 2 6\n" + last.fdf_line);
    for (std::size_t short_by : {0u, 1u, 2u, 4u}) {
      const std::string line = "   101" + last.value.substr(0, last.value.size() - short_by);
      // The model: the same record filled with blanks, with no line end at all.
      const std::string filled = line + std::string(short_by, ' ');
      std::vector<std::uint8_t> area(kRecordArea, 0);
      const long length =
          ConvertUploadRecord(transfer_, 7, filled, MakeFields({id, last.field}), area.data());
      ASSERT_GT(length, 0) << last.what << " " << filled;
      const Bytes expected(area.begin(), area.begin() + length);
      for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
        // The file's last line without a line end is the same record.
        for (const std::string& last_end : {end, std::string()}) {
          SCOPED_TRACE(std::string(last.what) + ", " + std::to_string(short_by) + " short, " +
                       (end == "\n" ? "LF" : "CR LF") + (last_end.empty() ? ", none last" : ""));
          const auto data = WriteFile("ends.dat", line + end + line + last_end);
          transfer_ = ScriptedTransfer();
          transfer_.descriptions = {Description(1, 2), last.description};
          ASSERT_EQ(Run(Request(data, fdf)), 0) << error_;
          EXPECT_EQ(transfer_.records, (std::vector<Bytes>{expected, expected}));
        }
      }
    }
  }
  // A line of the longest record with CR LF is within its size, as with LF;
  // one character more is not.
  const auto wide = WriteFile("wide-line.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL T 1 4095\n");
  for (const char* end : {"\r\n", "\n"}) {
    for (std::size_t width : {kMaxPcRecord, kMaxPcRecord + 1}) {
      SCOPED_TRACE(std::to_string(width) + (*end == '\r' ? " CR LF" : " LF"));
      const auto data = WriteFile("wide-line.dat", std::string(width, 'a') + end);
      transfer_ = ScriptedTransfer();
      transfer_.descriptions = {Description(2, 4095)};
      const bool fits = width <= kMaxPcRecord;
      EXPECT_EQ(Run(Request(data, wide)), fits ? 0 : -1) << error_;
      ASSERT_EQ(transfer_.records.size(), fits ? 1u : 0u);
      if (fits) {
        EXPECT_EQ(transfer_.records[0], E(std::string(width, 'a')) + kF0);
      }
    }
  }
}

// Lines that are no record: each is refused with its number before any
// request, whatever lines around it are good, so that nothing of the file
// reaches the host. Only a line feed, or a carriage return and a line feed,
// ends a line; a line holds at most the record.
TEST_F(UploadRun, LinesThatAreNoRecordAreRefusedByTheirNumber) {
  const auto fdf = WriteFile("lines.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + kThreeFields);
  const std::string first = "   101Marlowe    123.45";
  const std::string second = "  -102Vance       -7.25";
  const std::string kSending =
      "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted: ";
  struct Case {
    const char* what;
    std::string data;
    std::string detail;
  } const cases[] = {
      {"a record followed by a lone CR", first + "\r" + second + "\n",
       "line 1: a carriage return that ends no line"},
      {"LF CR line ends", first + "\n\r" + second + "\n\r",
       "line 2: a carriage return that ends no line"},
      {"a lone CR as the last line", first + "\n" + second + "\n\r",
       "line 3: a carriage return that ends no line"},
      {"CR CR LF", first + "\r\r\n" + second + "\r\n",
       "line 1: a carriage return that ends no line"},
      {"a CR inside a field", "   101Mar\rlowe   123.45\n",
       "line 1: a carriage return that ends no line"},
      {"a line longer than the record", first + "\n" + second + "XYZ\n",
       "line 2: 3 characters after the last field"},
      {"trailing blanks after the last field", first + "  \r\n",
       "line 1: 2 characters after the last field"},
      {"an empty line", first + "\n\n" + second + "\n", "line 2: an empty line"},
      {"an empty line with CR LF", first + "\r\n\r\n" + second + "\r\n", "line 2: an empty line"},
      {"an empty first line", "\n" + first + "\n", "line 1: an empty line"},
      {"a bad line after a bad number", "     x" + first.substr(6) + "\n\n",
       "line 2: an empty line"},
  };
  const std::vector<Bytes> old_records = {E("old")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transfer_ = ScriptedTransfer();
    transfer_.host_file = old_records;
    DescribeThreeFields();
    EXPECT_EQ(Run(Request(WriteFile("lines.dat", c.data), fdf)), -1);
    EXPECT_EQ(error_, kSending + c.detail);
    EXPECT_TRUE(transfer_.requests.empty()) << "a request was made";
    EXPECT_EQ(transfer_.host_file, old_records);
  }
}

// ---------------------------------------------------------------- generated uploads

// A model of a text-line upload of ID (binary, PC length 6), NAME (text, 8)
// and AMOUNT (zoned or packed 7,2, PC length 9): the file's bytes are cut
// into lines at each line feed, and each line is judged by the rules the
// upload promises; the outcome is the records the host must keep, or the
// error that names the first line that is no record (before any request) or
// the first field that is no number of its field (then nothing is kept).
struct UploadModel {
  std::optional<std::string> detail;  // the error after the 523 text, if any
  bool requested = false;             // whether the REPLACE request is made
  std::vector<Bytes> records;         // sent (and kept when no detail)
};

Bytes DecimalDigits(std::int64_t scaled, bool negative, bool packed) {
  std::string digits = std::to_string(scaled < 0 ? -scaled : scaled);
  digits.insert(0, 7 - digits.size(), '0');
  const std::uint8_t sign = negative ? 0x0B : 0x0A;
  Bytes out;
  if (packed) {
    for (std::size_t i = 0; i < 6; i += 2)
      out.push_back(static_cast<std::uint8_t>((digits[i] - '0') << 4 | (digits[i + 1] - '0')));
    out.push_back(static_cast<std::uint8_t>((digits[6] - '0') << 4 | sign));
  } else {
    for (char d : digits) out.push_back(static_cast<std::uint8_t>(d - '0'));
    out.back() = static_cast<std::uint8_t>(out.back() | sign << 4);
  }
  return out;
}

UploadModel ModelUpload(const std::string& file, bool packed) {
  UploadModel model;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find('\n', at);
    std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end == std::string::npos ? file.size() : end + 1;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    if (lines[n].find('\r') != std::string::npos) {
      model.detail = where + "a carriage return that ends no line";
    } else if (lines[n].empty()) {
      model.detail = where + "an empty line";
    } else if (lines[n].size() > 23) {
      const std::size_t extra = lines[n].size() - 23;
      model.detail = where + std::to_string(extra) + (extra == 1 ? " character" : " characters") +
                     " after the last field";
    }
    if (model.detail) return model;
  }
  model.requested = true;
  const std::regex whole(" *([-+]?)([0-9]+) *");
  const std::regex decimal(" *([-+]?)([0-9]*)(?:\\.([0-9]*))? *");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string line = lines[n] + std::string(23 - lines[n].size(), ' ');
    const std::string where = "line " + std::to_string(n + 1) + ", field ";
    std::smatch m;
    const std::string id = line.substr(0, 6);
    std::int64_t id_value = 0;
    if (id.find_first_not_of(' ') != std::string::npos) {
      if (!std::regex_match(id, m, whole)) {
        model.detail = where + "1 (ID): no whole number";
        return model;
      }
      id_value = std::stoll(m[2].str().substr(0, 12)) * (m[1] == "-" ? -1 : 1);
      if (m[2].length() > 12 || id_value < -32768 || id_value > 32767) {
        model.detail = where + "1 (ID): a number the host field cannot hold";
        return model;
      }
    }
    const std::string amount = line.substr(14, 9);
    std::int64_t scaled = 0;
    bool negative = false;
    if (amount.find_first_not_of(' ') != std::string::npos) {
      if (!std::regex_match(amount, m, decimal) || (m[2].length() == 0 && m[3].length() == 0)) {
        model.detail = where + "3 (AMOUNT): no number";
        return model;
      }
      std::string fraction = m[3].str();
      if (fraction.size() > 2 && fraction.find_first_not_of('0', 2) != std::string::npos) {
        model.detail = where + "3 (AMOUNT): more decimals than the host field's 2";
        return model;
      }
      fraction = (fraction + "00").substr(0, 2);
      std::string integer = m[2].str();
      integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
      if (integer.size() > 5) {
        model.detail = where + "3 (AMOUNT): a number the host field cannot hold";
        return model;
      }
      negative = m[1] == "-";
      scaled = std::stoll("0" + integer) * 100 + std::stoll(fraction);
    }
    const auto id_bits = static_cast<std::uint16_t>(id_value);
    model.records.push_back(
        Bytes{static_cast<std::uint8_t>(id_bits >> 8), static_cast<std::uint8_t>(id_bits)} +
        E(line.substr(6, 8)) + DecimalDigits(scaled, negative, packed) + Bytes{0xF0, 0xF0, 0xF0});
  }
  return model;
}

// The seeds a run takes; QX_UPLOAD_SEED=<n> runs that one instead.
std::vector<unsigned> UploadSeeds() {
  if (const char* chosen = std::getenv("QX_UPLOAD_SEED"))
    return {static_cast<unsigned>(std::atol(chosen))};
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= 400; ++seed) seeds.push_back(seed);
  return seeds;
}

std::string GeneratedUploadFile(std::mt19937& rng) {
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
  const auto padded = [&](std::string text, std::size_t width) {
    if (text.size() >= width) return text.substr(0, width);
    const std::size_t before = pick(2) == 0 ? width - text.size() : 0;  // right or left aligned
    return std::string(before, ' ') + text + std::string(width - text.size() - before, ' ');
  };
  static const char* const kOddNumbers[] = {"12.5", "1e3", "abc", "1-2",   "0x1F",
                                            "-",    "+",   "1 2", "40000", "-32769",
                                            "12.",  ".5",  "--1", "1,5",   "99999999"};
  static const char* const kOddAmounts[] = {"1e3", "12.345", "12.340", "x",      "--1",
                                            "-.5", ".",      "1.2.3",  "123456", "99999.99",
                                            "+7",  "- 7",    "0.001",  "-0.00"};
  static const char kNameChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-";
  std::string file;
  const std::size_t lines = 1 + pick(6);
  for (std::size_t n = 0; n < lines; ++n) {
    std::string id;
    switch (pick(8)) {
      case 0:
        id = kOddNumbers[pick(std::size(kOddNumbers))];
        break;
      case 1:
        id = "";
        break;
      default:
        id = std::to_string(static_cast<int>(pick(65536)) - 32768);
    }
    std::string name;
    for (std::size_t i = 0; i < 8; ++i) name += kNameChars[pick(sizeof kNameChars - 1)];
    std::string amount;
    switch (pick(8)) {
      case 0:
        amount = kOddAmounts[pick(std::size(kOddAmounts))];
        break;
      case 1:
        amount = "";
        break;
      default: {
        const std::size_t decimals = pick(4);
        std::size_t limit = 100000;
        for (std::size_t i = 0; i < std::min<std::size_t>(decimals, 2); ++i) limit *= 10;
        std::string digits = std::to_string(pick(limit));
        if (decimals > 0) {
          digits.insert(0, decimals + 1 - std::min(digits.size(), decimals + 1), '0');
          digits.insert(digits.size() - decimals, ".");
        }
        amount = (pick(3) == 0 ? "-" : "") + digits;
      }
    }
    std::string line = padded(id, 6) + name + padded(amount, 9);
    switch (pick(14)) {
      case 0:
        line.clear();
        break;  // an empty line
      case 1:
        line.insert(pick(line.size() + 1), "\r");
        break;  // a CR that ends no line
      case 2:
        line += std::string(1 + pick(3), pick(2) == 0 ? ' ' : 'X');
        break;  // after the last field
      case 3:
      case 4:
        line.resize(1 + pick(line.size()));
        break;  // a short line
      default:
        break;
    }
    static const char* const kEnds[] = {"\n", "\r\n", "\n", "\r\n", "\n\r", "\r"};
    const bool last = n + 1 == lines;
    file += line + (last && pick(3) == 0 ? "" : kEnds[pick(pick(5) == 0 ? 6 : 4)]);
  }
  return file;
}

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
  return out;
}

// Generated text-line files of numbers good and bad, line ends of every kind
// and lines of every length, each uploaded against the model: the records
// sent and kept, or the error naming the first line (or field) that is no
// record, with the host file as it was.
TEST_F(UploadRun, GeneratedFilesGiveTheModelsRecordsOrTheFirstBadLine) {
  const std::string kSending =
      "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted";
  const std::vector<Bytes> old_records = {E("old")};
  std::size_t kept = 0, refused_lines = 0, refused_fields = 0;
  for (const unsigned seed : UploadSeeds()) {
    std::mt19937 rng(seed);
    const bool packed = rng() % 2 == 0;
    const std::string file = GeneratedUploadFile(rng);
    SCOPED_TRACE("QX_UPLOAD_SEED=" + std::to_string(seed) + (packed ? " packed" : " zoned") + "\n" +
                 Shown(file));
    const UploadModel model = ModelUpload(file, packed);
    const auto fdf = WriteFile("gen.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + kThreeFields);
    transfer_ = ScriptedTransfer();
    transfer_.host_file = old_records;
    transfer_.descriptions = {Description(1, 2), Description(2, 8),
                              Description(packed ? 4 : 3, 7, 2)};
    const std::int32_t result = Run(Request(WriteFile("gen.dat", file), fdf));
    if (model.detail) {
      ASSERT_EQ(result, -1);
      ASSERT_EQ(error_, kSending + ": " + *model.detail);
      ASSERT_EQ(transfer_.host_file, old_records);
      ASSERT_EQ(transfer_.requests.empty(), !model.requested);
      ASSERT_EQ(transfer_.records, model.records) << "the records before the bad one";
      ++(model.requested ? refused_fields : refused_lines);
    } else {
      ASSERT_EQ(result, 0) << error_;
      ASSERT_EQ(transfer_.records, model.records);
      ASSERT_EQ(transfer_.host_file, model.records);
      ++kept;
    }
  }
  if (std::getenv("QX_UPLOAD_SEED") == nullptr) {
    // The default seeds reach every outcome, each many times.
    EXPECT_GT(kept, 40u);
    EXPECT_GT(refused_lines, 40u);
    EXPECT_GT(refused_fields, 40u);
  }
}

// Every way an upload fails, with what was asked of the host and what the
// host file holds afterwards: its old records, always. Inputs that need no
// host are refused before any request; a failure after the REPLACE request
// ends it with end of data and release (kind 7), never with the commit
// (kind 6) that would keep what was sent.
TEST_F(UploadRun, FailuresLeaveTheHostFileAsItWas) {
  const auto fdf = WriteFile("fail.fdf", "PCFDF\nPCFT 1\nPCFO 1\n" + kThreeFields);
  const auto data = WriteFile("fail.dat", "   101Marlowe    123.45\n");
  const auto long_line = WriteFile("long.dat", std::string(5000, '1') + "\n");
  const auto second_bad = WriteFile("second.dat", "   101Marlowe    123.45\n999999Vance  1.00\n");
  const auto too_big = WriteFile("big.dat", "999999Marlowe    123.45\n");
  const auto bad_type = WriteFile("type7.fdf", "PCFDF\nPCFT 7\nPCFO 1\n" + kThreeFields);
  // ID described as text, NAME as numeric text, NAME wider than CHAR(8).
  const auto text_id = WriteFile(
      "textid.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL ID 1 6\nPCFL NAME 1 8\nPCFL AMOUNT 2 9/2\n");
  const auto number_name = WriteFile(
      "numbername.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL ID 2 6\nPCFL NAME 2 8\nPCFL AMOUNT 2 9/2\n");
  const auto wide_name = WriteFile(
      "widename.fdf", "PCFDF\nPCFT 1\nPCFO 1\nPCFL ID 2 6\nPCFL NAME 1 12\nPCFL AMOUNT 2 9/2\n");
  const auto wide_data =
      WriteFile("wide.dat", "   101Marlowe        123.45\n   102ABCDEFGHIJKL   123.45\n");
  const auto dir = SandboxDirectory() / "upload" / "a-directory";
  std::filesystem::create_directories(dir);
  const auto fifo = SandboxDirectory() / "upload" / "a-fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A regular file whose read fails (its first page is never mapped).
  const std::string unreadable = "/proc/self/mem";

  const std::string kSending =
      "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted";
  const std::string kDataFile = "[Vorlane][VL/VLODBC] Error opening PC data file";
  const std::string kFdfFile = "[Vorlane][VL/VLODBC] Error opening FDF file";
  const std::string kClosing = "[Vorlane][VL/VLODBC] Error closing conversation with AS/400";
  const std::vector<std::uint16_t> kNone, kAbandoned = {1, 1, 4, 7}, kKept = {1, 1, 4, 6};
  struct Case {
    const char* what;
    std::function<void(ScriptedTransfer&)> script;
    std::string data, fdf;
    std::string error;
    std::vector<std::uint16_t> kinds;  // of the requests made
    std::size_t records;               // sent
  } const cases[] = {
      {"request refused",
       [](ScriptedTransfer& t) {
         t.start_results = {0, 5};
         t.message = "CPF9802 Not authorized.";
       },
       data, fdf, kSending + ": CPF9802 Not authorized.", kAbandoned, 0},
      {"no transfer library", [](ScriptedTransfer& t) { t.missing = true; }, data, fdf, kSending,
       kAbandoned, 0},
      {"descriptions cannot be read", [](ScriptedTransfer& t) { t.description_failure = 13; }, data,
       fdf, kClosing, kAbandoned, 0},
      {"a short description", [](ScriptedTransfer& t) { t.descriptions = {Bytes(20, 0)}; }, data,
       fdf, kClosing, kAbandoned, 0},
      {"data file missing", [](ScriptedTransfer&) {}, data.string() + ".none", fdf, kDataFile,
       kNone, 0},
      {"data file is a directory", [](ScriptedTransfer&) {}, dir, fdf, kDataFile, kNone, 0},
      {"data file is a FIFO", [](ScriptedTransfer&) {}, fifo, fdf, kDataFile, kNone, 0},
      {"data file cannot be read", [](ScriptedTransfer&) {}, unreadable, fdf, kDataFile, kNone, 0},
      {"description is a directory", [](ScriptedTransfer&) {}, data, dir, kFdfFile, kNone, 0},
      {"description is a FIFO", [](ScriptedTransfer&) {}, data, fifo, kFdfFile, kNone, 0},
      {"description cannot be read", [](ScriptedTransfer&) {}, data, unreadable, kFdfFile, kNone,
       0},
      {"record refused", [](ScriptedTransfer& t) { t.send_result = 5; }, data, fdf,
       kSending + ": line 1: the host refused the record", kAbandoned, 1},
      // What the host or the link said of a record is passed on.
      {"record refused with the host's message",
       [](ScriptedTransfer& t) {
         t.send_result = 5;
         t.message = "WS9010 Record 1 field NAME: DATE value not in ISO form.";
       },
       data, fdf,
       kSending +
           ": line 1: the host refused the record: WS9010 Record 1 field NAME: DATE value not in "
           "ISO form.",
       kAbandoned, 1},
      {"link lost while sending",
       [](ScriptedTransfer& t) {
         t.send_result = 13;
         t.message = "Conversation with the host was lost.";
       },
       data, fdf,
       kSending + ": line 1: the record could not be sent: Conversation with the host was lost.",
       kAbandoned, 1},
      {"a send that failed without a word", [](ScriptedTransfer& t) { t.send_result = 14; }, data,
       fdf, kSending + ": line 1: the record could not be sent (status 14)", kAbandoned, 1},
      {"descriptions cannot be read, with the host's message",
       [](ScriptedTransfer& t) {
         t.description_failure = 13;
         t.message = "Conversation with the host was lost.";
       },
       data, fdf, kClosing + ": Conversation with the host was lost.", kAbandoned, 0},
      {"fewer descriptions than fields", [](ScriptedTransfer& t) { t.descriptions.pop_back(); },
       data, fdf, kSending + ": the host described 2 fields for the description's 3", kAbandoned,
       0},
      // A pairing the upload does not convert is refused at the field's
      // description line, before any record.
      {"text into a binary field", [](ScriptedTransfer&) {}, data, text_id,
       "[Vorlane][VL/VLODBC] Error in FDF file: line 4: field ID: text (PC type 1) cannot fill "
       "the host's binary field; a number is described as numeric text (PC type 2)",
       kAbandoned, 0},
      {"numeric text into a character field", [](ScriptedTransfer&) {}, data, number_name,
       "[Vorlane][VL/VLODBC] Error in FDF file: line 5: field NAME: numeric text (PC type 2) "
       "cannot fill the host's character field; text is described as PC type 1",
       kAbandoned, 0},
      {"text into a field of a type the upload has no form for",
       [](ScriptedTransfer& t) { t.descriptions[1] = Description(6, 8); }, data, fdf,
       "[Vorlane][VL/VLODBC] Error in FDF file: line 5: field NAME: text (PC type 1) cannot fill "
       "the host's type 6 field",
       kAbandoned, 0},
      {"text wider than its host field", [](ScriptedTransfer&) {}, wide_data, wide_name,
       kSending +
           ": line 2, field 2 (NAME): 12 characters (trailing blanks aside) for the host's 8",
       kAbandoned, 1},
      {"line over the record area", [](ScriptedTransfer&) {}, long_line, fdf,
       kSending + ": line 1: more than 4095 characters", kNone, 0},
      {"a number that does not fit", [](ScriptedTransfer&) {}, too_big, fdf,
       kSending + ": line 1, field 1 (ID): a number the host field cannot hold", kAbandoned, 0},
      {"a bad second record", [](ScriptedTransfer&) {}, second_bad, fdf,
       kSending + ": line 2, field 1 (ID): a number the host field cannot hold", kAbandoned, 1},
      // A host binary field of 4 bytes for a PC length of 6 (the 16-bit form).
      {"a binary form that is not the host field's",
       [](ScriptedTransfer& t) { t.descriptions[0] = Description(1, 4); }, data, fdf,
       kSending +
           ": line 1, field 1 (ID): its PC length gives a binary number of 2 bytes, the host "
           "field has 4",
       kAbandoned, 0},
      {"records not kept",
       [](ScriptedTransfer& t) {
         t.commit_result = 5;
         t.message = "WS9012 Not replaced.";
       },
       data, fdf, kSending + ": WS9012 Not replaced.", kKept, 1},
      {"file type without a reading rule", [](ScriptedTransfer&) {}, data, bad_type,
       "[Vorlane][VL/VLODBC] Error in FDF file: line 2: file type \"7\" is none of 1, 2, 3, 4, 5, "
       "6 and 8",
       kNone, 0},
      // Host handle 0 answers only an OPTIONS request: a REPLACE that opened
      // nothing has nowhere for its records, and nothing to close.
      {"REPLACE accepted without a handle",
       [](ScriptedTransfer& t) { t.open_nothing = true; },
       data,
       fdf,
       kSending + ": the host accepted the request but opened nothing to send the records to",
       {1, 1},
       0},
  };
  const std::vector<Bytes> old_records = {E("old")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transfer_ = ScriptedTransfer();
    transfer_.host_file = old_records;
    DescribeThreeFields();
    c.script(transfer_);
    EXPECT_EQ(Run(Request(c.data, c.fdf)), -1);
    EXPECT_EQ(error_, c.error);
    std::vector<std::uint16_t> kinds;
    for (const auto& r : transfer_.requests) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(transfer_.records.size(), c.records);
    EXPECT_EQ(transfer_.host_file, old_records);
  }
  // The same partner keeps the records of an upload that succeeds.
  transfer_ = ScriptedTransfer();
  transfer_.host_file = old_records;
  DescribeThreeFields();
  ASSERT_EQ(Run(Request(data, fdf)), 0) << error_;
  EXPECT_EQ(transfer_.host_file, std::vector<Bytes>{kFirstRecord});
  std::filesystem::remove(fifo);
}

// ---------------------------------------------------------------- generated descriptions

// One generated field: its PC side as the description writes it, its host
// side as the partner describes it, and the values of the records.
struct GenField {
  std::string name;
  int pc_type;  // 1 text, 2 numeric text
  int pc_length;
  int decimals = -1;  // written as length/decimals when not -1
  std::uint8_t host_type = 2;
  std::uint16_t host_length = 0;
  std::uint8_t scale = 0;
  std::uint8_t flags = 0;
};

// The host types a field description may give, and which PC type fills each.
constexpr std::uint8_t kGenText[] = {2, 11, 12, 13};
constexpr std::uint8_t kGenNumber[] = {1, 3, 4};
constexpr std::uint8_t kGenOther[] = {0, 5, 6, 7, 8, 15};

std::string ModelHostTypeName(std::uint8_t type) {
  switch (type) {
    case 1:
      return "binary";
    case 2:
      return "character";
    case 3:
      return "zoned decimal";
    case 4:
      return "packed decimal";
    case 11:
      return "date";
    case 12:
      return "time";
    case 13:
      return "timestamp";
    default:
      return "type " + std::to_string(type);
  }
}

bool Converted(const GenField& f) {
  const auto in = [&](const auto& types) {
    return std::find(std::begin(types), std::end(types), f.host_type) != std::end(types);
  };
  return f.pc_type == 1 ? in(kGenText) : in(kGenNumber);
}

// A generated description with the file it describes and what the upload
// must make of it.
struct GenUpload {
  int file_type = 1;
  std::vector<std::string> lines;  // the description's lines, without their ends
  std::vector<std::string> ends;   // each line's end ("" only on the last)
  std::string options;             // the OPTIONS text
  std::string request;             // the REPLACE text
  std::vector<GenField> fields;
  std::string data;
  std::vector<Bytes> records;  // as the host keeps them
  // Of a file the upload refuses: the error as a model words its start, and
  // the records sent before it.
  std::string refusal;       // after the error text's ": "
  std::string refusal_says;  // what it says after that
  std::size_t records_before = 0;
  bool before_records = false;  // refused at a field's description, before any record
};

// Host decimal digits, zoned (one byte a digit, the sign in the last one's
// zone) or packed (two digits a byte, the sign in the last half byte).
Bytes HostDecimal(std::string digits, bool negative, bool packed, std::size_t precision) {
  digits.insert(0, precision - digits.size(), '0');
  const std::uint8_t sign = negative ? 0x0B : 0x0A;
  Bytes out;
  if (packed) {
    if (digits.size() % 2 == 0) digits.insert(0, 1, '0');
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>((digits[i] - '0') << 4 | (digits[i + 1] - '0')));
    out.push_back(static_cast<std::uint8_t>((digits.back() - '0') << 4 | sign));
  } else {
    for (char d : digits) out.push_back(static_cast<std::uint8_t>(d - '0'));
    out.back() = static_cast<std::uint8_t>(out.back() | sign << 4);
  }
  return out;
}

// The option texts by position (time format, time separator, date format,
// date separator) and value 1 to 10; 0 takes the last of its column.
std::string ModelOption(std::size_t position, int value) {
  static const char* const kFormats[4][10] = {
      {"HMS", "ISO", "USA", "EUR", "JIS", "DDS", "DFT", "DFT", "DFT", "DFT"},
      {"':'", "'.'", "','", "' '", "NUL", "DFT", "DFT", "DFT", "DFT", "DFT"},
      {"MDY", "DMY", "YMD", "Julian", "ISO", "USA", "EUR", "JIS", "DDS", "DFT"},
      {"'/'", "'-'", "'.'", "','", "' '", "NUL", "DFT", "DFT", "DFT", "DFT"}};
  static const char* const kWords[4] = {"TIMFMT", "TIMSEP", "DATFMT", "DATSEP"};
  return std::string(" ") + kWords[position] + "(" +
         kFormats[position][value == 0 ? 9 : value - 1] + ") ";
}

// A field of one of the pairings the upload converts, its host field as
// wide as its PC field.
void PairMatchingField(GenField& f, const std::function<std::size_t(std::size_t)>& pick) {
  switch (pick(5)) {
    case 0:
    case 1:  // text, fixed or varying
      f.pc_type = 1;
      f.pc_length = 1 + static_cast<int>(pick(12));
      f.host_length = static_cast<std::uint16_t>(f.pc_length);
      f.flags = pick(3) == 0 ? 0x40 : 0;
      break;
    case 2:  // binary: 16 bits for a PC length of 6, else 32
      f.pc_type = 2;
      f.pc_length = pick(2) == 0 ? 6 : 11;
      f.host_type = 1;
      f.host_length = f.pc_length == 6 ? 2 : 4;
      if (pick(4) == 0) f.decimals = 0;
      break;
    default: {  // zoned or packed
      f.pc_type = 2;
      f.host_type = pick(2) == 0 ? 3 : 4;
      f.host_length = static_cast<std::uint16_t>(1 + pick(9));
      f.scale = static_cast<std::uint8_t>(pick(std::min<std::size_t>(f.host_length, 4) + 1));
      // Sign, digits and point, and sometimes blanks to spare.
      f.pc_length = f.host_length + 2 + static_cast<int>(pick(3));
      if (pick(2) == 0) f.decimals = f.scale;
    }
  }
}

// A field of any PC type against any host type (PC type and host type
// drawn apart from each other now and then), text fields as wide as their
// host field, wider or narrower, and date, time and timestamp fields.
void PairAnyField(GenField& f, const std::function<std::size_t(std::size_t)>& pick) {
  switch (pick(14)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:  // text into character, fixed or varying, of any width
      f.pc_type = 1;
      f.pc_length = 1 + static_cast<int>(pick(12));
      f.host_length = static_cast<std::uint16_t>(1 + pick(12));
      f.flags = pick(3) == 0 ? 0x40 : 0;
      return;
    case 5:
    case 6: {  // text into date, time or timestamp, with blanks to spare
      f.pc_type = 1;
      f.host_type = kGenText[1 + pick(3)];
      f.host_length = f.host_type == 11 ? 10 : f.host_type == 12 ? 8 : 26;
      f.pc_length = f.host_length + static_cast<int>(pick(3));
      return;
    }
    case 7:
    case 8:  // binary: 16 bits for a PC length of 6, else 32
      f.pc_type = 2;
      f.pc_length = pick(2) == 0 ? 6 : 11;
      f.host_type = 1;
      f.host_length = f.pc_length == 6 ? 2 : 4;
      return;
    case 9:
    case 10:
    case 11:
    case 12:  // zoned or packed
      f.pc_type = 2;
      f.host_type = pick(2) == 0 ? 3 : 4;
      f.host_length = static_cast<std::uint16_t>(1 + pick(9));
      f.scale = static_cast<std::uint8_t>(pick(std::min<std::size_t>(f.host_length, 4) + 1));
      f.pc_length = f.host_length + 2 + static_cast<int>(pick(3));
      return;
    default: {  // a PC type the host type does not take
      f.pc_type = 1 + static_cast<int>(pick(2));
      const bool other = pick(3) == 0;
      f.host_type = other            ? kGenOther[pick(std::size(kGenOther))]
                    : f.pc_type == 1 ? kGenNumber[pick(std::size(kGenNumber))]
                                     : kGenText[pick(std::size(kGenText))];
      f.host_length = static_cast<std::uint16_t>(1 + pick(9));
      f.pc_length = 1 + static_cast<int>(pick(12));
    }
  }
}

// One text value of a text field: its PC characters (the field's width) and
// how many of them are no trailing blanks. Mostly within the host field;
// now and then with characters beyond it.
std::string GenText(const GenField& f, const std::function<std::size_t(std::size_t)>& pick) {
  static const char kText[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-/:+!";
  const auto width = static_cast<std::size_t>(f.pc_length);
  const auto digits = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + pick(10));
    return out;
  };
  std::string chars;
  if (f.host_type == 11) {
    chars = digits(4) + "-" + digits(2) + "-" + digits(2);
  } else if (f.host_type == 12) {
    chars = digits(2) + "." + digits(2) + "." + digits(2);
  } else if (f.host_type == 13) {
    chars = digits(4) + "-" + digits(2) + "-" + digits(2) + "-" + digits(2) + "." + digits(2) +
            "." + digits(2) + "." + digits(6);
  } else {
    for (std::size_t i = 0; i < width; ++i) chars += kText[pick(sizeof kText - 1)];
    if (pick(3) == 0) chars.replace(width - pick(width + 1), std::string::npos, "");
    // Within the host field but for one value in four.
    if (pick(4) != 0 && chars.size() > f.host_length) chars.resize(f.host_length);
  }
  if (f.host_type != 2 && chars.size() < width && pick(6) == 0) chars += 'X';  // one too many
  chars.resize(width, ' ');
  return chars;
}

GenUpload GenerateUpload(std::mt19937& rng, bool any_pairing = false) {
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
  const auto blanks = [&](std::size_t most) { return std::string(pick(most + 1), ' '); };
  GenUpload g;
  static const int kFileTypes[] = {1, 2, 3, 4, 5, 6, 8};
  g.file_type = kFileTypes[pick(std::size(kFileTypes))];
  const auto keyword = [&](const char* word, const std::string& items) {
    return blanks(2) + word + (items.empty() ? "" : std::string(1 + pick(2), ' ') + items) +
           blanks(2);
  };
  g.lines.push_back(keyword("PCFDF", ""));
  std::string type = std::to_string(g.file_type);
  if (pick(4) == 0) type.insert(0, "0");
  g.lines.push_back(keyword("PCFT", type));

  // Options: up to six values, each empty, 0 to 10, or text the table lacks
  // or that only begins with a number, blanks around some. The model reads
  // them with the C library's atoi; values after the fourth write nothing.
  static const char* const kOdd[] = {"x", "11", "-3", "3e1", "+2", "99999", "7 1", "-"};
  g.options = "OPTIONS ";
  std::string option_items;
  const std::size_t option_count = pick(7);
  for (std::size_t i = 0; i < option_count; ++i) {
    if (i > 0) option_items += ",";
    if (pick(5) == 0) {
      option_items += blanks(1);
      continue;
    }
    std::string text = pick(4) == 0 ? kOdd[pick(std::size(kOdd))]
                                    : (pick(5) == 0 ? "0" : "") + std::to_string(pick(11));
    option_items += blanks(1) + text + blanks(1);
    if (i < 4) {
      const int value = std::atoi(text.c_str());
      g.options += ModelOption(i, value >= 1 && value <= 10 ? value : 0);
    }
  }
  g.lines.push_back(keyword("PCFO", option_items));

  static const char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$#@";
  static const char kRest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$#@_";
  std::vector<std::string> upper_names;
  const std::size_t field_count = 1 + pick(6);
  g.request = "REPLACE ";
  while (g.fields.size() < field_count) {
    GenField f;
    f.name = std::string(1, kFirst[pick(sizeof kFirst - 1)]);
    for (std::size_t n = pick(10); n > 0; --n) f.name += kRest[pick(sizeof kRest - 1)];
    std::string upper = f.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::find(upper_names.begin(), upper_names.end(), upper) != upper_names.end()) continue;
    upper_names.push_back(upper);
    if (any_pairing)
      PairAnyField(f, pick);
    else
      PairMatchingField(f, pick);
    const std::string length =
        std::to_string(f.pc_length) + (f.decimals >= 0 ? "/" + std::to_string(f.decimals) : "");
    g.lines.push_back(keyword("PCFL", f.name + " " + std::to_string(f.pc_type) + " " + length));
    g.request += (g.fields.empty() ? "" : ", ") + f.name;
    g.fields.push_back(f);
  }
  g.request += " INTO TESTLIB/UPLOADS";

  static const char* const kEnds[] = {"\n", "\r\n"};
  for (std::size_t n = 0; n < g.lines.size(); ++n)
    g.ends.push_back(n + 1 == g.lines.size() && pick(3) == 0 ? "" : kEnds[pick(2)]);

  // A pairing the upload does not convert is refused at the first such
  // field's line (three heading lines, then a line a field), before any record.
  for (std::size_t at = 0; any_pairing && at < g.fields.size(); ++at) {
    const GenField& f = g.fields[at];
    if (Converted(f)) continue;
    g.refusal = "line " + std::to_string(4 + at) + ": field " + f.name + ": ";
    g.refusal_says = "the host's " + ModelHostTypeName(f.host_type) + " field";
    g.before_records = true;
    break;
  }

  // Records of values that fit their fields, with the host's form of each.
  static const char kText[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-/:+!";
  const bool lines = IsTextLineFileType(g.file_type);
  for (std::size_t r = pick(5); r > 0; --r) {
    std::string record;
    Bytes host;
    for (std::size_t at = 0; at < g.fields.size(); ++at) {
      const GenField& f = g.fields[at];
      const auto width = static_cast<std::size_t>(f.pc_length);
      if (any_pairing && !Converted(f)) {
        // Refused at its description: the characters are never read.
        record += std::string(width, '7');
        continue;
      }
      if (any_pairing && f.pc_type == 1) {
        const std::string chars = GenText(f, pick);
        record += chars;
        std::size_t m = width;
        while (m > 0 && chars[m - 1] == ' ') --m;
        if (m > f.host_length && g.refusal.empty()) {
          g.refusal = std::string(lines ? "line " : "record ") +
                      std::to_string(g.records.size() + 1) + ", field " + std::to_string(at + 1) +
                      " (" + f.name + "): ";
          g.refusal_says = std::to_string(m) + " characters";
          g.records_before = g.records.size();
        }
        if (f.flags != 0) {
          host.push_back(static_cast<std::uint8_t>(m >> 8));
          host.push_back(static_cast<std::uint8_t>(m));
        }
        std::string stored = chars.substr(0, std::min<std::size_t>(width, f.host_length));
        stored.resize(f.host_length, ' ');
        host = host + E(stored);
        continue;
      }
      if (f.pc_type == 1) {
        std::string chars;
        for (std::size_t i = 0; i < width; ++i) chars += kText[pick(sizeof kText - 1)];
        if (pick(3) == 0) chars.replace(width - pick(width + 1), std::string::npos, "");
        chars.resize(width, ' ');
        record += chars;
        if (f.flags != 0) {
          std::size_t m = width;
          while (m > 0 && chars[m - 1] == ' ') --m;
          host.push_back(static_cast<std::uint8_t>(m >> 8));
          host.push_back(static_cast<std::uint8_t>(m));
        }
        host = host + E(chars);
        continue;
      }
      std::string text;
      if (f.host_type == 1) {
        const std::int64_t range = f.host_length == 2 ? 65536 : 4294967296LL;
        const std::int64_t value = static_cast<std::int64_t>(rng() % range) - range / 2;
        text = pick(8) == 0 ? "" : std::to_string(value);
        const auto bits = static_cast<std::uint32_t>(text.empty() ? 0 : value);
        for (std::size_t i = f.host_length; i > 0; --i)
          host.push_back(static_cast<std::uint8_t>(bits >> (8 * (i - 1))));
      } else {
        std::string digits;
        for (std::size_t i = 0; i < f.host_length; ++i) digits += static_cast<char>('0' + pick(10));
        const bool zero = digits.find_first_not_of('0') == std::string::npos;
        const bool negative = !zero && pick(3) == 0;
        const std::string integer = digits.substr(0, f.host_length - f.scale);
        const std::string fraction = digits.substr(f.host_length - f.scale);
        if (pick(8) == 0) {
          text = "";
          digits.assign(digits.size(), '0');
          host = host + HostDecimal(digits, false, f.host_type == 4, f.host_length);
        } else {
          text = (negative ? "-" : "") + integer + (fraction.empty() ? "" : "." + fraction);
          host = host + HostDecimal(digits, negative, f.host_type == 4, f.host_length);
        }
      }
      const std::size_t before = pick(2) == 0 ? width - text.size() : 0;
      record += std::string(before, ' ') + text + std::string(width - text.size() - before, ' ');
    }
    host = host + Repeat(0xF0, g.fields.size());
    g.records.push_back(host);
    if (lines) {
      while (record.size() > 1 && record.back() == ' ' && pick(2) == 0) record.pop_back();
      g.data += record + (r == 1 && pick(3) == 0 ? "" : kEnds[pick(2)]);
    } else {
      g.data += record;
    }
  }
  return g;
}

std::string DescriptionText(const std::vector<std::string>& lines,
                            const std::vector<std::string>& ends) {
  std::string text;
  for (std::size_t n = 0; n < lines.size(); ++n) text += lines[n] + ends[n];
  return text;
}

// One way to spoil a generated description, and the line whose error then
// names it (counting from 1). Each spoil leaves the lines before it good.
struct Spoiled {
  std::string what;
  std::string text;
  std::size_t line;
  std::string message;  // part of what the error says of the line
};

std::optional<Spoiled> SpoilDescription(const GenUpload& g, std::mt19937& rng) {
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
  std::vector<std::string> lines = g.lines;
  std::vector<std::string> ends = g.ends;
  for (std::string& end : ends)
    if (end.empty()) end = "\n";
  // Blanks off both ends, as the reader sees it.
  const auto trimmed = [](std::string line) {
    qx::shared::TrimBlanks(line);
    return line;
  };
  const std::size_t k = pick(lines.size());  // the line to spoil, from 0
  std::string line = trimmed(lines[k]);
  const std::size_t first_blank = line.find(' ');
  const std::string word = line.substr(0, first_blank);
  std::string what;
  std::string message;  // what the error must say of the line
  std::size_t at = k + 1;
  switch (pick(16)) {
    case 0: {  // another keyword, or its letter case changed
      static const char* const kWords[] = {"PCFDF", "PCFT", "PCFO", "PCFL", "PCFX", "PCF", "FDF"};
      std::string other = kWords[pick(std::size(kWords))];
      if (other == word) other[1] = 'c';
      line.replace(0, word.size(), other);
      what = "keyword " + other;
      message = "where the keyword";
      break;
    }
    case 1:  // an item after the last (the option line ignores further values)
      if (k == 2) return std::nullopt;
      line += " X";
      message = k == 0 ? "after PCFDF" : k == 1 ? "after the file type" : "after the PC length";
      what = "an item after the last";
      break;
    case 2:  // the last item missing
      if (k == 0 || k == 2) return std::nullopt;
      line.erase(line.rfind(' '));
      what = "the last item missing";
      message = k == 1 ? "no file type" : "no PC length";
      break;
    case 3: {  // a number out of its range or no number
      if (k == 0) return std::nullopt;
      static const char* const kBad[] = {"0", "7", "9", "-1", "+1", "1x", "x", "11", "99999999999"};
      std::string bad = kBad[pick(std::size(kBad))];
      if (k == 1) {
        if (bad == "11" || bad == "99999999999") bad = "10";
        line = "PCFT " + bad;
        message = "is none of 1, 2, 3, 4, 5, 6 and 8";
      } else if (k == 2) {
        return std::nullopt;  // any option value writes a text of the table
      } else {
        const GenField& f = g.fields[k - 3];
        if (pick(2) == 0) {
          if (bad == "7" || bad == "9" || bad == "11") bad = "3";
          line = "PCFL " + f.name + " " + bad + " " + std::to_string(f.pc_length);
          message = "is neither 1 (text) nor 2 (numeric text)";
        } else {
          if (bad == "7" || bad == "9" || bad == "11") bad = "4096";
          line = "PCFL " + f.name + " " + std::to_string(f.pc_type) + " " + bad;
          message = "is no number from 1 to 4095";
        }
      }
      what = "the number " + bad;
      break;
    }
    case 4: {  // decimals that are no number
      if (k < 3) return std::nullopt;
      static const char* const kBad[] = {"", "x", "2/1", "-1", "1.5"};
      const GenField& f = g.fields[k - 3];
      const std::string decimals = kBad[pick(std::size(kBad))];
      line = "PCFL " + f.name + " " + std::to_string(f.pc_type) + " " +
             std::to_string(f.pc_length) + "/" + decimals;
      what = "decimals " + decimals;
      message = "are no number";
      break;
    }
    case 5: {  // a name given before, in any letter case
      if (k < 4) return std::nullopt;
      std::string name = g.fields[pick(k - 3)].name;
      for (char& c : name)
        if (pick(2) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const GenField& f = g.fields[k - 3];
      line = "PCFL " + name + " " + std::to_string(f.pc_type) + " " + std::to_string(f.pc_length);
      what = "the name " + name + " again";
      message = "a second time";
      break;
    }
    case 6: {  // a name the host does not take
      if (k < 3) return std::nullopt;
      static const char* const kNames[] = {"1A", "_A", "A,B", "A-B", "ABCDEFGHIJK", "A.B", "A'"};
      const GenField& f = g.fields[k - 3];
      line = "PCFL " + std::string(kNames[pick(std::size(kNames))]) + " " +
             std::to_string(f.pc_type) + " " + std::to_string(f.pc_length);
      what = "a name the host does not take";
      message = "is no host name";
      break;
    }
    case 7:  // a carriage return that ends no line
      if (line.size() < 2) return std::nullopt;
      line.insert(pick(line.size() - 1), "\r");
      what = "a lone CR";
      message = "a carriage return that ends no line";
      break;
    case 8:  // LF CR: the next line begins with the CR
      ends[k] = "\n\r";
      at = k + 2;
      what = "LF CR";
      message = "a carriage return that ends no line";
      break;
    case 9:  // a NUL
      line.insert(pick(line.size() + 1), std::string(1, '\0'));
      what = "a NUL";
      message = "a NUL character";
      break;
    case 10:  // an empty line, or one of blanks, before line k
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(k), std::string(pick(3), ' '));
      ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(k), "\n");
      what = "an empty line";
      message = lines[k].empty() ? "an empty line" : "a line of blanks";
      return Spoiled{what, DescriptionText(lines, ends), at, message};
    case 11:  // the file ends before this heading line
      if (k > 3) return std::nullopt;
      lines.resize(k);
      ends.resize(k);
      what = "the file ends";
      return Spoiled{what, DescriptionText(lines, ends), at, "the description ends where"};
    case 12:  // a record over the area: this field takes what is left and more
      if (k < 4) return std::nullopt;
      {
        const GenField& f = g.fields[k - 3];
        line = "PCFL " + f.name + " 1 4095";
        what = "a record over the area";
        message = "the fields' PC lengths add up to more than 4095 characters";
      }
      break;
    case 13:  // a line over the longest
      line.insert(first_blank == std::string::npos ? line.size() : first_blank,
                  std::string(4096, ' '));
      what = "an overlong line";
      message = "more than 4095 characters";
      break;
    case 14:  // a tab where the blank after the keyword belongs
      if (first_blank == std::string::npos) return std::nullopt;
      line[first_blank] = '\t';
      what = "a tab";
      message = "where the keyword";
      break;
    default:  // two blanks between the items of a field line
      if (k < 3) return std::nullopt;
      line.insert(line.rfind(' '), " ");
      what = "two blanks";
      message = "no PC length";
      break;
  }
  lines[k] = line;
  return Spoiled{what, DescriptionText(lines, ends), at, message};
}

// The seeds a run takes; QX_FDF_SEED=<n> runs that one instead.
std::vector<unsigned> DescriptionSeeds() {
  if (const char* chosen = std::getenv("QX_FDF_SEED"))
    return {static_cast<unsigned>(std::atol(chosen))};
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= 400; ++seed) seeds.push_back(seed);
  return seeds;
}

// Generated descriptions of every file type, option list and field kind,
// with blanks around lines and items and both line ends, each uploaded with
// a data file of values that fit: the host keeps exactly the model's records
// after the model's OPTIONS and REPLACE texts. The same description spoiled
// at one line (a keyword, an item too many or too few, a number out of its
// range, decimals against the type, a name twice or one the host does not
// take, a CR that ends no line, a NUL, an empty line, the file's end, a
// record over the area, an overlong line, a tab, two blanks) fails naming
// that line, before any request, with the host file as it was.
TEST_F(UploadRun, GeneratedDescriptionsRoundTripOrFailNamingTheirLine) {
  const std::string kInFdf = "[Vorlane][VL/VLODBC] Error in FDF file: ";
  const std::vector<Bytes> old_records = {E("old")};
  std::size_t kept = 0, spoiled = 0, records = 0;
  const std::vector<unsigned> seeds = DescriptionSeeds();
  std::printf("description seeds %u to %u (QX_FDF_SEED=<n> runs one)\n", seeds.front(),
              seeds.back());
  for (const unsigned seed : seeds) {
    std::mt19937 rng(seed);
    const GenUpload g = GenerateUpload(rng);
    const std::string fdf_text = DescriptionText(g.lines, g.ends);
    SCOPED_TRACE("QX_FDF_SEED=" + std::to_string(seed) + "\n" + Shown(fdf_text) + "\ndata:\n" +
                 Shown(g.data));
    const auto data = WriteFile("gen-fdf.dat", g.data);
    const auto script = [&] {
      transfer_ = ScriptedTransfer();
      transfer_.host_file = old_records;
      for (const GenField& f : g.fields)
        transfer_.descriptions.push_back(Description(f.host_type, f.host_length, f.scale, f.flags));
    };

    script();
    ASSERT_EQ(Run(Request(data, WriteFile("gen.fdf", fdf_text))), 0) << error_;
    ASSERT_EQ(file_type_, g.file_type);
    ASSERT_GE(transfer_.requests.size(), 2u);
    EXPECT_EQ(transfer_.requests[0].text, g.options);
    EXPECT_EQ(transfer_.requests[1].text, g.request);
    ASSERT_EQ(transfer_.host_file, g.records);
    ++kept;
    records += g.records.size();

    std::optional<Spoiled> spoil;
    for (int attempt = 0; attempt < 50 && !spoil; ++attempt) spoil = SpoilDescription(g, rng);
    ASSERT_TRUE(spoil.has_value());
    SCOPED_TRACE("spoiled by " + spoil->what + ":\n" + Shown(spoil->text));
    script();
    ASSERT_EQ(Run(Request(data, WriteFile("gen-spoiled.fdf", spoil->text))), -1);
    const std::string line = "line " + std::to_string(spoil->line) + ": ";
    EXPECT_EQ(error_.substr(0, kInFdf.size() + line.size()), kInFdf + line) << error_;
    EXPECT_NE(error_.find(spoil->message), std::string::npos) << error_;
    EXPECT_TRUE(transfer_.requests.empty()) << "a request was made";
    EXPECT_EQ(transfer_.host_file, old_records);
    ++spoiled;
  }
  if (std::getenv("QX_FDF_SEED") == nullptr) {
    EXPECT_EQ(kept, seeds.size());
    EXPECT_EQ(spoiled, seeds.size());
    EXPECT_GT(records, seeds.size()) << "the valid uploads carry records";
  }
}
// Generated uploads whose fields pair any PC type with any host type: text
// into character fields wider and narrower than it and into date, time and
// timestamp fields, numeric text into binary, zoned and packed fields, and
// now and then text into a number field, numeric text into a text field or
// either into a host type the upload has no form for. Each upload is kept
// exactly as the model's records, or refused: a pairing at its field's
// description line, a value with characters beyond its host field at its line
// and field; a refused upload releases its request and leaves the host file
// as it was.
TEST_F(UploadRun, GeneratedPairingsOfEveryTypeKeepTheValueOrNameLineAndField) {
  const std::string kInFdf = "[Vorlane][VL/VLODBC] Error in FDF file: ";
  const std::string kSending =
      "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted: ";
  const std::vector<Bytes> old_records = {E("old")};
  std::size_t kept = 0, refused_described = 0, refused_record = 0, records = 0;
  const std::vector<unsigned> seeds = DescriptionSeeds();
  for (const unsigned seed : seeds) {
    std::mt19937 rng(seed);
    const GenUpload g = GenerateUpload(rng, true);
    const std::string fdf_text = DescriptionText(g.lines, g.ends);
    SCOPED_TRACE("QX_FDF_SEED=" + std::to_string(seed) + " (pairings)\n" + Shown(fdf_text) +
                 "\ndata:\n" + Shown(g.data));
    const auto data = WriteFile("gen-pairs.dat", g.data);
    transfer_ = ScriptedTransfer();
    transfer_.host_file = old_records;
    for (const GenField& f : g.fields)
      transfer_.descriptions.push_back(Description(f.host_type, f.host_length, f.scale, f.flags));
    const std::int32_t result = Run(Request(data, WriteFile("gen-pairs.fdf", fdf_text)));
    std::vector<std::uint16_t> kinds;
    for (const auto& r : transfer_.requests) kinds.push_back(r.kind);
    if (g.refusal.empty()) {
      ASSERT_EQ(result, 0) << error_;
      EXPECT_EQ(kinds, (std::vector<std::uint16_t>{1, 1, 4, 6}));
      ASSERT_EQ(transfer_.host_file, g.records);
      ++kept;
      records += g.records.size();
      continue;
    }
    ASSERT_EQ(result, -1);
    const std::string start = (g.before_records ? kInFdf : kSending) + g.refusal;
    EXPECT_EQ(error_.substr(0, start.size()), start) << error_;
    EXPECT_NE(error_.find(g.refusal_says, start.size()), std::string::npos) << error_;
    EXPECT_EQ(kinds, (std::vector<std::uint16_t>{1, 1, 4, 7}));
    EXPECT_EQ(transfer_.records.size(), g.records_before);
    EXPECT_EQ(transfer_.host_file, old_records);
    ++(g.before_records ? refused_described : refused_record);
  }
  if (std::getenv("QX_FDF_SEED") == nullptr) {
    // The default seeds reach every outcome, each many times.
    EXPECT_GT(kept, seeds.size() / 5);
    EXPECT_GT(refused_described, seeds.size() / 10);
    EXPECT_GT(refused_record, seeds.size() / 10);
    EXPECT_GT(records, kept) << "the kept uploads carry records";
  }
  std::printf("pairings: %zu kept (%zu records), %zu refused at a description, %zu at a record\n",
              kept, records, refused_described, refused_record);
}
}  // namespace
}  // namespace qx::support
