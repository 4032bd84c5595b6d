// The application object: the wait-cursor setting, the router and Remote SQL
// entries that stand without effect.
#include "driver/host/host_access.h"
#include "platform/profile.h"
#include "tests/driver/driver_fixture.h"

#include <fstream>

namespace qx::driver::testing {
namespace {

class DriverAppTest : public DriverTest {};

TEST_F(DriverAppTest, CursorSettingOnlyOffForValuesNotStartingWithOne) {
  // No settings file at all: on.
  app_->ReadCursorSetting();
  EXPECT_TRUE(app_->wait_cursor());
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"0", false}, {"no", false}, {"2", false},
                        {"", true},   {"1", true},   {"10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::ofstream(dir_ / "QX400.INI") << "[CURSOR SECTION]\nCursor=" << c.value << "\n";
    app_->ReadCursorSetting();
    EXPECT_EQ(app_->wait_cursor(), c.on);
  }
  // A file without the section: on.
  std::ofstream(dir_ / "QX400.INI") << "[Other]\nCursor=0\n";
  app_->ReadCursorSetting();
  EXPECT_TRUE(app_->wait_cursor());
}

TEST_F(DriverAppTest, RemoteSqlWrappersAnswerTwenty) {
  CDriverApp& a = *app_;
  void* p = nullptr;
  const int answers[] = {
      a.RemoteSqlStartSection(p, p, p, p, p, p, p, p), a.RemoteSqlEnd(p, p),
      a.RemoteSqlSelect(p, p, p, p, p),                a.RemoteSqlSelectWithParams(p, p, p, p),
      a.RemoteSqlSelectValues(p, p, p, p, p, p),       a.RemoteSqlGetField(p, p, p, p, p),
      a.RemoteSqlAttributes(p, p, p, p),               a.RemoteSqlClose(p, p, p),
      a.RemoteSqlGetSqlca(p, p, p),                    a.RemoteSqlSetRows(p, p),
      a.RemoteSqlRetrieveMessage(p, p, p),             a.RemoteSqlExec(p, p, p),
      a.RemoteSqlSetOptions(p, p, p, p),               a.RemoteSqlExecWithParams(p, p, p, p),
      a.RemoteSqlExecValues(p, p, p, p, p),            a.RemoteSqlFreeParams(p, p, p),
      a.RemoteSqlError(p, p, p),                       a.RemoteSqlExecStatement(p, p, p),
      a.RemoteSqlInvoke(p, p),                         a.RemoteSqlSend(p, p, p),
      a.RemoteSqlReceive(p, p, p, p, p),               a.RemoteSqlFetch(p, p, p, p, p),
  };
  for (int answer : answers) EXPECT_EQ(answer, CDriverApp::kRemoteSqlUnavailable);
}

TEST_F(DriverAppTest, RouterEntriesAnswerFailureWithoutTheLibrary) {
  std::uint16_t count = 77;
  char names[20] = "untouched";
  EXPECT_EQ(app_->QuerySystems(0, &count, names), CDriverApp::kRouterMissing);
  EXPECT_EQ(count, 77);
  EXPECT_STREQ(names, "untouched");
  EXPECT_EQ(app_->QueryUserId(nullptr, nullptr, nullptr), CDriverApp::kRouterMissing);
  EXPECT_EQ(app_->GetEbcdicToAsciiTable(nullptr), nullptr);
  EXPECT_FALSE(app_->IsRouterLibraryLoaded());
}

TEST_F(DriverAppTest, SecondObjectOpensTheExistingNamedSemaphore) {
  // As when the assistant created "QX400Semaphore" first.
  auto first = qx::platform::NamedSemaphore::CreateOrOpen("QX400Semaphore");
  ASSERT_NE(first, nullptr);
  CDriverApp second;
  EXPECT_TRUE(second.CDriverAppBase::InitInstance());
  second.CDriverAppBase::ExitInstance();
}

}  // namespace
}  // namespace qx::driver::testing

namespace qx::driver {
namespace {

TEST(DrdaSignOn, CollectionIsTheLibraryPartOfTheDatabase) {
  struct Case {
    const char* database;
    const char* collection;
  };
  const Case cases[] = {{"LIB1,X", "LIB1"}, {"A.B/C", "A"},       {"X/Y.Z", "X"},
                        {",ABC", ",ABC"},   {".ABC,D", ".ABC,D"}, {"PLAIN", "PLAIN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    EXPECT_EQ(CollectionOf(c.database), c.collection);
  }
}

TEST(DrdaSignOn, PackageAndRouterType) {
  EXPECT_EQ(CHostAccess::PackageName(0), "ZORPACKG0");
  EXPECT_EQ(CHostAccess::PackageName(3), "ZORPACKG3");
  EXPECT_EQ(CHostAccess::PackageName(7), "ZORPACKG0");
  const std::uint16_t types[] = {2, 1, 1, 4, 3, 0};
  for (std::uint16_t index = 0; index < 6; ++index) EXPECT_EQ(CHostAccess::RouterTypeOf(index), types[index]);
}

}  // namespace
}  // namespace qx::driver
