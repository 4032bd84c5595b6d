// SQLConnect, SQLDriverConnect and SQLBrowseConnect against the fake host:
// the connection-string rules, the completed string, the write-back into the
// data source's section and the refusals.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "driver/api/connection.h"
#include "driver/api/export_frame.h"
#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

constexpr const char* kDataSource =
    "[DSN]\nDriver = QX400\nSDK = 0\nServer = sys1\nDatabase = MY LIB\nLastUser = last\n";

class ConnectTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    WriteFile("user-odbc.ini", kDataSource);
    henv_ = NewEnv();
    hdbc_ = NewConnection(henv_);
  }
  SQLRETURN Drive(const char* in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                  SQLSMALLINT out_max = sizeof out_) {
    std::memset(out_, 0, sizeof out_);
    out_length_ = -1;
    return SQLDriverConnect(hdbc_, nullptr, U(in), SQL_NTS, out_, out_max, &out_length_,
                            completion);
  }
  SQLRETURN Browse(const char* in) {
    std::memset(out_, 0, sizeof out_);
    out_length_ = -1;
    return SQLBrowseConnect(hdbc_, U(in), SQL_NTS, out_, sizeof out_, &out_length_);
  }
  std::string Out() const { return reinterpret_cast<const char*>(out_); }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLCHAR out_[256] = {};
  SQLSMALLINT out_length_ = -1;
};

TEST(ConnectKeyword, FirstAttributeOfThatName) {
  struct Case {
    const char* text;
    const char* keyword;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"dsn=a;uid=b", "DSN=", true, "a"},
      {"DSN=  spaced ;X", "DSN=", true, "spaced "},  // blanks after '=' skipped, before ';' kept
      {"MYDSN=wrong;DSN=right", "DSN=", true, "right"},  // a longer keyword is another one
      {"UID=;PWD=x", "UID=", true, ""},
      {"UID=x", "PWD=", false, "untouched"},
      {"DATABASE=lib", "DATABASE=", true, "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value = "untouched";
    EXPECT_EQ(CODBCConnection::GetConnectKeyword(c.text, c.keyword, value), c.found);
    EXPECT_EQ(value, c.value);
  }
  std::string value;
  CODBCConnection::GetConnectKeyword("DSN=" + std::string(400, 'a'), "DSN=", value);
  EXPECT_EQ(value.size(), 255u);
}

TEST_F(ConnectTest, NoPromptCompletesTheStringAndWritesBack) {
  ASSERT_EQ(Drive("dsn=DSN;uid=bob;pwd=pw;dsq=lib1"), SQL_SUCCESS);
  EXPECT_EQ(Out(), "DSN=DSN;UID=BOB;PWD=PW;DATABASE=LIB1;");
  EXPECT_EQ(out_length_, static_cast<SQLSMALLINT>(Out().size()));
  EXPECT_EQ(host_.last_user(), "bob");  // the host saw it as given
  EXPECT_EQ(IniValue("user-odbc.ini", "DSN", "LastUser"), "BOB") << ReadFile("user-odbc.ini");
  EXPECT_EQ(IniValue("user-odbc.ini", "DSN", "Database"), "LIB1");
  EXPECT_EQ(IniValue("user-odbc.ini", "DSN", "Server"), "SYS1");
}

TEST_F(ConnectTest, AttributesAreParsedAndBracedValuesComeBackBraced) {
  ASSERT_EQ(Drive("APPUID=x; uid = bob ;PWD={p;w}}};DSN=DSN;DSQ=lib1"), SQL_SUCCESS);
  EXPECT_EQ(host_.last_user(), "bob ");  // blanks at a value's end stay
  EXPECT_EQ(host_.last_password(), "p;w}");
  EXPECT_EQ(Out(), "DSN=DSN;UID=BOB ;PWD={P;W}}};DATABASE=LIB1;");
}

TEST_F(ConnectTest, DatabaseSources) {
  struct Case {
    const char* in;
    const char* database;
  };
  const Case cases[] = {
      {"DSN=DSN;UID=u;PWD=p;DATABASE=onlydb", "ONLYDB"},
      {"DSN=DSN;UID=u;PWD=p;DATABASE=second;DSQ=first", "FIRST"},
      {"DSN=DSN;UID=u;PWD=p", "MYLIB"},  // the key, every blank removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    WriteFile("user-odbc.ini", kDataSource);
    ASSERT_EQ(Drive(c.in), SQL_SUCCESS);
    EXPECT_NE(Out().find(std::string("DATABASE=") + c.database + ";"), std::string::npos) << Out();
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

TEST_F(ConnectTest, ShortOutputBufferTruncatesButConnects) {
  EXPECT_EQ(Drive("DSN=DSN;UID=u;PWD=p;DSQ=d", SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Out(), "DSN=DSN;U");
  EXPECT_EQ(out_length_, 31);  // "DSN=DSN;UID=U;PWD=P;DATABASE=D;"
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1004");
  SQLHSTMT hstmt = nullptr;
  EXPECT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);  // connected
}

// Without a buffer the completed string and the browse request still give
// their whole lengths, and nothing is cut; with one, the warning follows its
// length; a
// buffer of a given length is written no further (the driver manager puts
// a buffer of its own in place of a null one, so only a direct call shows it).
TEST_F(ConnectTest, NullOutputBufferGivesTheWholeLength) {
  const std::string completed = "DSN=DSN;UID=U;PWD=P;DATABASE=D;";
  const auto whole = [](const std::string& text) { return static_cast<SQLSMALLINT>(text.size()); };
  struct Case {
    SQLSMALLINT out_max;
    bool with_buffer;
  };
  const Case cases[] = {{0, false}, {5, false}, {200, false}, {0, true},
                        {1, true},  {31, true}, {32, true},   {29, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.out_max << (c.with_buffer ? " buffer" : " null"));
    std::array<SQLCHAR, 64> guarded;
    guarded.fill('#');
    SQLCHAR* out = c.with_buffer ? guarded.data() : nullptr;
    SQLSMALLINT length = -1;
    const bool cut = c.with_buffer && whole(completed) >= c.out_max;
    EXPECT_EQ(SQLDriverConnect(hdbc_, nullptr, U("DSN=DSN;UID=u;PWD=p;DSQ=d"), SQL_NTS, out,
                               c.out_max, &length, SQL_DRIVER_NOPROMPT),
              cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(length, whole(completed));
    const auto check_bytes = [&](const std::string& text) {
      if (!c.with_buffer) return;
      const std::size_t keep =
          c.out_max > 0 ? std::min<std::size_t>(text.size(), c.out_max - 1) : 0;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(guarded.data()), keep), text.substr(0, keep));
      if (c.out_max > 0) {
        EXPECT_EQ(guarded[keep], '\0');
      }
      for (std::size_t i = static_cast<std::size_t>(c.out_max); i < guarded.size(); ++i)
        EXPECT_EQ(guarded[i], '#') << i;
    };
    check_bytes(completed);
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);

    // The request, read whole first (what it asks depends on what the
    // connection still knows).
    ASSERT_EQ(Browse("DSN=DSN"), SQL_NEED_DATA);
    const std::string request = Out();
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
    guarded.fill('#');
    length = -1;
    EXPECT_EQ(SQLBrowseConnect(hdbc_, U("DSN=DSN"), SQL_NTS, out, c.out_max, &length),
              SQL_NEED_DATA);
    EXPECT_EQ(length, whole(request));
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state,
              c.with_buffer && whole(request) >= c.out_max ? "S1004" : "");
    check_bytes(request);
    EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  }
}

TEST_F(ConnectTest, SqlConnectUpperCasesAndWritesNothing) {
  const std::string before = ReadFile("user-odbc.ini");
  ASSERT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U(""), SQL_NTS, U("pw"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(host_.last_user(), "last");  // from LastUser, unchanged for the host
  char user[32];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_USER_NAME, user, sizeof user, &length), SQL_SUCCESS);
  EXPECT_STREQ(user, "LAST");
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_DATABASE_NAME, user, sizeof user, &length), SQL_SUCCESS);
  EXPECT_STREQ(user, "MYLIB");
  EXPECT_EQ(ReadFile("user-odbc.ini"), before);
}

TEST_F(ConnectTest, ArgumentRefusals) {
  struct Case {
    const char* what;
    std::function<SQLRETURN()> call;
    const char* state;
  };
  const Case cases[] = {
      {"null password",
       [&] { return SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("u"), SQL_NTS, nullptr, 0); }, "28000"},
      {"bad length",
       [&] { return SQLConnect(hdbc_, U("DSN"), -7, U("u"), SQL_NTS, U("p"), SQL_NTS); }, "S1090"},
      {"null string",
       [&] { return SQLDriverConnect(hdbc_, nullptr, nullptr, SQL_NTS, nullptr, 0, nullptr, 0); },
       "28000"},
      {"negative buffer",
       [&] {
         return SQLDriverConnect(hdbc_, nullptr, U("DSN=DSN"), SQL_NTS, out_, -1, nullptr, 0);
       },
       "S1090"},
      {"completion",
       [&] {
         return SQLDriverConnect(hdbc_, nullptr, U("DSN=DSN"), SQL_NTS, nullptr, 0, nullptr, 4);
       },
       "S1110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, c.state);
  }
  ASSERT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "08002");
  EXPECT_EQ(Drive("DSN=DSN"), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "08002");
}

TEST_F(ConnectTest, AdminWithoutPasswordIsNotSignedOn) {
  EXPECT_EQ(Drive("DSN=DSN;UID=Admin;DSQ=x"), SQL_NO_DATA_FOUND);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.connects(), 0);
  EXPECT_EQ(Drive("DSN=DSN;UID=ADMIN;DSQ=x"), SQL_SUCCESS);
}

TEST_F(ConnectTest, FailedSignOnWithoutDialogReportsConnectFailure) {
  host_.set_valid_password("right");
  EXPECT_EQ(Drive("DSN=DSN;UID=u;PWD=wrong-secret;DSQ=x"), SQL_ERROR);
  Diag d = ErrorOf(nullptr, hdbc_, nullptr);
  EXPECT_EQ(d.state, "08004");
  EXPECT_EQ(d.native_error, FakeHostAccess::kRefusedResult);
  EXPECT_EQ(d.message.rfind("Zor Software DRDA Library - Error Message: ", 0), 0u) << d.message;
  EXPECT_EQ(d.message.find("wrong-secret"), std::string::npos);
  EXPECT_EQ(ReadFile("user-odbc.ini").find("LastUser=U"), std::string::npos);
}

TEST_F(ConnectTest, PromptWithNoOneToAskCountsAsCancelled) {
  // Headless and unscripted: the dialog is not shown.
  EXPECT_EQ(Drive("DSN=DSN;UID=u", SQL_DRIVER_COMPLETE), SQL_NO_DATA_FOUND);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(Drive("DSN=DSN;UID=u;PWD=p;DSQ=d", SQL_DRIVER_PROMPT), SQL_NO_DATA_FOUND);
  // Complete: nothing missing, no dialog needed.
  EXPECT_EQ(Drive("DSN=DSN;UID=u;PWD=p;DSQ=d", SQL_DRIVER_COMPLETE), SQL_SUCCESS);
}

TEST_F(ConnectTest, WriteBackRefusesValuesThatWouldChangeTheFile) {
  // A user id carrying a line break would add a key (a Driver= line chooses
  // the library every application loads): nothing is written for it. (Ten
  // characters: a longer user id never signs on.)
  ASSERT_EQ(Drive("DSN=DSN;UID=u\nDriver=x;PWD=p;DSQ=d"), SQL_SUCCESS);
  const std::string ini = ReadFile("user-odbc.ini");
  EXPECT_EQ(ini.find("DRIVER=X"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Driver=x"), std::string::npos) << ini;
  EXPECT_EQ(IniValue("user-odbc.ini", "DSN", "Database"), "D") << ini;
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);

  // A data source that no file holds gets no section.
  ASSERT_EQ(Drive("DSN=NOSUCH;UID=u;PWD=p;DSQ=d"), SQL_SUCCESS);
  EXPECT_EQ(ReadFile("user-odbc.ini").find("NOSUCH"), std::string::npos);
  EXPECT_EQ(ReadFile("odbc.ini").find("NOSUCH"), std::string::npos);
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);

  // A system data source is written in the system file, never copied.
  WriteFile("odbc.ini", "[SYSDSN]\nDriver = QX400\nSDK = 0\n");
  ASSERT_EQ(Drive("DSN=SYSDSN;UID=sysuser;PWD=p;DSQ=d"), SQL_SUCCESS);
  EXPECT_EQ(IniValue("odbc.ini", "SYSDSN", "LastUser"), "SYSUSER") << ReadFile("odbc.ini");
  EXPECT_EQ(ReadFile("user-odbc.ini").find("SYSDSN"), std::string::npos);
}

TEST_F(ConnectTest, TranslationLibraryThatCannotLoad) {
  WriteFile("user-odbc.ini", std::string(kDataSource) + "TranslationDLL = NOSUCHXL.DLL\n");
  EXPECT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "IM009");
  EXPECT_EQ(host_.connects(), 0);
}

TEST_F(ConnectTest, BrowseAsksStepByStep) {
  EXPECT_EQ(Browse("DSN=DSN"), SQL_NEED_DATA);
  EXPECT_EQ(Out(), "UID:UserID=?;PWD:Password=?;");
  EXPECT_EQ(out_length_, 28);
  // A request for more is no failure: SQLError has nothing to report.
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(Browse("UID=u;PWD=p"), SQL_SUCCESS);
  EXPECT_EQ(Out(), "DSN=DSN;UID=U;PWD=P;DATABASE=MYLIB;");
}

// A connection string whose braced value is never closed is refused before
// anything is read from it: where the password ends is unknown.
TEST_F(ConnectTest, ABraceNeverClosedIsRefused) {
  for (const char* text :
       {"DSN=DSN;UID=u;PWD={abc", "DSN={DSN;UID=u;PWD=p", "DSN=DSN;UID=u;PWD={ab}cd"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Drive(text), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1000");
    EXPECT_EQ(Browse(text), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1000");
  }
  EXPECT_EQ(host_.connects(), 0);
  // Closed, the same password signs on.
  EXPECT_EQ(Drive("DSN=DSN;UID=u;PWD={abc}"), SQL_SUCCESS) << Out();
  EXPECT_EQ(host_.last_password(), "abc");
}

TEST_F(ConnectTest, BrowseRefusals) {
  EXPECT_EQ(Browse(""), SQL_NEED_DATA);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "01S00");
  EXPECT_EQ(Browse("UID=u"), SQL_NEED_DATA);
  EXPECT_EQ(Out(), "DSN:DataSource=?;PWD:Password=?;");
  EXPECT_EQ(Browse("DSN=DSN"), SQL_NEED_DATA);
  EXPECT_EQ(Browse("DSN=OTHER"), SQL_NEED_DATA);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "01S00");
  // A browse in progress is the one unconnected state SQLDisconnect accepts.
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc_), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "08003");
}

}  // namespace
}  // namespace qx::driver::testing

namespace qx::driver::testing {
namespace {

TEST_F(ConnectTest, BrowseAfterAConnectListsTheHostLibraries) {
  ASSERT_EQ(SQLConnect(hdbc_, U("DSN"), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(hdbc_), SQL_SUCCESS);
  // The profile of the earlier connect stays; the transfer function cannot
  // be reached here, so the list is empty.
  EXPECT_EQ(Browse("DSN=DSN"), SQL_NEED_DATA);
  EXPECT_EQ(Out(), "UID:UserID=?;PWD:Password=?;DATABASE={}");
}

SQLCHAR* Chars(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

TEST(TracePassword, MaskedInEveryConnectionString) {
  struct Case {
    const char* in;
    const char* traced;
  };
  const Case cases[] = {
      {"DSN=A;UID=u;PWD=secret;DSQ=x", "DSN=A;UID=u;PWD=********;DSQ=x"},
      {"dsn=A;pwd=secret", "dsn=A;pwd=********"},
      {"PWD=one;PWD=two;", "PWD=********;PWD=********;"},
      {"DSN=A", "DSN=A"},
      // The connect code reads the first "PWD=" wherever it stands and signs
      // on with what follows it: that value is the password too.
      {"DSN=A;XPWD=secret;UID=u", "DSN=A;XPWD=********;UID=u"},
      {"DSN=A;UID=PWD=secret", "DSN=A;UID=PWD=********"},
      {"DSN=A;UID={u;PWD=secret};PWD=two", "DSN=A;UID={u;PWD=********;PWD=********"},
      {"XPWD= secret;PWD=two", "XPWD=********;PWD=********"},
      {"DSN=A;PWD= ;UID=u", "DSN=A;PWD=********;UID=u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskConnectionString(Chars(c.in), SQL_NTS), c.traced);
  }
  EXPECT_EQ(MaskConnectionString(Chars("PWD=abc;X"), 6), "PWD=********");
  EXPECT_EQ(MaskPassword(Chars("secret"), SQL_NTS), "********");
  EXPECT_EQ(MaskPassword(Chars(""), SQL_NTS), "");
}

// The mask covers at least what the connect code reads as the password: for
// each string, that value is absent from the masked text.
TEST(TracePassword, WhatTheConnectCodeReadsIsMasked) {
  for (const char* in : {"DSN=A;PWD=Kq81x", "dsn=A;xpwd=Kq81x;pwd=other", "UID=pwd=Kq81x;PWD=other",
                         "DRIVER={x;PWD=Kq81x};PWD=other", "PWD=  Kq81x ;DSN=A"}) {
    SCOPED_TRACE(in);
    std::string read;
    ASSERT_TRUE(CODBCConnection::GetConnectKeyword(in, "PWD=", read));
    ASSERT_FALSE(read.empty());
    const std::string masked = MaskConnectionString(Chars(in), SQL_NTS);
    EXPECT_EQ(masked.find(read), std::string::npos) << masked;
    // A value that only looks like a password, under another keyword or
    // inside braces, stays hidden as well.
    EXPECT_EQ(masked.find("Kq81x"), std::string::npos) << masked;
  }
}

}  // namespace
}  // namespace qx::driver::testing
