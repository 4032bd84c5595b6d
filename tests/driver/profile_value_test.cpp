// A data source's keys read and written in a hermetic odbc.ini through the
// installer library.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "driver/host/odbc_ini.h"

namespace qx::driver {
namespace {

// Shares one temporary directory across the suite: empty system files and a user odbc.ini whose
// TestDSN section holds one key per parsing case, with ODBCSYSINI, ODBCINI and QX400_WINDIR
// pointing there.
class ReadProfileIntTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, not
    // a string literal.
    char pattern[] = "/tmp/qx-shared-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "odbcinst.ini") << "";
    std::ofstream(dir_ / "odbc.ini") << "";
    // Keys cover an empty value, leading digits followed by text, a leading letter, leading
    // spaces, both signs, and values beyond the int range.
    std::ofstream(dir_ / "user-odbc.ini") << "[TestDSN]\n"
                                             "Empty=\n"
                                             "ReadOnly=1 - Read Only\n"
                                             "SelectQueryType=3 - Remote SQL\n"
                                             "Letter=x5\n"
                                             "Spaced=   42 trailing\n"
                                             "Negative=-17\n"
                                             "Plus=+8\n"
                                             "Huge=99999999999999999999\n"
                                             "HugeNegative=-99999999999999999999\n"
                                             "CodePage=0\n";
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ / "user-odbc.ini").c_str(), 1);
    ::setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  // Removes the directory and every file in it after the suite's last test.
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  static std::filesystem::path dir_;
};
std::filesystem::path ReadProfileIntTest::dir_;

TEST_F(ReadProfileIntTest, LeadingNumberOrDefault) {
  struct Case {
    const char* section;
    const char* key;
    int def;
    int expected;
  };
  // The default comes back only for an empty value, a missing key or a missing section; a value
  // that starts with a letter ("x5") gives 0, and "CodePage=0" gives 0 although the default is
  // 280.
  const Case cases[] = {
      {"TestDSN", "Empty", 7, 7},
      {"TestDSN", "Missing", 7, 7},
      {"NoSuchDSN", "ReadOnly", 5, 5},
      {"TestDSN", "ReadOnly", 0, 1},
      {"TestDSN", "SelectQueryType", 0, 3},
      {"TestDSN", "Letter", 9, 0},
      {"TestDSN", "Spaced", 0, 42},
      {"TestDSN", "Negative", 0, -17},
      {"TestDSN", "Plus", 0, 8},
      {"TestDSN", "CodePage", 280, 0},
      // Beyond the int range: the nearest limit, never a wrapped value.
      {"TestDSN", "Huge", 0, 2147483647},
      {"TestDSN", "HugeNegative", 0, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadProfileInt(c.section, c.key, c.def, "ODBC.INI"), c.expected)
        << c.section << "/" << c.key;
  }
}

TEST_F(ReadProfileIntTest, WrittenValuesCannotChangeTheSectionsKeys) {
  std::ifstream before_file(dir_ / "user-odbc.ini");
  // Snapshot of the whole file, compared byte for byte after the refused writes.
  const std::string before((std::istreambuf_iterator<char>(before_file)), {});
  // A value past the bound would be cut by the installer library into a line
  // of its own, whose text then reads as a key.
  const std::string split = std::string(kMaxOdbcIniValue - 3, 'A') + "TPN=EVIL";
  const struct {
    const char* name;
    std::string value;
  } refused[] = {
      {"a line break", "X\nTPN=EVIL"},
      {"a carriage return", "X\rTPN=EVIL"},
      {"longer than the bound", split},
      {"a thousand characters", std::string(1000, 'B')},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(WriteOdbcIni("TestDSN", "Database", c.value)) << c.name;
  }
  // A section name holding a line break is refused as well.
  EXPECT_FALSE(WriteOdbcIni("TestDSN\n[Other]", "Database", "LIB"));
  std::ifstream after_file(dir_ / "user-odbc.ini");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_file)), {}), before);

  // A value of exactly kMaxOdbcIniValue characters is accepted and reads back whole, so the bound
  // itself is allowed.
  const std::string longest(kMaxOdbcIniValue, 'C');
  EXPECT_TRUE(WriteOdbcIni("TestDSN", "LastUser", longest));
  EXPECT_EQ(ReadOdbcIni("TestDSN", "LastUser", kMaxOdbcIniValue), longest);
}

}  // namespace
}  // namespace qx::driver
