// The DRDA parameter block built from bound parameters, the read-only
// refusal and the table never sent, on the test host.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/api/statement.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/host_objects.h"
#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

class DrdaQueryTest : public StatementTest {
 protected:
  // Prepares a one-marker query, binds the parameter and builds the block.
  bool Build(SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN precision, SQLSMALLINT scale,
             SQLPOINTER value, SQLLEN* indicator) {
    EXPECT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS) << State();
    EXPECT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, c_type, sql_type, precision, scale,
                               value, 0, indicator),
              SQL_SUCCESS)
        << State();
    return host_.BuildParamBlock(Record());
  }
  const DRDAParameter& Entry() { return Record().host_statement()->param_block.at(0); }
  std::string EntryText() {
    return std::string(static_cast<const char*>(Entry().value), Entry().length);
  }
};

TEST_F(DrdaQueryTest, ValuesTakeTheFormOfTheirSqlType) {
  char decimal_text[] = "12345.67";
  ASSERT_TRUE(Build(SQL_C_CHAR, SQL_DECIMAL, 7, 2, decimal_text, nullptr));
  EXPECT_EQ(Entry().sqlType, SQL_DECIMAL);
  EXPECT_EQ(Entry().length, 4);  // precision / 2 + 1
  EXPECT_EQ(Entry().precision, 7);
  EXPECT_EQ(Entry().scale, 2);
  const auto* packed = static_cast<const std::uint8_t*>(Entry().value);
  EXPECT_EQ(packed[0], 0x12);
  EXPECT_EQ(packed[2], 0x56);

  // A BIGINT travels exactly, as the packed DECIMAL(19,0) that holds every
  // 64-bit value: 12345678901234567 is no double.
  char big_text[] = "12345678901234567";
  SQLLEN nts = SQL_NTS;
  ASSERT_TRUE(Build(SQL_C_CHAR, SQL_BIGINT, 0, 0, big_text, &nts));
  EXPECT_EQ(Entry().sqlType, SQL_DECIMAL);
  EXPECT_EQ(Entry().precision, 19);
  EXPECT_EQ(Entry().scale, 0);
  ASSERT_EQ(Entry().length, 10);
  // 19 digits, two to a byte, the sign (0xA, positive) in the last nibble.
  const std::uint8_t big_packed[10] = {0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x7A};
  EXPECT_EQ(std::memcmp(Entry().value, big_packed, sizeof big_packed), 0);

  DATE_STRUCT day{1999, 12, 31};
  ASSERT_TRUE(Build(SQL_C_DATE, SQL_DATE, 0, 0, &day, nullptr));
  EXPECT_EQ(EntryText(), "1999-12-31");

  SQLINTEGER number = -42;
  ASSERT_TRUE(Build(SQL_C_LONG, SQL_NUMERIC, 5, 0, &number, nullptr));
  EXPECT_EQ(Entry().sqlType, SQL_DECIMAL);  // NUMERIC goes as DECIMAL
  EXPECT_EQ(Entry().length, 3);
}

// Dates, times and timestamps go as host text of their SQL type's length,
// whatever structure or text they were bound as.
TEST_F(DrdaQueryTest, DatesAndTimesTakeTheHostTextOfTheirSqlType) {
  DATE_STRUCT day{1999, 12, 31};
  TIME_STRUCT clock{8, 5, 9};
  TIMESTAMP_STRUCT stamp{2024, 1, 31, 23, 59, 58, 123456000};
  char date_text[] = "2001-2-3";
  struct Case {
    const char* what;
    SQLSMALLINT c_type, sql_type;
    void* value;
    const char* text;
    std::uint16_t length;
  };
  const Case cases[] = {
      {"date structure", SQL_C_DATE, SQL_DATE, &day, "1999-12-31", 10},
      {"date part of a timestamp", SQL_C_TIMESTAMP, SQL_DATE, &stamp, "2024-01-31", 10},
      {"date as text", SQL_C_CHAR, SQL_DATE, date_text, "2001-02-03", 10},
      {"time structure", SQL_C_TIME, SQL_TIME, &clock, "08.05.09", 8},
      {"time part of a timestamp", SQL_C_TIMESTAMP, SQL_TIME, &stamp, "23.59.58", 8},
      {"timestamp structure", SQL_C_TIMESTAMP, SQL_TIMESTAMP, &stamp, "2024-01-31-23.59.58.123456",
       26},
      {"a date at midnight", SQL_C_DATE, SQL_TIMESTAMP, &day, "1999-12-31-00.00.00.000000", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Build(c.c_type, c.sql_type, 0, 0, c.value, nullptr)) << State();
    EXPECT_EQ(Entry().length, c.length);
    EXPECT_STREQ(static_cast<const char*>(Entry().value), c.text);
  }
  // A time of day becomes a timestamp on the current date.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  ASSERT_TRUE(Build(SQL_C_TIME, SQL_TIMESTAMP, 0, 0, &clock, nullptr)) << State();
  EXPECT_EQ(Entry().length, 26);
  EXPECT_EQ(std::string(static_cast<const char*>(Entry().value)),
            std::string(today) + "-08.05.09.000000");
}

// A text that is not a whole value of the type is refused, never completed
// with the bytes after it.
TEST_F(DrdaQueryTest, IncompleteDateAndTimeTextsAreRefused) {
  for (const char* text : {"2024-01", "", "31.01.2024", "08:15", "2024-01-31 25:00:00"}) {
    SCOPED_TRACE(text);
    char value[40];
    std::snprintf(value, sizeof value, "%s", text);
    SQLLEN nts = SQL_NTS;
    const SQLSMALLINT sql_type = std::strchr(text, ':') != nullptr
                                     ? (std::strchr(text, ' ') ? SQL_TIMESTAMP : SQL_TIME)
                                     : SQL_DATE;
    EXPECT_FALSE(Build(SQL_C_CHAR, sql_type, 0, 0, value, &nts));
    EXPECT_EQ(State(), "22008");
  }
}

TEST_F(DrdaQueryTest, NullParameterPointsAtTheStartOfTheData) {
  SQLINTEGER number = 7;
  SQLLEN null_data = SQL_NULL_DATA;
  ASSERT_TRUE(Build(SQL_C_LONG, SQL_INTEGER, 0, 0, &number, &null_data));
  EXPECT_EQ(Entry().nullFlag, 1);
  EXPECT_EQ(Entry().length, 0);
  EXPECT_EQ(Entry().value, Record().host_statement()->param_data.data());
}

TEST_F(DrdaQueryTest, ValuesTheHostCannotTakeAreRefusedBeforeSending) {
  struct Case {
    const char* what;
    SQLSMALLINT c_type, sql_type;
    const char* state;
  };
  SQLINTEGER too_big = 70000;
  char not_a_number[] = "42abc";
  const Case cases[] = {
      {"out of the SMALLINT range", SQL_C_LONG, SQL_SMALLINT, "22003"},
      {"a text that is no number", SQL_C_CHAR, SQL_INTEGER, "22005"},
      // Binding accepts bytes for any type; bytes are no number.
      {"bytes as an integer", SQL_C_BINARY, SQL_INTEGER, "07006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* value = c.c_type == SQL_C_LONG ? static_cast<void*>(&too_big) : not_a_number;
    const SQLRETURN bound =
        SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 0, 0, value, 0, nullptr);
    ASSERT_EQ(bound, SQL_SUCCESS) << State();
    ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
    EXPECT_FALSE(host_.BuildParamBlock(Record()));
    EXPECT_EQ(State(), c.state);
  }
}

TEST_F(DrdaQueryTest, WritesAreRefusedAndTheNeverSentTableIsNotSent) {
  const char* const writes[] = {"INSERT INTO T VALUES (1)", "UPDATE T SET A = 1", "DELETE FROM T",
                                "DROP TABLE T"};
  for (const char* text : writes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Prepare(text), SQL_ERROR);
    const Diag error = ErrorOf(nullptr, nullptr, hstmt_);
    EXPECT_EQ(error.state, "S1000");
    EXPECT_EQ(error.message, "[Vorlane][VL/VLODBC]  Error: Read-Only Driver");
  }
  const std::size_t executed = host_.executed().size();
  // The translated text is upper-cased: the name is found in any case.
  for (const char* text : {"SELECT * FROM MSysConf", "select * from msysconf"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExecDirect(text), SQL_SUCCESS) << State();
    EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  }
  EXPECT_EQ(host_.executed().size(), executed);
}

// A DRDA result code becomes the return code and the statement's diagnostic.
TEST_F(DrdaQueryTest, DrdaResultCodesBecomeReturnCodesAndDiagnostics) {
  struct Case {
    std::int32_t result;
    SQLRETURN thrown;
    const char* state;  // nullptr: nothing posted
  };
  const Case cases[] = {
      {511, SQL_NO_DATA_FOUND, nullptr},    // the end of the result
      {1, SQL_SUCCESS_WITH_INFO, "01000"},  // a warning from the host
      {-204, SQL_ERROR, "S1000"},           // a host SQLCODE
      {65535, SQL_ERROR, "S1000"},          // the library missing, seen as unsigned
      {-1, SQL_ERROR, "S1000"},
  };
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = 1"), SQL_SUCCESS) << State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SQLRETURN thrown = SQL_SUCCESS;
    try {
      host_.ReportDrdaError(c.result, Record());
    } catch (const CODBCException& e) {
      thrown = e.GetReturnCode();
    }
    EXPECT_EQ(thrown, c.thrown);
    const Diag d = ErrorOf(nullptr, nullptr, hstmt_);
    if (c.state == nullptr) {
      EXPECT_EQ(d.rc, SQL_NO_DATA_FOUND);
      continue;
    }
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.native_error, c.result);
    // No library was loaded here: the message is the driver's prefix alone.
    EXPECT_EQ(d.message, "[Vorlane][VL/VLODBC][SQL/400][DRDA Error]");
    EXPECT_EQ(ErrorOf(nullptr, nullptr, hstmt_).rc, SQL_NO_DATA_FOUND);  // read once
  }
}

}  // namespace
}  // namespace qx::driver::testing
