// Byte-exact checks of every request the library sends.
#include <cstring>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "platform/big_endian.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

// Right-pads with spaces up to n characters and never truncates, so a longer string comes back
// unchanged; Pad("RDB01", 18) gives the five letters followed by 13 spaces.
std::string Pad(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

// PKGNAMCSN for the fixture's collection and package.
Bytes PkgnamCsn(const std::string& rdb, uint16_t section) {
  // The database name counts as at least 18 bytes, because Pad only widens. A 5-character name
  // gives 4 + 18 + 18 + 18 + 8 + 2 = 68 and a 20-character one gives 70. The byte-wide length
  // holds for names of up to 187 characters, and the cases here use 5 and 20.
  uint8_t len = static_cast<uint8_t>(4 + std::max<size_t>(rdb.size(), 18) + 18 + 18 + 8 + 2);
  // The section number closes the object as two big-endian bytes, so section 10 ends in 00 0A.
  return Cat({Bytes{0x00, len, 0x21, 0x13}, E(Pad(rdb, 18)), E(Pad("QXLIB", 18)),
              E(Pad("QXPKG", 18)), E("QXSNBR01"),
              Bytes{static_cast<uint8_t>(section >> 8), static_cast<uint8_t>(section)}});
}

// Unlike PkgnamCsn, the length here is fixed at 66 (4 + 3 × 18 + 8) and no section number follows,
// so it only matches names of at most 18 characters.
Bytes PkgnamCt(const std::string& rdb) {
  return Cat(
      {H("00 42 21 12"), E(Pad(rdb, 18)), E(Pad("QXLIB", 18)), E(Pad("QXPKG", 18)), E("QXSNBR01")});
}

class RequestWriters : public ::testing::Test {
 protected:
  // Each test reads what the connection handed to the transport through script->sent. The fixture
  // keeps this field for the whole test, so loops clear it themselves.
  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  CDRDAEngine engine;

  std::unique_ptr<CDRDAConnection> Conn(const std::string& rdb = "RDB01",
                                        uint16_t commitLevel = 0) {
    return MakeConnection(script, rdb, commitLevel);
  }
  // Copies the request built so far, from the buffer start up to DataEnd, without sending
  // anything.
  static Bytes Built(const CDRDAConnection& c) {
    return Bytes(c.GetData(), c.GetData() + c.DataEnd());
  }
};

TEST_F(RequestWriters, ConnectChainWithShortAndLongRdbNames) {
  struct Case {
    std::string rdb;
    std::string rdbnam;  // what RDBNAM carries
    Bytes prpDss;        // DSS 3 header and PRPSQLSTT header
  } cases[] = {
      {"rdb01", Pad("RDB01", 18), H("00 53 D0 51 00 03 00 4D 20 0D")},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQR", H("00 55 D0 51 00 03 00 4F 20 0D")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rdb);
    // The connection is made with a throwaway name; the settings stored below replace it before
    // the connect request is built.
    auto c = Conn("x");
    CDRDAEngine::ConnectSettings s;
    s.rdb_name = k.rdb;
    s.collection = "qxlib";
    s.package = "QXPKG";
    s.typdef_name = "QTDSQL370";
    s.ccsid = 37;
    s.commit_level = 0;
    CDRDAEngine::StoreConnectSettings(*c, s);
    engine.BuildConnect(*c, "ODBC_Client", 0x12345);
    // The full name, upper-cased but not cut, is what PKGNAMCSN carries. RDBNAM keeps only the
    // first 18 characters, which is why the 20-character case has a PKGNAMCSN two bytes longer and
    // a prepare DSS two bytes longer.
    std::string rdbUpper = k.rdb;
    for (char& ch : rdbUpper) ch = static_cast<char>(toupper(ch));
    // The expected chain is the connect DSS followed by the chained prepare DSS and its statement
    // text. The lower-case collection "qxlib" given above must come out upper-cased.
    Bytes expected = Cat({
        H("00 4B D0 41 00 01 00 45 10 41"),
        H("00 10 11 5E"),
        E("QXSENBREL."),
        H("23 45"),
        H("00 14 14 04 14 03 00 03 14 44 00 03 24 0F 00 03 24 07 00 03"),
        H("00 0E 11 47"),
        E("Windows3.X"),
        H("00 0F 11 6D"),
        E("ODBC_Client"),
        H("00 5F D0 41 00 02 00 59 20 01"),
        H("00 16 21 10"),
        E(k.rdbnam),
        H("00 06 21 0F 24 07"),
        H("00 0D 00 2F"),
        E("QTDSQL370"),
        H("00 0A 00 35 00 06 11 9C 00 25"),
        H("00 05 21 1A F0"),
        H("00 0C 11 2E"),
        E("ZOR01011"),
        H("00 06 21 21 24 3C"),
        H("00 06 21 20 24 26"),
        H("00 05 21 3B F1"),
        k.prpDss,
        PkgnamCsn(rdbUpper, 2),
        H("00 05 21 16 F1"),
        H("00 28 D0 03 00 03 00 22 24 14 00 00 00 1A"),
        E("DECLARE CUR2 CURSOR FOR C2"),
    });
    // Comparing hex strings makes a mismatch print both requests readably.
    EXPECT_EQ(Hex(Built(*c)), Hex(expected));
  }
}

TEST_F(RequestWriters, ConnectSettingsFromCommitLevel) {
  const struct {
    uint16_t level;
    uint16_t isolation;
  } cases[] = {{0, 0x2445}, {1, 0x2443}, {2, 0x2441}, {3, 0x2442}, {4, 0x2444}, {5, 0x2445}};
  for (const auto& k : cases) {
    auto c = Conn("RDB01", k.level);
    EXPECT_EQ(c->isolation_level, k.isolation) << k.level;
    // The stored name is kept padded to 18 characters, just as RDBNAM sends it.
    EXPECT_EQ(c->rdb_name, Pad("RDB01", 18));
  }
}

// A bind goes out as 12 separate sends: the opening request, ten cursor-declaring requests for
// sections 1 to 10, and a closing request. At commit level 0 the closing request also chains a
// commit, giving one DSS more in total.
TEST_F(RequestWriters, BindChainByCommitLevel) {
  struct Case {
    uint16_t level;
    std::string product;
    uint8_t isolation;
    Bytes end;
    size_t dssCount;
  } cases[] = {
      {0, "QSQ03010", 0x45,
       Cat({H("00 52 D0 41 00 0C 00 4C 20 09"), PkgnamCt("RDB01"), H("00 06 21 27 00 0A"),
            H("00 0A D0 01 00 0D 00 04 20 0E")}),
       23},
      {2, "QSQ03010", 0x41,
       Cat({H("00 52 D0 01 00 0C 00 4C 20 09"), PkgnamCt("RDB01"), H("00 06 21 27 00 0A")}), 22},
      {3, "qsq02020", 0x41,
       Cat({H("00 52 D0 01 00 0C 00 4C 20 09"), PkgnamCt("RDB01"), H("00 06 21 27 00 0A")}), 22},
      {3, "QSQ03010", 0x42,
       Cat({H("00 52 D0 01 00 0C 00 4C 20 09"), PkgnamCt("RDB01"), H("00 06 21 27 00 0A")}), 22},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    // The script lives for the whole test, so sends from the previous case must be dropped before
    // counting.
    script->sent.clear();
    auto c = Conn("RDB01", k.level);
    // The two level-3 cases differ only in the product id, yet expect different isolation bytes,
    // so the byte depends on the server product as well as the commit level.
    c->server_product_id = k.product;
    engine.SendBind(*c);
    ASSERT_EQ(script->sent.size(), 12u);
    Bytes begin = Cat({H("00 AD D0 41 00 01 00 A7 20 02"), PkgnamCt("RDB01"),
                       H("00 06 21 1D 24 22"), H("00 09 21 28"), E("QXLIB"), H("00 06 21 1E 24 25"),
                       H("00 0A 11 9A 00 06 11 9C 00 25"), H("00 06 21 24 24"), Bytes{k.isolation},
                       H("00 06 21 1C 24 1F"), H("00 06 21 32 24 17"), H("00 06 21 22 24 29"),
                       H("00 06 21 21 24 3C"), H("00 06 21 20 24 26"), H("00 06 21 23 24 2E"),
                       H("00 18 00 45"), E("Zor Software Package")});
    EXPECT_EQ(Hex(script->sent[0]), Hex(begin));
    // Only the first and tenth declare requests are checked byte for byte; the ones between are
    // covered only by the DSS count below.
    EXPECT_EQ(Hex(script->sent[1]),
              Hex(Cat({H("00 4E D0 51 00 02 00 48 20 04"), PkgnamCsn("RDB01", 1),
                       H("00 28 D0 43 00 02 00 22 24 14 00 00 00 1A"),
                       E("DECLARE CUR1 CURSOR FOR C1")})));
    EXPECT_EQ(Hex(script->sent[10]),
              Hex(Cat({H("00 4E D0 51 00 0B 00 48 20 04"), PkgnamCsn("RDB01", 10),
                       H("00 2A D0 43 00 0B 00 24 24 14 00 00 00 1C"),
                       E("DECLARE CUR10 CURSOR FOR C10")})));
    EXPECT_EQ(Hex(script->sent[11]), Hex(k.end));
    size_t dss = 0;
    for (const Bytes& s : script->sent)
      for (size_t at = 0; at < s.size(); at += static_cast<size_t>(s[at] << 8 | s[at + 1])) ++dss;
    EXPECT_EQ(dss, k.dssCount);
  }
}

TEST_F(RequestWriters, StatementRequests) {
  const Bytes pn1 = PkgnamCsn("RDB01", 1);
  struct Case {
    const char* name;
    uint16_t level;
    std::function<void(CDRDAEngine&, CDRDAConnection&)> build;
    Bytes expected;
  } cases[] = {
      {"prepare", 0,
       [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildPrepare(c, "SELECT * FROM T", 1); },
       Cat({H("00 53 D0 51 00 01 00 4D 20 0D"), pn1, H("00 05 21 16 F1"),
            H("00 1D D0 03 00 01 00 17 24 14 00 00 00 0F"), E("SELECT * FROM T")})},
      {"open", 0,
       [](CDRDAEngine& e, CDRDAConnection& c) {
         // Comparing the cases, a fourth argument of 0 gives the open form with its extra trailing
         // object, and 1 gives the execute form.
         e.BuildOpenOrExecute(c, 1, true, 0, nullptr, 0, false);
       },
       Cat({H("00 56 D0 01 00 01 00 50 20 0C"), pn1, H("00 08 21 14 00 00 10 00")})},
      {"execute, no commitment control", 0,
       [](CDRDAEngine& e, CDRDAConnection& c) {
         e.BuildOpenOrExecute(c, 1, true, 1, nullptr, 0, false);
       },
       Cat({H("00 4E D0 01 00 01 00 48 20 0B"), pn1})},
      {"execute, commit in chain", 2,
       [](CDRDAEngine& e, CDRDAConnection& c) {
         // At commit level 2, asking for a commit appends a chained commit DSS and marks the
         // execute DSS as chained. Level 0 and the no-commit case below send the execute alone.
         e.BuildOpenOrExecute(c, 1, true, 1, nullptr, 0, false);
       },
       Cat({H("00 4E D0 41 00 01 00 48 20 0B"), pn1, H("00 0A D0 01 00 02 00 04 20 0E")})},
      {"execute, no commit asked", 2,
       [](CDRDAEngine& e, CDRDAConnection& c) {
         e.BuildOpenOrExecute(c, 1, false, 1, nullptr, 0, false);
       },
       Cat({H("00 4E D0 01 00 01 00 48 20 0B"), pn1})},
      {"execute immediate", 0,
       [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildExecuteImmediate(c, "COMMIT", 1, true); },
       Cat({H("00 4E D0 51 00 01 00 48 20 0A"), pn1, H("00 14 D0 03 00 01 00 0E 24 14 00 00 00 06"),
            E("COMMIT")})},
      {"execute immediate, commit in chain", 2,
       [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildExecuteImmediate(c, "COMMIT", 1, true); },
       Cat({H("00 4E D0 51 00 01 00 48 20 0A"), pn1, H("00 14 D0 43 00 01 00 0E 24 14 00 00 00 06"),
            E("COMMIT"), H("00 0A D0 01 00 02 00 04 20 0E")})},
      {"close", 0, [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildCloseQuery(c, 1); },
       Cat({H("00 4E D0 01 00 01 00 48 20 05"), pn1})},
      {"commit", 0, [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildCommit(c); },
       H("00 0A D0 01 00 01 00 04 20 0E")},
      {"rollback", 0, [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildRollback(c); },
       H("00 0A D0 01 00 01 00 04 20 0F")},
      {"continue query", 0, [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildContinueQuery(c, 1); },
       Cat({H("00 56 D0 01 00 01 00 50 20 06"), pn1, H("00 08 21 14 00 00 10 00")})},
      {"section 11", 0, [](CDRDAEngine& e, CDRDAConnection& c) { e.BuildCloseQuery(c, 11); },
       Cat({H("00 4E D0 01 00 01 00 48 20 05"), PkgnamCsn("RDB01", 11)})},
  };
  // Each case gets a fresh connection, so its buffer holds only the one request built.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = Conn("RDB01", k.level);
    k.build(engine, *c);
    EXPECT_EQ(Hex(Built(*c)), Hex(k.expected));
  }
}

// One parameter of each type, as its descriptor entry and data bytes.
TEST_F(RequestWriters, ParameterDataPerType) {
  // The constants are checked in big-endian form: -2 becomes FF FF FF FE, 1.5f becomes 3F C0 00
  // 00, 258 becomes 01 02, and 2.0 becomes 40 followed by seven zero bytes.
  static const int32_t kInt = -2;
  static const float kReal = 1.5f;
  static const int16_t kSmall = 258;
  static const double kDouble = 2.0;
  static const uint8_t kPacked[] = {0x12, 0x34, 0x5C};
  struct Case {
    const char* name;
    DRDAParameter p;
    Bytes entry;
    Bytes data;  // after the row's leading 0x00
  } cases[] = {
      {"char", {1, 2, 0, 0, 0, "AB"}, H("31 00 02"), Cat({H("00"), E("AB")})},
      {"binary", {-2, 2, 0, 0, 0, "AB"}, H("31 00 02"), Cat({H("00"), E("AB")})},
      {"empty char", {1, 0, 0, 0, 0, ""}, H("31 00 01"), H("00 40")},
      {"null char", {1, 5, 0, 0, 1, nullptr}, H("31 00 01"), H("FF")},
      {"varchar", {12, 3, 0, 0, 0, "xyz"}, H("33 00 03"), Cat({H("00 00 03"), E("xyz")})},
      {"longvarchar", {-1, 1, 0, 0, 0, "q"}, H("33 00 01"), Cat({H("00 00 01"), E("q")})},
      {"varbinary", {-3, 1, 0, 0, 0, "q"}, H("33 00 01"), Cat({H("00 00 01"), E("q")})},
      {"longvarbinary", {-4, 1, 0, 0, 0, "q"}, H("33 00 01"), Cat({H("00 00 01"), E("q")})},
      {"null varchar", {12, 3, 0, 0, 1, nullptr}, H("33 00 01"), H("FF")},
      {"decimal", {3, 3, 5, 2, 0, kPacked}, H("0F 05 02"), H("00 12 34 5C")},
      {"empty decimal", {3, 0, 5, 2, 0, kPacked}, H("0F 00 01"), H("00 00")},
      {"null decimal", {3, 3, 5, 2, 1, nullptr}, H("0F 00 01"), H("FF")},
      {"integer", {4, 4, 0, 0, 0, &kInt}, H("03 00 04"), H("00 FF FF FF FE")},
      {"real", {7, 4, 0, 0, 0, &kReal}, H("0D 00 04"), H("00 3F C0 00 00")},
      {"smallint", {5, 2, 0, 0, 0, &kSmall}, H("05 00 02"), H("00 01 02")},
      {"bit", {-7, 2, 0, 0, 0, &kSmall}, H("05 00 02"), H("00 01 02")},
      {"tinyint", {-6, 2, 0, 0, 0, &kSmall}, H("05 00 02"), H("00 01 02")},
      {"float", {6, 8, 0, 0, 0, &kDouble}, H("0B 00 08"), H("00 40 00 00 00 00 00 00 00")},
      {"double", {8, 8, 0, 0, 0, &kDouble}, H("0B 00 08"), H("00 40 00 00 00 00 00 00 00")},
      {"bigint", {-5, 8, 0, 0, 0, &kDouble}, H("0B 00 08"), H("00 40 00 00 00 00 00 00 00")},
      {"date", {9, 10, 0, 0, 0, "2024-01-31"}, H("21 00 0A"), Cat({H("00"), E("2024-01-31")})},
      {"time", {10, 8, 0, 0, 0, "12.30.00"}, H("23 00 08"), Cat({H("00"), E("12.30.00")})},
      {"timestamp",
       {11, 26, 0, 0, 0, "2024-01-31-12.30.00.000001"},
       H("25 00 1A"),
       Cat({H("00"), E("2024-01-31-12.30.00.000001")})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = Conn("RDB01", 0);
    // The last argument asks for parameter data, which adds an SQLDTA DSS after the open command.
    engine.BuildOpenOrExecute(*c, 1, false, 0, &k.p, 1, true);
    // The FDODTA length is its 4-byte header, the row's leading 0x00, and the data. For the
    // integer case that is 4 + 1 + 5 = 10, which matches 00 0A in the next test.
    uint8_t dtaLen = static_cast<uint8_t>(4 + 1 + k.data.size());
    // The SQLDTA length is its 4-byte header, the 16-byte FDODSC (7 header bytes, a 3-byte entry,
    // and 6 trailing bytes), and the FDODTA. For the integer case that is 4 + 16 + 10 = 30, and
    // the DSS adds 6 more bytes, giving 36.
    uint8_t sqldtaLen = static_cast<uint8_t>(4 + 16 + dtaLen);
    Bytes expected = Cat(
        {H("00 56 D0 51 00 01 00 50 20 0C"), PkgnamCsn("RDB01", 1), H("00 08 21 14 00 00 10 00"),
         Bytes{0x00, static_cast<uint8_t>(sqldtaLen + 6), 0xD0, 0x03, 0x00, 0x01},
         Bytes{0x00, sqldtaLen, 0x24, 0x12}, H("00 10 00 10 06 76 D0"), k.entry,
         H("06 71 E4 D0 00 01"), Bytes{0x00, dtaLen, 0x14, 0x7A}, H("00"), k.data});
    EXPECT_EQ(Hex(Built(*c)), Hex(expected));
  }
}

// Parameter data does not displace the chained commit: the data DSS is marked chained and the
// commit DSS still comes last.
TEST_F(RequestWriters, ParameterDataChainsTheCommitOfAnExecute) {
  static const int32_t kInt = 7;
  DRDAParameter p{4, 4, 0, 0, 0, &kInt};
  auto c = Conn("RDB01", 2);
  engine.BuildOpenOrExecute(*c, 1, true, 1, &p, 1, true);
  Bytes expected =
      Cat({H("00 4E D0 51 00 01 00 48 20 0B"), PkgnamCsn("RDB01", 1),
           H("00 24 D0 43 00 01 00 1E 24 12"), H("00 10 00 10 06 76 D0 03 00 04 06 71 E4 D0 00 01"),
           H("00 0A 14 7A 00 00 00 00 00 07"), H("00 0A D0 01 00 02 00 04 20 0E")});
  EXPECT_EQ(Hex(Built(*c)), Hex(expected));
}

TEST_F(RequestWriters, EightyFiveParametersMakeTwoGroups) {
  static const int16_t kSmall = 1;
  // Every parameter has a 3-byte descriptor entry, and one group holds 84 of them: a 3-byte header
  // plus 84 × 3 makes 255. The 85th parameter therefore starts a second group of length 6.
  std::vector<DRDAParameter> ps(85, DRDAParameter{5, 2, 0, 0, 0, &kSmall});
  auto c = Conn("RDB01", 0);
  engine.WriteSQLDTA(*c, ps.data(), 85);
  const uint8_t* d = c->GetData();
  // SQLDTA header, FDODSC header, then the first group's triplet header.
  EXPECT_EQ(Hex(Bytes(d + 8, d + 11)), "FF 76 D0");
  // The offset steps over the 4-byte SQLDTA header, the 4-byte FDODSC header, and the whole
  // 255-byte first group.
  const uint8_t* second = d + 8 + 255;
  EXPECT_EQ(Hex(Bytes(second, second + 6)), "06 7F 00 05 00 02");
  EXPECT_EQ(Hex(Bytes(second + 6, second + 12)), "06 71 E4 D0 00 01");
}

TEST_F(RequestWriters, RefusedBeforeAnythingIsSent) {
  static const char kDigits[] = "123";
  struct Case {
    const char* name;
    std::function<void(CDRDAEngine&, CDRDAConnection&)> send;
    int32_t code;
  } cases[] = {
      {"numeric parameter",
       [](CDRDAEngine& e, CDRDAConnection& c) {
         // Type 2 with a digit string is refused just as type 99 is; both must throw before any
         // byte reaches the transport.
         DRDAParameter p{2, 3, 3, 0, 0, kDigits};
         e.SendOpenOrExecuteWithData(c, 1, false, 1, &p, 1);
       },
       kDrdaUnsupportedParameter},
      {"unknown parameter type",
       [](CDRDAEngine& e, CDRDAConnection& c) {
         DRDAParameter p{99, 3, 0, 0, 0, kDigits};
         e.SendOpenOrExecuteWithData(c, 1, false, 0, &p, 1);
       },
       kDrdaUnsupportedParameter},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->sent.clear();
    auto c = Conn("RDB01", 0);
    c->AllocateCursor();
    // Stays 0 when nothing throws, so a send that goes through fails the check on the code.
    int32_t code = 0;
    try {
      k.send(engine, *c);
    } catch (const CDRDAException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, k.code);
    // The empty transport log shows that the refusal comes before any part of the request is sent.
    EXPECT_TRUE(script->sent.empty());
  }
}

// The DSSs of a request, each segmented one joined (its continuation headers
// taken out), with the top-level objects of each (an extended length read):
// code point and data. Fails the test where the framing is wrong.
struct SentObject {
  // Code point of a top-level object, read from bytes 2 and 3 of its header.
  uint16_t code_point;
  // Object payload after its 4- or 8-byte header.
  Bytes data;
};
// The objects one after another in `body`, of plain or extended length.
std::vector<SentObject> Objects(const Bytes& body) {
  std::vector<SentObject> objects;
  for (size_t p = 0; p < body.size();) {
    // The EXPECT records the bad framing, and the break keeps the parse from reading past the end.
    EXPECT_LE(p + 4, body.size());
    if (p + 4 > body.size()) break;
    size_t length = platform::LoadBE16(&body[p]);
    size_t headerLength = 4;
    // A length of 0x8008 marks the long form: the real length is the 4-byte value that follows
    // plus the 8-byte header. If fewer than 8 bytes remain, 0x8008 is taken as a plain length and
    // fails the bounds check below.
    if (length == 0x8008 && p + 8 <= body.size()) {
      headerLength = 8;
      length = 8 + platform::LoadBE32(&body[p + 4]);
      EXPECT_GT(length, 0x7FFFu);  // the long form only where the plain one cannot say it
    }
    EXPECT_GE(length, headerLength);
    EXPECT_LE(p + length, body.size());
    // Stops at the first malformed object; the failed EXPECTs above already mark the test.
    if (length < headerLength || p + length > body.size()) break;
    objects.push_back({platform::LoadBE16(&body[p + 2]),
                       Bytes(body.begin() + static_cast<std::ptrdiff_t>(p + headerLength),
                             body.begin() + static_cast<std::ptrdiff_t>(p + length))});
    p += length;
  }
  return objects;
}

// Splits a request into DSSs. Each starts with a 6-byte header whose first 2 bytes give a 15-bit
// length, and whose top bit says a continuation piece follows. Each piece starts with a 2-byte
// length that covers itself and carries its own continuation bit, so the pieces' data is appended
// to the first body.
std::vector<std::vector<SentObject>> SentDsss(const Bytes& request) {
  std::vector<std::vector<SentObject>> out;
  size_t at = 0;
  while (at < request.size()) {
    EXPECT_LE(at + 6, request.size());
    if (at + 6 > request.size()) return out;
    const uint16_t header = platform::LoadBE16(&request[at]);
    size_t first = header & 0x7FFF;
    EXPECT_GE(first, 6u);
    EXPECT_LE(at + first, request.size());
    if (first < 6 || at + first > request.size()) return out;
    Bytes body(request.begin() + static_cast<std::ptrdiff_t>(at + 6),
               request.begin() + static_cast<std::ptrdiff_t>(at + first));
    at += first;
    for (bool more = (header & 0x8000) != 0; more;) {
      EXPECT_EQ(first, 0x7FFFu);  // every piece but the last is whole
      const uint16_t piece = platform::LoadBE16(&request[at]);
      more = (piece & 0x8000) != 0;
      first = piece & 0x7FFF;
      // A piece must carry at least one data byte beyond its 2-byte header.
      EXPECT_GE(first, 3u);
      EXPECT_LE(at + first, request.size());
      if (first < 3 || at + first > request.size()) return out;
      body.insert(body.end(), request.begin() + static_cast<std::ptrdiff_t>(at + 2),
                  request.begin() + static_cast<std::ptrdiff_t>(at + first));
      at += first;
    }
    // The body is parsed only once it is whole, so objects cut across pieces are read intact.
    out.push_back(Objects(body));
  }
  return out;
}

// A statement text longer than one DSS holds goes whole: its SQLSTT in the
// extended form and its DSS segmented, wherever the lengths fall.
TEST_F(RequestWriters, ALongStatementGoesWholeInASegmentedDss) {
  // The lengths straddle the points where the statement stops fitting one DSS and where it passes
  // a 16-bit length.
  for (size_t length : {32753u, 32754u, 32759u, 32760u, 40000u, 65534u, 65535u, 65536u, 100000u}) {
    SCOPED_TRACE(length);
    // The literal around the x's is 8 + 8 = 16 characters, so the text is exactly `length` long.
    std::string text = "SELECT '" + std::string(length - 16, 'x') + "' FROM T";
    ASSERT_EQ(text.size(), length);
    auto c = Conn("RDB01", 0);
    engine.BuildPrepare(*c, text, 1);
    const auto dsss = SentDsss(Built(*c));
    // One DSS for the prepare command and one for the statement text, however many pieces the
    // second is split into.
    ASSERT_EQ(dsss.size(), 2u);
    ASSERT_EQ(dsss[1].size(), 1u);
    const SentObject& sqlstt = dsss[1][0];
    EXPECT_EQ(sqlstt.code_point, 0x2414);
    // The long-form SQLSTT payload is a 4-byte text length followed by the encoded text.
    ASSERT_EQ(sqlstt.data.size(), 4 + length);
    EXPECT_EQ(platform::LoadBE32(sqlstt.data.data()), length);
    EXPECT_EQ(Bytes(sqlstt.data.begin() + 4, sqlstt.data.end()), E(text));
  }
  // Sent as a chain whose commands are known, the continuations stepped over.
  auto c = Conn("RDB01", 0);
  c->AllocateCursor();
  engine.SendExecuteImmediate(*c, std::string(70000, 'x'), true);
  // After the send, the chain records a single command, EXCSQLIMM at correlator 1, and is no
  // longer open.
  EXPECT_EQ(c->chain_first_correlator, 1);
  EXPECT_EQ(c->chain_last_correlator, 1);
  EXPECT_EQ(c->chain_commands[1], cp::EXCSQLIMM);
  EXPECT_FALSE(c->chain_open);
}

// A parameter at its type's largest length (VARCHAR 32,739) goes whole in
// parameter data that passes one DSS, and so do several such parameters,
// whose data passes what one object's plain length can say.
TEST_F(RequestWriters, ParametersAtTheirLargestLengthGoWhole) {
  // At 32739 characters each value is at VARCHAR's largest length. One value already passes a
  // single DSS, and two or three pass the 0x7FFF plain object length.
  const std::string value(32739, 'v');
  const DRDAParameter p{12, static_cast<uint16_t>(value.size()), 0, 0, 0, value.data()};
  for (uint16_t count : {1, 2, 3}) {
    SCOPED_TRACE(count);
    const std::vector<DRDAParameter> ps(count, p);
    auto c = Conn("RDB01", 0);
    engine.BuildOpenOrExecute(*c, 1, false, 0, ps.data(), count, true);
    const auto dsss = SentDsss(Built(*c));
    ASSERT_EQ(dsss.size(), 2u);
    ASSERT_EQ(dsss[1].size(), 1u);
    EXPECT_EQ(dsss[1][0].code_point, 0x2412);  // SQLDTA
    const auto inner = Objects(dsss[1][0].data);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].code_point, 0x0010);  // FDODSC
    EXPECT_EQ(inner[1].code_point, 0x147A);  // FDODTA
    Bytes row = H("00");
    // Each value is preceded by 00 and its 2-byte big-endian length, 7F E3 = 32739, as in the
    // small varchar case above.
    for (uint16_t i = 0; i < count; ++i) row = Cat({row, H("00 7F E3"), E(value)});
    EXPECT_EQ(inner[1].data, row);
  }
}

// A short request like a commit reaches the transport as a single send equal to the whole 10-byte
// buffer.
TEST_F(RequestWriters, SendsGoOutInPiecesFromTheWholeBuffer) {
  auto c = Conn("RDB01", 0);
  engine.SendCommit(*c);
  ASSERT_EQ(script->sent.size(), 1u);
  EXPECT_EQ(Hex(script->sent[0]), "00 0A D0 01 00 01 00 04 20 0E");
}

}  // namespace
}  // namespace qx::drda
