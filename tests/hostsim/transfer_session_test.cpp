// The host's file-transfer function in process: records in host form, the
// OPTIONS formats, the extract and replace request parsers, and whole
// sessions over a small host (sign-on per request, refusals, uploads).
#include "hostsim/transfer/transfer_session.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/host_decimal.h"
#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/transfer/extract_catalog.h"
#include "hostsim/transfer/record_forms.h"
#include "hostsim/transfer/replace_upload.h"
#include "tests/hostsim/host_client.h"
#include "tests/hostsim/transfer_requests.h"

namespace qx::hostsim::transfer {
namespace {

using Bytes = std::vector<uint8_t>;

// Every column is named "F" and is nullable unless told otherwise, so each encoded record ends
// with a null-map byte. CompleteColumn fills in whatever the type derives from length, precision
// and scale.
HostColumn Column(HostType type, int length, int precision = 0, int scale = 0,
                  bool nullable = true) {
  HostColumn c;
  c.name = "F";
  c.type = type;
  c.length = length;
  c.precision = precision;
  c.scale = scale;
  c.nullable = nullable;
  CompleteColumn(c);
  return c;
}

// Encodes the single value of `selectSql` as one field's record.
Bytes RecordOf(const HostColumn& column, const std::string& selectSql,
               const DateTimeOptions& options = {}) {
  // Each call opens its own in-memory SQLite database only to evaluate the literal select. If
  // prepare fails, stmt stays null; if FieldFor refuses the column, nothing is encoded. Either way
  // the result is empty, and the comparison fails instead of crashing.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, selectSql.c_str(), -1, &stmt, nullptr);
  Bytes out;
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::optional<TransferField> f = FieldFor(column, options);
    if (f) out = EncodeRecord(stmt, {*f}, *EbcdicCodec::ForCcsid(37), options);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

TEST(TransferForms, ValuesInHostFormWithNullMap) {
  struct Case {
    const char* what;
    HostColumn column;
    const char* sql;
    Bytes record;  // value bytes, then the null-map byte
  } cases[] = {
      {"smallint", Column(HostType::kSmallint, 2), "SELECT -2", {0xFF, 0xFE, 0xF0}},
      {"integer",
       Column(HostType::kInteger, 4),
       "SELECT 305419896",
       {0x12, 0x34, 0x56, 0x78, 0xF0}},
      // The scale is implied: 123.45 travels as the integer 12345.
      {"binary with scale",
       Column(HostType::kInteger, 4, 0, 2),
       "SELECT 123.45",
       {0x00, 0x00, 0x30, 0x39, 0xF0}},
      {"packed", Column(HostType::kDecimal, 0, 5, 2), "SELECT -123.45", {0x12, 0x34, 0x5D, 0xF0}},
      {"packed even precision",
       Column(HostType::kDecimal, 0, 4, 0),
       "SELECT 7",
       {0x00, 0x00, 0x7F, 0xF0}},
      {"zoned",
       Column(HostType::kNumeric, 0, 4, 1),
       "SELECT -12.5",
       {0xF0, 0xF1, 0xF2, 0xD5, 0xF0}},
      {"char padded", Column(HostType::kChar, 4), "SELECT 'AB'", {0xC1, 0xC2, 0x40, 0x40, 0xF0}},
      {"varying: length, value, padding",
       Column(HostType::kVarchar, 4),
       "SELECT 'AB'",
       {0x00, 0x02, 0xC1, 0xC2, 0x40, 0x40, 0xF0}},
      {"date",
       Column(HostType::kDate, 10),
       "SELECT '2024-01-31'",
       {0xF2, 0xF0, 0xF2, 0xF4, 0x60, 0xF0, 0xF1, 0x60, 0xF3, 0xF1, 0xF0}},
      {"time",
       Column(HostType::kTime, 8),
       "SELECT '08:15:00'",
       {0xF0, 0xF8, 0x4B, 0xF1, 0xF5, 0x4B, 0xF0, 0xF0, 0xF0}},
      {"null packed keeps a valid zero",
       Column(HostType::kDecimal, 0, 3, 0),
       "SELECT NULL",
       {0x00, 0x0F, 0xF1}},
      {"null integer", Column(HostType::kInteger, 4), "SELECT NULL", {0, 0, 0, 0, 0xF1}},
      {"null varying", Column(HostType::kVarchar, 2), "SELECT NULL", {0, 0, 0x40, 0x40, 0xF1}},
  };
  // Worked values: -2 as a 16-bit two's complement is FF FE, and 305419896 is 0x12345678
  // big-endian. With scale 2, 123.45 is sent as 12345, which is 0x3039. Packed (5,2) -123.45 is
  // the nibbles 1 2 3 4 5 then sign D. Even precision 4 gets a leading zero nibble, giving 00 00
  // 7F. A null packed value still holds zero with sign F. The map byte is F0 for a value and F1
  // for null.
  for (const Case& c : cases) EXPECT_EQ(RecordOf(c.column, c.sql), c.record) << c.what;
}

TEST(TransferForms, TypesWithoutTransferFormAreRefused) {
  // FLOAT and REAL have no transfer form, so FieldFor returns nothing for them, while a DECIMAL
  // column gets a field.
  EXPECT_FALSE(FieldFor(Column(HostType::kFloat, 8), {}));
  EXPECT_FALSE(FieldFor(Column(HostType::kReal, 4), {}));
  EXPECT_TRUE(FieldFor(Column(HostType::kDecimal, 0, 9, 2), {}));
}

TEST(TransferForms, DescriptionBytes) {
  auto codec = EbcdicCodec::ForCcsid(37);
  struct Case {
    const char* what;
    HostColumn column;
    bool digits;  // an upload's description
    uint8_t type, b1, b2, flags;
  } cases[] = {
      {"binary", Column(HostType::kInteger, 4), false, 1, 4, 0, 0x80},
      {"binary with scale", Column(HostType::kInteger, 4, 0, 2, false), false, 1, 4, 2, 0},
      {"packed in bytes", Column(HostType::kDecimal, 0, 9, 2, false), false, 4, 5, 2, 0},
      {"packed in digits for an upload", Column(HostType::kDecimal, 0, 9, 2, false), true, 4, 9, 2,
       0},
      {"zoned", Column(HostType::kNumeric, 0, 7, 3), false, 3, 7, 3, 0x80},
      {"char: 16-bit length, big-endian", Column(HostType::kChar, 300), false, 2, 0x01, 0x2C, 0x80},
      {"varying", Column(HostType::kVarchar, 40), false, 2, 0, 40, 0xC0},
      {"timestamp", Column(HostType::kTimestamp, 26), false, 13, 0, 26, 0x80},
  };
  for (const Case& c : cases) {
    // As the cases show, byte 0 is the type code and bytes 1-2 are a length or a digits/scale
    // pair. The blank-padded name runs from byte 3 through byte 32, and byte 34 holds the flags.
    // Nullable sets 0x80 and varying adds 0x40. Packed (9,2) counts (9+1)/2 = 5 bytes, but an
    // upload's description gives the 9 digits instead. CHAR(300) becomes 0x01 0x2C.
    wire::Description d = Describe(*FieldFor(c.column, {}), *codec, c.digits);
    EXPECT_EQ(d[0], c.type) << c.what;
    EXPECT_EQ(d[1], c.b1) << c.what;
    EXPECT_EQ(d[2], c.b2) << c.what;
    EXPECT_EQ(d[34], c.flags) << c.what;
    EXPECT_EQ(d[3], 0xC6) << c.what;  // "F" in EBCDIC, blank-padded
    EXPECT_EQ(d[32], 0x40) << c.what;
  }
}

TEST(TransferForms, OptionsChooseDateAndTimeForms) {
  struct Case {
    const char* clauses;
    const char* date;
    const char* time;
    int dateLength;
  } cases[] = {
      {" TIMFMT(ISO)  TIMSEP('.')  DATFMT(ISO)  DATSEP('-') ", "2024-03-05", "14.07.09", 10},
      {" DATFMT(USA) TIMFMT(USA) ", "03/05/2024", "02:07 PM", 10},
      {" DATFMT(EUR) TIMFMT(JIS) ", "05.03.2024", "14:07:09", 10},
      {" DATFMT(MDY) DATSEP('/') ", "03/05/24", "14.07.09", 8},
      {" DATFMT(YMD) DATSEP(NUL) ", "240305", "14.07.09", 6},
      {" DATFMT(Julian) DATSEP(',') ", "24,065", "14.07.09", 6},
      {" TIMFMT(HMS) TIMSEP(':') DATFMT(DFT) ", "2024-03-05", "14:07:09", 10},
  };
  // The Julian case checks day 065: 31 + 29 + 5 in leap-year 2024. USA time drops the seconds and
  // turns 14 into 02 PM. Where no time clause is given, the time comes out as it went in. Date
  // length is 10 for four-digit years, 8 for MDY with separators, and 6 for YMD without a
  // separator or Julian with one.
  for (const Case& c : cases) {
    DateTimeOptions o;
    ASSERT_TRUE(ParseOptions(c.clauses, o)) << c.clauses;
    EXPECT_EQ(FormatDate("2024-03-05", o), c.date) << c.clauses;
    EXPECT_EQ(FormatTime("14.07.09", o), c.time) << c.clauses;
    EXPECT_EQ(DateLength(o), c.dateLength) << c.clauses;
  }
  DateTimeOptions o;
  // An unclosed parenthesis, an unknown keyword and a separator outside the accepted set are each
  // refused.
  EXPECT_FALSE(ParseOptions(" DATFMT(ISO ", o));
  EXPECT_FALSE(ParseOptions(" DROP(TABLE) ", o));
  EXPECT_FALSE(ParseOptions(" DATSEP('x') ", o));
}

TEST(TransferParsers, ExtractNamesAreOneLibNameToken) {
  using Kind = ExtractRequest::Kind;
  struct Case {
    const char* text;
    bool ok;
    Kind kind;
    const char* lib;
    const char* name;
    bool prefix;
  } cases[] = {
      {"EXTRACT TABLES ", true, Kind::kLibraries, "", "", false},
      {"EXTRACT TABLES", true, Kind::kLibraries, "", "", false},
      {"extract tables qiws/", true, Kind::kTables, "QIWS", "", false},
      {"EXTRACT TABLES QIWS/QCUST*", true, Kind::kTables, "QIWS", "QCUST", true},
      {"EXTRACT TABLES QIWS/%", true, Kind::kTables, "QIWS", "", false},
      {"EXTRACT TABLES QCUSTCDT", true, Kind::kTables, "", "QCUSTCDT", false},
      {"EXTRACT TABLES(AUT) QIWS/", true, Kind::kAuthorities, "QIWS", "", false},
      {"EXTRACT COLUMNS QIWS/QCUSTCDT", true, Kind::kColumns, "QIWS", "QCUSTCDT", false},
      {"EXTRACT COLUMNS QIWS/", false, Kind::kColumns, "", "", false},
      {"EXTRACT COLUMNS", false, Kind::kColumns, "", "", false},
      {"EXTRACT TABLES QIWS/X' OR '1'='1", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLES QIWS/A;DROP", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLES QI\"WS/", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLES QIWS/A B", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLES TOOLONGLIBNAME/", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLES QIWS/A%B", false, Kind::kTables, "", "", false},
      {"EXTRACT TABLESQIWS/", false, Kind::kTables, "", "", false},
      {"EXTRACT VIEWS QIWS/", false, Kind::kTables, "", "", false},
  };
  // Per the cases, the parser takes a single LIB/NAME token and uppercases it. A trailing '*'
  // makes the name a prefix, and a lone '%' means every name. Quotes, semicolons, spaces, a '%'
  // inside a name, an over-long library, a missing space after TABLES, and an unknown object kind
  // are refused. COLUMNS needs both a library and a name.
  for (const Case& c : cases) {
    ExtractRequest r;
    Refusal refusal;
    bool ok = ParseExtract(c.text, r, refusal);
    EXPECT_EQ(ok, c.ok) << c.text;
    // For refused texts only the outcome is compared; the kind, library and name in those rows are
    // not checked.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.lib, c.lib) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.name_prefix, c.prefix) << c.text;
  }
}

TEST(TransferParsers, ReplaceRequests) {
  ReplaceRequest r;
  ASSERT_TRUE(ParseReplace("REPLACE CUSNUM, LSTNAM, BALDUE INTO QGPL/CUSTOMER", r));
  EXPECT_EQ(r.fields, (std::vector<std::string>{"CUSNUM", "LSTNAM", "BALDUE"}));
  EXPECT_EQ(r.lib, "QGPL");
  EXPECT_EQ(r.file, "CUSTOMER");
  // The following are refused: an empty field list, a file without a library, a trailing
  // statement, a quoted field, and an empty field after a comma.
  for (const char* bad : {"REPLACE INTO QGPL/CUSTOMER", "REPLACE A INTO CUSTOMER",
                          "REPLACE A INTO QGPL/CUSTOMER; DELETE", "REPLACE 'A' INTO QGPL/C",
                          "REPLACE A, INTO QGPL/C"}) {
    ReplaceRequest out;
    EXPECT_FALSE(ParseReplace(bad, out)) << bad;
  }
}

// A small host in process.
class TransferSessionTest : public ::testing::Test {
 protected:
  // SHOP.ITEMS can be read by everyone, and ALICE may also insert and delete. Its second row is
  // null in every nullable column. No one is granted SHOP.SECRET. ALICE's password is stored as
  // "right", while the Start defaults send "alice"/"RIGHT", and the tests expect that to sign on.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(dir_.path(), error)) << error;
    ASSERT_TRUE(store_.AddUser("ALICE", "right", error)) << error;
    ASSERT_TRUE(store_.AddUser("BOB", "bobpw", error)) << error;
    ASSERT_TRUE(RunHostScript(store_, R"sql(
      CREATE COLLECTION SHOP;
      CREATE TABLE SHOP.ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(10), PRICE DECIMAL(7,2),
                               SOLD DATE, RATE FLOAT);
      INSERT INTO SHOP.ITEMS VALUES (1, 'pen', 1.25, '2024-03-05', 0.5),
                                    (2, NULL, NULL, NULL, NULL);
      GRANT SELECT ON SHOP.ITEMS TO PUBLIC;
      GRANT INSERT, DELETE ON SHOP.ITEMS TO ALICE;
      CREATE TABLE SHOP.SECRET (X INTEGER);
    )sql",
                              error))
        << error;
  }

  using Reply = testing::TransferRequests::Reply;
  Reply Start(const std::string& text, const std::string& user = "alice",
              const std::string& password = "RIGHT") {
    return requests_.Start(text, user, password);
  }
  Reply Op(wire::Op op, uint32_t handle, const Bytes& extra = {}) {
    return requests_.Op(op, handle, extra);
  }
  std::vector<wire::Record> FetchAll(uint32_t handle) { return requests_.FetchAll(handle); }

  testing::TempDir dir_;
  HostStore store_;
  ServerIdentity identity_;
  // Members initialize in declaration order, so session_ must stay after store_ and identity_, and
  // requests_ after session_.
  TransferSession session_{store_, identity_};
  testing::TransferRequests requests_{session_};
};

TEST_F(TransferSessionTest, EveryRequestChecksItsPassword) {
  // Each Start signs on again on the same session. A wrong password or an unknown user gets status
  // 5, and the message names CPF22E2 without echoing the password. A later correct sign-on as BOB
  // still succeeds.
  EXPECT_EQ(Start("EXTRACT TABLES ").status, 0);
  // The same conversation, another request with a wrong password.
  Reply bad = Start("EXTRACT TABLES ", "alice", "wrong");
  EXPECT_EQ(bad.status, 5);
  EXPECT_NE(bad.message.find("CPF22E2"), std::string::npos);
  EXPECT_EQ(bad.message.find("wrong"), std::string::npos);
  EXPECT_EQ(Start("EXTRACT TABLES ", "nobody", "x").status, 5);
  EXPECT_EQ(Start("EXTRACT TABLES ", "bob", "bobpw").status, 0);
}

TEST_F(TransferSessionTest, SelectsOutsideTheTransferFormAreRefusedWithTheirMessage) {
  struct Case {
    const char* sql;
    const char* id;
  } cases[] = {
      {"SELECT RATE FROM SHOP/ITEMS", "WS2506"},
      {"SELECT ID FROM SHOP/ITEMS UNION SELECT ID FROM SHOP/ITEMS", "WS2553"},
      {"SELECT ID FROM SHOP/ITEMS WHERE ID IN (SELECT ID FROM SHOP/ITEMS)", "WS2560"},
      {"SELECT ID FROM SHOP/ITEMS WHERE", "WS2565"},
      {"VALUES 1", "WS9826"},
      {"SELECT X FROM SHOP/SECRET", "SQL0551"},
      {"SELECT X FROM SHOP/NOSUCH", "SQL0204"},
  };
  for (const Case& c : cases) {
    Reply r = Start(c.sql);
    EXPECT_EQ(r.status, 5) << c.sql;
    // rfind(id, 0) == 0 checks that the message begins with the id. The cases cover a FLOAT
    // column, UNION, a subquery, an incomplete WHERE, VALUES, a table without authority, and a
    // missing table.
    EXPECT_EQ(r.message.rfind(c.id, 0), 0u) << c.sql << ": " << r.message;
  }
}

// An SQL error comes as the host's message: its id and its text with the
// tokens in their places, the object named before its library.
TEST_F(TransferSessionTest, AnSqlErrorIsTheHostsMessageWithItsNamesInPlace) {
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT X FROM SHOP/NOSUCH", "SQL0204 NOSUCH in SHOP type *FILE not found."},
      {"SELECT X FROM SHOP/SECRET", "SQL0551 Not authorized to object SECRET in SHOP type *FILE."},
      {"SELECT NOCOL FROM SHOP/ITEMS", "SQL0206 Column NOCOL not in specified tables."},
  };
  for (const Case& c : cases) {
    Reply r = Start(c.sql);
    EXPECT_EQ(r.status, 5) << c.sql;
    // The whole message is compared, so the token order and wording must match exactly.
    EXPECT_EQ(r.message, c.message) << c.sql;
  }
}

TEST_F(TransferSessionTest, OptionsHoldForTheNextRequestOnly) {
  // An OPTIONS request returns handle 0 and opens nothing. Its date form applies to the next
  // select only: the second select gets the default ISO date again. Only SOLD's first 10 bytes are
  // decoded, leaving out its null-map byte.
  EXPECT_EQ(Start(" OPTIONS  DATFMT(USA) ").handle, 0u);  // opens nothing
  Reply first = Start("SELECT SOLD FROM SHOP/ITEMS WHERE ID = 1");
  ASSERT_EQ(first.status, 0);
  std::vector<wire::Record> rows = FetchAll(first.handle);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(EbcdicCodec::ForCcsid(37)->Decode(rows[0].bytes.data(), 10), "03/05/2024");
  Reply second = Start("SELECT SOLD FROM SHOP/ITEMS WHERE ID = 1");
  rows = FetchAll(second.handle);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(EbcdicCodec::ForCcsid(37)->Decode(rows[0].bytes.data(), 10), "2024-03-05");
}

TEST_F(TransferSessionTest, ExtractListsOnlyWhatTheCallerMayUse) {
  Reply r = Start("EXTRACT TABLES(AUT) SHOP/");
  ASSERT_EQ(r.status, 0);
  std::vector<wire::Record> rows = FetchAll(r.handle);
  // ALICE's flags YYNY come from the public SELECT plus her INSERT and DELETE. BOB gets only the
  // public SELECT, so YNNN. The lengths list is compared exactly as the session reports it.
  ASSERT_EQ(rows.size(), 1u);  // SHOP/SECRET is granted to nobody
  std::string text = EbcdicCodec::ForCcsid(37)->Decode(rows[0].bytes);
  EXPECT_EQ(text.substr(0, 21), "SHOP/ITEMS           ");
  EXPECT_EQ(text.substr(78, 4), "YYNY");  // SELECT, INSERT, UPDATE, DELETE
  EXPECT_EQ(rows[0].lengths, (std::vector<uint16_t>{21, 25, 75, 82}));
  Reply bob = Start("EXTRACT TABLES(AUT) SHOP/", "BOB", "bobpw");
  rows = FetchAll(bob.handle);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(EbcdicCodec::ForCcsid(37)->Decode(rows[0].bytes).substr(78, 4), "YNNN");
  // For SECRET, a column extract is refused with CPF9802; a missing library gives CPF9801.
  EXPECT_EQ(Start("EXTRACT COLUMNS SHOP/SECRET").message.rfind("CPF9802", 0), 0u);
  EXPECT_EQ(Start("EXTRACT TABLES NOLIB/").message.rfind("CPF9801", 0), 0u);
}

// Record fields are counted in characters: a text of national characters
// (two bytes each in UTF-8) keeps the layout, also at its full 50.
TEST_F(TransferSessionTest, ExtractTextsOfNationalCharactersKeepTheLayout) {
  // Fifty characters of two UTF-8 bytes each, 100 bytes in all, must still fit the 50-character
  // label field.
  const std::string fifty = [] {
    std::string t;
    for (int i = 0; i < 50; ++i) t += i % 2 == 0 ? "\xC3\x84" : "\xC3\xB6";  // Ä ö
    return t;
  }();
  std::string error;
  ASSERT_TRUE(RunHostScript(store_, "LABEL ON TABLE SHOP.ITEMS IS '" + fifty + "'", error))
      << error;
  ASSERT_TRUE(
      RunHostScript(store_, "LABEL ON COLUMN SHOP.ITEMS.NAME TEXT IS '\xC3\x84rger'", error))
      << error;
  auto codec = EbcdicCodec::ForCcsid(37);
  Reply tables = Start("EXTRACT TABLES SHOP/ITEMS");
  std::vector<wire::Record> rows = FetchAll(tables.handle);
  ASSERT_EQ(rows.size(), 1u);
  // The record stays 75 bytes long. Decoding the first 25 bytes gives the decoded length of the
  // text ahead of the label, and the rest of the decoded record must equal the label exactly.
  ASSERT_EQ(rows[0].bytes.size(), 75u);
  EXPECT_EQ(codec->Decode(rows[0].bytes).substr(codec->Decode(rows[0].bytes.data(), 25).size()),
            fifty);
  Reply columns = Start("EXTRACT COLUMNS SHOP/ITEMS");
  rows = FetchAll(columns.handle);
  // There is one row per column of ITEMS. Row 1 is NAME: its text sits at 21 for 50 characters,
  // blank-padded, and its nullable flag "YES" sits at 71.
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_EQ(rows[1].bytes.size(), 74u);
  EXPECT_EQ(codec->Decode(rows[1].bytes.data() + 21, 50), "\xC3\x84rger" + std::string(45, ' '));
  EXPECT_EQ(codec->Decode(rows[1].bytes.data() + 71, 3), "YES");
}

TEST_F(TransferSessionTest, ReplaceKeepsSentRecordsOnlyWhenCommitted) {
  auto upload = [&](bool commit) {
    Reply r = Start("REPLACE ID, NAME, PRICE INTO SHOP/ITEMS");
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.descriptions.size(), 3u);
    if (r.descriptions.size() == 3) {
      // PRICE is DECIMAL(7,2), so an upload's description gives 7 digits rather than 4 bytes.
      EXPECT_EQ(r.descriptions[2][1], 7);  // packed in digits
    }
    // ID 9, NAME varying "ink", PRICE 12.50 (4 bytes), then the null map.
    Bytes record = {0, 0, 0, 9, 0, 3, 0x89, 0x95, 0x92};
    record.insert(record.end(), 7, 0x40);
    Bytes price = {0x00, 0x01, 0x25, 0x0F};
    record.insert(record.end(), price.begin(), price.end());
    record.insert(record.end(), {0xF0, 0xF0, 0xF0});
    wire::MessageWriter payload;
    payload.Bytes16(record.data(), record.size());
    EXPECT_EQ(Op(wire::Op::kSend, r.handle, payload.bytes()).status, 0);
    // A record of the wrong length is refused.
    wire::MessageWriter shortOne;
    shortOne.Bytes16(record.data(), record.size() - 1);
    EXPECT_EQ(Op(wire::Op::kSend, r.handle, shortOne.bytes()).status, 5);
    // The first end, with 4, ends the sent data, as in the failure test. A second end then closes
    // the request: with 6 the sent records are kept, and with 7 they are dropped, as the counts
    // after each upload show.
    Op(wire::Op::kEnd, r.handle, {4});
    EXPECT_EQ(Op(wire::Op::kEnd, r.handle, {static_cast<uint8_t>(commit ? 6 : 7)}).status, 0);
  };
  upload(false);
  Reply before = Start("SELECT ID FROM SHOP/ITEMS");
  EXPECT_EQ(FetchAll(before.handle).size(), 2u);
  upload(true);
  Reply after = Start("SELECT ID, NAME FROM SHOP/ITEMS");
  std::vector<wire::Record> rows = FetchAll(after.handle);
  // After a committed replace only the uploaded row is left, so the file's earlier rows are
  // replaced and not added to. Byte 3 is the low byte of the big-endian ID.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bytes[3], 9);
  // Bob may read the file but not replace it.
  EXPECT_EQ(Start("REPLACE ID INTO SHOP/ITEMS", "BOB", "bobpw").message.rfind("CPF9802", 0), 0u);
}

// A text field keeps every byte it was sent, a NUL among them, as the host's
// records hold them.
TEST_F(TransferSessionTest, UploadedTextKeepsItsNulBytes) {
  Reply r = Start("REPLACE ID, NAME INTO SHOP/ITEMS");
  ASSERT_EQ(r.status, 0) << r.message;
  // ID 5, NAME varying "a", NUL, "b" (EBCDIC), blank-padded to 10.
  Bytes record = {0, 0, 0, 5, 0, 3, 0x81, 0x00, 0x82};
  record.insert(record.end(), 7, 0x40);
  record.insert(record.end(), {0xF0, 0xF0});
  wire::MessageWriter payload;
  payload.Bytes16(record.data(), record.size());
  ASSERT_EQ(Op(wire::Op::kSend, r.handle, payload.bytes()).status, 0);
  ASSERT_EQ(Op(wire::Op::kEnd, r.handle, {6}).status, 0);
  Reply read = Start("SELECT ID, NAME FROM SHOP/ITEMS");
  ASSERT_EQ(read.status, 0) << read.message;
  std::vector<wire::Record> rows = FetchAll(read.handle);
  ASSERT_EQ(rows.size(), 1u);
  // ID, then NAME's length and bytes as sent.
  ASSERT_GE(rows[0].bytes.size(), 9u);
  // Bytes 4 to 8 are NAME's 2-byte length 3 followed by a, NUL, b, unchanged.
  EXPECT_EQ(Bytes(rows[0].bytes.begin() + 4, rows[0].bytes.begin() + 9),
            (Bytes{0, 3, 0x81, 0x00, 0x82}));
}

// Decimals of up to 31 digits go out as they went in, from a script and
// from an upload.
TEST_F(TransferSessionTest, LongDecimalsKeepEveryDigit) {
  std::string error;
  // DECIMAL(31,2) packs 31 digits plus a sign nibble into 16 bytes. NUMERIC(20,5) is 20 zoned
  // bytes.
  ASSERT_TRUE(RunHostScript(store_, R"sql(
    CREATE TABLE SHOP.LEDGER (N INTEGER NOT NULL, AMOUNT DECIMAL(31,2), Z NUMERIC(20,5));
    INSERT INTO SHOP.LEDGER VALUES (1, 12345678901234567890123456789.01, 123456789012345.12345),
                                   (2, -98765432109876543210987654321.99, -0.00001);
    GRANT SELECT, INSERT, DELETE ON SHOP.LEDGER TO ALICE;
  )sql",
                            error))
      << error;
  auto zoned = [](const std::string& digits, bool negative) {
    Bytes out;
    for (char d : digits) out.push_back(static_cast<uint8_t>(0xF0 | (d - '0')));
    // A negative zoned value carries zone D in its last byte, so -0.00001 becomes nineteen F0
    // bytes then D1.
    if (negative) out.back() = static_cast<uint8_t>(0xD0 | (out.back() & 0x0F));
    return out;
  };
  auto row = [&](uint8_t n, Bytes packed, Bytes zonedValue) {
    Bytes r = {0, 0, 0, n};
    r.insert(r.end(), packed.begin(), packed.end());
    r.insert(r.end(), zonedValue.begin(), zonedValue.end());
    r.insert(r.end(), {0xF0, 0xF0, 0xF0});
    return r;
  };
  const Bytes first = row(1,
                          {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34,
                           0x56, 0x78, 0x90, 0x1F},
                          zoned("12345678901234512345", false));
  const Bytes second = row(2,
                           {0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76,
                            0x54, 0x32, 0x19, 0x9D},
                           zoned("00000000000000000001", true));
  Reply r = Start("SELECT N, AMOUNT, Z FROM SHOP/LEDGER");
  ASSERT_EQ(r.status, 0) << r.message;
  std::vector<wire::Record> rows = FetchAll(r.handle);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].bytes, first);
  EXPECT_EQ(rows[1].bytes, second);

  // The same rows sent back by an upload, in the other order.
  Reply upload = Start("REPLACE N, AMOUNT, Z INTO SHOP/LEDGER");
  ASSERT_EQ(upload.status, 0) << upload.message;
  for (const Bytes& record : {second, first}) {
    wire::MessageWriter payload;
    payload.Bytes16(record.data(), record.size());
    EXPECT_EQ(Op(wire::Op::kSend, upload.handle, payload.bytes()).status, 0);
  }
  // The replace leaves only the sent rows, and the select returns them in the order they were
  // sent.
  EXPECT_EQ(Op(wire::Op::kEnd, upload.handle, {6}).status, 0);
  r = Start("SELECT N, AMOUNT, Z FROM SHOP/LEDGER");
  rows = FetchAll(r.handle);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].bytes, second);
  EXPECT_EQ(rows[1].bytes, first);
}

// A query that fails after records already went out (a division by zero,
// an overflow or a conversion at row k): no batch before it says it is the last, the fetch
// where the rows run out is refused with the host's -802 message, and so is
// every fetch after it until the data is ended. The failing row is placed
// from the batches of the same query without a failure: in the first batch,
// at its last row, at the first row of the next batch and at the last row.
TEST_F(TransferSessionTest, AFailureAfterRecordsIsTheAnswerWhereTheRowsRunOut) {
  constexpr int kRows = 300;
  // A 100-character pad keeps the records long enough that the 300 rows need several batches.
  std::string script = "CREATE TABLE SHOP.NUMS (ID INTEGER NOT NULL, PAD CHAR(100));\n";
  script += "INSERT INTO SHOP.NUMS VALUES ";
  for (int id = 1; id <= kRows; ++id)
    script += (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'row')";
  script += ";\nGRANT SELECT ON SHOP.NUMS TO PUBLIC;\n";
  std::string error;
  ASSERT_TRUE(RunHostScript(store_, script, error)) << error;

  // The batches of the whole result, for where the failing rows go.
  Reply whole = Start("SELECT ID, PAD, DECIMAL(ID, 4, 0) FROM SHOP/NUMS");
  ASSERT_EQ(whole.status, 0) << whole.message;
  Reply first = Op(wire::Op::kFetch, whole.handle);
  ASSERT_EQ(first.status, 0);
  const int perBatch = static_cast<int>(first.records.size());
  ASSERT_GT(perBatch, 2);
  // These asserts leave room for failing rows up to the first row of a third batch, with kRows
  // still beyond it.
  ASSERT_LT(2 * perBatch + 2, kRows);
  // The whole-result request is ended with 7 after one fetch; only the batch size was needed.
  EXPECT_EQ(Op(wire::Op::kEnd, whole.handle, {7}).status, 0);

  // Every query has records of the same length, so that the batches break
  // where they do in the query without a failure.
  struct Kind {
    const char* name;
    const char* type;  // the -802 error type the message names first
    std::string (*query)(int k);
  };
  const Kind kinds[] = {
      {"division by zero", kDivisionByZeroType,
       [](int k) {
         return "SELECT ID, PAD, DECIMAL(ID, 4, 0) FROM SHOP/NUMS WHERE 10 / (ID - " +
                std::to_string(k) + ") < 100";
       }},
      // ID + (2147483648 - k) passes the largest INTEGER from row k on.
      {"overflow", kOverflowType,
       [](int k) {
         return "SELECT ID, PAD, DECIMAL(ID, 4, 0) FROM SHOP/NUMS WHERE ID + " +
                std::to_string(2147483648LL - k) + " > 0";
       }},
      // ID + (10000 - k) has five digits from row k on: it does not convert.
      {"conversion", kOverflowType,
       [](int k) {
         return "SELECT ID, PAD, DECIMAL(ID + " + std::to_string(10000 - k) +
                ", 4, 0) FROM SHOP/NUMS";
       }},
  };
  // The failing rows are the first row, the second, the last of the first batch, the first and
  // second of the second batch, the first of the third batch, and the very last row.
  const int failing[] = {1, 2, perBatch, perBatch + 1, perBatch + 2, 2 * perBatch + 1, kRows};
  for (const Kind& kind : kinds) {
    for (int k : failing) {
      const std::string sql = kind.query(k);
      SCOPED_TRACE(std::string(kind.name) + " at row " + std::to_string(k) + ": " + sql);
      Reply r = Start(sql);
      ASSERT_EQ(r.status, 0) << r.message;
      std::vector<int> ids;
      Reply fetched;
      for (int guard = 0; guard < kRows; ++guard) {
        fetched = Op(wire::Op::kFetch, r.handle);
        if (fetched.status != 0) break;
        EXPECT_FALSE(fetched.last) << "a batch before the failure said it was the last";
        for (const wire::Record& record : fetched.records) {
          ASSERT_GE(record.bytes.size(), 4u);
          // IDs are read from each record's first 4 bytes, big-endian.
          ids.push_back(static_cast<int>(record.bytes[0]) << 24 | record.bytes[1] << 16 |
                        record.bytes[2] << 8 | record.bytes[3]);
        }
      }
      std::vector<int> before;
      for (int id = 1; id < k; ++id) before.push_back(id);
      // Every row before k arrived, in order, and none from k on.
      EXPECT_EQ(ids, before);
      // The message's id, then the error type as its first token.
      const std::string id = "SQL0802 " + std::string(kind.type);
      EXPECT_EQ(fetched.status, 5);
      // The message begins with "SQL0802 <type>", followed by either its end or a space, so a
      // longer type name that shares the prefix does not match.
      EXPECT_TRUE(fetched.message.rfind(id, 0) == 0 &&
                  (fetched.message.size() == id.size() || fetched.message[id.size()] == ' '))
          << fetched.message;
      // The refusal repeats unchanged on each later fetch until the data is ended.
      for (int again = 0; again < 2; ++again) {
        Reply later = Op(wire::Op::kFetch, r.handle);
        EXPECT_EQ(later.status, 5);
        EXPECT_EQ(later.message, fetched.message);
      }
      // Ending the data lets the failure go: the request reads as ended.
      EXPECT_EQ(Op(wire::Op::kEnd, r.handle, {4}).status, 0);
      // After ending with 4, a fetch gets status 9 rather than the failure. An end with 7 then
      // releases the handle.
      EXPECT_EQ(Op(wire::Op::kFetch, r.handle).status, 9);
      EXPECT_EQ(Op(wire::Op::kEnd, r.handle, {7}).status, 0);
    }
  }
}

TEST_F(TransferSessionTest, UnknownOrReleasedHandles) {
  Reply r = Start("SELECT ID FROM SHOP/ITEMS");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Op(wire::Op::kEnd, r.handle, {7}).status, 0);
  // A released handle and a handle never issued both get 11. A message too short to be read as a
  // request gets 10 as its first reply byte.
  EXPECT_EQ(Op(wire::Op::kFetch, r.handle).status, 11);
  EXPECT_EQ(Op(wire::Op::kFetch, 12345).status, 11);
  Bytes garbage = {9, 9, 9};
  EXPECT_EQ(session_.HandleTurn(garbage)[0], 10);
}

}  // namespace
}  // namespace qx::hostsim::transfer
