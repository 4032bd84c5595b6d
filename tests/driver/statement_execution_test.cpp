// Preparing and executing: checks, parameter sets, data at execution.
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/translate/action_stream.h"
#include "resources/string_table.h"
#include "tests/driver/statement_fixture.h"

namespace qx::driver::testing {
namespace {

using Values = std::vector<std::vector<std::string>>;

using ExecutionTest = StatementTest;

TEST_F(ExecutionTest, RefusalsBeforeAnyHostWork) {
  SQLINTEGER value = 1;
  SQLLEN indicator = 0;
  // Never prepared.
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
  // Two markers, one parameter: too few; parameter 2 alone: 1 is missing.
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ? AND B = ?"), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumParams(hstmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0,
                             &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "07001");
  SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0,
                             &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "S1090");  // enough entries, but the first is missing
  EXPECT_TRUE(host_.executed().empty());
}

// A statement text is run as given or not at all: a NUL inside its given
// length would end it early for every reader of C strings ("37000"), and a
// length of 0 or below (but SQL_NTS) is no length ("S1090"). Prepare, direct
// execution and SQLNativeSql alike; nothing reaches the host.
TEST_F(ExecutionTest, AStatementTextIsRunAsGivenOrNotAtAll) {
  const std::string with_nul("SELECT A FROM T\0 WHERE B = 1", 29);
  struct Case {
    const char* what;
    std::string text;
    SQLINTEGER length;
    const char* state;
  };
  const Case cases[] = {
      {"a NUL inside the length", with_nul, static_cast<SQLINTEGER>(with_nul.size()), "37000"},
      {"a NUL at the end of the length", std::string("SELECT A FROM T\0", 16), 16, "37000"},
      {"a length of 0", "SELECT A FROM T", 0, "S1090"},
      {"a negative length", "SELECT A FROM T", -5, "S1090"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SQLCHAR* text = U(c.text.c_str());
    EXPECT_EQ(SQLPrepare(hstmt_, text, c.length), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(SQLExecDirect(hstmt_, text, c.length), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
    SQLCHAR out[64];
    SQLINTEGER out_length = 0;
    EXPECT_EQ(SQLNativeSql(hdbc_, text, c.length, out, sizeof out, &out_length), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, c.state);
  }
  EXPECT_TRUE(host_.prepared().empty());
  EXPECT_TRUE(host_.executed().empty());
  // The text before the NUL, given as its whole length, runs.
  EXPECT_EQ(SQLExecDirect(hstmt_, U(with_nul.c_str()), 15), SQL_SUCCESS) << State();
  ASSERT_EQ(host_.executed().size(), 1u);
  EXPECT_EQ(host_.executed()[0].find("WHERE"), std::string::npos) << host_.executed()[0];
}

// A text the driver cannot read is refused in one form wherever the refusal
// is found: while translating (a word no statement starts with) or when a
// text of escapes alone, which translates to no statement, is run. The
// message is the syntax error's own text and the token, native error 0;
// nothing reaches the host.
TEST_F(ExecutionTest, SyntaxErrorsReadAlikeFromTranslationAndFromEscapesAlone) {
  const std::string syntax_error(
      qx::resources::kMorven32Strings.Load(diag::kSyntaxError.message_id));
  ASSERT_FALSE(syntax_error.empty());
  struct Case {
    const char* text;
    const char* token;
  };
  const Case cases[] = {
      {"SELEC A FROM T", "SELEC"},
      {"VALUES 1", "VALUES"},
      {"{fn CURDATE()}", "{fn"},
      {"{oj T X LEFT OUTER JOIN U Y ON X.A = Y.A}", "{oj"},
      {"--(*vendor(Microsoft),product(ODBC) fn NOW() *)--", "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = syntax_error + " - Error found on token: " + c.token;
    for (const bool direct : {false, true}) {
      SCOPED_TRACE(direct ? "SQLExecDirect" : "SQLPrepare");
      EXPECT_EQ(direct ? ExecDirect(c.text) : Prepare(c.text), SQL_ERROR);
      const Diag d = ErrorOf(nullptr, nullptr, hstmt_);
      EXPECT_EQ(d.state, "37000");
      EXPECT_EQ(d.native_error, 0);
      EXPECT_EQ(d.message, message);
    }
  }
  EXPECT_TRUE(host_.prepared().empty());
  EXPECT_TRUE(host_.executed().empty());
}

TEST_F(ExecutionTest, ParameterIndicatorChecks) {
  SQLINTEGER value = 1;
  struct Case {
    const char* what;
    bool null_value;
    SQLLEN indicator;
    SQLRETURN rc;
  };
  const Case cases[] = {
      {"missing record", false, 0, SQL_ERROR},  // parameter 1 left unbound
      {"no value with a length", true, 4, SQL_ERROR},
      {"no value, null data", true, SQL_NULL_DATA, SQL_SUCCESS},
      {"bad negative length", false, -5, SQL_ERROR},
      {"NTS", false, SQL_NTS, SQL_SUCCESS},
      // SQL_LEN_DATA_AT_EXEC(n) is data at execution as SQL_DATA_AT_EXEC is.
      {"length made for data at execution", false, SQL_LEN_DATA_AT_EXEC(10), SQL_NEED_DATA},
      {"data at execution", false, SQL_DATA_AT_EXEC, SQL_NEED_DATA},
  };
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
    SQLLEN indicator = c.indicator;
    SQLINTEGER other = 0;
    SQLLEN other_indicator = 0;
    if (std::strcmp(c.what, "missing record") == 0) {
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &other, 0,
                       &other_indicator);
    } else {
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0,
                       c.null_value ? nullptr : static_cast<void*>(&value), 4, &indicator);
    }
    EXPECT_EQ(SQLExecute(hstmt_), c.rc);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(State(), "S1090");
    }
  }
}

TEST_F(ExecutionTest, OpenResultIsRefusedBeforeTranslating) {
  ASSERT_EQ(ExecDirect("SELECT A FROM T"), SQL_SUCCESS);
  EXPECT_TRUE(Record().result_open());
  const auto* stream = Record().action_stream();
  const std::size_t prepared = host_.prepared().size();
  const char* const calls[] = {"SQLExecute", "SQLPrepare", "SQLExecDirect"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    const std::string name = call;
    const SQLRETURN rc = name == "SQLExecute"   ? SQLExecute(hstmt_)
                         : name == "SQLPrepare" ? Prepare("SELECT B, C FROM U")
                                                : ExecDirect("SELECT B, C FROM U");
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(), "24000");
  }
  // Nothing was translated or prepared over the open result.
  EXPECT_EQ(Record().action_stream(), stream);
  EXPECT_EQ(Record().sql_text(), "SELECT A FROM T");
  EXPECT_EQ(host_.prepared().size(), prepared);
  // Closed, it runs again without a new prepare.
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(Record().state(), kStatePrepared);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(host_.executed().size(), 2u);
}

TEST_F(ExecutionTest, CloseLeavesANeverPreparedStatementUnprepared) {
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
}

// A query with more than one parameter set would have a result per set, and
// a statement holds one: it is refused before anything runs (before data at
// execution is asked for too), on both paths and by either execution, and
// the statement stays executable with one set.
TEST_F(ExecutionTest, AQueryWithParameterSetsIsRefusedBeforeAnythingRuns) {
  SQLINTEGER numbers[3] = {5, 6, 7};
  SQLLEN number_indicators[3] = {0, 0, SQL_NULL_DATA};
  char names[3][8] = {"ann", "bob", "cy"};
  SQLLEN name_indicators[3] = {SQL_NTS, 2, SQL_NTS};
  struct Case {
    const char* what;
    bool direct;
    std::uint16_t path;
    SQLLEN first_indicator;
  };
  const Case cases[] = {
      {"prepared, DRDA", false, kPathDRDA, 0},
      {"prepared, transfer", false, kPathTransfer, 0},
      {"direct", true, 0, 0},
      {"data at execution", false, kPathDRDA, SQL_DATA_AT_EXEC},
  };
  const char* sql = "SELECT A FROM T WHERE A = ? AND B = ?";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
    const std::size_t before = host_.executed().size();
    number_indicators[0] = c.first_indicator;
    if (!c.direct) {
      ASSERT_EQ(Prepare(sql), SQL_SUCCESS);
      Record().host_statement()->configured_path = c.path;
    }
    ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, numbers,
                               0, number_indicators),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, names,
                               sizeof names[0], name_indicators),
              SQL_SUCCESS);
    SQLULEN row = 99;
    ASSERT_EQ(SQLParamOptions(hstmt_, 3, &row), SQL_SUCCESS);
    EXPECT_EQ(c.direct ? ExecDirect(sql) : SQLExecute(hstmt_), SQL_ERROR);
    EXPECT_EQ(State(), "S1C00");
    EXPECT_EQ(host_.executed().size(), before);
    EXPECT_EQ(row, 99u);
    EXPECT_FALSE(Record().result_open());
    // One set runs, with the first set's values.
    number_indicators[0] = 0;
    ASSERT_EQ(SQLParamOptions(hstmt_, 1, &row), SQL_SUCCESS);
    EXPECT_EQ(c.direct ? ExecDirect(sql) : SQLExecute(hstmt_), SQL_SUCCESS) << State();
    EXPECT_EQ(row, 0u);
    ASSERT_EQ(host_.executed().size(), before + 1);
    EXPECT_EQ(host_.executed_values().back(), (std::vector<std::string>{"5", "ann"}));
    EXPECT_TRUE(Record().result_open());
  }
}

// The set's text is rebuilt for the host with its values, and freed once the
// host is done with it.
TEST_F(ExecutionTest, TheSetIsRespelledForTheHostAndItsTextFreedAfter) {
  SQLINTEGER number = 41;
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
  // Held on the transfer path, where the values are written into the text.
  Record().host_statement()->configured_path = kPathTransfer;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_EQ(host_.executed().size(), 1u);
  EXPECT_NE(host_.executed()[0].find(" 41 "), std::string::npos) << host_.executed()[0];
  ASSERT_NE(Record().action_stream(), nullptr);
  EXPECT_EQ(Record().action_stream()->GetHostText(), nullptr);
}

// A DOWNLOAD statement is turned into its SELECT by the support library
// before anything goes to the host; that library converts no query
// definition here, so the statement fails with the conversion's S1009.
TEST_F(ExecutionTest, DownloadStatementGoesToTheSupportLibraryFirst) {
  EXPECT_EQ(Prepare("{call DOWNLOAD(FILE('Q1.QRY'))}"), SQL_ERROR);
  EXPECT_EQ(State(), "S1009");
  EXPECT_TRUE(host_.prepared().empty());
}

TEST_F(ExecutionTest, AFailedExecutionEndsAtItsSet) {
  SQLINTEGER number = 1;
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
  SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, nullptr);
  SQLULEN row = 99;
  SQLParamOptions(hstmt_, 1, &row);
  host_.set_fail_execute(true);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "S1C00");
  EXPECT_EQ(row, 0u);
  EXPECT_EQ(host_.executed().size(), 1u);
  EXPECT_FALSE(Record().result_open());
}

// Every set's length/indicator is checked before the first set runs. Only a
// statement without a result takes parameter sets, and such a statement
// passed whole checks its parameters before its read-only refusal: a bad
// indicator in a later set is found first, and nothing reaches the host.
TEST_F(ExecutionTest, EverySetsIndicatorIsChecked) {
  SQLINTEGER numbers[3] = {1, 2, 3};
  for (SQLLEN bad : {SQLLEN{-5}, SQLLEN{SQL_DATA_AT_EXEC}, SQLLEN{SQL_LEN_DATA_AT_EXEC(10)}}) {
    SCOPED_TRACE(bad);
    SQLLEN indicators[3] = {0, bad, 0};
    ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, numbers,
                               0, indicators),
              SQL_SUCCESS);
    SQLULEN row = 99;
    ASSERT_EQ(SQLParamOptions(hstmt_, 3, &row), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect("DELETE FROM T WHERE A = ?"), SQL_ERROR);
    EXPECT_EQ(State(), "S1090");
    EXPECT_TRUE(host_.executed().empty());
    EXPECT_FALSE(Record().result_open());
    // With every indicator good, the read-only refusal.
    indicators[1] = 0;
    EXPECT_EQ(ExecDirect("DELETE FROM T WHERE A = ?"), SQL_ERROR);
    EXPECT_EQ(State(), "S1000");
    EXPECT_TRUE(host_.executed().empty());
  }
}

using DataAtExecutionTest = StatementTest;

TEST_F(DataAtExecutionTest, PiecesAndASecondExecutionWithOnlyTheNewValues) {
  char name_token[4] = "nm";
  SQLINTEGER number_token = 0;
  SQLLEN name_indicator = SQL_DATA_AT_EXEC;
  SQLLEN number_indicator = SQL_DATA_AT_EXEC;
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ? AND B = ?"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 0, 0, name_token, 0,
                             &name_indicator),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                             &number_token, 0, &number_indicator),
            SQL_SUCCESS);
  auto run = [&](const char* first, const char* second, SQLINTEGER number) {
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    EXPECT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
    EXPECT_EQ(State(), "");
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, name_token);  // the application's own pointer
    EXPECT_EQ(SQLPutData(hstmt_, U(first), static_cast<SQLLEN>(std::strlen(first))), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(hstmt_, U(second), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &number_token);
    EXPECT_EQ(SQLPutData(hstmt_, &number, 0), SQL_SUCCESS);
    // A second value for a fixed-size parameter.
    EXPECT_EQ(SQLPutData(hstmt_, &number, 0), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  };
  run("0123456789", "abcde", 42);
  run("xy", "z", 7);
  EXPECT_EQ(host_.executed_values(), (Values{{"0123456789abcde", "42"}, {"xyz", "7"}}));
  // The application's variables were left as it set them.
  EXPECT_EQ(name_indicator, SQL_DATA_AT_EXEC);
  EXPECT_EQ(number_indicator, SQL_DATA_AT_EXEC);
  EXPECT_STREQ(name_token, "nm");
}

TEST_F(DataAtExecutionTest, LengthLimits) {
  char token[1] = {};
  SQLLEN indicator = SQL_DATA_AT_EXEC;
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
  struct Case {
    const char* what;
    SQLULEN precision;
    std::vector<SQLLEN> pieces;
    SQLRETURN last;
    SQLSMALLINT sql_type = SQL_CHAR;
  };
  const Case cases[] = {
      {"30000 in two pieces", 0, {20000, 10000}, SQL_SUCCESS},
      {"30001 in two pieces", 0, {20000, 10001}, SQL_ERROR},
      {"one piece of 64 KiB and a bit", 0, {65536 + 10}, SQL_ERROR},
      {"precision 20, total 21", 20, {15, 6}, SQL_ERROR},
      {"precision 20, total 20", 20, {15, 5}, SQL_SUCCESS},
      {"binary precision 20, total 21", 20, {15, 6}, SQL_ERROR, SQL_VARBINARY},
      // A number's precision counts digits, not the characters of its text
      // ("-32768" is a SMALLINT of precision 5): the conversion judges it.
      {"smallint precision 5, text of 6", 5, {6}, SQL_SUCCESS, SQL_SMALLINT},
      {"date precision 10, text of 19", 10, {19}, SQL_SUCCESS, SQL_DATE},
  };
  const std::vector<char> bytes(70000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sql_type, c.precision, 0,
                               token, 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
    SQLPOINTER got = nullptr;
    ASSERT_EQ(SQLParamData(hstmt_, &got), SQL_NEED_DATA);
    for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i)
      ASSERT_EQ(SQLPutData(hstmt_, const_cast<char*>(bytes.data()), c.pieces[i]), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(hstmt_, const_cast<char*>(bytes.data()), c.pieces.back()), c.last);
    if (c.last == SQL_ERROR) {
      EXPECT_EQ(State(), "22001");
    }
  }
}

TEST_F(DataAtExecutionTest, SequenceRefusals) {
  SQLPOINTER token = nullptr;
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  EXPECT_EQ(SQLParamData(hstmt_, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "S1009");
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
  EXPECT_EQ(SQLPutData(hstmt_, &value, 0), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");

  indicator = SQL_DATA_AT_EXEC;
  ASSERT_EQ(Prepare("SELECT A FROM T WHERE A = ?"), SQL_SUCCESS);
  SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0,
                   &indicator);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
  // No parameter chosen yet.
  EXPECT_EQ(SQLPutData(hstmt_, &value, 0), SQL_ERROR);
  EXPECT_EQ(State(), "S1DE0");
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(hstmt_, &value, -7), SQL_ERROR);
  EXPECT_EQ(State(), "S1090");
  // No value put: the execution is refused.
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "S1090");
  // Rebound without data at execution while waiting: nothing is pending.
  indicator = 0;
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "S1DE0");
}

TEST_F(ExecutionTest, DescribeParamDescribesTheBinding) {
  char text[8];
  SQLLEN indicator = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 3, text,
                             sizeof text, &indicator),
            SQL_SUCCESS);
  SQLSMALLINT type = 0, scale = 0, nullable = 9;
  SQLULEN precision = 0;
  for (SQLUSMALLINT n : {0, 1, 3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SQLDescribeParam(hstmt_, n, &type, &precision, &scale, &nullable), SQL_ERROR);
    EXPECT_EQ(State(), "S1093");
  }
  EXPECT_EQ(SQLDescribeParam(hstmt_, 2, &type, &precision, &scale, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(precision, 12u);
  EXPECT_EQ(scale, 3);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
}

using NativeSqlTest = StatementTest;

TEST_F(NativeSqlTest, ReturnsTheTranslatedText) {
  SQLCHAR out[128];
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLNativeSql(hdbc_, U("select a from t"), SQL_NTS, out, sizeof out, &length),
            SQL_SUCCESS);
  const std::string text(reinterpret_cast<char*>(out));
  EXPECT_NE(text.find("SELECT A FROM SALES"), std::string::npos) << text;
  EXPECT_EQ(length, static_cast<SQLINTEGER>(text.size()));
  // Exactly as long as the buffer: all but the last character.
  SQLCHAR small[128];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(SQLNativeSql(hdbc_, U("select a from t"), SQL_NTS, small, length, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small)), text.substr(0, text.size() - 1));
  EXPECT_EQ(small[length], '#');
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1004");
  // The temporary statements are gone.
  EXPECT_EQ(RecordFromHandle<CODBCConnection>(hdbc_)->statements().size(), 1u);
  // An explicit length is the whole text.
  const char with_tail[] = "select a from t WHERE GARBAGE";
  ASSERT_EQ(SQLNativeSql(hdbc_, U(with_tail), 15, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), text);
}

TEST_F(NativeSqlTest, Refusals) {
  SQLCHAR out[16];
  EXPECT_EQ(SQLNativeSql(hdbc_, U("select a from t"), SQL_NTS, nullptr, 16, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1009");
  EXPECT_EQ(SQLNativeSql(hdbc_, U("select a from t"), -7, out, 16, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1090");
  EXPECT_EQ(SQLNativeSql(hdbc_, U("select a from t"), 0, out, 16, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1090");
  // A translation's refusal is reported by the connection (the statement it
  // ran in is gone).
  EXPECT_EQ(SQLNativeSql(hdbc_, U("select {fn RAND()} from t"), SQL_NTS, out, 16, nullptr),
            SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "37000");
  SQLHDBC unconnected = NewConnection(henv_);
  EXPECT_EQ(SQLNativeSql(unconnected, U("select a from t"), SQL_NTS, out, 16, nullptr), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, unconnected, nullptr).state, "08003");
  SQLFreeConnect(unconnected);
}

}  // namespace
}  // namespace qx::driver::testing
