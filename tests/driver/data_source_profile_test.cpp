// The host profile read at every connection start: the rules that turn the
// data source's keys into sign-on values.
#include "driver/host/data_source_profile.h"

#include <optional>
#include <string>

#include "driver/api/connection.h"
#include "platform/code_page_tables.h"
#include "tests/driver/driver_fixture.h"
#include "tests/platform/built_locale.h"
#include "tests/platform/process_locale.h"

namespace qx::driver::testing {
namespace {

TEST(DataSourceProfileRules, AppcBufferLength) {
  struct Case {
    const char* value;
    std::int16_t length;
  };
  const Case cases[] = {{"", 32767},    {"0", 32767},   {"100", 512}, {"-5", 512},
                        {"4096", 4096}, {"40000", 512}, {"512", 512}, {"8192 bytes", 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CDataSourceProfile::AppcBufferLength(c.value), c.length);
  }
}

TEST(DataSourceProfileRules, HostCodePageFromOemCodePage) {
  EXPECT_EQ(CDataSourceProfile::HostCodePageForOem(437), 37);
  EXPECT_EQ(CDataSourceProfile::HostCodePageForOem(861), 871);
  EXPECT_EQ(CDataSourceProfile::HostCodePageForOem(850), 280);
}

// The CodePage key names a host CCSID of a page the driver converts with;
// anything else is no value at all (the connection start refuses it),
// never the default page.
TEST(DataSourceProfileRules, HostCodePage) {
  struct Case {
    const char* value;
    std::optional<std::int32_t> ccsid;
  };
  const Case cases[] = {
      {"", 0},
      {"  ", 0},
      {"0", 0},
      {"000", 0},
      {"37", 37},
      {"037", 37},
      {" 273 ", 273},
      {"871", 871},
      {"500", 500},
      {"1140", std::nullopt},
      {"1252", std::nullopt},
      {"abc", std::nullopt},
      {"37a", std::nullopt},
      {"-37", std::nullopt},
      {"3 7", std::nullopt},
      {"65573", std::nullopt},
      {"99999999999", std::nullopt},
      {"0x25", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CDataSourceProfile::HostCodePage(c.value), c.ccsid);
  }
  // Every page the platform converts with is taken, and no other number.
  for (std::int32_t n = 1; n <= 0xFFFF; ++n) {
    const bool served = qx::platform::EbcdicCharset(static_cast<std::uint16_t>(n)) != nullptr;
    EXPECT_EQ(CDataSourceProfile::HostCodePage(std::to_string(n)).has_value(), served) << n;
  }
}

TEST(DataSourceProfileRules, TransactionProgramName) {
  const std::string kDefault("\x07\xF6\xC4\xC2", 4);
  struct Case {
    const char* value;
    std::string name;
  };
  const Case cases[] = {
      {"c'ABC'", "ABC"},
      {"C'QSQSRV'", "QSQSRV"},
      {"x'07F6C4C2'", kDefault},
      {"x'7F6'", std::string("\x7F\x06", 2)},
      {"x'7G'", std::string("\x70", 1)},
      {"c'", "c'"},
      {"x''", kDefault},
      {"", kDefault},
      {"PLAINTP", "PLAINTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CDataSourceProfile::TransactionProgramName(c.value), c.name);
  }
}

class DataSourceProfileTest : public DriverTest {};

TEST_F(DataSourceProfileTest, ReadsTheDataSourceKeys) {
  WriteFile("user-odbc.ini",
            "[DSN]\nDriver = QX400\nSDK = 0 - No SDK\nLUAlias = lu01\nRDBName = "
            "S1234567890123456789012345678901234\nCodePage = 500\nTPN = c'QSQSRV'\n"
            "[BARE]\nDriver = QX400\n");
  WriteFile("QX400.INI", "[DSN]\nAPPCBufferLen = 4096\n");
  SQLHENV henv = NewEnv();
  SQLHDBC hdbc = NewConnection(henv);
  ASSERT_EQ(SQLConnect(hdbc, U("DSN"), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_SUCCESS);
  const CDataSourceProfile* p = RecordFromHandle<CODBCConnection>(hdbc)->profile();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->assistant, 0);
  EXPECT_EQ(p->lu_alias, "LU01");
  EXPECT_EQ(p->rdb_name.size(), 30u);
  EXPECT_EQ(p->code_page, 500);
  EXPECT_EQ(p->tp_name, "QSQSRV");
  EXPECT_EQ(p->appc_buffer_length, 4096);
  EXPECT_EQ(p->query_type, 0);
  EXPECT_EQ(p->commit_level, 0);
  EXPECT_EQ(p->read_only, 1);
  EXPECT_EQ(p->router_kind, 1);

  // Each connection start reads the settings afresh; missing keys give the
  // defaults (the assistant on).
  CDataSourceProfile bare(nullptr);
  EXPECT_EQ(bare.assistant, 1);
  EXPECT_EQ(bare.appc_buffer_length, 32767);
  EXPECT_EQ(bare.code_page, 37);
  EXPECT_EQ(bare.tp_name, std::string("\x07\xF6\xC4\xC2", 4));
}

// The data source's section and keys are found by their names in any case,
// as ASCII letters compare, whatever locale the application chose: unixODBC
// compares names by the thread's locale, under which 'I' and 'i' are no
// case pair in Turkish. Each round reads a section of its own, so that no
// answer comes from unixODBC's memory of an earlier round.
TEST_F(DataSourceProfileTest, KeysAreFoundByAsciiCaseInEveryLocale) {
  std::string ini;
  for (int round = 0; round < 3; ++round) {
    ini += "[Invoices" + std::to_string(round) +
           "]\nDRIVER = QX400\nSDK = 0 - No SDK\nLUALIAS = lu01\nRDBNAME = INVOICE\n"
           "CODEPAGE = 500\nTPN = c'QSQSRV'\n";
  }
  WriteFile("user-odbc.ini", ini);
  int round = 0;
  qx::testing::UnderEachProcessLocale([&] {
    ASSERT_LT(round, 3);
    const std::string dsn = "INVOICES" + std::to_string(round++);
    SQLHENV henv = NewEnv();
    SQLHDBC hdbc = NewConnection(henv);
    ASSERT_EQ(SQLConnect(hdbc, U(dsn.c_str()), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS),
              SQL_SUCCESS);
    const CDataSourceProfile* p = RecordFromHandle<CODBCConnection>(hdbc)->profile();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->assistant, 0);
    EXPECT_EQ(p->lu_alias, "LU01");
    EXPECT_EQ(p->rdb_name, "INVOICE");
    EXPECT_EQ(p->code_page, 500);
    EXPECT_EQ(p->tp_name, "QSQSRV");
    SQLDisconnect(hdbc);
  });
}

// A CodePage that names no served page fails the connect before anything
// starts, with the whole value in the message; none is taken as the default.
TEST_F(DataSourceProfileTest, ACodePageTheDriverDoesNotServeFailsTheConnect) {
  const std::string long_value(150, '7');
  const std::string values[] = {"1140", "abc", "37a", "-37", long_value};
  std::string ini;
  for (std::size_t i = 0; i < std::size(values); ++i)
    ini +=
        "[BAD" + std::to_string(i) + "]\nDriver = QX400\nSDK = 0\nCodePage = " + values[i] + "\n";
  WriteFile("user-odbc.ini", ini);
  SQLHENV henv = NewEnv();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    const std::string dsn = "BAD" + std::to_string(i);
    SQLHDBC hdbc = NewConnection(henv);
    EXPECT_EQ(SQLConnect(hdbc, U(dsn.c_str()), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS),
              SQL_ERROR);
    const Diag d = ErrorOf(nullptr, hdbc, nullptr);
    EXPECT_EQ(d.state, "08001");
    // The value is named whole, in quotes, and the message goes on after it.
    EXPECT_NE(d.message.find("CodePage \"" + values[i] + "\" is no host code page"),
              std::string::npos)
        << d.message;
    EXPECT_TRUE(d.message.ends_with("for the page that goes with the locale)")) << d.message;
    // Nothing was signed on: the connection is free for another connect.
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc, nullptr).state, "08003");
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  }
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// Without a CodePage key the host CCSID follows the OEM code page of the
// user's locale: 861 (Icelandic) gives 871; a key of its own still wins.
TEST_F(DataSourceProfileTest, MissingCodePageFollowsTheLocale) {
  WriteFile("user-odbc.ini",
            "[DSN]\nDriver = QX400\nSDK = 0\n[OWN]\nDriver = QX400\nCodePage = 500\n");
  const qx::testing::BuiltLocale icelandic(dir_ / "locales", "is_IS", "IBM861");
  if (!icelandic.ok()) GTEST_SKIP() << "localedef could not build is_IS.IBM861";
  SQLHENV henv = NewEnv();
  for (const auto& [dsn, ccsid] : {std::pair{"DSN", 871}, std::pair{"OWN", 500}}) {
    SCOPED_TRACE(dsn);
    SQLHDBC hdbc = NewConnection(henv);
    ASSERT_EQ(SQLConnect(hdbc, U(dsn), SQL_NTS, U("u"), SQL_NTS, U("p"), SQL_NTS), SQL_SUCCESS);
    const CDataSourceProfile* p = RecordFromHandle<CODBCConnection>(hdbc)->profile();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->code_page, ccsid);
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  }
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

}  // namespace
}  // namespace qx::driver::testing
