// The trace settings of "QX400.INI": what the loader puts into the areas
// (defaults included), the clean-up of vanished data sources' sections, and
// the listing of the system's data sources through the driver manager.
#include "exchange/trace_settings.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/exchange_areas.h"
#include "exchange/memory_exchange.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"
#include "tests/platform/test_environment.h"

namespace qx::exchange {
namespace {

using L = DsnRecordLayout;
using qx::platform::testing::ReadWholeFile;
using qx::platform::testing::WriteWholeFile;

class TraceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::platform::testing::SandboxDirectory();
    ini_ = qx::platform::WindowsDirectory() / "QX400.INI";
    std::filesystem::remove(ini_);
  }
  void TearDown() override {
    std::filesystem::remove(ini_);
    for (std::string_view name : {kDsnTableArea, kReservedArea, kGlobalBlockArea}) {
      qx::platform::SharedMemory::Unlink(name);
    }
  }
  static DataSourceList Complete(std::vector<std::string> names) {
    return {std::move(names), true};
  }
  std::vector<std::string> Sections() const {
    return qx::platform::GetProfileSectionNames(kSettingsFile);
  }

  std::filesystem::path ini_;
};

TEST_F(TraceSettingsTest, MissingFileGivesDefaults) {
  CMemoryExchange exchange;
  OptionState state;
  ASSERT_TRUE(LoadTraceSettings(exchange, Complete({"DSN"}), state));
  EXPECT_EQ(state.masterTrace, 0);
  EXPECT_EQ(state.globalTrace, 0);
  EXPECT_EQ(state.globalTraceFileOld, "\\gtrace.log");
  EXPECT_EQ(exchange.GlobalFlags(), 0);
  std::uint8_t bits[10];
  std::uint8_t debug[2];
  std::string file;
  ASSERT_TRUE(exchange.FindDsnTraceRecord("DSN", bits, debug, &file));
  EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 10), std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(debug[0] | debug[1], 0);
  EXPECT_EQ(file, "\\dtrace.log");
  EXPECT_FALSE(std::filesystem::exists(ini_));  // reading creates nothing
}

TEST_F(TraceSettingsTest, SwitchesOfTheFileReachTheAreas) {
  WriteWholeFile(ini_,
                 "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\all.log\n"
                 "GlobalTraceFileNameOld=\n"
                 "[Sales]\nTraceFlag=1\nTraceAll=0\nSQLConnect=1\nSQLBindParameter=1\n"
                 "SQLAllocEnv=1\nSQLFetch=0\nTraceFileName=\\sales.log\n"
                 "DebugFlag=1\nSelect=1\nDrop=1\nGeneral=1\nUpdate=0\n"
                 "[Stock]\nTraceFlag=1\nTraceAll=1\n"
                 "[CURSOR SECTION]\nCursor=0\n");
  CMemoryExchange exchange;
  OptionState state;
  ASSERT_TRUE(LoadTraceSettings(exchange, Complete({"Stock", "Sales"}), state));
  EXPECT_EQ(state.masterTrace, 1);
  EXPECT_EQ(state.masterTraceAtLoad, 1);
  EXPECT_EQ(state.globalTrace, 1);
  EXPECT_EQ(state.globalTraceFile, "\\all.log");
  EXPECT_EQ(state.dataSources, (std::vector<std::string>{"Stock", "Sales"}));
  // The request bits stay as they were: only the two switches are set.
  EXPECT_EQ(exchange.GlobalFlags(), kMasterSwitch | kGlobalSelected);

  std::uint8_t bits[10];
  std::uint8_t debug[2];
  std::string file;
  ASSERT_TRUE(exchange.FindDsnTraceRecord("Sales", bits, debug, &file));
  std::vector<std::uint8_t> expected(10, 0);
  SetFunctionBit(expected.data(), 7);
  SetFunctionBit(expected.data(), 72);
  SetFunctionBit(expected.data(), 2);  // typed by hand, not offered by the dialog: honoured
  expected[9] = kRecordTraceOn;
  EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 10), expected);
  EXPECT_EQ(debug[0], kVerbSelect | kVerbDrop | kVerbGeneral);
  EXPECT_EQ(debug[1], kInspectionOn);
  EXPECT_EQ(file, "\\sales.log");
  ASSERT_TRUE(exchange.FindDsnTraceRecord("Stock", bits, nullptr, nullptr));
  EXPECT_EQ(bits[9], kRecordTraceOn | kRecordTraceAll);

  // Records follow the listing's order.
  auto view = OpenArea(kDsnTableArea, kDsnTableSize, false);
  ASSERT_TRUE(view);
  EXPECT_STREQ(static_cast<const char*>(view->data()), "Stock");
}

TEST_F(TraceSettingsTest, GlobalFileNameOfBlanksMeansNoGlobalTrace) {
  WriteWholeFile(ini_,
                 "[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName= "
                 "\nGlobalTraceFileNameOld=\\old.log\n");
  CMemoryExchange exchange;
  OptionState state;
  LoadTraceSettings(exchange, Complete({"DSN"}), state);
  EXPECT_EQ(state.globalTrace, 0);
  EXPECT_EQ(state.globalTraceFileOld, "\\old.log");
  EXPECT_EQ(exchange.GlobalFlags(), kMasterSwitch);
}

TEST_F(TraceSettingsTest, NamesThatDoNotFitARecordGetNone) {
  const std::string long_name(80, 'L');
  const std::string prefix(79, 'L');  // what a cut record name would read as
  WriteWholeFile(ini_, "[" + long_name + "]\nTraceFlag=1\nTraceAll=1\n");
  CMemoryExchange exchange;
  OptionState state;
  LoadTraceSettings(exchange, Complete({long_name, prefix, "After"}), state);
  std::uint8_t bits[10];
  EXPECT_FALSE(exchange.FindDsnTraceRecord(long_name, bits, nullptr, nullptr));
  // The 79-character data source gets its own record, without the long one's switches.
  ASSERT_TRUE(exchange.FindDsnTraceRecord(prefix, bits, nullptr, nullptr));
  EXPECT_EQ(bits[9], 0);
  EXPECT_TRUE(exchange.FindDsnTraceRecord("After", bits, nullptr, nullptr));
  // The long name's section is still a data source's, and survives.
  EXPECT_EQ(Sections(), std::vector<std::string>{long_name});
}

TEST_F(TraceSettingsTest, CleanUpRemovesOnlyVanishedDataSources) {
  const std::string file =
      "[GlobalTraceSection]\nGlobalTrace=0\n"
      "[Gone]\nTraceFlag=1\n"
      "[sales]\nTraceFlag=1\n"
      "[DRDA TRACE SECTION]\nDRDATrace=1\n"
      "[OtherDriversDsn]\nTraceFlag=0\n"
      "[transfer trace section]\nXFERTrace=1\n"
      "[CURSOR SECTION]\nCursor=1\n";
  struct Case {
    const char* what;
    DataSourceList sources;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"vanished sections go, case-blind matches and fixed sections stay",
       Complete({"Sales", "New"}),
       {"GlobalTraceSection", "sales", "DRDA TRACE SECTION", "transfer trace section",
        "CURSOR SECTION"}},
      {"an incomplete listing deletes nothing",
       DataSourceList{{"Sales"}, false},
       {"GlobalTraceSection", "Gone", "sales", "DRDA TRACE SECTION", "OtherDriversDsn",
        "transfer trace section", "CURSOR SECTION"}},
      // An unreadable or empty ODBC configuration lists no data source of
      // the system: it must not cost the user every data source's switches.
      {"a listing without any of the system's data sources deletes nothing",
       Complete({}),
       {"GlobalTraceSection", "Gone", "sales", "DRDA TRACE SECTION", "OtherDriversDsn",
        "transfer trace section", "CURSOR SECTION"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(ini_, file);
    CleanUpSettingsSections(c.sources);
    EXPECT_EQ(Sections(), c.kept);
  }
  // The loader runs the clean-up too; a missing file is left missing.
  std::filesystem::remove(ini_);
  EXPECT_EQ(CleanUpSettingsSections(Complete({"Sales"})), 0u);
  EXPECT_FALSE(std::filesystem::exists(ini_));
}

TEST_F(TraceSettingsTest, LoaderCleansUpBeforeItAppends) {
  WriteWholeFile(ini_, "[Gone]\nTraceFlag=1\n[Sales]\nTraceFlag=1\n");
  CMemoryExchange exchange;
  OptionState state;
  LoadTraceSettings(exchange, Complete({"Sales"}), state);
  EXPECT_EQ(Sections(), std::vector<std::string>{"Sales"});
  EXPECT_EQ(exchange.record_count(), 1u);
}

// The driver manager's listing, from a hermetic odbcinst.ini and odbc.ini.
class DataSourceListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dir = qx::platform::testing::SandboxDirectory() / "odbc";
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir / "odbcinst.ini",
                   "[VL/ODBC R/O]\nDriver=/nonexistent/libmorven32.so\n"
                   "[VL/ODBC R/W]\nDriver=/nonexistent/libmorven32.so\n"
                   "[VL/ODBC R/O old]\nDriver=/nonexistent/libold.so\n");
    WriteWholeFile(dir / "odbc.ini", "[SystemOne]\nDriver=VL/ODBC R/W\n");
    WriteWholeFile(dir / "user-odbc.ini",
                   "[Sales]\nDriver=VL/ODBC R/O\n"
                   "[Elsewhere]\nDriver=VL/ODBC R/O old\n"
                   "[Stock]\nDriver=VL/ODBC R/O\n");
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (dir / "user-odbc.ini").c_str(), 1);
  }
};

TEST_F(DataSourceListingTest, OnlyTheSystemsDriverDescriptionsCount) {
  const DataSourceList list = ListSystemDataSources();
  EXPECT_TRUE(list.complete);
  EXPECT_EQ(list.names, (std::vector<std::string>{"Sales", "Stock", "SystemOne"}));
  EXPECT_TRUE(IsSystemDriverDescription("VL/ODBC R/O"));
  EXPECT_FALSE(IsSystemDriverDescription("vl/odbc r/o"));
  EXPECT_FALSE(IsSystemDriverDescription("VL/ODBC R/O "));
}

// The assistant started under an ODBCINI that lists only OTHER: the user's
// usual odbc.ini (~/.odbc.ini), which other programs of the user read, lists
// PAYROLL, and its settings stay; a section no file lists goes.
TEST_F(DataSourceListingTest, SectionsOfDataSourcesAnotherOdbcIniListsStay) {
  const auto dir = qx::platform::testing::SandboxDirectory() / "odbc";
  const auto home = qx::platform::testing::SandboxDirectory() / "home";
  std::filesystem::create_directories(home);
  WriteWholeFile(dir / "user-odbc.ini", "[OTHER]\nDriver=VL/ODBC R/O\n");
  WriteWholeFile(dir / "odbc.ini", "[SystemOne]\nDriver=PostgreSQL\n");
  WriteWholeFile(home / ".odbc.ini", "[PAYROLL]\nDriver=VL/ODBC R/O\n[ Usual ]\nDriver=X\n");
  const char* saved_home = std::getenv("HOME");
  const std::string old_home = saved_home != nullptr ? saved_home : "";
  ::setenv("HOME", home.c_str(), 1);
  const auto ini = qx::platform::WindowsDirectory() / "QX400.INI";
  struct Case {
    const char* what;
    bool readable;  // the user's usual file can be read
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"sections any odbc.ini of the user lists stay", true,
       {"GlobalTraceSection", "payroll", "OTHER", "systemone", "USUAL"}},
      {"an unreadable odbc.ini costs no section", false,
       {"GlobalTraceSection", "payroll", "Gone", "OTHER", "systemone", "USUAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.readable) {
      // A directory at the name reads as a file that exists and cannot be read.
      std::filesystem::rename(home / ".odbc.ini", home / "saved");
      std::filesystem::create_directory(home / ".odbc.ini");
    }
    WriteWholeFile(ini,
                   "[GlobalTraceSection]\nMasterTrace=1\n[payroll]\nTraceFlag=1\n"
                   "[Gone]\nTraceFlag=1\n[OTHER]\nTraceFlag=1\n[systemone]\nTraceFlag=1\n"
                   "[USUAL]\nTraceFlag=1\n");
    const DataSourceList list = ListSystemDataSources();
    EXPECT_EQ(list.names, std::vector<std::string>{"OTHER"});
    CleanUpSettingsSections(list);
    EXPECT_EQ(qx::platform::GetProfileSectionNames(kSettingsFile), c.kept);
  }
  std::filesystem::remove(home / ".odbc.ini");
  std::filesystem::rename(home / "saved", home / ".odbc.ini");
  std::filesystem::remove(ini);
  ::setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace qx::exchange
