// hostsim as a child process, driven over loopback with the APPC framing and
// hand-built DDM: sign-on, the connect and bind flows, queries in host form
// over several query blocks, and refusal of everything that is not a read.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/hostsim/host_client.h"

namespace qx::hostsim::testing {
namespace {

// Sense codes that Attach reports for a refused sign-on and for an unknown transaction program
// name. A successful attach reports 0.
constexpr uint32_t kSecurityNotValid = 0x080F6051;
constexpr uint32_t kTpNotRecognised = 0x10086021;

// Gives each test a fresh temporary directory and its own hostsim child. The helpers below build
// the request chains that the tests send and return the parsed reply objects.
class HostsimTest : public ::testing::Test {
 protected:
  // Runs after every test, including tests that already stopped the host themselves. Any
  // undefined-behaviour or sanitizer message in the child's standard error fails the test, and the
  // whole output is printed with the failure.
  void TearDown() override {
    // A sanitizer report of the child lands in its standard error.
    host_.Stop();
    std::string errors = host_.ErrorOutput();
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  }
  // Caller arguments come first, then the sample data and two fixed users. Open's defaults
  // TESTER/SECRET1 and the OTHER/PW2 pair used by several tests depend on these two users. A
  // failed ASSERT inside this void helper returns only from the helper, so the calling test
  // carries on.
  void StartHost(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--sample", "--user", "tester:Secret1", "--user", "other:pw2"});
    ASSERT_TRUE(host_.Start(dir_.path() + "/data", extra)) << host_.ErrorOutput();
  }
  // A signed-on conversation.
  void Open(Conversation& c, const std::string& user = "TESTER",
            const std::string& password = "SECRET1") {
    // The attach must produce a sense code, and it must be 0, before the conversation is usable.
    ASSERT_TRUE(c.Connect(host_.port()));
    auto sense = c.Attach(DrdaTpName(), user, password);
    ASSERT_TRUE(sense.has_value());
    ASSERT_EQ(*sense, 0u);
  }
  // A missing reply gives an empty vector, so callers see no objects instead of reading through an
  // empty optional. A reply that is not well formed fails the test but its objects are still
  // returned.
  std::vector<ReplyObject> Turn(Conversation& c, const Bytes& request) {
    auto reply = c.Turn(request);
    EXPECT_TRUE(reply.has_value());
    if (!reply) return {};
    bool wellFormed = false;
    auto objects = ParseReply(*reply, &wellFormed);
    EXPECT_TRUE(wellFormed);
    return objects;
  }
  // Connects (binding the package when it is missing) and returns the probe's SQLCODE.
  int32_t ConnectAndBind(Conversation& c, const DrdaNames& names = {}) {
    // The probe's SQLCODE decides the path. -805 means the package does not exist yet, so it is
    // bound and then granted. Any other value skips both steps.
    auto objects = Turn(c, ConnectChain(names));
    int32_t probe = LastSqlcode(objects);
    if (probe == -805) {
      auto bind = Turn(c, BindChain(names));
      EXPECT_EQ(LastSqlcode(bind), 0);
      // The grant is built from the same names as the bind, so a custom collection or package is
      // the one granted. Granting to PUBLIC lets OTHER use the package later without a bind of its
      // own.
      Bytes grant = Cat({Dss(0x51, 1, Obj(0x200A, PackageNameCsn(names, 1))),
                         Dss(0x03, 1,
                             SqlStatement("GRANT EXECUTE ON PACKAGE " + names.collection + "." +
                                          names.package + " TO PUBLIC"))});
      EXPECT_EQ(LastSqlcode(Turn(c, grant)), 0);
    }
    // Returns the probe's code, not the bind's. The first caller therefore sees -805, and every
    // later caller sees what the host answers for an existing package, which is -84 in
    // PackageIsBoundOnceAndKeptAcrossRestarts.
    return probe;
  }
  // The reply carries the statement's SQLCODE, read with LastSqlcode. When the statement is valid
  // it also carries the column description object 0x2411. Section defaults to 1, which FetchAll
  // later opens.
  std::vector<ReplyObject> Prepare(Conversation& c, const std::string& sql, uint16_t section = 1) {
    DrdaNames n;
    return Turn(
        c, Cat({Dss(0x51, 1, Obj(0x200D, Cat({PackageNameCsn(n, section), Obj(0x2116, {0xF1})}))),
                Dss(0x03, 1, SqlStatement(sql))}));
  }
  // Uses section 3, apart from the prepare sections 1 and 4, so running a statement immediately
  // does not replace a prepared one.
  std::vector<ReplyObject> ExecImmediate(Conversation& c, const std::string& sql) {
    DrdaNames n;
    return Turn(
        c, Cat({Dss(0x51, 1, Obj(0x200A, PackageNameCsn(n, 3))), Dss(0x03, 1, SqlStatement(sql))}));
  }
  std::vector<ReplyObject> Open(Conversation& c, uint16_t section, uint32_t blockSize,
                                const Bytes& sqldta = {}) {
    DrdaNames n;
    // The block size travels as a 4-byte value in object 0x2114, and the host bounds every row
    // block it sends by it.
    Bytes opnqry = Obj(0x200C, Cat({PackageNameCsn(n, section), Obj(0x2114, U32(blockSize))}));
    // Without parameter data the open request is a single DSS. With parameter data it is chained
    // to a second DSS that carries the data in object 0x2412.
    if (sqldta.empty()) return Turn(c, Dss(0x01, 1, opnqry));
    return Turn(c, Cat({Dss(0x51, 1, opnqry), Dss(0x03, 1, Obj(0x2412, sqldta))}));
  }
  // Asks for the next block of an open query on the same section and block size. FetchAll calls it
  // until the query reports its end.
  std::vector<ReplyObject> Continue(Conversation& c, uint16_t section, uint32_t blockSize) {
    DrdaNames n;
    return Turn(
        c,
        Dss(0x01, 1, Obj(0x2006, Cat({PackageNameCsn(n, section), Obj(0x2114, U32(blockSize))}))));
  }
  // Opens the prepared section and gathers all row bytes until ENDQRYRM.
  Bytes FetchAll(Conversation& c, uint16_t section, uint32_t blockSize, int* blocks,
                 const Bytes& sqldta = {}) {
    Bytes rows;
    auto reply = Open(c, section, blockSize, sqldta);
    EXPECT_NE(Find(reply, 0x2205), nullptr);  // OPNQRYRM
    EXPECT_NE(Find(reply, 0x241A), nullptr);  // QRYDSC
    *blocks = 0;
    // The guard bounds the number of turns so that a host that never ends the query cannot hang
    // the test. For example, 5000 rows in 512-byte blocks still need far fewer than 10000 turns.
    for (int guard = 0; guard < 10000; ++guard) {
      for (const auto& o : reply) {
        // Row bytes from every 0x241B object are appended as they come, so a row split across two
        // blocks is joined again in rows. Each object's payload must stay at least 10 bytes under
        // the requested block size.
        if (o.code_point == 0x241B) {
          EXPECT_LE(o.data.size() + 10, blockSize);
          rows.insert(rows.end(), o.data.begin(), o.data.end());
          ++*blocks;
        }
      }
      // The query has ended once object 0x220B appears, and its SQLCODE must then be 100. The rows
      // gathered up to this point, including rows in the same reply, are returned.
      if (Find(reply, 0x220B) != nullptr) {
        EXPECT_EQ(LastSqlcode(reply), 100);
        return rows;
      }
      reply = Continue(c, section, blockSize);
      // An empty reply means the conversation failed, so the loop stops and the failure below is
      // reported.
      if (reply.empty()) break;
    }
    ADD_FAILURE() << "no end of query";
    return rows;
  }

  TempDir dir_;
  HostProcess host_;
};

// All cases share one host, and each opens its own conversation so that a refused attach cannot
// affect the next case. The security value goes with what is sent: 2 with a user and password, 1
// with a user alone and 0 with neither. The lower-case case passes because the users were
// registered as tester:Secret1 and other:pw2, so the host compares names and passwords in upper
// case.
TEST_F(HostsimTest, AttachIsCheckedAsTheHostDoes) {
  StartHost();
  struct Case {
    const char* what;
    Bytes tp;
    std::string user, password;
    uint8_t security;
    uint32_t sense;
  } cases[] = {
      {"good sign-on", DrdaTpName(), "TESTER", "SECRET1", 2, 0},
      {"names compare in upper case", DrdaTpName(), "tester", "secret1", 2, 0},
      {"wrong password", DrdaTpName(), "TESTER", "SECRET2", 2, kSecurityNotValid},
      {"another user's password", DrdaTpName(), "OTHER", "SECRET1", 2, kSecurityNotValid},
      {"unknown user", DrdaTpName(), "NOBODY", "SECRET1", 2, kSecurityNotValid},
      {"no password sent", DrdaTpName(), "TESTER", "", 1, kSecurityNotValid},
      {"no security", DrdaTpName(), "", "", 0, kSecurityNotValid},
      {"unknown TP", Bytes{'Q', 'X', 'T', 'P'}, "TESTER", "SECRET1", 2, kTpNotRecognised},
  };
  for (const Case& c : cases) {
    Conversation conversation;
    ASSERT_TRUE(conversation.Connect(host_.port())) << c.what;
    auto sense = conversation.Attach(c.tp, c.user, c.password, c.security);
    ASSERT_TRUE(sense.has_value()) << c.what;
    EXPECT_EQ(*sense, c.sense) << c.what;
  }
}

TEST_F(HostsimTest, PasswordIsNeitherStoredNorLoggedInClear) {
  // The wire log is written too, so the captured traffic can be searched for the password.
  StartHost({"--wire-log", dir_.path() + "/wire.pcap"});
  {
    Conversation c;
    Open(c);
    ConnectAndBind(c);
  }
  host_.Stop();
  // Three files are searched: the host database, the packet log and data.stderr. Each is checked
  // for both the upper-case password sent on the wire and the mixed-case one given on the command
  // line.
  for (const std::string& file :
       {dir_.path() + "/data/host.db", dir_.path() + "/wire.pcap", dir_.path() + "/data.stderr"}) {
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("SECRET1"), std::string::npos) << file;
    EXPECT_EQ(content.find("Secret1"), std::string::npos) << file;
  }
}

// The wire log of a whole session reads as DRDA in a protocol analyser,
// every DSS recognised, without malformed packets.
TEST_F(HostsimTest, WireLogDecodesAsDrda) {
  // The test is skipped rather than failed on machines without the analyser.
  if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
  std::string pcap = dir_.path() + "/wire.pcap";
  StartHost({"--wire-log", pcap});
  {
    Conversation c;
    Open(c);
    ConnectAndBind(c);
    // 300 rows fetched in 2048-byte blocks force several continue turns, so the log holds more
    // than the connect flow.
    ASSERT_EQ(LastSqlcode(Prepare(c, "SELECT * FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 300")), 0);
    int blocks = 0;
    FetchAll(c, 1, 2048, &blocks);
    EXPECT_GT(blocks, 1);
  }
  host_.Stop();
  // With 2>&1, the analyser's own error messages are searched along with its expert summary.
  std::string command = "/usr/bin/tshark -r " + pcap + " -q -z expert 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
  pclose(pipe);
  EXPECT_EQ(output.find("Malformed"), std::string::npos) << output;
  EXPECT_EQ(output.find("Errors"), std::string::npos) << output;
}

TEST_F(HostsimTest, ConnectReplyOrderAndAttributes) {
  StartHost();
  Conversation c;
  Open(c);
  auto objects = Turn(c, ConnectChain({}));
  ASSERT_GE(objects.size(), 3u);
  // Only the first two positions are fixed. Later objects are found with Find wherever they lie.
  EXPECT_EQ(objects[0].code_point, 0x1443);  // EXCSATRD first
  EXPECT_EQ(objects[1].code_point, 0x2201);  // then ACCRDBRM
  // ACCRDBRM names the product identifier and the CCSID.
  const Bytes& rm = objects[1].data;
  std::string text = FromEbcdic(rm.data(), rm.size());
  EXPECT_NE(text.find("QSQ03070"), std::string::npos);
  EXPECT_NE(text.find("QTDSQL400"), std::string::npos);
  // The probe finds no package yet.
  EXPECT_EQ(LastSqlcode(objects), -805);
  const ReplyObject* sqldard = Find(objects, 0x2411);
  ASSERT_NE(sqldard, nullptr);
  // The five EBCDIC characters at offset 5 of the description object must read 51002 alongside the
  // -805 code.
  EXPECT_EQ(FromEbcdic(sqldard->data.data() + 5, 5), "51002");
}

TEST_F(HostsimTest, AnotherRdbNameIsRefused) {
  // The host answers only for PRODSYS, so the default connect chain names a database it does not
  // know.
  StartHost({"--rdb", "PRODSYS"});
  Conversation c;
  Open(c);
  auto objects = Turn(c, ConnectChain({}));  // asks for HOSTSIM
  ASSERT_GE(objects.size(), 2u);
  EXPECT_EQ(objects[0].code_point, 0x1443);
  EXPECT_EQ(objects[1].code_point, 0x2211);  // RDBNFNRM
  // After the refusal no access reply follows in the same turn.
  EXPECT_EQ(Find(objects, 0x2201), nullptr);
}

TEST_F(HostsimTest, PackageIsBoundOnceAndKeptAcrossRestarts) {
  StartHost();
  {
    Conversation c;
    Open(c);
    EXPECT_EQ(ConnectAndBind(c), -805);
  }
  {
    Conversation c;
    Open(c, "OTHER", "PW2");  // granted to PUBLIC
    // The package now exists, so the probe gives -84 and ConnectAndBind binds nothing.
    EXPECT_EQ(ConnectAndBind(c), -84);
  }
  host_.Stop();
  // The restart passes --sample alone, without the --user arguments. TESTER still signs on and
  // still gets -84, which shows that both the users and the package were kept in the data
  // directory.
  ASSERT_TRUE(host_.Start(dir_.path() + "/data", {"--sample"})) << host_.ErrorOutput();
  Conversation c;
  Open(c);
  EXPECT_EQ(ConnectAndBind(c), -84);
}

TEST_F(HostsimTest, BindIntoMissingCollectionFailsWith204) {
  StartHost();
  Conversation c;
  Open(c);
  DrdaNames names;
  // The collection is changed, so the probe still reports -805 but the bind targets a collection
  // that does not exist.
  names.collection = "NOLIB";
  EXPECT_EQ(LastSqlcode(Turn(c, ConnectChain(names))), -805);
  auto bind = Turn(c, BindChain(names));
  // The bind's SQLCODE is read from object 0x2408 of the bind reply.
  EXPECT_EQ(SqlcodeOf(*Find(bind, 0x2408)), -204);
}

TEST_F(HostsimTest, PrepareDescribesColumnsInHostTypes) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  auto objects = Prepare(c, "SELECT * FROM TESTLIB/ALLTYPES");
  const ReplyObject* sqldard = Find(objects, 0x2411);
  ASSERT_NE(sqldard, nullptr);
  ASSERT_EQ(sqldard->data[0], 0xFF);  // no error
  const Bytes& d = sqldard->data;
  // The layout is a 0xFF byte, a 2-byte column count, then one entry per column. Each entry has 12
  // fixed bytes, with the length at offsets 4 to 7 and the type at 8 and 9. After these come the
  // name with its 2-byte length, 2 more bytes, the label with its length, 2 more bytes and 4
  // bytes.
  size_t at = 1;
  uint16_t count = static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
  at += 2;
  ASSERT_EQ(count, 12);
  struct Expect {
    const char* name;
    uint16_t type;
    uint32_t length;
  } expected[] = {{"ID", 496, 4},
                  {"SMALL", 501, 2},
                  {"INT4", 497, 4},
                  {"DBL", 481, 8},
                  {"SGL", 481, 4},
                  {"PACKED", 485, (9 << 8) | 2},
                  {"ZONED", 489, (7 << 8) | 3},
                  {"FIXED", 453, 10},
                  {"VARYING", 449, 40},
                  {"DAY", 385, 10},
                  {"CLOCK", 389, 8},
                  {"STAMP", 393, 26}};
  for (const Expect& e : expected) {
    uint32_t length = (uint32_t{d[at + 4]} << 24) | (uint32_t{d[at + 5]} << 16) |
                      (uint32_t{d[at + 6]} << 8) | d[at + 7];
    uint16_t type = static_cast<uint16_t>((d[at + 8] << 8) | d[at + 9]);
    at += 12;
    uint16_t nameLength = static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
    std::string name = FromEbcdic(d.data() + at + 2, nameLength);
    at += 2 + nameLength;
    at += 2;  // SQLNAME_s
    uint16_t labelLength = static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
    at += 2 + labelLength + 2 + 4;  // label, label_s, comments
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(length, e.length) << e.name;
  }
  // Landing exactly on the end shows that the count and the entries agree, with no bytes left
  // over.
  EXPECT_EQ(at, d.size());
}

// Decodes rows of TESTLIB.BIGTABLE (ROWNUM INTEGER, LABEL VARCHAR(30), AMOUNT
// DECIMAL(11,2) nullable, CODE CHAR(4) nullable) from the row bytes.
std::vector<int32_t> RowNumbers(const Bytes& rows, int* nullCodes) {
  // Each row starts with 0xFF 0x00 and is followed by a 4-byte big-endian ROWNUM, a 2-byte LABEL
  // length and the label text. Then come an indicator byte with 6 packed AMOUNT bytes when it is
  // 0x00, and an indicator byte with 4 CODE bytes when it is 0x00. For example, a label of 5 bytes
  // with both values present takes 2+4+2+5+1+6+1+4 = 25 bytes.
  std::vector<int32_t> out;
  size_t at = 0;
  *nullCodes = 0;
  while (at < rows.size()) {
    // Decoding stops at a row that does not begin with the two marker bytes or has fewer than 8
    // bytes left.
    if (rows.size() - at < 8 || rows[at] != 0xFF || rows[at + 1] != 0x00) break;
    at += 2;
    out.push_back(static_cast<int32_t>((uint32_t{rows[at]} << 24) | (uint32_t{rows[at + 1]} << 16) |
                                       (uint32_t{rows[at + 2]} << 8) | rows[at + 3]));
    at += 4;
    size_t label = (rows[at] << 8) | rows[at + 1];
    at += 2 + label;
    if (rows[at++] == 0x00) at += 6;  // packed 11 digits
    if (rows[at++] == 0x00)
      at += 4;
    else
      ++*nullCodes;
  }
  // Bytes left after the last row add -1, so that a count or order check in the caller fails.
  if (at != rows.size()) out.push_back(-1);  // trailing garbage
  return out;
}

TEST_F(HostsimTest, LargeResultIsSentInBoundedBlocksWithSplitRows) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  // The sizes range from a block far smaller than the result to the largest one, and even 32767
  // bytes must need more than one block for 5000 rows.
  for (uint32_t blockSize : {512u, 1000u, 32767u}) {
    auto prepared =
        Prepare(c, "SELECT ROWNUM, LABEL, AMOUNT, CODE FROM TESTLIB.BIGTABLE ORDER BY ROWNUM");
    ASSERT_EQ(LastSqlcode(prepared), 0);
    int blocks = 0;
    Bytes rows = FetchAll(c, 1, blockSize, &blocks);
    int nullCodes = 0;
    std::vector<int32_t> numbers = RowNumbers(rows, &nullCodes);
    // The row numbers must run 1 to 5000 in order with none lost at block boundaries. CODE must be
    // NULL in 5000/7 = 714 rows.
    ASSERT_EQ(numbers.size(), 5000u) << blockSize;
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(numbers[i], i + 1) << blockSize;
    EXPECT_EQ(nullCodes, 5000 / 7);
    EXPECT_GT(blocks, 1) << blockSize;
  }
}

// A description longer than one DSS holds (900 columns) comes as an object
// of extended length in a segmented DSS; every column is described, and its
// values come in the rows.
TEST_F(HostsimTest, AWideDescriptionComesSegmentedAndWhole) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  constexpr int kColumns = 900;
  constexpr int kRows = 3;
  std::string sql = "SELECT ";
  // Every column is ROWNUM + i under the name COLUMNi. For 900 columns this makes a description
  // too large for one 32767-byte DSS.
  for (int i = 1; i <= kColumns; ++i)
    sql += (i > 1 ? ", ROWNUM + " : "ROWNUM + ") + std::to_string(i) + " AS COLUMN" +
           std::to_string(i);
  sql += " FROM TESTLIB.BIGTABLE WHERE ROWNUM <= " + std::to_string(kRows) + " ORDER BY ROWNUM";
  DrdaNames n;
  auto raw =
      c.Turn(Cat({Dss(0x51, 1, Obj(0x200D, Cat({PackageNameCsn(n, 1), Obj(0x2116, {0xF1})}))),
                  Dss(0x03, 1, SqlStatement(sql))}));
  ASSERT_TRUE(raw.has_value());
  ASSERT_GT(raw->size(), 32767u);
  EXPECT_EQ((*raw)[0], 0xFF);  // the first piece: 32,767 bytes, the top bit set
  EXPECT_EQ((*raw)[1], 0xFF);
  bool wellFormed = false;
  auto objects = ParseReply(*raw, &wellFormed);
  ASSERT_TRUE(wellFormed);
  const ReplyObject* sqldard = Find(objects, 0x2411);
  ASSERT_NE(sqldard, nullptr);
  const Bytes& d = sqldard->data;
  ASSERT_EQ(d[0], 0xFF);
  ASSERT_EQ((d[1] << 8) | d[2], kColumns);
  size_t at = 3;
  for (int i = 1; i <= kColumns; ++i) {
    ASSERT_LE(at + 14, d.size());
    // Or-ing with 1 accepts either the non-null or the nullable form of INTEGER, 496 or 497.
    EXPECT_EQ((d[at + 8] << 8 | d[at + 9]) | 1, 497) << i;  // INTEGER
    at += 12;
    const size_t nameLength = (d[at] << 8) | d[at + 1];
    ASSERT_LE(at + 2 + nameLength, d.size());
    EXPECT_EQ(FromEbcdic(d.data() + at + 2, nameLength), "COLUMN" + std::to_string(i));
    // The final 2 bytes skip the field that follows the name, called SQLNAME_s in the column-type
    // test.
    at += 2 + nameLength + 2;
    const size_t labelLength = (d[at] << 8) | d[at + 1];
    at += 2 + labelLength + 2 + 4;
  }
  EXPECT_EQ(at, d.size());

  // The rows, laid out as the query descriptor says: each value is its
  // row's number plus its column's.
  std::vector<ReplyObject> open = Open(c, 1, 32767);
  const ReplyObject* qrydsc = Find(open, 0x241A);
  ASSERT_NE(qrydsc, nullptr);
  std::vector<bool> nullable;
  // The descriptor is a run of entries, each starting with its own length byte. Entries of type
  // 0x76 or 0x7F list columns in 3-byte groups after a 3-byte head, and the low bit of each
  // group's first byte gives one column's nullability. Collection stops once 900 flags are
  // gathered.
  for (size_t p = 0; p < qrydsc->data.size() && nullable.size() < kColumns;) {
    const size_t length = qrydsc->data[p];
    if (qrydsc->data[p + 1] == 0x76 || qrydsc->data[p + 1] == 0x7F)
      for (size_t e = p + 3; e + 3 <= p + length; e += 3)
        nullable.push_back((qrydsc->data[e] & 1) != 0);
    p += length;
  }
  ASSERT_EQ(nullable.size(), static_cast<size_t>(kColumns));
  Bytes rows;
  for (int guard = 0; guard < 100; ++guard) {
    for (const auto& o : open)
      if (o.code_point == 0x241B) rows.insert(rows.end(), o.data.begin(), o.data.end());
    if (Find(open, 0x220B) != nullptr) break;
    open = Continue(c, 1, 32767);
    ASSERT_FALSE(open.empty());
  }
  size_t p = 0;
  for (int r = 1; r <= kRows; ++r) {
    ASSERT_LE(p + 2, rows.size());
    ASSERT_EQ(rows[p], 0xFF) << r;  // no SQLCA
    ASSERT_EQ(rows[p + 1], 0x00) << r;
    p += 2;
    for (int i = 1; i <= kColumns; ++i) {
      // A nullable column carries a 0x00 indicator before its 4 bytes. A column that is not
      // nullable carries the value alone.
      if (nullable[i - 1]) {
        ASSERT_EQ(rows[p++], 0x00) << r << "," << i;
      }
      ASSERT_LE(p + 4, rows.size());
      const int32_t v =
          static_cast<int32_t>((uint32_t{rows[p]} << 24) | (uint32_t{rows[p + 1]} << 16) |
                               (uint32_t{rows[p + 2]} << 8) | rows[p + 3]);
      // For example, row 2, column 5 holds 2+5 = 7.
      ASSERT_EQ(v, r + i) << r << "," << i;
      p += 4;
    }
  }
  EXPECT_EQ(p, rows.size());
}

// A request longer than one DSS comes segmented, its statement in an object
// of extended length: the host joins the pieces wherever they are split, and
// takes a text of up to 32,767 bytes (a longer one is -101, too long).
TEST_F(HostsimTest, ASegmentedRequestIsReadWhole) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  // Builds one DSS whose first segment is first bytes long, its 6-byte header included, with the
  // top bit of the length set to mark more to come. Each later piece has a 2-byte length of
  // piece+2, which keeps the top bit while another piece follows. With first 7, the first segment
  // carries a single byte of the body.
  auto segmented = [](uint8_t format, const Bytes& body, size_t first, size_t pieces) {
    Bytes out = Cat({U16(static_cast<uint16_t>(0x8000 | first)), {0xD0, format}, U16(1)});
    size_t sent = std::min(first - 6, body.size());
    out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(sent));
    while (sent < body.size()) {
      const size_t piece = std::min(pieces, body.size() - sent);
      const bool more = sent + piece < body.size();
      out = Cat({out, U16(static_cast<uint16_t>((piece + 2) | (more ? 0x8000 : 0))),
                 Bytes(body.begin() + static_cast<std::ptrdiff_t>(sent),
                       body.begin() + static_cast<std::ptrdiff_t>(sent + piece))});
      sent += piece;
    }
    return out;
  };
  const std::string base = "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM <> '";
  DrdaNames n;
  const Bytes prpsqlstt =
      Dss(0x51, 1, Obj(0x200D, Cat({PackageNameCsn(n, 1), Obj(0x2116, {0xF1})})));
  const struct {
    size_t length, first, pieces;
    int32_t sqlcode;
  } cases[] = {{32767, 32767, 32765, 0},
               {32767, 7, 5, 0},
               {32767, 11, 20000, 0},
               {32768, 32767, 32765, -101},
               {40000, 100, 32765, -101}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.length) + "/" + std::to_string(k.first));
    // The text is padded with x characters inside the closing quote so that it is exactly k.length
    // bytes long.
    const std::string text = base + std::string(k.length - base.size() - 1, 'x') + "'";
    const Bytes e = Ebcdic(text);
    const Bytes data = Cat({U32(static_cast<uint32_t>(e.size())), e});
    // The object's 2-byte length has the top bit set, and a 4-byte length follows the code point.
    // Its data is a 4-byte text length followed by the EBCDIC text.
    const Bytes sqlstt =
        Cat({U16(0x8008), U16(0x2414), U32(static_cast<uint32_t>(data.size())), data});
    auto reply = Turn(c, Cat({prpsqlstt, segmented(0x03, sqlstt, k.first, k.pieces)}));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(LastSqlcode(reply), k.sqlcode);
  }
  // A continuation header shorter than itself ends the conversation as a
  // request that cannot be read.
  const Bytes e = Ebcdic(base + "x'");
  Bytes bad = segmented(0x03, Obj(0x2414, Cat({U32(static_cast<uint32_t>(e.size())), e})), 10, 5);
  // With first 10, the first segment ends at byte 10, so bytes 10 and 11 are the first
  // continuation header. Setting it to 1 makes it shorter than its own 2 bytes.
  bad[10] = 0x00;
  bad[11] = 0x01;
  auto refused = Turn(c, Cat({prpsqlstt, bad}));
  EXPECT_NE(Find(refused, 0x124C), nullptr);  // SYNTAXRM
}

TEST_F(HostsimTest, ValuesGoOutInHostForm) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  ASSERT_EQ(
      LastSqlcode(Prepare(c,
                          "SELECT SMALL, INT4, DBL, PACKED, ZONED, FIXED, VARYING, DAY, "
                          "CLOCK, STAMP FROM TESTLIB.ALLTYPES WHERE ID IN (1, 3) ORDER BY ID")),
      0);
  int blocks = 0;
  Bytes rows = FetchAll(c, 1, 32767, &blocks);
  // The first row is ID 1, and each of its values is preceded by a 0x00 indicator byte. The packed
  // value takes (9+1)/2 = 5 bytes, with the sign in the last nibble. The zoned value takes one
  // byte per digit, and CHAR(10) goes out at its full declared length.
  Bytes expected = Cat({
      {0xFF, 0x00},
      {0x00},
      U16(12),
      {0x00},
      U32(123456),
      {0x00, 0x40, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 3.25
      {0x00, 0x12, 0x34, 0x56, 0x78, 0x9F},                    // 1234567.89 packed (9,2)
      {0x00, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7},        // 1234.567 zoned (7,3)
      {0x00},
      Ebcdic("alpha", 10),
      {0x00},
      U16(9),
      Ebcdic("first row"),
      {0x00},
      Ebcdic("2024-01-31"),
      {0x00},
      Ebcdic("08.15.00"),
      {0x00},
      Ebcdic("2024-01-31-08.15.00.123456"),
      // the row of NULLs: one indicator byte per column
      {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  });
  EXPECT_EQ(rows, expected);
}

// The release index chosen on the command line is the product identifier
// that ACCRDBRM announces, and the catalog of a restart follows it.
TEST_F(HostsimTest, ReleaseChoosesProductIdentifierAndCatalog) {
  struct Case {
    std::vector<std::string> args;
    const char* product;
    int32_t newCatalog;  // SQLCODE of a query over QADBILFI
    int32_t oldCatalog;  // and over a library's QIDCTP10
  } cases[] = {
      {{}, "QSQ03070", 0, -204},
      {{"--release", "2"}, "QSQ02030", -204, 0},
      {{"--release=0"}, "QSQ02010", -204, 0},
      {{"--release", "4"}, "QSQ03010", 0, -204},
      {{"--release", "3"}, "QSQ03005", -204, 0},
      // Outside the list: announced as given, the catalog of the newest release.
      {{"--release", "QSQ09999"}, "QSQ09999", 0, -204},
  };
  for (const Case& c : cases) {
    StartHost(c.args);
    Conversation conversation;
    Open(conversation);
    auto objects = Turn(conversation, ConnectChain({}));
    const ReplyObject* rm = Find(objects, 0x2201);
    ASSERT_NE(rm, nullptr) << c.product;
    EXPECT_NE(FromEbcdic(rm->data.data(), rm->data.size()).find(c.product), std::string::npos)
        << c.product;
    ConnectAndBind(conversation);
    EXPECT_EQ(LastSqlcode(
                  Prepare(conversation, "SELECT DBILFL FROM QSYS/QADBILFI WHERE DBILIB = 'QIWS'")),
              c.newCatalog)
        << c.product;
    EXPECT_EQ(LastSqlcode(Prepare(conversation, "SELECT Q10DEN FROM QIWS/QIDCTP10")), c.oldCatalog)
        << c.product;
    // Each case starts its own host, so the conversation is closed and the host stopped before the
    // next start.
    conversation.Close();
    host_.Stop();
  }
}

// Over DRDA too the cross-reference files show each user what it may use.
TEST_F(HostsimTest, CatalogRowsFollowTheUsersAuthority) {
  // HRCLERK is added next to the fixed users. Its expected row is PAYROLL with attribute TB, while
  // TESTER gets no rows at all.
  StartHost({"--user", "hrclerk:Pw3"});
  const std::string query =
      "SELECT DBXLFI, DBXATR FROM QSYS.QADBXDIC WHERE DBXLIB = 'TESTLIB' AND DBXLFI LIKE 'PAY%'";
  for (const auto& [user, password, rows] :
       std::vector<std::tuple<std::string, std::string, Bytes>>{
           {"TESTER", "SECRET1", {}},
           {"HRCLERK", "PW3", Cat({{0xFF, 0x00}, U16(7), Ebcdic("PAYROLL"), Ebcdic("TB")})}}) {
    Conversation c;
    Open(c, user, password);
    ConnectAndBind(c);
    ASSERT_EQ(LastSqlcode(Prepare(c, query)), 0) << user;
    int blocks = 0;
    EXPECT_EQ(FetchAll(c, 1, 32767, &blocks), rows) << user;
  }
}

// DECIMAL(31,2) values of 31 digits leave the host exactly.
TEST_F(HostsimTest, LongDecimalsGoOutExactly) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  ASSERT_EQ(LastSqlcode(Prepare(
                c, "SELECT AMOUNT FROM TESTLIB.LEDGER WHERE ENTRY IN (1, 2) ORDER BY ENTRY")),
            0);
  int blocks = 0;
  // Each value is 16 bytes: 31 digits plus a sign nibble. The sign is F for the positive entry and
  // D for the negative one. The rows carry no indicator byte.
  Bytes expected = Cat({{0xFF, 0x00},
                        {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34,
                         0x56, 0x78, 0x90, 0x1F},
                        {0xFF, 0x00},
                        {0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76,
                         0x54, 0x32, 0x19, 0x9D}});
  EXPECT_EQ(FetchAll(c, 1, 32767, &blocks), expected);
}

TEST_F(HostsimTest, NegativeValuesAndParameters) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  ASSERT_EQ(LastSqlcode(Prepare(
                c, "SELECT PACKED, ZONED FROM TESTLIB.ALLTYPES WHERE ID = ? AND FIXED = ?")),
            0);
  // Parameters: INTEGER 2 and CHAR(10) 'Beta Gamma', as the client describes them.
  Bytes sqldta = Cat({Obj(0x0010, Cat({{9, 0x76, 0xD0, 0x03, 0x00, 0x04, 0x31, 0x00, 0x0A},
                                       {0x06, 0x71, 0xE4, 0xD0, 0x00, 0x01}})),
                      Obj(0x147A, Cat({{0x00, 0x00}, U32(2), {0x00}, Ebcdic("Beta Gamma")}))});
  int blocks = 0;
  Bytes rows = FetchAll(c, 1, 32767, &blocks, sqldta);
  // The sign goes in the last nibble of the packed value, 5D, and in the zone of the last zoned
  // digit, D1.
  Bytes expected = Cat({{0xFF, 0x00},
                        {0x00, 0x00, 0x00, 0x00, 0x00, 0x5D},                // -0.05 packed (9,2)
                        {0x00, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xD1}});  // -0.001 zoned (7,3)
  EXPECT_EQ(rows, expected);
}

TEST_F(HostsimTest, ClientSqlErrorsCarryHostSqlcodes) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  struct Case {
    const char* sql;
    int32_t sqlcode;
  } cases[] = {
      {"SELECT * FROM QIWS.NOSUCH", -204},
      {"SELECT * FROM NOLIB/QCUSTCDT", -204},
      {"SELECT NOSUCHCOL FROM QIWS.QCUSTCDT", -206},
      {"SELECT * FROM TESTLIB.PAYROLL", -551},
      {"SELEC * FROM QIWS.QCUSTCDT", -104},
      {"SELECT * FROM QIWS.QCUSTCDT WHERE", -104},
      {"SELECT CUSNUM FROM QIWS.QCUSTCDT", 0},
      {"SELECT LSTNAM CONCAT INIT, CURRENT DATE FROM QIWS/QCUSTCDT", 0},
      {"SELECT * FROM TESTLIB.MNCUST", 0},
      {"WITH T(N) AS (SELECT CUSNUM FROM QIWS.QCUSTCDT) SELECT N FROM T", 0},
      {"SELECT COUNT(*), MAX(BALDUE) FROM QIWS.QCUSTCDT WHERE STATE IN ('MN', 'WI')", 0},
  };
  // Each case is prepared on section 1 of the same conversation. A refusal must not stop the later
  // statements from preparing.
  for (const Case& k : cases) EXPECT_EQ(LastSqlcode(Prepare(c, k.sql)), k.sqlcode) << k.sql;
}

TEST_F(HostsimTest, ViewAuthorityStandsForItsFiles) {
  // A view over a file nobody may read: its grant is what counts.
  std::string script = dir_.path() + "/views.sql";
  std::ofstream(script) << "CREATE VIEW TESTLIB.PAYVIEW AS SELECT EMPNO FROM TESTLIB.PAYROLL;\n"
                           "GRANT SELECT ON TESTLIB.PAYVIEW TO TESTER;\n";
  StartHost({"--script", script});
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  EXPECT_EQ(LastSqlcode(Prepare(c, "SELECT * FROM TESTLIB.PAYVIEW")), 0);
  EXPECT_EQ(LastSqlcode(Prepare(c, "SELECT * FROM TESTLIB.PAYROLL")), -551);
  // The view shows only its own columns.
  EXPECT_EQ(LastSqlcode(Prepare(c, "SELECT SALARY FROM TESTLIB.PAYVIEW")), -206);
  Conversation other;
  Open(other, "OTHER", "PW2");
  ConnectAndBind(other);
  // OTHER has no grant on the view, so it is refused even though the view exists.
  EXPECT_EQ(LastSqlcode(Prepare(other, "SELECT * FROM TESTLIB.PAYVIEW")), -551);
}

TEST_F(HostsimTest, ClientSqlIsReadOnly) {
  StartHost();
  Conversation c;
  Open(c);
  ConnectAndBind(c);
  const char* writes[] = {
      "INSERT INTO QIWS.QCUSTCDT (CUSNUM) VALUES (1)",
      "DELETE FROM QIWS.QCUSTCDT",
      "UPDATE QIWS.QCUSTCDT SET BALDUE = 0",
      "DROP TABLE QIWS.QCUSTCDT",
      "CREATE TABLE QIWS.X (A INTEGER)",
      "GRANT SELECT ON TESTLIB.PAYROLL TO TESTER",
      "ATTACH DATABASE '/tmp/hostsim-attack.db' AS X",
      "PRAGMA writable_schema = 1",
      "SELECT * FROM QIWS.QCUSTCDT; DELETE FROM QIWS.QCUSTCDT",
  };
  // Each statement must fail through execute immediate. If prepare accepts it, executing the
  // prepared section 4 must then give -817.
  for (const char* sql : writes) {
    // Through execute immediate ...
    EXPECT_LT(LastSqlcode(ExecImmediate(c, sql)), 0) << sql;
    // ... and through prepare and execute.
    auto prepared = Prepare(c, sql, 4);
    if (LastSqlcode(prepared) == 0) {
      DrdaNames n;
      auto executed = Turn(c, Dss(0x01, 1, Obj(0x200B, PackageNameCsn(n, 4))));
      EXPECT_EQ(LastSqlcode(executed), -817) << sql;
    }
  }
  // Reads that try to reach the catalog or SQLite's own tables are refused.
  const char* sneaky[] = {
      "SELECT * FROM hs_user",
      "SELECT * FROM (hs_user)",
      "SELECT * FROM QIWS.QCUSTCDT, (SELECT hash FROM hs_user)",
      "SELECT name FROM (sqlite_master)",
      "SELECT load_extension('/tmp/x')",
  };
  // These statements are only prepared, and each must already fail.
  for (const char* sql : sneaky) EXPECT_LT(LastSqlcode(Prepare(c, sql)), 0) << sql;
  // Nothing changed.
  ASSERT_EQ(LastSqlcode(Prepare(c, "SELECT CUSNUM FROM QIWS.QCUSTCDT")), 0);
  int blocks = 0;
  Bytes rows = FetchAll(c, 1, 32767, &blocks);
  // The read back returns twelve rows of 2 marker bytes plus 6 value bytes, so none of the writes
  // above took effect.
  EXPECT_EQ(rows.size(), 12u * (2 + 6));
}

TEST_F(HostsimTest, MalformedRequestEndsTheConversation) {
  StartHost();
  Conversation c;
  Open(c);
  // The header claims 0x0040 bytes, but only 5 follow.
  auto reply = c.Turn(Bytes{0x00, 0x40, 0xD0, 0x01, 0x00});  // length beyond the data
  ASSERT_TRUE(reply.has_value());
  auto objects = ParseReply(*reply);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects[0].code_point, 0x124C);  // SYNTAXRM
  // The host then ends the conversation: the next turn finds it gone.
  auto next = c.Turn(ConnectChain({}));
  // Either the connection is gone or the conversation reports deallocation. Both count as the end.
  EXPECT_TRUE(!next.has_value() || c.deallocated());
}

TEST_F(HostsimTest, ScriptErrorsStopStartup) {
  std::string script = dir_.path() + "/bad.sql";
  // The BLOB column makes the script fail, and the startup with it.
  std::ofstream(script) << "CREATE COLLECTION LIB1;\nCREATE TABLE LIB1.T (A BLOB);\n";
  HostProcess host;
  EXPECT_FALSE(host.Start(dir_.path() + "/data", {"--script", script}));
  EXPECT_NE(host.ErrorOutput().find("LIB1.T"), std::string::npos) << host.ErrorOutput();
}

// The program's own arguments: --help, and a bad argument with its usage.
TEST(HostsimProgram, HelpAndBadArguments) {
  const char* binDir = std::getenv("QX_BIN_DIR");
  std::string program = std::string(binDir != nullptr ? binDir : ".") + "/hostsim";
  // Standard error is discarded, so only standard output is captured. The status is -1 when popen
  // fails or the child does not exit normally.
  auto run = [&](const std::string& args, int& status) {
    std::string output;
    FILE* pipe = popen((program + " " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return output;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
    int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
  };
  int status = -1;
  std::string help = run("--help", status);
  EXPECT_EQ(status, 0);
  // rfind at position 0 checks that the help text starts with the usage line.
  EXPECT_EQ(help.rfind("usage: hostsim", 0), 0u) << help;
  EXPECT_NE(help.find("--release N|PRDID"), std::string::npos) << help;
  EXPECT_NE(help.find("--generate-library"), std::string::npos) << help;
  std::string bad = run("--port=0 --data=/nonexistent/x --bogus", status);
  // An unknown argument exits with status 2 and writes nothing to standard output.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(bad, "");  // the message and usage go to standard error
}

}  // namespace
}  // namespace qx::hostsim::testing
