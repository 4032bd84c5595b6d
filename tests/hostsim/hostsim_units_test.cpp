// The simulated host's pieces in process: host forms, the translation of host
// SQL, and scripts with their type metadata.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "hostsim/host_decimal.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/host_values.h"
#include "hostsim/options.h"
#include "hostsim/private_log.h"
#include "hostsim/sql_translate.h"
#include "tests/hostsim/scratch_store.h"

namespace qx::hostsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case gives both host encodings of one value. In the packed form every byte holds two digit
// nibbles and the last nibble is the sign; the table shows F after positive values and D after
// negative ones. For "123.45" at precision 5, scale 2, the digits 12345 plus the sign nibble fill
// exactly three bytes. The zoned form takes one byte per digit and carries the sign in the high
// nibble of the last byte.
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
  // Both encoders must accept every case. The value is streamed into each failure message so that
  // a failing row is named.
  for (const Case& c : cases) {
    Bytes packed, zoned;
    ASSERT_TRUE(EncodePacked(c.value, c.precision, c.scale, packed)) << c.value;
    ASSERT_TRUE(EncodeZoned(c.value, c.precision, c.scale, zoned)) << c.value;
    EXPECT_EQ(packed, c.packed) << c.value;
    EXPECT_EQ(zoned, c.zoned) << c.value;
  }
  Bytes out;
  // At precision 5 and scale 0 the largest value is 99999, so a sixth integer digit is refused
  // rather than cut off; a letter makes the text no number at all.
  EXPECT_FALSE(EncodePacked("100000", 5, 0, out));  // does not fit
  EXPECT_FALSE(EncodePacked("12a", 5, 0, out));
  std::string text;
  const uint8_t packed[] = {0x12, 0x34, 0x5D};
  // Decoding runs the other way: the D sign nibble gives the minus, and scale 2 puts the point
  // before the last two digits.
  ASSERT_TRUE(DecodePacked(packed, 5, 2, text));
  EXPECT_EQ(text, "-123.45");
  // A nibble above 9 in a digit position makes the bytes no packed decimal, so decoding must fail.
  const uint8_t bad[] = {0x1A, 0x34, 0x5D};
  EXPECT_FALSE(DecodePacked(bad, 5, 2, text));
}

// DecimalStorageOf picks how a decimal text is kept. Up to 18 significant digits without a point
// give kInteger, up to 15 with a point give kNumber, more give kText. An exponent, a stray letter
// or an empty text give no decimal at all. The "1234567890123456.00" case shows that a written
// point keeps a value out of integer storage even when its fraction is only zeros.
TEST(HostsimForms, DecimalsKeepEveryDigit) {
  struct Case {
    const char* value;
    std::optional<DecimalStorage> storage;
  } cases[] = {
      {"123456789012345678", DecimalStorage::kInteger},  // 18 digits fit a 64-bit integer
      {"-000000000000000000000000000042", DecimalStorage::kInteger},  // leading zeros are no digits
      {"1234567890123456789", DecimalStorage::kText},                 // 19 digits may pass 64 bits
      {"12345678901234.5", DecimalStorage::kNumber},                  // 15 significant digits
      {"0.000000000000001", DecimalStorage::kNumber},
      {"1234567890123.4500", DecimalStorage::kNumber},  // trailing zeros are no digits
      {"1234567890123456.7", DecimalStorage::kText},    // 17 digits
      {"12345678901234567890123456789.01", DecimalStorage::kText},
      {"-98765432109876543210987654321.99", DecimalStorage::kText},
      {"1234567890123456.00", DecimalStorage::kText},
      {"1.5E2", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals means a nullopt case passes only when DecimalStorageOf also gives
  // nullopt.
  for (const Case& c : cases) EXPECT_EQ(DecimalStorageOf(c.value), c.storage) << c.value;
}

// The exact arithmetic at the result's precision and scale: further places
// cut off, 31 digits the most, division by zero and overflow named apart.
TEST(HostsimDecimal, ArithmeticAtTheResultsPrecisionAndScale) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    int precision, scale;
    const char* result;  // nullptr: refused with `type`
    const char* type;
  };
  // 5 / 3 at scale 28 ends in a 6, not a 7, so further places are cut off, not rounded, and the
  // negative quotient is cut toward zero. 29 nines times 30.0 has a 31-digit integer part, which
  // needs 32 digits with one place and overflows. Times 3.0 gives 30 integer digits plus one
  // place, exactly 31. Subtracting 0.01 from the 29-nine negative value needs a 30th integer
  // digit, so 32 in all.
  const Case cases[] = {
      {'/', "5", "3", 31, 28, "1.6666666666666666666666666666", nullptr},
      {'/', "-5", "3", 31, 28, "-1.6666666666666666666666666666", nullptr},
      {'/', "7", "0", 31, 2, nullptr, kDivisionByZeroType},
      {'+', "9999999999999999999999999999999", "1", 31, 0, nullptr, kOverflowType},
      {'-', "-99999999999999999999999999999.99", "0.01", 31, 2, nullptr, kOverflowType},
      {'+', "-99999999999999999999999999999.99", "0.01", 31, 2,
       "-99999999999999999999999999999.98", nullptr},
      {'*', "99999999999999999999999999999", "30.0", 31, 1, nullptr, kOverflowType},
      {'*', "99999999999999999999999999999", "3.0", 31, 1, "299999999999999999999999999997.0",
       nullptr},
      {'*', "1234567.89", "0.5", 9, 3, "617283.945", nullptr},
      {'*', "0.0001", "0.0001", 31, 8, "0.00000001", nullptr},
      {'-', "0.1", "0.25", 4, 2, "-0.15", nullptr},
      {'+', "12345678901234567890123456789.01", "-12345678901234567890123456789.01", 31, 2,
       "0.00", nullptr},
  };
  // Both operands are read before the operation, so a refusal can only come from ExactArithmetic
  // itself.
  for (const Case& c : cases) {
    ExactNumber a, b, out;
    ASSERT_TRUE(ReadExactNumber(c.a, a)) << c.a;
    ASSERT_TRUE(ReadExactNumber(c.b, b)) << c.b;
    // type starts null, so the string check below sees only what ExactArithmetic set on refusal.
    const char* type = nullptr;
    const bool ok = ExactArithmetic(c.op, a, b, c.precision, c.scale, out, type);
    // The operation is rebuilt as text, for example "7 / 0", so that each failure message names
    // its row.
    const std::string what = std::string(c.a) + " " + c.op + " " + c.b;
    if (c.result == nullptr) {
      EXPECT_FALSE(ok) << what;
      EXPECT_STREQ(type, c.type) << what;
    } else {
      ASSERT_TRUE(ok) << what;
      // ExactText writes every place of the result's scale, as the "0.00" sum of two opposite
      // values shows.
      EXPECT_EQ(ExactText(out), c.result) << what;
    }
  }
  ExactNumber n;
  // 39 digits are more than the 31 an exact number holds, and an exponent form is not read at all.
  EXPECT_FALSE(ReadExactNumber("123456789012345678901234567890123456789", n));
  EXPECT_FALSE(ReadExactNumber("1e5", n));
}

TEST(HostsimForms, EbcdicRoundTripAndSubstitution) {
  auto codec = EbcdicCodec::ForCcsid(37);
  ASSERT_TRUE(codec);
  // Eight characters give eight bytes, with both blanks written as 0x40.
  EXPECT_EQ(codec->Encode("AZ az 09"), (Bytes{0xC1, 0xE9, 0x40, 0x81, 0xA9, 0x40, 0xF0, 0xF9}));
  // Characters beyond ASCII, here two-byte UTF-8 sequences, must survive the round trip unchanged.
  EXPECT_EQ(codec->Decode(codec->Encode("Ümlaut £")), "Ümlaut £");
  // The missing character becomes the single byte 0x3F rather than being dropped.
  EXPECT_EQ(codec->Encode("\xE2\x82\xAC"), (Bytes{0x3F}));  // the euro sign is not in page 37
  // EncodeFixed pads to the given width with blank bytes: "AB" in four bytes leaves two 0x40.
  EXPECT_EQ(codec->EncodeFixed("AB", 4), (Bytes{0xC1, 0xC2, 0x40, 0x40}));
  // A CCSID the host does not serve gives a result that tests false.
  EXPECT_FALSE(EbcdicCodec::ForCcsid(1252));
  // Bytes cut off in the middle of a UTF-8 sequence are not read past.
  EXPECT_EQ(codec->Encode(std::string("\xC3", 1)).size(), 1u);
}

// Every page the host serves holds the Latin-1 graphic characters: each has a
// byte of its own (no substitute) and reads back as itself; at 285 the
// macron too, where iconv names the overline.
TEST(HostsimForms, EveryLatin1CharacterOfEveryServedPage) {
  for (uint16_t ccsid : {37, 273, 277, 278, 280, 284, 285, 297, 500, 871}) {
    auto codec = EbcdicCodec::ForCcsid(ccsid);
    ASSERT_TRUE(codec) << ccsid;
    std::set<uint8_t> bytes;
    // The loop visits every code from the blank up to 0xFF, one Latin-1 character at a time.
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
      // Codes 0x7F to 0x9F are DEL and the C1 controls, not graphic characters, so they are
      // skipped.
      if (code >= 0x7F && code < 0xA0) continue;
      // Codes below 0x80 are one UTF-8 byte. Higher ones take two: the lead byte is 0xC0 plus the
      // top two bits and the follow byte is 0x80 plus the low six, so 0xDC becomes 0xC3 0x9C.
      std::string utf8 = code < 0x80 ? std::string(1, static_cast<char>(code))
                                     : std::string{static_cast<char>(0xC0 | (code >> 6)),
                                                   static_cast<char>(0x80 | (code & 0x3F))};
      Bytes encoded = codec->Encode(utf8);
      // ASSERT stops at the first character that does not take exactly one byte, because
      // encoded[0] is read next.
      ASSERT_EQ(encoded.size(), 1u);
      EXPECT_NE(encoded[0], kEbcdicSubstitute) << ccsid << " U+" << std::hex << code;
      EXPECT_EQ(codec->Decode(encoded), utf8) << ccsid << " U+" << std::hex << code;
      // The set counts distinct bytes, so the check after the loop can require one byte of its own
      // per character.
      bytes.insert(encoded[0]);
    }
    // 0x20 to 0x7E are 95 codes and 0xA0 to 0xFF are 96, so 191 distinct bytes are expected.
    EXPECT_EQ(bytes.size(), 0x5F + 0x60u) << ccsid;  // one byte per character
  }
  // The overline that iconv reads at 285 writes the same byte as the macron.
  auto uk = EbcdicCodec::ForCcsid(285);
  // Page 285 was already asserted to exist inside the loop, so uk is not checked again here.
  EXPECT_EQ(uk->Encode("\xE2\x80\xBE"), uk->Encode("\xC2\xAF"));
}

// Character strings compare as the host compares them: by their bytes in the
// host's code page (the bytes in the comments are those of the page's
// chart), the shorter padded with blanks (0x40); a character the page lacks
// after every one it holds, and among those by its code point.
TEST(HostsimForms, CharactersCompareByTheirBytesInTheHostsPage) {
  struct Case {
    uint16_t ccsid;
    const char* a;
    const char* b;
    // order is -1, 0 or 1, the exact value ComparePadded must return for a against b.
    int order;
  } cases[] = {
      {37, "ab", "ab  ", 0},                    // padded
      {37, "", " ", 0},                         //
      {37, "ab", "ab\x01", 1},                  // the blank pads: 0x40 is above 0x01
      {37, "a", "a\t", 1},                      // tab 0x05 below the blank
      {37, "ab", "a", 1},                       // b 0x82 above the blank
      {37, "Ab", "ab", 1},                      // A 0xC1 above a 0x81
      {37, "abc", "ABC", -1},                   //
      {37, "ABC", "123", -1},                   // C 0xC3 below 1 0xF1
      {37, "z", "A", -1},                       // z 0xA9 below A 0xC1
      {37, "Z", "0", -1},                       // Z 0xE9 below 0 0xF0
      {37, " x", ".x", -1},                     // blank 0x40 below . 0x4B
      {37, "\xC3\x84", "\xC2\xA2", 1},          // \u00c4 0x63 above \u00a2 0x4A
      {273, "\xC3\x84", "\xC2\xA2", -1},        // in 273: \u00c4 0x4A below \u00a2 0xB0
      {37, "\xE2\x82\xAC", "9", 1},             // the euro sign, not in 37, after 9 0xF9
      {37, "\xE2\x82\xAC", "\xC3\xBF", 1},      // and after \u00ff 0xDF
      {37, "a\xE2\x82\xAC", "a", 1},            // and after the padding blank
      {37, "\xE2\x82\xAC", "\xE2\x80\xB0", 1},  // U+20AC after U+2030, neither in 37
      {37, "\xE2\x82\xAC", "\xE2\x82\xAC ", 0},
  };
  // Each pair is compared both ways, so the order must flip sign when the operands swap and stay 0
  // for equal strings.
  for (const Case& c : cases) {
    auto page = EbcdicCodec::ForCcsid(c.ccsid);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->ComparePadded(c.a, c.b), c.order) << c.ccsid << " " << c.a << " " << c.b;
    EXPECT_EQ(page->ComparePadded(c.b, c.a), -c.order) << c.ccsid << " " << c.b << " " << c.a;
  }
}

// CharacterCount counts UTF-8 characters, not bytes: "\xC3\x84\xC3\xB6x" is five bytes but three
// characters. PadCharacters adds blanks up to the count, or cuts after that many characters and
// never inside a two-byte sequence; a width of 0 gives the empty string.
TEST(HostsimForms, TextsAreCountedAndPaddedInCharacters) {
  EXPECT_EQ(CharacterCount(""), 0u);
  EXPECT_EQ(CharacterCount("abc"), 3u);
  EXPECT_EQ(CharacterCount("\xC3\x84\xC3\xB6x"), 3u);
  EXPECT_EQ(PadCharacters("\xC3\x84x", 4), "\xC3\x84x  ");
  EXPECT_EQ(PadCharacters("\xC3\x84\xC3\xB6x", 2), "\xC3\x84\xC3\xB6");
  EXPECT_EQ(PadCharacters("ab", 0), "");
}

// Run fills a context with TESTER as library and user and HOSTSIM as server. Its exists callback
// knows only QIWS.QCUSTCDT and TESTER.MINE, so every other file reaches Translate as missing.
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

// Each host statement must translate to exactly the text given, with tokens set apart by single
// spaces and names made upper case. LIB/FILE is read as LIB.FILE, CONCAT becomes ||, CURRENT DATE
// becomes HS_CURRENT_DATE(0), USER becomes the context's user as a literal and ISNOT becomes IS
// NOT.
TEST_F(HostsimTranslateTest, NamesAndHostSyntax) {
  struct Case {
    const char* host;
    const char* sqlite;
  } cases[] = {
      // A file of another library than the user's, without a correlation
      // name, is known as LIB.FILE: a qualifier FILE would be the user's.
      {"SELECT * FROM QIWS.QCUSTCDT", "SELECT * FROM \"QIWS.QCUSTCDT\" AS \"QIWS.QCUSTCDT\""},
      {"SELECT MINE.X FROM TESTER.MINE", "SELECT MINE . X FROM \"TESTER.MINE\" AS \"MINE\""},
      // The bracket of a joined table holds files.
      {"SELECT K.X FROM (QIWS.QCUSTCDT K JOIN MINE M ON 1 = 1)",
       "SELECT K . X FROM ( \"QIWS.QCUSTCDT\" K JOIN \"TESTER.MINE\" M ON 1 = 1 )"},
      {"select cusnum from qiws/qcustcdt c", "SELECT CUSNUM FROM \"QIWS.QCUSTCDT\" C"},
      {"SELECT A.X, B.Y FROM QIWS.QCUSTCDT A, MINE B",
       "SELECT A . X , B . Y FROM \"QIWS.QCUSTCDT\" A , \"TESTER.MINE\" B"},
      {"SELECT QIWS.QCUSTCDT.CUSNUM FROM QIWS.QCUSTCDT",
       "SELECT \"QIWS.QCUSTCDT\".CUSNUM FROM \"QIWS.QCUSTCDT\" AS \"QIWS.QCUSTCDT\""},
      {"SELECT LSTNAM CONCAT INIT FROM MINE;",
       "SELECT LSTNAM || INIT FROM \"TESTER.MINE\" AS \"MINE\""},
      {"SELECT CURRENT DATE, USER, 'it''s' FROM MINE",
       "SELECT HS_CURRENT_DATE(0) , 'TESTER' , 'it''s' FROM \"TESTER.MINE\" AS \"MINE\""},
      {"WITH T(N) AS (SELECT 1 FROM MINE) SELECT N FROM T",
       "WITH T ( N ) AS ( SELECT 1 FROM \"TESTER.MINE\" AS \"MINE\" ) SELECT N FROM T"},
      {"SELECT CUSNUM FROM MINE WHERE CITY ISNOT NULL",
       "SELECT CUSNUM FROM \"TESTER.MINE\" AS \"MINE\" WHERE CITY IS NOT NULL"},
      // Names with $ # @ are quoted for SQLite; the host's not sign is "<>".
      // Operands whose types are not known here (no columns are given) are
      // compared by the host's comparison function, as numbers.
      {"SELECT A#B, X.C@D FROM MINE X WHERE E$F \xC2\xAC= 1 AND QIWS.QCUSTCDT.G#H = 2",
       "SELECT \"A#B\" , X . \"C@D\" FROM \"TESTER.MINE\" X WHERE HS_CMP ( \"E$F\" , 1 , 'N' ) "
       "<> 0 AND HS_CMP ( \"QIWS.QCUSTCDT\".\"G#H\" , 2 , 'N' ) = 0"},
      // Long numbers stay SQLite's numbers in a query.
      // A constant longer than a double holds goes to SQLite as its text.
      {"SELECT 12345678901234567890.5 FROM MINE",
       "SELECT X'31323334353637383930313233343536373839302E35' FROM \"TESTER.MINE\" AS "
       "\"MINE\""},
  };
  for (const Case& c : cases) {
    Translation out;
    HostSqlError error;
    // On refusal the message shows the host statement and the SQLCODE it produced.
    ASSERT_TRUE(Run(c.host, out, error)) << c.host << " -> " << error.sqlcode;
    EXPECT_EQ(out.sql, c.sqlite) << c.host;
    // Every case, WITH included, must be classed as a query.
    EXPECT_EQ(out.kind, StatementKind::kQuery);
  }
}

// The context is built here rather than through Run. exists accepts every name, and source gives a
// body only for QSYS files. That body replaces the file in FROM, with the file's quoted name as
// its alias, while MINE stays a plain table of the default library.
TEST_F(HostsimTranslateTest, FilesWithASourceOfTheirOwn) {
  TranslateContext context;
  context.default_library = "TESTER";
  context.exists = [](const std::string&, const std::string&) { return true; };
  context.source = [](const std::string& lib,
                      const std::string& name) -> std::optional<std::string> {
    // Returning nullopt means the file has no source of its own and is read as a table.
    if (lib != "QSYS") return std::nullopt;
    return "(SELECT A FROM \"" + lib + "." + name + "\" WHERE F(A))";
  };
  Translation out;
  HostSqlError error;
  ASSERT_TRUE(Translate("SELECT A FROM QSYS/X, MINE WHERE A ISNOT NULL", context, out, error));
  EXPECT_EQ(out.sql,
            "SELECT A FROM (SELECT A FROM \"QSYS.X\" WHERE F(A)) AS \"QSYS.X\" , \"TESTER.MINE\" "
            "AS \"MINE\" WHERE A IS NOT NULL");
  // out.tables must hold two entries for the two files the statement names.
  EXPECT_EQ(out.tables.size(), 2u);
}

// A script's INSERT keeps numbers that SQLite would shorten as their text,
// with the sign that stands before them, and computes with them exactly.
TEST_F(HostsimTranslateTest, ScriptNumbersKeepTheirDigits) {
  TranslateContext context;
  context.default_library = "TESTER";
  context.exists = [](const std::string&, const std::string&) { return true; };
  // exact_numbers turns on the script form, where long constants keep every digit instead of
  // becoming SQLite doubles.
  context.exact_numbers = true;
  Translation out;
  HostSqlError error;
  // In -12345678901234567.5 the minus follows a comma, so it is a sign and enters the constant's
  // text. In 3 - 12345678901234567.5 it stands between operands, so the subtraction goes to
  // HS_ARITH with the long operand as text. 2.5 is short enough to stay a plain number.
  ASSERT_TRUE(
      Translate("INSERT INTO MINE VALUES (1, -12345678901234567.5, 2.5, 3 - 12345678901234567.5)",
                context, out, error));
  EXPECT_EQ(
      out.sql,
      "INSERT INTO \"TESTER.MINE\" VALUES ( 1 , X'2D31323334353637383930313233343536372E35' , "
      "2.5 , HS_ARITH ( '-' , 3 , X'31323334353637383930313233343536372E35' , 'D' , 19 , 1 ) )");
}

// The cases show -204 for names that resolve to no host file, and -104 for a second statement, an
// unclosed string or a stray character.
TEST_F(HostsimTranslateTest, RefusedStatements) {
  struct Case {
    const char* host;
    int sqlcode;
  } cases[] = {
      {"SELECT * FROM QIWS.NOFILE", -204},
      {"SELECT * FROM NOFILE", -204},       // the user's own library has no such file
      {"SELECT * FROM \"hs_user\"", -204},  // catalog tables are no host files
      {"SELECT * FROM QIWS.QCUSTCDT; DROP TABLE X", -104},
      {"SELECT 'open", -104},
      {"SELECT ` FROM X", -104},
  };
  for (const Case& c : cases) {
    Translation out;
    HostSqlError error;
    // Translation must fail and must report the expected SQLCODE in error.
    EXPECT_FALSE(Run(c.host, out, error)) << c.host;
    EXPECT_EQ(error.sqlcode, c.sqlcode) << c.host;
  }
}

TEST(HostsimScript, TablesKeepTheirHostTypes) {
  // The store is opened in a scratch directory, and one script then builds a library holding a
  // table of ten column types, a view, a unique index and grants.
  testing::ScratchStore scratch("hostsim-units");
  HostStore& store = scratch.store();
  std::string error;
  ASSERT_TRUE(store.Open(scratch.dir(), error)) << error;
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
  )",
                            error))
      << error;
  // DECIMAL(7,2) has length 4, the bytes that seven packed digits and a sign nibble fill, and
  // NUMERIC(4) has a length equal to its four digits. DATE, TIME and TIMESTAMP take 10, 8 and 26,
  // the character counts of "2024-01-31", "08.15.00" and "2024-01-31-08.15.00.000000".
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
  // ASSERT, so the loop never indexes expected past its end when the column count is wrong.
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
  // ANYONE is never named in the script, so only the grant to PUBLIC lets it select from T.
  // SOMEONE's grant on V was revoked, and the LIB1/V spelling reached the same view.
  EXPECT_TRUE(store.CanSelect("ANYONE", "LIB1", "T"));
  EXPECT_FALSE(store.CanSelect("SOMEONE", "LIB1", "V"));
  EXPECT_EQ(store.FindObject("LIB1", "V"), ObjectKind::kView);
  // Statements the script runner does not take, and bad definitions.
  for (const char* bad :
       {"CREATE TABLE LIB1.U (A BLOB)", "CREATE TABLE NOLIB.U (A INTEGER)",
        "CREATE TABLE LIB1.U (A DECIMAL(40,2))", "CREATE TABLE LIB1.U (A VARCHAR)",
        "CREATE COLLECTION LIB1", "DELETE FROM LIB1.T", "GRANT SELECT ON LIB1.NONE TO X"})
    EXPECT_FALSE(RunHostScript(store, bad, error)) << bad;
}

// Dates and times are kept in host form whatever form a script writes them
// in; a value that is none stops the script.
TEST(HostsimScript, DatesAndTimesAreKeptInHostForm) {
  testing::ScratchStore scratch("hostsim-forms");
  HostStore& store = scratch.store();
  std::string error;
  ASSERT_TRUE(store.Open(scratch.dir(), error)) << error;
  // One INSERT writes each column in several of the forms the host accepts, plus a row of NULLs.
  ASSERT_TRUE(RunHostScript(store, R"(
    CREATE COLLECTION LIB1;
    CREATE TABLE LIB1.W (K INTEGER NOT NULL, D DATE, T TIME, S TIMESTAMP);
    INSERT INTO LIB1.W VALUES
      (1, '2024-01-31', '08:15:00', '2024-01-31 08:15:00'),
      (2, '12/31/1999', '8.15', '2024-01-31-23.59.59.5'),
      (3, '29.02.2000', '12:30 PM', '2000-02-29T00:00:00.000001'),
      (4, '2024-1-5', '00.00.00', '20240105123456'),
      (5, NULL, NULL, NULL);
  )",
                            error))
      << error;
  // Dates are stored as yyyy-mm-dd, times with periods, and timestamps with six fraction digits.
  // Row 5's NULLs appear as empty fields.
  const std::vector<std::string> expected = {"1|2024-01-31|08.15.00|2024-01-31-08.15.00.000000",
                                             "2|1999-12-31|08.15.00|2024-01-31-23.59.59.500000",
                                             "3|2000-02-29|12.30.00|2000-02-29-00.00.00.000001",
                                             "4|2024-01-05|00.00.00|2024-01-05-12.34.56.000000",
                                             "5|||"};
  // The database file is opened read-only with SQLite itself, so the check sees the stored text
  // and not what the store's readers would make of it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.database_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT K, D, T, S FROM \"LIB1.W\" ORDER BY K", -1, &stmt, nullptr),
      SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < 4; ++i) {
      // sqlite3_column_text gives null for a NULL column, which is turned into an empty field.
      const unsigned char* t = sqlite3_column_text(stmt, i);
      row += (i > 0 ? "|" : "") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(row);
  }
  // The statement is finalized before closing; sqlite3_close returns SQLITE_BUSY while a statement
  // is still open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_EQ(rows, expected);
  // An impossible day, hour 25, a timestamp without a time and a number where a date is due must
  // each stop their script.
  for (const char* bad : {"INSERT INTO LIB1.W (K, D) VALUES (6, '2024-02-30')",
                          "INSERT INTO LIB1.W (K, T) VALUES (6, '25.00.00')",
                          "INSERT INTO LIB1.W (K, S) VALUES (6, '2024-01-31')",
                          "INSERT INTO LIB1.W (K, D) VALUES (6, 20240131)"})
    EXPECT_FALSE(RunHostScript(store, bad, error)) << bad;
}

// Strings read as the host reads a date, a time, a timestamp or a number.
TEST(HostsimValues, StringsReadAsTheHostReadsThem) {
  struct Case {
    CompareAs kind;
    const char* text;
    const char* form;  // nullptr: refused with `sqlcode`
    // A refused text must carry this code: kDateTimeSyntax when its shape is no date or time form,
    // kDateTimeValue when the shape fits but a field is out of range.
    int sqlcode;
  } cases[] = {
      {CompareAs::kDate, "2024-01-31", "2024-01-31", 0},
      {CompareAs::kDate, " 2024-1-5 ", "2024-01-05", 0},
      {CompareAs::kDate, "01/31/2024", "2024-01-31", 0},
      {CompareAs::kDate, "31.01.2024", "2024-01-31", 0},
      {CompareAs::kDate, "2024-02-29", "2024-02-29", 0},
      {CompareAs::kDate, "2023-02-29", nullptr, kDateTimeValue},
      {CompareAs::kDate, "2024-13-01", nullptr, kDateTimeValue},
      {CompareAs::kDate, "0000-01-01", nullptr, kDateTimeValue},
      {CompareAs::kDate, "24-01-31", nullptr, kDateTimeSyntax},
      {CompareAs::kDate, "2024/01/31", nullptr, kDateTimeSyntax},
      {CompareAs::kDate, "2024-01-31-08.00.00", nullptr, kDateTimeSyntax},
      {CompareAs::kDate, "", nullptr, kDateTimeSyntax},
      {CompareAs::kTime, "08.15.00", "08.15.00", 0},
      {CompareAs::kTime, "8:15:07", "08.15.07", 0},
      {CompareAs::kTime, "08:15", "08.15.00", 0},
      {CompareAs::kTime, "12:00 AM", "00.00.00", 0},
      {CompareAs::kTime, "12:30 pm", "12.30.00", 0},
      {CompareAs::kTime, "01:05 PM", "13.05.00", 0},
      {CompareAs::kTime, "24.00.00", "24.00.00", 0},
      {CompareAs::kTime, "24.00.01", nullptr, kDateTimeValue},
      {CompareAs::kTime, "13:00 PM", nullptr, kDateTimeValue},
      {CompareAs::kTime, "08.60.00", nullptr, kDateTimeValue},
      {CompareAs::kTime, "08.15.00.5", nullptr, kDateTimeSyntax},
      {CompareAs::kTime, "0815", nullptr, kDateTimeSyntax},
      {CompareAs::kTimestamp, "2024-01-31-08.15.00.123456", "2024-01-31-08.15.00.123456", 0},
      {CompareAs::kTimestamp, "2024-01-31 08:15:00", "2024-01-31-08.15.00.000000", 0},
      {CompareAs::kTimestamp, "2024-01-31T08:15:00.5", "2024-01-31-08.15.00.500000", 0},
      {CompareAs::kTimestamp, "2024-1-31-8.15.00,25", "2024-01-31-08.15.00.250000", 0},
      {CompareAs::kTimestamp, "20240131081500", "2024-01-31-08.15.00.000000", 0},
      {CompareAs::kTimestamp, "2024-01-31-08.15.00.1234567", nullptr, kDateTimeSyntax},
      {CompareAs::kTimestamp, "2024-01-31", nullptr, kDateTimeSyntax},
      {CompareAs::kTimestamp, "2024-01-31-08.15", nullptr, kDateTimeSyntax},
      {CompareAs::kTimestamp, "2024-02-30-08.15.00", nullptr, kDateTimeValue},
      {CompareAs::kTimestamp, "2024-01-31-24.00.00.000001", nullptr, kDateTimeValue},
  };
  for (const Case& c : cases) {
    std::string form;
    int sqlcode = 0;
    // ReadHostDateTime writes the host form into form on success and a code into sqlcode on
    // refusal.
    const bool read = ReadHostDateTime(c.kind, c.text, form, sqlcode);
    // Whether the text was read must match whether a host form is expected.
    EXPECT_EQ(read, c.form != nullptr) << c.text;
    if (c.form != nullptr) {
      // Blanks around the text and one-digit fields are accepted, and the output always has
      // full-width fields. 24.00.00 is a valid time, and 12:00 AM reads as midnight.
      EXPECT_EQ(form, c.form) << c.text;
    } else {
      EXPECT_EQ(sqlcode, c.sqlcode) << c.text;
    }
  }
  struct Number {
    const char* text;
    // The exact text is normalized: sign and blanks read, leading and trailing zeros dropped, "-0"
    // made "0", and exponents expanded, so "1.5e-2" becomes "0.015".
    const char* exact;  // nullptr: no number
  } numbers[] = {{"12", "12"},     {" -12.50 ", "-12.5"}, {"+.5", "0.5"},      {"0.000", "0"},
                 {"-0", "0"},      {"1E3", "1000"},       {"1.5e-2", "0.015"}, {"007.100", "7.1"},
                 {"abc", nullptr}, {"1.2.3", nullptr},    {"", nullptr},       {"- 1", nullptr},
                 {"1E", nullptr},  {"12a", nullptr}};
  for (const Number& n : numbers) {
    std::string exact;
    double value = 0;
    // Only success is compared for every row; the double filled into value is not checked.
    EXPECT_EQ(ReadNumberText(n.text, exact, value), n.exact != nullptr) << n.text;
    if (n.exact != nullptr) {
      EXPECT_EQ(exact, n.exact) << n.text;
    }
  }
  struct Ordered {
    const char* a;
    const char* b;
    int order;
  } exact[] = {{"12.500000000000000000001", "12.5", 1},
               {"-1.55", "-1.5", -1},
               {"0.05", "0.5", -1},
               {"100", "99.999", 1},
               {"-2", "1", -1},
               {"7.10", "7.1", 0}};
  for (const Ordered& o : exact) EXPECT_EQ(CompareExact(o.a, o.b), o.order) << o.a << " " << o.b;
}

// Texts, grant options, dependencies and index keys that the catalog shows.
TEST(HostsimScript, LabelsGrantOptionsAndTheirRefusals) {
  testing::ScratchStore scratch("hostsim-labels");
  HostStore& store = scratch.store();
  std::string error;
  ASSERT_TRUE(store.Open(scratch.dir(), error)) << error;
  // One script labels the table, its index and a column, grants with the grant option and inserts
  // a 31-digit decimal.
  ASSERT_TRUE(RunHostScript(store, R"(
    CREATE COLLECTION LIB1;
    CREATE TABLE LIB1.T (A SMALLINT NOT NULL, B DECIMAL(31,2));
    CREATE UNIQUE INDEX LIB1.TI ON LIB1.T (A DESC);
    LABEL ON TABLE LIB1.T IS 'Table text';
    LABEL ON INDEX LIB1.TI IS 'Index text';
    LABEL ON COLUMN LIB1.T.B TEXT IS 'It''s a column';
    GRANT SELECT ON LIB1.T TO ALICE WITH GRANT OPTION;
    INSERT INTO LIB1.T VALUES (1, -12345678901234567890123456789.01), (2, 0.5);
  )",
                            error))
      << error;
  // An empty column name asks for the object's own text; a column without a label gives the empty
  // string.
  EXPECT_EQ(store.Text("LIB1", "T", ""), "Table text");
  EXPECT_EQ(store.Text("LIB1", "TI", ""), "Index text");
  EXPECT_EQ(store.Text("LIB1", "T", "B"), "It's a column");
  EXPECT_EQ(store.Text("LIB1", "T", "A"), "");
  EXPECT_TRUE(store.ObjectExists("LIB1", "TI"));
  // At most 50 characters, however many bytes they take.
  std::string national;
  // Fifty Ü are 100 bytes but 50 characters, so the label must be accepted; one more character
  // must be refused.
  for (int i = 0; i < 50; ++i) national += "\xC3\x9C";  // Ü
  EXPECT_TRUE(RunHostScript(store, "LABEL ON TABLE LIB1.T IS '" + national + "'", error)) << error;
  EXPECT_EQ(store.Text("LIB1", "T", ""), national);
  EXPECT_FALSE(RunHostScript(store, "LABEL ON TABLE LIB1.T IS '" + national + "x'", error));
  // These statements label a missing file or column, omit TEXT, give a number or two strings,
  // exceed 50 characters, misspell WITH GRANT OPTION, or create QSYS. Each must be refused.
  for (const char* bad :
       {"LABEL ON TABLE LIB1.NONE IS 'x'", "LABEL ON COLUMN LIB1.T.Z TEXT IS 'x'",
        "LABEL ON COLUMN LIB1.T.B IS 'heading'", "LABEL ON TABLE LIB1.T IS 42",
        "LABEL ON TABLE LIB1.T IS 'x' 'y'",
        "LABEL ON TABLE LIB1.T IS '123456789012345678901234567890123456789012345678901'",
        "GRANT SELECT ON LIB1.T TO BOB WITH OPTION", "CREATE COLLECTION QSYS"})
    EXPECT_FALSE(RunHostScript(store, bad, error)) << bad;
}

TEST(HostsimOptions, LongOptionsWithOrWithoutEquals) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string release;
    int index;
  } cases[] = {
      {{"--port", "0", "--data", "/d"}, true, "QSQ03070", 7},
      {{"--port=0", "--data=/d"}, true, "QSQ03070", 7},
      {{"--port=0", "--data=/d", "--release", "2"}, true, "QSQ02030", 2},
      {{"--port=0", "--data=/d", "--release=0"}, true, "QSQ02010", 0},
      {{"--port=0", "--data=/d", "--release", "qsq03005"}, true, "qsq03005", 3},
      // A product identifier outside the list is announced as given; the
      // catalog then takes the newest form.
      {{"--port=0", "--data=/d", "--release", "QSQ09999"}, true, "QSQ09999", 7},
      {{"--port=0", "--data=/d", "--release", "8"}, false, "", 0},
      {{"--port=0", "--data=/d", "--release", "QSQ0301"}, false, "", 0},
      {{"--port=65536", "--data=/d"}, false, "", 0},
      {{"--port=0"}, false, "", 0},
      {{"--port=0", "--data=/d", "stray"}, false, "", 0},
      {{"--port=0", "--data=/d", "--bogus"}, false, "", 0},
      {{"--port=0", "--data"}, false, "", 0},
      {{"--port=0", "--data=/d", "--generate-library", "BENCH:1000:10"}, true, "QSQ03070", 7},
      {{"--port=0", "--data=/d", "--generate-library=QSYS:1:1"}, false, "", 0},
      {{"--port=0", "--data=/d", "--generate-library=BENCH:0:10"}, false, "", 0},
      {{"--port=0", "--data=/d", "--generate-library=BENCH:10"}, false, "", 0},
  };
  for (const Case& c : cases) {
    // argv[0] is the program name, as ParseOptions expects in a real command line.
    std::vector<std::string> args = {"hostsim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so whatever ParseOptions writes through argv lands in
    // those strings.
    for (std::string& a : args) argv.push_back(a.data());
    Options options;
    std::string error;
    // The last argument labels the failure messages of the row.
    std::string shown = args.back();
    bool ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    EXPECT_EQ(ok, c.ok) << shown << " " << error;
    // Any refusal must come with an error text; option values are checked only for rows accepted
    // as expected.
    if (!ok || !c.ok) {
      EXPECT_FALSE(error.empty()) << shown;
      continue;
    }
    // Every accepted row gives port 0 and data directory /d, whichever spelling was used.
    EXPECT_EQ(options.port, 0) << shown;
    EXPECT_EQ(options.data_dir, "/d") << shown;
    EXPECT_EQ(options.release, c.release) << shown;
    EXPECT_EQ(options.release_index, c.index) << shown;
  }
}

TEST(HostsimOptions, HelpNeedsNothingElseAndPasswordsAreWiped) {
  std::vector<std::string> args = {"hostsim", "--help"};
  std::vector<char*> argv = {args[0].data(), args[1].data()};
  Options help;
  std::string error;
  // --help alone is accepted without --port or --data.
  ASSERT_TRUE(ParseOptions(2, argv.data(), help, error)) << error;
  EXPECT_TRUE(help.help);

  // Reassigning args frees the buffers the old argv pointed into, so argv is cleared and rebuilt
  // from the new strings.
  args = {"hostsim", "--port=1", "--data=/d",          "--user=alice:Secret1",
          "--user",  "bob:pw2",  "--generate-library", "wide:3:4"};
  argv.clear();
  for (std::string& a : args) argv.push_back(a.data());
  Options options;
  ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
  ASSERT_EQ(options.users.size(), 2u);
  // User names come back in upper case and passwords exactly as given, in argument order, with =
  // and space forms both read.
  EXPECT_EQ(options.users[0], (std::pair<std::string, std::string>{"ALICE", "Secret1"}));
  EXPECT_EQ(options.users[1], (std::pair<std::string, std::string>{"BOB", "pw2"}));
  // ParseOptions must have overwritten the passwords in the argument strings, so neither remains
  // anywhere in argv.
  for (char* a : argv) {
    EXPECT_EQ(std::string(a).find("Secret1"), std::string::npos);
    EXPECT_EQ(std::string(a).find("pw2"), std::string::npos);
  }
  ASSERT_EQ(options.generated.size(), 1u);
  // The generated library's name is made upper case, and "3:4" gives 3 files of 4 columns.
  EXPECT_EQ(options.generated[0].name, "WIDE");
  EXPECT_EQ(options.generated[0].files, 3);
  EXPECT_EQ(options.generated[0].columns, 4);
}

TEST(HostsimUsers, PasswordsAreHashedAndCompareInUpperCase) {
  testing::ScratchStore scratch("hostsim-users");
  HostStore& store = scratch.store();
  std::string error;
  ASSERT_TRUE(store.Open(scratch.dir(), error)) << error;
  ASSERT_TRUE(store.AddUser("alice", "Wonder1", error)) << error;
  // The user was added as "alice" with "Wonder1", yet upper and lower spellings both match. Name
  // and password are thus compared without regard to case, while an empty password or an unknown
  // user never matches.
  EXPECT_TRUE(store.CheckPassword("ALICE", "WONDER1"));
  EXPECT_TRUE(store.CheckPassword("alice", "wonder1"));
  EXPECT_FALSE(store.CheckPassword("ALICE", "WONDER2"));
  EXPECT_FALSE(store.CheckPassword("BOB", "WONDER1"));
  EXPECT_FALSE(store.CheckPassword("ALICE", ""));
}

// The process's umask for one test, given back at its end: 0 lets a file
// be made with whatever mode its creator asks for.
class UmaskFor {
 public:
  // umask returns the mask it replaces, which the constructor keeps for the destructor to restore.
  explicit UmaskFor(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskFor() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// lstat reports a link itself, not its target, and 07777 keeps the permission bits while dropping
// the file type. A failed lstat gives 07777, which never equals 0600, so a missing file fails the
// mode checks.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The whole file is read as bytes; a file that cannot be opened gives the empty string.
std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The logs hold every query text: created 0600 whatever the umask, a file
// found there emptied and made 0600, a link or a FIFO at the name refused
// (and the file the link names kept as it was).
TEST(HostsimFiles, TheLogsAreTheHostUsersOwnFromTheirCreationOn) {
  // With umask 0 for the whole test, the 0600 mode can only come from OpenPrivateLog's own choice.
  const UmaskFor open_umask(0);
  testing::ScratchStore scratch("qx-hostsim-logs");
  // The directory is made before any file is written into it.
  std::filesystem::create_directories(scratch.dir());
  const std::string fresh = scratch.dir() + "/fresh.log";
  const std::string found = scratch.dir() + "/found.log";
  const std::string elsewhere = scratch.dir() + "/elsewhere.txt";
  const std::string linked = scratch.dir() + "/linked.log";
  const std::string fifo = scratch.dir() + "/fifo.log";
  // The temporary stream is closed at the end of this statement, so found.log holds text before
  // its mode is set.
  std::ofstream(found) << "an earlier run";
  ASSERT_EQ(::chmod(found.c_str(), 0644), 0);
  std::ofstream(elsewhere) << "keep";
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), linked.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each case refers to a path above and says whether OpenPrivateLog must open it.
  const struct {
    const std::string& path;
    bool opened;
  } cases[] = {{fresh, true}, {found, true}, {linked, false}, {fifo, false}};
  for (const auto& c : cases) {
    std::FILE* file = OpenPrivateLog(c.path);
    EXPECT_EQ(file != nullptr, c.opened) << c.path;
    // A refused path yields a null file, so nothing is written to it.
    if (file == nullptr) continue;
    std::fputs("line\n", file);
    std::fclose(file);
    // Both the new file and the found one must be 0600 and hold only the line written now, so the
    // earlier run's text is gone.
    EXPECT_EQ(ModeOf(c.path), 0600u) << c.path;
    EXPECT_EQ(ContentOf(c.path), "line\n") << c.path;
  }
  // The file the link names keeps both its text and its 0644 mode.
  EXPECT_EQ(ContentOf(elsewhere), "keep");
  EXPECT_EQ(ModeOf(elsewhere), 0644u);
}

// The database holds the password hashes: private whatever the umask, and
// never reached through a link at its name.
TEST(HostsimFiles, TheDatabaseIsPrivateAndFollowsNoLink) {
  const UmaskFor open_umask(0);
  {
    testing::ScratchStore scratch("qx-hostsim-private");
    std::string error;
    ASSERT_TRUE(scratch.store().Open(scratch.dir(), error)) << error;
    // Every file the store made in its directory must be 0600.
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(scratch.dir())) {
      EXPECT_EQ(ModeOf(entry.path().string()), 0600u) << entry.path();
    }
  }
  testing::ScratchStore scratch("qx-hostsim-linked");
  std::filesystem::create_directories(scratch.dir());
  const std::string elsewhere = scratch.dir() + "/elsewhere.db";
  // An empty file of mode 0644 is made to be the link's target.
  std::ofstream(elsewhere) << "";
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
  // host.db in the store's directory is made a link to that file.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (scratch.dir() + "/host.db").c_str()), 0);
  std::string error;
  // Open must refuse the link and give an error text.
  EXPECT_FALSE(scratch.store().Open(scratch.dir(), error));
  EXPECT_NE(error, "");
  // The target keeps mode 0644 and size zero, so nothing was written through the link.
  EXPECT_EQ(ModeOf(elsewhere), 0644u);
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
}

}  // namespace
}  // namespace qx::hostsim
