// The catalog sources that the driver's catalog functions read, asked with
// the very texts the driver sends: the SELECTs over the system
// cross-reference files on a newer release, the SELECTs over QADBXDIC,
// QADBLDEP and a library's QIDCTP files on an older one, and the EXTRACT
// requests. Each answer is read at the byte offsets the driver reads, as the
// user who asks may see it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/host_forms.h"
#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/transfer/transfer_session.h"
#include "tests/hostsim/host_client.h"
#include "tests/hostsim/transfer_requests.h"

namespace qx::hostsim {
namespace {

namespace wire = qx::transfer::wire;

// Two libraries; a view in one over a table of the other; a unique and a
// non-unique index; a file only BOB may read, with an index of its own.
constexpr const char* kSchema = R"sql(
  CREATE COLLECTION SHOP;
  CREATE TABLE SHOP.ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE DECIMAL(9,2) NOT NULL,
                           SOLD TIMESTAMP, CODE CHAR(4));
  LABEL ON TABLE SHOP.ITEMS IS 'Items for sale';
  LABEL ON COLUMN SHOP.ITEMS.PRICE TEXT IS 'Unit price';
  CREATE UNIQUE INDEX SHOP.ITEMID ON SHOP.ITEMS (ID);
  CREATE INDEX SHOP.ITEMNAME ON SHOP.ITEMS (NAME, PRICE DESC);
  CREATE TABLE SHOP.SECRET (X INTEGER NOT NULL);
  CREATE UNIQUE INDEX SHOP.SECRETX ON SHOP.SECRET (X);
  CREATE COLLECTION SALES;
  CREATE VIEW SALES.CHEAP AS SELECT ID, NAME FROM SHOP.ITEMS WHERE PRICE < 10;
  GRANT SELECT ON SHOP.ITEMS TO PUBLIC;
  GRANT SELECT ON SALES.CHEAP TO PUBLIC;
  GRANT SELECT ON SHOP.SECRET TO BOB;
  GRANT INSERT, UPDATE ON SHOP.ITEMS TO BOB WITH GRANT OPTION;
)sql";
// File identifiers follow library and name: SALES/CHEAP 1, SHOP/ITEMID 2,
// SHOP/ITEMNAME 3, SHOP/ITEMS 4, SHOP/SECRET 5, SHOP/SECRETX 6.

// How one field of an answer record is read.
enum class Form {
  kText,     // EBCDIC, trailing blanks dropped; width 0: to the record's end
  kVarying,  // 2-byte length, then the text
  kInt16,
  kInt32,
  kZoned,  // unsigned zoned digits, read as the driver does
};
struct Field {
  size_t offset, width;
  Form form = Form::kText;
};
using Layout = std::vector<Field>;

std::string Decode(const wire::Record& record, const Layout& layout) {
  const auto& b = record.bytes;
  const EbcdicCodec& codec = *EbcdicCodec::ForCcsid(37);
  std::string out;
  for (const Field& f : layout) {
    size_t width = f.width == 0 ? b.size() - f.offset : f.width;
    if (f.offset + width > b.size()) return "record too short: " + std::to_string(b.size());
    std::string value;
    switch (f.form) {
      case Form::kText:
        value = codec.Decode(&b[f.offset], width);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        break;
      case Form::kVarying: {
        size_t n = static_cast<size_t>(b[f.offset] << 8 | b[f.offset + 1]);
        if (n > width - 2) return "varying length beyond its field";
        value = codec.Decode(&b[f.offset + 2], n);
        break;
      }
      case Form::kInt16:
        value = std::to_string(static_cast<int16_t>(b[f.offset] << 8 | b[f.offset + 1]));
        break;
      case Form::kInt32:
        value = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(b[f.offset]) << 24 |
                                                    static_cast<uint32_t>(b[f.offset + 1]) << 16 |
                                                    static_cast<uint32_t>(b[f.offset + 2]) << 8 |
                                                    b[f.offset + 3]));
        break;
      case Form::kZoned:
        for (size_t i = 0; i < width; ++i)
          value += static_cast<char>('0' + (b[f.offset + i] & 0x0F));
        value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
        break;
    }
    out += (out.empty() ? "" : "|") + value;
  }
  return out;
}

// The answers the driver reads (offsets as it reads them).
const Layout kTableSelect = {{0, 130, Form::kVarying}, {130, 10}, {140, 2}, {142, 50}};
const Layout kColumnSelect = {{0, 130, Form::kVarying},
                              {130, 8},
                              {138, 4, Form::kInt32},
                              {142, 2, Form::kInt16},
                              {144, 2, Form::kInt16},
                              {146, 2, Form::kInt16},
                              {148, 1},
                              {149, 52, Form::kVarying},
                              {201, 2, Form::kInt16}};
const Layout kProbe = {{0, 10}, {10, 10}, {20, 1}};
const Layout kKeyedFiles = {{0, 10}, {10, 1}};
const Layout kDependents = {{0, 10}, {10, 10}, {20, 10}};
const Layout kKeyFields = {{0, 10}, {10, 10}, {20, 10}, {30, 2, Form::kInt16}, {32, 1}};
const Layout kOldKeyedFiles = {{0, 10}, {10, 11, Form::kZoned}};
const Layout kOldDependents = {{0, 10}, {10, 10}};
const Layout kOldUnique = {{0, 11, Form::kZoned}, {11, 1}};
const Layout kOldKeyFields = {{0, 11, Form::kZoned}, {11, 10}, {21, 4, Form::kInt32}, {25, 1}};
const Layout kLibraries = {{0, 0}};
const Layout kExtractTables = {{0, 21}, {22, 2}, {25, 50}};
const Layout kExtractAuthorities = {{0, 21}, {76, 1}, {78, 1}, {79, 1}, {80, 1}, {81, 1}};
const Layout kExtractColumns = {
    {0, 10},  {10, 5}, {15, 2, Form::kInt16}, {17, 2, Form::kInt16}, {19, 2, Form::kInt16},
    {21, 50}, {71, 3}};

struct Case {
  const char* what;
  const char* user;
  const char* text;
  const Layout* layout;
  size_t record_size;  // fields and null map of one record
  std::vector<std::string> rows;
};

class CatalogSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(dir_.path(), error)) << error;
    ASSERT_TRUE(store_.AddUser("ALICE", "alicepw", error)) << error;
    ASSERT_TRUE(store_.AddUser("BOB", "bobpw", error)) << error;
    ASSERT_TRUE(RunHostScript(store_, kSchema, error)) << error;
  }

  void BuildFor(int release) {
    std::string error;
    ASSERT_TRUE(store_.BuildCrossReference(release, error)) << error;
  }

  testing::TransferRequests::Reply Ask(const std::string& text, const std::string& user) {
    return requests_.Start(text, user, user == "BOB" ? "bobpw" : "alicepw");
  }

  // The records of a request, each read with the layout; a refusal gives
  // its message as the only line.
  std::vector<std::string> Rows(const std::string& text, const std::string& user,
                                const Layout& layout, size_t* recordSize = nullptr) {
    testing::TransferRequests::Reply reply = Ask(text, user);
    if (reply.status != 0) return {"refused: " + reply.message};
    std::vector<std::string> rows;
    for (const wire::Record& r : requests_.FetchAll(reply.handle)) {
      rows.push_back(Decode(r, layout));
      if (recordSize != nullptr) *recordSize = r.bytes.size();
    }
    requests_.Op(wire::Op::kEnd, reply.handle, {7});
    return rows;
  }

  // Each case's rows, and the size of its records.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      size_t size = 0;
      EXPECT_EQ(Rows(c.text, c.user, *c.layout, &size), c.rows) << c.what;
      if (!c.rows.empty()) {
        EXPECT_EQ(size, c.record_size) << c.what;
      }
    }
  }

  testing::TempDir dir_;
  HostStore store_;
  ServerIdentity identity_;
  transfer::TransferSession session_{store_, identity_};
  testing::TransferRequests requests_{session_};
};

// Release index 4 or more: the SELECTs over QSYS's cross-reference files.
TEST_F(CatalogSourcesTest, NewerReleaseAnswersTheCrossReferenceSelects) {
  BuildFor(7);
  const std::vector<Case> cases = {
      {"tables of a library (SQLTables)",
       "ALICE",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLIB='SHOP'",
       &kTableSelect,
       192 + 4,
       {"ITEMID|SHOP|IX|", "ITEMNAME|SHOP|IX|", "ITEMS|SHOP|TB|Items for sale"}},
      {"the same library as a user granted more",
       "BOB",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLIB='SHOP'",
       &kTableSelect,
       192 + 4,
       {"ITEMID|SHOP|IX|", "ITEMNAME|SHOP|IX|", "ITEMS|SHOP|TB|Items for sale", "SECRET|SHOP|TB|",
        "SECRETX|SHOP|IX|"}},
      {"a name pattern in one library",
       "ALICE",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLFI LIKE 'ITEMN%' AND "
       "DBXLIB='SHOP'",
       &kTableSelect,
       192 + 4,
       {"ITEMNAME|SHOP|IX|"}},
      {"an underscore in a LIKE pattern is any one character",
       "ALICE",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLFI LIKE 'ITEM_D%'",
       &kTableSelect,
       192 + 4,
       {"ITEMID|SHOP|IX|"}},
      {"one name in every library",
       "ALICE",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLFI='CHEAP'",
       &kTableSelect,
       192 + 4,
       {"CHEAP|SALES|VW|"}},
      {"a file the user may not use is not there",
       "ALICE",
       "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLFI='SECRET'",
       &kTableSelect,
       0,
       {}},
      {"columns of a table in order (SQLColumns)",
       "ALICE",
       "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS FROM "
       "QSYS/QADBILFI WHERE DBILIB = 'SHOP' AND DBILFI = 'ITEMS' ORDER BY DBIPOS",
       &kColumnSelect,
       203 + 9,
       {"ID|INTEGER|4|10|0|10|N||1", "NAME|VARCHAR|22|0|0|0|Y||2",
        "PRICE|DECIMAL|5|9|2|10|N|Unit price|3", "SOLD|TIMESTMP|26|0|6|0|Y||4",
        "CODE|CHAR|4|0|0|0|Y||5"}},
      {"columns of a view",
       "ALICE",
       "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS FROM "
       "QSYS/QADBILFI WHERE DBILIB = 'SALES' AND DBILFI = 'CHEAP' ORDER BY DBIPOS",
       &kColumnSelect,
       203 + 9,
       {"ID|INTEGER|4|10|0|10|N||1", "NAME|VARCHAR|22|0|0|0|Y||2"}},
      {"columns of a file the user may not use",
       "ALICE",
       "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS FROM "
       "QSYS/QADBILFI WHERE DBILIB = 'SHOP' AND DBILFI = 'SECRET' ORDER BY DBIPOS",
       &kColumnSelect,
       0,
       {}},
      {"the release probe is accepted",
       "ALICE",
       "SELECT DBFFIL, DBXFIL, DBXUNQ FROM   QSYS/QADBXDIC, QSYS/QADBLDEP WHERE  DBFLDP = DBXLIB  "
       "AND DBFFDP = DBXFIL  AND DBXUNQ ISNOT NULL  AND (DBXLIB = 'SHOP') ",
       &kProbe,
       21 + 3,
       {"ITEMS|ITEMID|U", "ITEMS|ITEMNAME|D"}},
      {"keyed files (GetIndexes - 1)",
       "ALICE",
       "SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND (DBXLIB = 'SHOP') ",
       &kKeyedFiles,
       11 + 2,
       {"ITEMID|U", "ITEMNAME|D"}},
      {"keyed files as a user granted more",
       "BOB",
       "SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND (DBXLIB = 'SHOP') ",
       &kKeyedFiles,
       11 + 2,
       {"ITEMID|U", "ITEMNAME|D", "SECRETX|U"}},
      {"dependent files with their formats (GetIndexes - 2)",
       "ALICE",
       "SELECT DBFFIL, DBFFDP, DBFRDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'SHOP'",
       &kDependents,
       30 + 3,
       {"ITEMS|CHEAP|CHEAP", "ITEMS|ITEMID|ITEMS", "ITEMS|ITEMNAME|ITEMS"}},
      {"key fields (GetIndexes - 3)",
       "ALICE",
       "SELECT DBKFIL,DBKFMT,DBKFLD,DBKPOS,DBKORD FROM QSYS/QADBKATR WHERE DBKLIB='SHOP'",
       &kKeyFields,
       33 + 5,
       {"ITEMID|ITEMS|ID|1|A", "ITEMNAME|ITEMS|NAME|1|A", "ITEMNAME|ITEMS|PRICE|2|D"}},
  };
  Check(cases);
}

// Release index below 4: QADBXDIC without the unique-key column, QADBLDEP,
// and each library's QIDCTP files matched through file identifiers.
TEST_F(CatalogSourcesTest, OlderReleaseAnswersTheLibraryCatalogSelects) {
  BuildFor(2);
  const std::vector<Case> cases = {
      {"the release probe is refused",
       "ALICE",
       "SELECT DBFFIL, DBXFIL, DBXUNQ FROM   QSYS/QADBXDIC, QSYS/QADBLDEP WHERE  DBFLDP = DBXLIB  "
       "AND DBFFDP = DBXFIL  AND DBXUNQ ISNOT NULL  AND (DBXLIB = 'SHOP') ",
       &kProbe,
       0,
       {"refused: SQL0206 Column DBXUNQ not in specified tables."}},
      {"keyed files with identifiers (GetIndexes - 1)",
       "ALICE",
       "SELECT DBXFIL, DBXIDV FROM QSYS/QADBXDIC WHERE (DBXNKF > 0) AND (DBXLIB = 'SHOP') ",
       &kOldKeyedFiles,
       21 + 2,
       {"ITEMID|2", "ITEMNAME|3"}},
      {"dependent files (GetIndexes - 2)",
       "ALICE",
       "SELECT DBFFIL, DBFFDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'SHOP'",
       &kOldDependents,
       20 + 2,
       {"ITEMS|CHEAP", "ITEMS|ITEMID", "ITEMS|ITEMNAME"}},
      {"uniqueness by identifier (GetIndexes - 3)",
       "ALICE",
       "SELECT Q30IFI, Q30DKA FROM SHOP/QIDCTP30 WHERE Q30IFI IN (00000000002, 00000000003, "
       "00000000006)",
       &kOldUnique,
       12 + 2,
       {"2|U", "3|D"}},
      {"uniqueness as a user granted more",
       "BOB",
       "SELECT Q30IFI, Q30DKA FROM SHOP/QIDCTP30 WHERE Q30IFI IN (00000000002, 00000000003, "
       "00000000006)",
       &kOldUnique,
       12 + 2,
       {"2|U", "3|D", "6|U"}},
      {"key fields by identifier (GetIndexes - 4)",
       "ALICE",
       "SELECT Q51IFI, Q10DEN, Q51RSQ, Q51KVO FROM SHOP/QIDCTP51, SHOP/QIDCTP10 WHERE Q51IDI = "
       "Q10IDI AND (Q51IFI IN (00000000002, 00000000003)) ",
       &kOldKeyFields,
       26 + 4,
       {"2|ID|1|A", "3|NAME|1|A", "3|PRICE|2|D"}},
  };
  Check(cases);
}

// The EXTRACT requests answer alike on every release.
TEST_F(CatalogSourcesTest, ExtractRequestsReadAtTheDriversOffsets) {
  BuildFor(2);
  const std::vector<Case> cases = {
      // A library record is its name (the last here: "SHOP").
      {"libraries", "ALICE", "EXTRACT TABLES", &kLibraries, 4, {"SALES", "SHOP"}},
      {"tables of a library with texts",
       "ALICE",
       "EXTRACT TABLES SHOP/",
       &kExtractTables,
       75,
       {"SHOP/ITEMS|PF|Items for sale"}},
      {"a view", "ALICE", "EXTRACT TABLES SALES/", &kExtractTables, 75, {"SALES/CHEAP|LF|"}},
      {"a name pattern in every library",
       "BOB",
       "EXTRACT TABLES SE*",
       &kExtractTables,
       75,
       {"SHOP/SECRET|PF|"}},
      {"authorities of a user holding PUBLIC's only",
       "ALICE",
       "EXTRACT TABLES(AUT) SHOP/",
       &kExtractAuthorities,
       82,
       {"SHOP/ITEMS|N|Y|N|N|N"}},
      {"authorities of a user with the grant option",
       "BOB",
       "EXTRACT TABLES(AUT) SHOP/",
       &kExtractAuthorities,
       82,
       {"SHOP/ITEMS|Y|Y|Y|Y|N", "SHOP/SECRET|N|Y|N|N|N"}},
      {"columns with texts",
       "ALICE",
       "EXTRACT COLUMNS SHOP/ITEMS",
       &kExtractColumns,
       74,
       {"ID|BIN|4|10|0||NO", "NAME|VCHAR|20|0|0||YES", "PRICE|PACK|5|9|2|Unit price|NO",
        "SOLD|TSTMP|26|0|0||YES", "CODE|CHAR|4|0|0||YES"}},
      {"columns of a view without its library",
       "ALICE",
       "EXTRACT COLUMNS CHEAP",
       &kExtractColumns,
       74,
       {"ID|BIN|4|10|0||NO", "NAME|VCHAR|20|0|0||YES"}},
      {"columns of a file the user may not use",
       "ALICE",
       "EXTRACT COLUMNS SHOP/SECRET",
       &kExtractColumns,
       0,
       {"refused: CPF9802 Not authorized to object."}},
  };
  Check(cases);
  // The lengths handed out with each extract record end the fields the
  // driver reads.
  testing::TransferRequests::Reply r = Ask("EXTRACT TABLES(AUT) SHOP/", "ALICE");
  std::vector<wire::Record> records = requests_.FetchAll(r.handle);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].lengths, (std::vector<uint16_t>{21, 25, 75, 82}));
  r = Ask("EXTRACT COLUMNS SHOP/ITEMS", "ALICE");
  records = requests_.FetchAll(r.handle);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].lengths, (std::vector<uint16_t>{10, 15, 17, 19, 21, 71, 74}));
}

// Which files a release has, and what a client can and cannot reach of them.
TEST_F(CatalogSourcesTest, FilesFollowTheReleaseAndKeepTheirFilterColumnsHidden) {
  struct Reach {
    int release;
    const char* text;
    const char* answer;  // "ok" or the start of the refusal
  } cases[] = {
      {7, "SELECT DBXUNQ FROM QSYS/QADBXDIC", "ok"},
      {7, "SELECT DBKFLD FROM QSYS/QADBKATR", "ok"},
      {7, "SELECT Q30IFI FROM SHOP/QIDCTP30", "SQL0204"},
      {2, "SELECT DBXUNQ FROM QSYS/QADBXDIC", "SQL0206"},
      {2, "SELECT DBILFL FROM QSYS/QADBILFI", "SQL0204"},
      {2, "SELECT DBKFLD FROM QSYS/QADBKATR", "SQL0204"},
      {2, "SELECT Q10DEN FROM SALES/QIDCTP10", "ok"},
      {7, "SELECT HS_LIB FROM QSYS/QADBXDIC", "SQL0206"},
      {7, "SELECT * FROM QSYS/QADBXDIC WHERE DBXLIB = 'SHOP'", "ok"},
      {7, "SELECT DBXLIB FROM QSYS/NOSUCH", "SQL0204"},
  };
  for (const Reach& c : cases) {
    BuildFor(c.release);
    testing::TransferRequests::Reply r = Ask(c.text, "ALICE");
    std::string answer = r.status == 0 ? "ok" : r.message;
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.release << " " << c.text << ": " << answer;
    if (r.status == 0) requests_.Op(wire::Op::kEnd, r.handle, {7});
  }
  // SELECT * shows the described columns only.
  BuildFor(7);
  EXPECT_EQ(Ask("SELECT * FROM QSYS/QADBXDIC", "ALICE").descriptions.size(), 8u);
  BuildFor(2);
  EXPECT_EQ(Ask("SELECT * FROM QSYS/QADBXDIC", "ALICE").descriptions.size(), 7u);
  // The catalog files do not list themselves, and QSYS is no library of
  // the user's.
  EXPECT_EQ(Rows("SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLIB='QSYS'",
                 "ALICE", kTableSelect),
            std::vector<std::string>{});
}

// A rebuild follows the catalog: what a script adds later is described at
// the next build, and the files of the last build are replaced.
TEST_F(CatalogSourcesTest, RebuildDescribesWhatWasAddedSince) {
  BuildFor(7);
  std::string error;
  ASSERT_TRUE(RunHostScript(store_, R"sql(
    CREATE TABLE SALES.ORDERS (NO INTEGER NOT NULL);
    GRANT SELECT ON SALES.ORDERS TO ALICE;
  )sql",
                            error))
      << error;
  const std::string text =
      "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE DBXLIB='SALES'";
  EXPECT_EQ(Rows(text, "ALICE", kTableSelect), (std::vector<std::string>{"CHEAP|SALES|VW|"}));
  BuildFor(7);
  EXPECT_EQ(Rows(text, "ALICE", kTableSelect),
            (std::vector<std::string>{"CHEAP|SALES|VW|", "ORDERS|SALES|TB|"}));
  EXPECT_EQ(Rows(text, "BOB", kTableSelect), (std::vector<std::string>{"CHEAP|SALES|VW|"}));
}

// A table with a primary key is a keyed file: unique, keyed by the key's
// columns in the key's order; a key over a column that may be NULL, or
// twice over one column, is refused.
TEST_F(CatalogSourcesTest, APrimaryKeyMakesAKeyedFile) {
  std::string error;
  ASSERT_TRUE(RunHostScript(store_, R"sql(
    CREATE TABLE SALES.KEYED (A INTEGER NOT NULL, B CHAR(2) NOT NULL, C INTEGER,
                              PRIMARY KEY (B, A));
    GRANT SELECT ON SALES.KEYED TO ALICE;
  )sql",
                            error))
      << error;
  for (const char* refused : {"CREATE TABLE SALES.NULLKEY (A INTEGER, PRIMARY KEY (A));",
                              "CREATE TABLE SALES.TWICE (A INTEGER NOT NULL, PRIMARY KEY (A, A));",
                              "CREATE TABLE SALES.NOSUCH (A INTEGER NOT NULL, PRIMARY KEY (B));"}) {
    EXPECT_FALSE(RunHostScript(store_, refused, error)) << refused;
  }
  BuildFor(7);
  Check(
      {{"the keyed table among the keyed files",
        "ALICE",
        "SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND (DBXLIB = 'SALES') ",
        &kKeyedFiles,
        11 + 2,
        {"KEYED|U"}},
       {"its key fields, in the key's order",
        "ALICE",
        "SELECT DBKFIL,DBKFMT,DBKFLD,DBKPOS,DBKORD FROM QSYS/QADBKATR WHERE DBKLIB='SALES'",
        &kKeyFields,
        33 + 5,
        {"KEYED|KEYED|B|1|A", "KEYED|KEYED|A|2|A"}}});
}

}  // namespace
}  // namespace qx::hostsim
