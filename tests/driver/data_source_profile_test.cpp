// The host profile read at every connection start: the rules that turn the
// data source's keys into sign-on values.
#include "driver/host/data_source_profile.h"

#include "driver/api/connection.h"
#include "tests/driver/driver_fixture.h"
#include "tests/platform/built_locale.h"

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
