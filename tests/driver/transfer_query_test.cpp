// The pure steps of the transfer query path, and parameter dates written into
// a transfer statement's text.
#include "driver/host/transfer_query.h"

#include <cstring>
#include <string>

#include "contract/rispel32.h"
#include "driver/host/host_objects.h"
#include "resources/string_table.h"
#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

// What each failure of the transfer library reads as: memory that ran out is
// the memory failure, never a lost link.
TEST(TransferFailures, EachResultReadsAsItsCause) {
  const auto& strings = qx::resources::kMorven32Strings;
  const struct {
    std::int16_t result;
    const char* state;
  } cases[] = {{kStfOutOfMemory, "S1001"},   {kStfConversationLost, "08S01"},
               {kStfTimedOut, "S1T00"},      {kStfProtocolError, "S1000"},
               {kStfRefused, "S1000"},       {kStfUnknownSystem, "S1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(strings.Load(TransferFailureState(static_cast<std::uint16_t>(c.result))), c.state);
  }
}

TEST(TransferOptions, TheDescribeBlockAsksForIsoForms) {
  const TransferOptionBlock block = MakeTransferOptionBlock(0);
  EXPECT_EQ(BuildTransferOptions(&block),
            " OPTIONS  TIMFMT(ISO)  TIMSEP('.')  DATFMT(ISO)  DATSEP('-') ");
  EXPECT_EQ(BuildTransferOptions(nullptr), "");
  TransferOptionBlock unknown = block;
  unknown[5] = unknown[7] = unknown[9] = unknown[11] = '9';
  EXPECT_EQ(BuildTransferOptions(&unknown), "");
}

TEST(TransferFields, DescriptionsBecomeFields) {
  struct Case {
    const char* what;
    std::uint8_t type, b1, b2;
    const char* name;
    std::uint8_t flags2;
    std::int16_t length, scale;
    const char* field_name;
  };
  const Case cases[] = {
      {"packed: length and scale as signed bytes", 3, 5, 2, "MYLIB.CUSTNO", 0x80, 5, 2, "CUSTNO"},
      {"a name starting with a dot keeps it", 1, 7, 0xFF, ".ODD", 0x00, 7, -1, ".ODD"},
      {"character: a 16-bit length", 6, 0, 0, "LSTNAM", 0x4F, -1, 0, "LSTNAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t d[kTransferDescriptionSize];
    std::memset(d, ' ', sizeof d);
    d[0] = c.type;
    d[1] = c.b1;
    d[2] = c.b2;
    std::uint16_t sixteen = 300;
    if (c.type == 6) std::memcpy(d + 1, &sixteen, 2);
    std::memcpy(d + 3, c.name, std::strlen(c.name));
    d[33] = 0x11;
    d[34] = c.flags2;
    const TransferField f = TransferFieldFromDescription(d, 12);
    EXPECT_EQ(f.name, c.field_name);
    EXPECT_EQ(f.offset, 12);
    EXPECT_EQ(f.length, c.type == 6 ? 300 : c.length);
    EXPECT_EQ(f.scale, c.scale);
    EXPECT_EQ(f.flags1, 0x11);
    EXPECT_EQ(f.flags2, c.flags2 & 0xF0);  // the per-row bits start clear
  }
}

TEST(TransferFields, FalseConditionIsCutForDescribingOnly) {
  struct Case {
    const char* text;
    const char* sent;
  };
  const Case cases[] = {
      {"SELECT A FROM T WHERE 0 = 1", "SELECT A FROM T "},
      {"SELECT A FROM T WHERE 1 = 2", "SELECT A FROM T "},
      {"SELECT A FROM T where 0 = 1", "SELECT A FROM T where 0 = 1"},
      {"WHERE 1 = 0", "WHERE 1 = 0"},  // shorter than 12: sent whole
  };
  for (const Case& c : cases) EXPECT_EQ(CutFalseWhere(c.text), c.sent) << c.text;
  EXPECT_TRUE(IsDrdaFallbackMessage("CPF0001 WS2506 column type"));
  EXPECT_FALSE(IsDrdaFallbackMessage("SQL0204 NOSUCH TESTLIB FILE"));
}

class TransferLiteralTest : public StatementTest {};

// Dates and times bound as structures become ISO literals in the text that
// the transfer path sends, never empty ones.
TEST_F(TransferLiteralTest, DateAndTimeParametersBecomeIsoLiterals) {
  DATE_STRUCT day{1999, 12, 31};
  TIME_STRUCT clock{8, 5, 9};
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE D = ? AND C = ?"), SQL_SUCCESS) << State();
  // Held on the transfer path, where values are written into the text.
  Record().host_statement()->configured_path = kPathTransfer;
  SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &day, 0, nullptr);
  SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_TIME, SQL_TIME, 8, 0, &clock, 0, nullptr);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_FALSE(host_.executed().empty());
  const std::string& text = host_.executed().back();
  EXPECT_NE(text.find("'1999-12-31'"), std::string::npos) << text;
  EXPECT_NE(text.find("'08.05.09'"), std::string::npos) << text;
}

}  // namespace
}  // namespace qx::driver::testing
