// The upload through the transfer library against a scripted partner: the
// file description, the number writers, each record's host form, and the
// requests of a whole upload with its failures.
#include "support/upload.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
};

class FileDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(FileDescriptions, LinesBecomeRequestsAndFields) {
  const DescriptionCase& c = GetParam();
  const auto path = WriteFile(std::string(c.name) + ".fdf", c.fdf);
  FileDescription out;
  UploadFields fields;
  ASSERT_EQ(ReadFileDescription(path, "QGPL/CUSTOMER", out, fields), c.error);
  if (c.error != 0) return;
  EXPECT_EQ(out.pc_file_type, c.file_type);
  EXPECT_EQ(out.option_text, c.options);
  EXPECT_EQ(out.request_text, c.request);
  std::vector<FieldLine> got;
  for (const auto& f : fields) got.push_back({f->pc_type, f->pc_length});
  EXPECT_EQ(got, c.fields);
}

const std::string kHead = "PCFDF\nPCFT 1\nPCFO 2,1,5,2\n";

DescriptionCase Refused(const char* name, std::string fdf) {
  return DescriptionCase{name, std::move(fdf), kErrorInFdf, 0, "", "", {}};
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
        DescriptionCase{"ZeroEmptyAndNoNumberValues",
                        "PCFDF\nPCFT 1\nPCFO 0,,3,x\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(DFT)  DATFMT(YMD)  DATSEP(DFT) ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"FurtherValuesIgnored",
                        "PCFDF\nPCFT 1\nPCFO 4,4,4,4,1,1\nPCFL A 1 1\n",
                        0,
                        1,
                        "OPTIONS  TIMFMT(EUR)  TIMSEP(' ')  DATFMT(Julian)  DATSEP(',') ",
                        "REPLACE A INTO QGPL/CUSTOMER",
                        {{1, 1}}},
        DescriptionCase{"TwoBlanksReadAnEmptyType",
                        "PCFDF\nPCFT 2\nPCFO 1\nPCFL NAME  2 6\n",
                        0,
                        2,
                        "OPTIONS  TIMFMT(HMS) ",
                        "REPLACE NAME INTO QGPL/CUSTOMER",
                        {{0, 2}}},
        DescriptionCase{
            "BlanksAroundLinesAndWindowsLineEnds",
            "  PCFDF  \r\n  PCFT   8  \r\n PCFO 10 \r\n  PCFL A 1 3  \r\n  PCFL B 2 4/1\r\n",
            0,
            8,
            "OPTIONS  TIMFMT(DFT) ",
            "REPLACE A, B INTO QGPL/CUSTOMER",
            {{1, 3}, {2, 4}}},
        Refused("LowerCaseHeading", "pcfdf\nPCFT 1\nPCFO 1\nPCFL A 1 1\n"),
        Refused("EmptyLineAfterTheFields", kHead + "PCFL A 1 1\n\n"),
        Refused("MissingOptionLine", "PCFDF\nPCFT 1\n"), Refused("NoFieldLine", kHead),
        Refused("FileTypeZero", "PCFDF\nPCFT 0\nPCFO 1\nPCFL A 1 1\n"),
        Refused("FileTypeSeven", "PCFDF\nPCFT 7\nPCFO 1\nPCFL A 1 1\n"),
        Refused("FileTypeNine", "PCFDF\nPCFT 9\nPCFO 1\nPCFL A 1 1\n"),
        Refused("RecordOverTheRecordArea", kHead + "PCFL A 1 4000\nPCFL B 1 96\n"),
        Refused("NegativeLength", kHead + "PCFL A 1 -5\n"),
        Refused("OverlongLine", kHead + "PCFL A 1 1" + std::string(5000, ' ') + "x\n")),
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

TEST(UploadNumbers, BinaryFormsAndTheirLimits) {
  struct Case {
    const char* text;
    int width;
    bool fits;
    Bytes bytes;
  } const cases[] = {
      {"-123", 2, true, {0xFF, 0x85}},   {"-123", 4, true, {0xFF, 0xFF, 0xFF, 0x85}},
      {"  -123", 2, true, {0xFF, 0x85}}, {"1,234", 2, true, {0x04, 0xD2}},
      {"", 2, true, {0x00, 0x00}},       {"32767", 2, true, {0x7F, 0xFF}},
      {"-32768", 2, true, {0x80, 0x00}}, {"32768", 2, false, {}},
      {"40000", 2, false, {}},           {"-2147483648", 4, true, {0x80, 0x00, 0x00, 0x00}},
      {"2147483648", 4, false, {}},      {"99999999999999999999", 4, false, {}},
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

constexpr std::uint8_t kChar = 2, kBin = 1, kZoned = 3, kPacked = 4;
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
        RecordCase{"VaryingLengthNeverClaimsMoreThanItSends",
                   "ABCDEFGH  ",
                   {{1, 10, kChar, 4, 0, 0x40}},
                   Bytes{0x00, 0x04} + E("ABCD") + kF0},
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
        RecordCase{"UnconvertedFieldStillCountsInTheNullMap",
                   "abcxxde",
                   {{1, 3, kChar, 3}, {2, 2, kChar, 2}, {1, 2, kChar, 2}},
                   E("abc") + E("de") + kF0 + kF0 + kF0},
        RecordCase{"RecordOverTheAreaIsRefused", "A", {{1, 1, kChar, 4000}, {1, 1, kChar, 96}}, {}},
        RecordCase{"HostLengthAsLongAsTheAreaIsRefused", "A", {{1, 1, kChar, 4096}}, {}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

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
      {"record refused", [](ScriptedTransfer& t) { t.send_result = 5; }, data, fdf, kSending,
       kAbandoned, 1},
      {"line over the record area", [](ScriptedTransfer&) {}, long_line, fdf, kSending, kNone, 0},
      {"a number that does not fit", [](ScriptedTransfer&) {}, too_big, fdf, kSending, kAbandoned,
       0},
      {"a bad second record", [](ScriptedTransfer&) {}, second_bad, fdf, kSending, kAbandoned, 1},
      // A host binary field of 4 bytes for a PC length of 6 (the 16-bit form).
      {"a binary form that is not the host field's",
       [](ScriptedTransfer& t) { t.descriptions[0] = Description(1, 4); }, data, fdf, kSending,
       kAbandoned, 0},
      {"records not kept",
       [](ScriptedTransfer& t) {
         t.commit_result = 5;
         t.message = "WS9012 Not replaced.";
       },
       data, fdf, kSending + ": WS9012 Not replaced.", kKept, 1},
      {"file type without a reading rule", [](ScriptedTransfer&) {}, data, bad_type,
       "[Vorlane][VL/VLODBC] Error in FDF file", kNone, 0},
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

}  // namespace
}  // namespace qx::support
