// The simulated host's pieces in process: host forms, the translation of host
// SQL, and scripts with their type metadata.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostsim/host_forms.h"
#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/sql_translate.h"

namespace qx::hostsim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HostsimForms, PackedAndZonedDecimal) {
  struct Case {
    const char* value;
    int precision, scale;
    Bytes packed, zoned;
  } cases[] = {
      {"123.45", 5, 2, {0x12, 0x34, 0x5F}, {0xF1, 0xF2, 0xF3, 0xF4, 0xF5}},
      {"-123.45", 5, 2, {0x12, 0x34, 0x5D}, {0xF1, 0xF2, 0xF3, 0xF4, 0xD5}},
      {"7", 4, 0, {0x00, 0x00, 0x7F}, {0xF0, 0xF0, 0xF0, 0xF7}},  // even precision: leading nibble
      {"0.005", 3, 2, {0x00, 0x1F}, {0xF0, 0xF0, 0xF1}},          // rounds half away from zero
      {"-0.004", 3, 2, {0x00, 0x0F}, {0xF0, 0xF0, 0xF0}},         // rounds to zero, no minus zero
      {"1.5E2", 5, 1, {0x01, 0x50, 0x0F}, {0xF0, 0xF1, 0xF5, 0xF0, 0xF0}},
  };
  for (const Case& c : cases) {
    Bytes packed, zoned;
    ASSERT_TRUE(EncodePacked(c.value, c.precision, c.scale, packed)) << c.value;
    ASSERT_TRUE(EncodeZoned(c.value, c.precision, c.scale, zoned)) << c.value;
    EXPECT_EQ(packed, c.packed) << c.value;
    EXPECT_EQ(zoned, c.zoned) << c.value;
  }
  Bytes out;
  EXPECT_FALSE(EncodePacked("100000", 5, 0, out));  // does not fit
  EXPECT_FALSE(EncodePacked("12a", 5, 0, out));
  std::string text;
  const uint8_t packed[] = {0x12, 0x34, 0x5D};
  ASSERT_TRUE(DecodePacked(packed, 5, 2, text));
  EXPECT_EQ(text, "-123.45");
  const uint8_t bad[] = {0x1A, 0x34, 0x5D};
  EXPECT_FALSE(DecodePacked(bad, 5, 2, text));
}

TEST(HostsimForms, EbcdicRoundTripAndSubstitution) {
  auto codec = EbcdicCodec::ForCcsid(37);
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->Encode("AZ az 09"), (Bytes{0xC1, 0xE9, 0x40, 0x81, 0xA9, 0x40, 0xF0, 0xF9}));
  EXPECT_EQ(codec->Decode(codec->Encode("Ümlaut £")), "Ümlaut £");
  EXPECT_EQ(codec->Encode("\xE2\x82\xAC"), (Bytes{0x3F}));  // the euro sign is not in page 37
  EXPECT_EQ(codec->EncodeFixed("AB", 4), (Bytes{0xC1, 0xC2, 0x40, 0x40}));
  EXPECT_FALSE(EbcdicCodec::ForCcsid(1252));
  // Bytes cut off in the middle of a UTF-8 sequence are not read past.
  EXPECT_EQ(codec->Encode(std::string("\xC3", 1)).size(), 1u);
}

class HostsimTranslateTest : public ::testing::Test {
 protected:
  bool Run(const std::string& sql, Translation& out, HostSqlError& error) {
    TranslateContext context;
    context.default_library = "TESTER";
    context.user = "TESTER";
    context.server = "HOSTSIM";
    context.exists = [](const std::string& lib, const std::string& name) {
      return (lib == "QIWS" && name == "QCUSTCDT") || (lib == "TESTER" && name == "MINE");
    };
    return Translate(sql, context, out, error);
  }
};

TEST_F(HostsimTranslateTest, NamesAndHostSyntax) {
  struct Case {
    const char* host;
    const char* sqlite;
  } cases[] = {
      {"SELECT * FROM QIWS.QCUSTCDT", "SELECT * FROM \"QIWS.QCUSTCDT\" AS \"QCUSTCDT\""},
      {"select cusnum from qiws/qcustcdt c", "SELECT CUSNUM FROM \"QIWS.QCUSTCDT\" C"},
      {"SELECT A.X, B.Y FROM QIWS.QCUSTCDT A, MINE B", "SELECT A . X , B . Y FROM \"QIWS.QCUSTCDT\" A , \"TESTER.MINE\" B"},
      {"SELECT QIWS.QCUSTCDT.CUSNUM FROM QIWS.QCUSTCDT", "SELECT QCUSTCDT.CUSNUM FROM \"QIWS.QCUSTCDT\" AS \"QCUSTCDT\""},
      {"SELECT LSTNAM CONCAT INIT FROM MINE;", "SELECT LSTNAM || INIT FROM \"TESTER.MINE\" AS \"MINE\""},
      {"SELECT CURRENT DATE, USER, 'it''s' FROM MINE", "SELECT HS_CURRENT_DATE() , 'TESTER' , 'it''s' FROM \"TESTER.MINE\" AS \"MINE\""},
      {"WITH T(N) AS (SELECT 1 FROM MINE) SELECT N FROM T", "WITH T ( N ) AS ( SELECT 1 FROM \"TESTER.MINE\" AS \"MINE\" ) SELECT N FROM T"},
  };
  for (const Case& c : cases) {
    Translation out;
    HostSqlError error;
    ASSERT_TRUE(Run(c.host, out, error)) << c.host << " -> " << error.sqlcode;
    EXPECT_EQ(out.sql, c.sqlite) << c.host;
    EXPECT_EQ(out.kind, StatementKind::kQuery);
  }
}

TEST_F(HostsimTranslateTest, RefusedStatements) {
  struct Case {
    const char* host;
    int sqlcode;
  } cases[] = {
      {"SELECT * FROM QIWS.NOFILE", -204},
      {"SELECT * FROM NOFILE", -204},             // the user's own library has no such file
      {"SELECT * FROM \"hs_user\"", -204},         // catalog tables are no host files
      {"SELECT * FROM QIWS.QCUSTCDT; DROP TABLE X", -104},
      {"SELECT 'open", -104},
      {"SELECT ` FROM X", -104},
  };
  for (const Case& c : cases) {
    Translation out;
    HostSqlError error;
    EXPECT_FALSE(Run(c.host, out, error)) << c.host;
    EXPECT_EQ(error.sqlcode, c.sqlcode) << c.host;
  }
}

TEST(HostsimScript, TablesKeepTheirHostTypes) {
  auto dir = std::filesystem::temp_directory_path() / ("hostsim-units-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  {
    HostStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.string(), error)) << error;
    ASSERT_TRUE(RunHostScript(store, R"(
      CREATE COLLECTION LIB1;
      CREATE TABLE LIB1.T (A SMALLINT NOT NULL, B DECIMAL(7,2), C NUMERIC(4), D CHAR(3),
                           E VARCHAR(20) NOT NULL, F DATE, G TIME, H TIMESTAMP, I FLOAT, J REAL);
      INSERT INTO LIB1.T (A, E) VALUES (1, 'x'), (2, 'y');
      CREATE VIEW LIB1.V (X, Y) AS SELECT A, B FROM LIB1.T WHERE A > 1;
      CREATE UNIQUE INDEX LIB1.TI ON LIB1.T (A);
      GRANT SELECT ON LIB1.T TO PUBLIC;
      GRANT SELECT ON LIB1/V TO SOMEONE;
      REVOKE SELECT ON LIB1.V FROM SOMEONE;
    )", error)) << error;
    struct Expect {
      const char* name;
      HostType type;
      int length, precision, scale;
      bool nullable;
    } expected[] = {
        {"A", HostType::kSmallint, 2, 0, 0, false}, {"B", HostType::kDecimal, 4, 7, 2, true},
        {"C", HostType::kNumeric, 4, 4, 0, true},   {"D", HostType::kChar, 3, 0, 0, true},
        {"E", HostType::kVarchar, 20, 0, 0, false}, {"F", HostType::kDate, 10, 0, 0, true},
        {"G", HostType::kTime, 8, 0, 0, true},      {"H", HostType::kTimestamp, 26, 0, 0, true},
        {"I", HostType::kFloat, 8, 0, 0, true},     {"J", HostType::kReal, 4, 0, 0, true},
    };
    auto columns = store.Columns("LIB1", "T");
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].name, expected[i].name);
      EXPECT_EQ(columns[i].type, expected[i].type) << expected[i].name;
      EXPECT_EQ(columns[i].length, expected[i].length) << expected[i].name;
      EXPECT_EQ(columns[i].precision, expected[i].precision) << expected[i].name;
      EXPECT_EQ(columns[i].scale, expected[i].scale) << expected[i].name;
      EXPECT_EQ(columns[i].nullable, expected[i].nullable) << expected[i].name;
    }
    // A view's columns take the metadata of the columns they show.
    auto view = store.Columns("LIB1", "V");
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0].name, "X");
    EXPECT_EQ(view[0].type, HostType::kSmallint);
    EXPECT_EQ(view[1].type, HostType::kDecimal);
    EXPECT_EQ(view[1].precision, 7);
    EXPECT_TRUE(store.CanSelect("ANYONE", "LIB1", "T"));
    EXPECT_FALSE(store.CanSelect("SOMEONE", "LIB1", "V"));
    EXPECT_EQ(store.FindObject("LIB1", "V"), ObjectKind::kView);
    // Statements the script runner does not take, and bad definitions.
    for (const char* bad : {"CREATE TABLE LIB1.U (A BLOB)", "CREATE TABLE NOLIB.U (A INTEGER)",
                            "CREATE TABLE LIB1.U (A DECIMAL(40,2))", "CREATE TABLE LIB1.U (A VARCHAR)",
                            "CREATE COLLECTION LIB1", "DELETE FROM LIB1.T", "GRANT SELECT ON LIB1.NONE TO X"})
      EXPECT_FALSE(RunHostScript(store, bad, error)) << bad;
  }
  std::filesystem::remove_all(dir);
}

TEST(HostsimUsers, PasswordsAreHashedAndCompareInUpperCase) {
  auto dir = std::filesystem::temp_directory_path() / ("hostsim-users-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  {
    HostStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.string(), error)) << error;
    ASSERT_TRUE(store.AddUser("alice", "Wonder1", error)) << error;
    EXPECT_TRUE(store.CheckPassword("ALICE", "WONDER1"));
    EXPECT_TRUE(store.CheckPassword("alice", "wonder1"));
    EXPECT_FALSE(store.CheckPassword("ALICE", "WONDER2"));
    EXPECT_FALSE(store.CheckPassword("BOB", "WONDER1"));
    EXPECT_FALSE(store.CheckPassword("ALICE", ""));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::hostsim
