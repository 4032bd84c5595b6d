// SQLDescribeCol and SQLColAttributes answers of query columns on both paths
// and the derived answers of catalog columns.
#include "driver/convert/result_description.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "resources/string_table.h"
#include "tests/host/conversion_fixture.h"
#include "tests/host/host_forms.h"

namespace qx::driver::testing {
namespace {

// Builds a transfer-form field for the cases. The varying and nullable choices each set one bit of
// flags2, and both false leave flags2 at 0, so each flag's answer depends only on its own bit.
TransferField Field(std::uint8_t type, std::int16_t length, std::int16_t scale, bool varying,
                    bool nullable, const char* name) {
  TransferField f;
  f.type = type;
  f.length = length;
  f.scale = scale;
  f.flags2 = static_cast<std::uint8_t>((varying ? TransferField::kVarying : 0) |
                                       (nullable ? TransferField::kNullable : 0));
  f.name = name;
  return f;
}

// Builds a DRDA column description. It is zeroed first, so any member the cases do not set is 0.
// strncpy copies at most one byte less than each array, and the zeroed last byte keeps a name or
// label that fills the array terminated; a longer one is cut there.
DRDAColumnDescription Column(std::uint16_t sqlda, std::uint32_t length, std::uint16_t precision,
                             std::uint16_t scale, const char* name, const char* label = "") {
  DRDAColumnDescription d{};
  d.sqlType = sqlda;
  d.length = length;
  d.precision = precision;
  d.scale = scale;
  std::strncpy(d.name, name, sizeof d.name - 1);
  std::strncpy(d.label, label, sizeof d.label - 1);
  return d;
}

// Asks for one numeric attribute on a fresh statement, so no diagnostic carries over between
// calls. The answer starts at -99, so a call that writes nothing returns -99, which lets a test
// tell an unwritten answer from any real value. Every call passes the same count argument, 3.
SQLLEN Number(const QueryColumns& columns, SQLUSMALLINT column, SQLUSMALLINT descriptor) {
  FakeStatement statement;
  SQLLEN answer = -99;
  QueryColumnAttributes(statement, columns, column, descriptor, 3, nullptr,
                        AttributeOutputs{nullptr, 0, nullptr, &answer});
  return answer;
}

// The text counterpart of Number. The buffer starts as "untouched", so a call that writes nothing
// returns that word, while a written empty string returns "". The qualifier is passed through and
// is null unless a test gives one.
std::string Text(const QueryColumns& columns, SQLUSMALLINT column, SQLUSMALLINT descriptor,
                 SQLSMALLINT* length = nullptr, const std::string* qualifier = nullptr) {
  FakeStatement statement;
  char buffer[64] = "untouched";
  QueryColumnAttributes(statement, columns, column, descriptor, 3, qualifier,
                        AttributeOutputs{buffer, sizeof buffer, length, nullptr});
  return buffer;
}

// What ODBC 2.x defines as a column's length (bytes of its default C type)
// and display size (characters of its longest text) for its SQL type,
// precision and scale, counted for the texts this driver hands out: a model
// written from the reference and the text forms, apart from the driver's.
// ODBC's table counts 7 digits for a REAL and 15 for a DOUBLE; the driver's
// shortest round-trip texts have up to 9 and 17, with a sign, a point, "E",
// the exponent's sign and its 2 or 3 digits. A decimal's text is written
// with a "0" before the point when it has no whole digits (-0.00001).
struct OdbcSizes {
  // Bytes of the type's default C type.
  SQLLEN length;
  // Characters in the longest text of the type.
  SQLLEN display_size;
};
// Returns -1 for both sizes when the type is not listed here, which no case expects. A described
// type outside this switch therefore fails its length and display-size checks.
OdbcSizes OdbcSizesOf(SQLSMALLINT sql_type, SQLULEN precision, SQLSMALLINT scale) {
  const auto p = static_cast<SQLLEN>(precision);
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      // One byte and one character for each unit of precision, so CHAR(4) gives {4, 4}.
      return {p, p};
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      // sign, whole digits (at least one), point and fraction digits
      const SQLLEN text = 1 + std::max<SQLLEN>(p - scale, 1) + (scale > 0 ? 1 + scale : 0);
      // The size is also at least precision plus 2, for the sign and the point. DECIMAL(9,2) gives
      // 1+7+3 = 11 against 11, so 11. DECIMAL(5,5) gives 1+1+6 = 8 against 7, so 8. NUMERIC(3,0)
      // gives 1+3 = 4 against 5, so 5.
      const SQLLEN size = std::max<SQLLEN>(text, p + 2);
      return {size, size};
    }
    case SQL_SMALLINT:
      return {2, 6};
    case SQL_INTEGER:
      return {4, 11};
    case SQL_REAL:
      // Sign, 9 digits, point, "E", exponent sign and 2 exponent digits make 15 characters.
      return {4, 1 + 9 + 1 + 1 + 1 + 2};
    case SQL_DOUBLE:
      // The same pieces with 17 digits and 3 exponent digits make 24 characters.
      return {8, 1 + 17 + 1 + 1 + 1 + 3};
    case SQL_DATE:
      // 6 and 16 are the byte sizes of ODBC's date, time and timestamp structures. 10, 8 and 26
      // are the lengths of their texts; the timestamp text has 6 fraction digits.
      return {6, 10};
    case SQL_TIME:
      return {6, 8};
    case SQL_TIMESTAMP:
      return {16, 26};
    default:
      return {-1, -1};
  }
}

// Each host type on both paths: SQLDescribeCol gives its ODBC type,
// precision and scale, and SQLColAttributes agrees with it and gives the
// ODBC length and display size of that type.
TEST(ColumnAttributes, AgreeWithTheDescriptionOnBothPaths) {
  struct Case {
    const char* name;
    std::optional<TransferField> field;  // none: a type the transfer form does not carry
    DRDAColumnDescription column;
    // The SqlDescription that SQLDescribeCol must give. Every attribute answer is then checked
    // against this description.
    SqlDescription described;
    // 1 for the character types and 0 for the rest. It also selects the searchable answer the case
    // expects.
    SQLLEN case_sensitive;
  };
  // TIMESTAMP describes with scale 6, its fraction digits, although both host forms carry scale 0.
  // REAL and DOUBLE have no transfer field, so they run on the DRDA path only, with ODBC's
  // precisions 7 and 15.
  const Case cases[] = {
      {"SMALLINT",
       Field(1, 2, 0, false, false, "S"),
       Column(500, 2, 5, 0, "S"),
       {SQL_SMALLINT, 5, 0},
       0},
      {"INTEGER",
       Field(1, 4, 0, false, true, "I"),
       Column(497, 4, 10, 0, "I"),
       {SQL_INTEGER, 10, 0},
       0},
      {"DECIMAL(9,2)",
       Field(4, 5, 2, false, true, "P"),
       Column(485, 5, 9, 2, "P"),
       {SQL_DECIMAL, 9, 2},
       0},
      {"DECIMAL(31,2)",
       Field(4, 16, 2, false, true, "W"),
       Column(485, 16, 31, 2, "W"),
       {SQL_DECIMAL, 31, 2},
       0},
      {"NUMERIC(7,3)",
       Field(3, 7, 3, false, true, "Z"),
       Column(489, 7, 7, 3, "Z"),
       {SQL_NUMERIC, 7, 3},
       0},
      {"DECIMAL(5,5)",
       Field(4, 3, 5, false, true, "F"),
       Column(485, 3, 5, 5, "F"),
       {SQL_DECIMAL, 5, 5},
       0},
      {"NUMERIC(3,0)",
       Field(3, 3, 0, false, true, "N"),
       Column(489, 3, 3, 0, "N"),
       {SQL_NUMERIC, 3, 0},
       0},
      {"CHAR(4)", Field(2, 4, 0, false, true, "C"), Column(453, 4, 0, 0, "C"), {SQL_CHAR, 4, 0}, 1},
      {"VARCHAR(40)",
       Field(2, 40, 0, true, true, "V"),
       Column(449, 40, 0, 0, "V"),
       {SQL_VARCHAR, 40, 0},
       1},
      {"DATE",
       Field(11, 10, 0, false, true, "D"),
       Column(385, 10, 0, 0, "D"),
       {SQL_DATE, 10, 0},
       0},
      {"TIME", Field(12, 8, 0, false, true, "T"), Column(389, 8, 0, 0, "T"), {SQL_TIME, 8, 0}, 0},
      {"TIMESTAMP",
       Field(13, 26, 0, false, true, "X"),
       Column(393, 26, 0, 0, "X"),
       {SQL_TIMESTAMP, 26, 6},
       0},
      {"REAL", std::nullopt, Column(481, 4, 0, 0, "R"), {SQL_REAL, 7, 0}, 0},
      {"DOUBLE", std::nullopt, Column(481, 8, 0, 0, "F"), {SQL_DOUBLE, 15, 0}, 0},
  };
  for (const Case& c : cases) {
    // Every case runs on the DRDA path, and also on the transfer path when it has a field. Each
    // QueryColumns spans just the one description, so column 1 is the case's column.
    std::vector<QueryColumns> paths{QueryColumns{1, {}, std::span(&c.column, 1)}};
    if (c.field) paths.push_back(QueryColumns{2, std::span(&*c.field, 1), {}});
    for (const QueryColumns& columns : paths) {
      // Path 1 is traced as DRDA and any other path as transfer.
      SCOPED_TRACE(::testing::Message() << c.name << (columns.path == 1 ? ", DRDA" : ", transfer"));
      FakeStatement statement;
      // The outputs start at values no case expects, so an output left unwritten fails its check
      // instead of passing by chance.
      SQLSMALLINT type = 0, scale = -1, nullable = -1;
      SQLULEN precision = 0;
      DescribeQueryColumn(
          statement, columns, 1,
          DescribeOutputs{nullptr, 0, nullptr, &type, &precision, &scale, &nullable});
      EXPECT_EQ(type, c.described.sql_type);
      EXPECT_EQ(precision, c.described.precision);
      EXPECT_EQ(scale, c.described.scale);
      // The sizes come from the type, precision and scale that SQLDescribeCol just returned.
      // Length and display size are therefore checked against the description, not against numbers
      // fixed per case.
      const OdbcSizes sizes = OdbcSizesOf(type, precision, scale);
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_TYPE), type);
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(precision));
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_SCALE), scale);
      // The nullable answer must match what SQLDescribeCol gave; the case table does not fix it.
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_NULLABLE), nullable);
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_LENGTH), sizes.length);
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_DISPLAY_SIZE), sizes.display_size);
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_CASE_SENSITIVE), c.case_sensitive);
      // LIKE takes character data only; the host refuses it for any other
      // type, which every other predicate searches.
      EXPECT_EQ(Number(columns, 1, SQL_COLUMN_SEARCHABLE),
                c.case_sensitive == 1 ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE);
    }
  }
}

TEST(ColumnAttributes, OtherNumericAnswers) {
  const TransferField fields[] = {Field(2, 20, 0, true, true, "VARYING"),
                                  Field(1, 4, 0, false, false, "INT4")};
  const DRDAColumnDescription columns[] = {Column(449, 20, 0, 0, "VARYING"),
                                           Column(481, 8, 0, 0, "DBL"),
                                           // DECIMAL(8,2): 5 bytes, 8 declared digits
                                           Column(485, 5, 8, 2, "EVEN")};
  // Both paths read the same arrays: the transfer path sees two fields and the DRDA path three
  // columns.
  const QueryColumns transfer{2, fields, {}};
  const QueryColumns drda{1, {}, columns};
  struct Case {
    const QueryColumns* path;
    SQLUSMALLINT column;
    SQLUSMALLINT descriptor;
    SQLLEN answer;
  };
  // The count answer is 3, the count Number passes, although the transfer path holds two fields.
  // Updatable 2 is ODBC's SQL_ATTR_READWRITE_UNKNOWN. Unsigned is 1 for the VARCHAR column, since
  // ODBC answers TRUE for non-numeric types, and 0 for the DOUBLE. For DECIMAL(8,2), length 10 is
  // 8 digits plus a sign and a point.
  const Case cases[] = {
      {&transfer, 1, SQL_COLUMN_NULLABLE, 1},
      {&transfer, 2, SQL_COLUMN_NULLABLE, 0},
      {&drda, 2, SQL_COLUMN_NULLABLE, 1},
      {&drda, 3, SQL_COLUMN_PRECISION, 8},
      {&drda, 3, SQL_COLUMN_LENGTH, 10},
      {&transfer, 1, SQL_COLUMN_COUNT, 3},
      {&drda, 2, SQL_COLUMN_UPDATABLE, 2},
      {&transfer, 1, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE},
      {&transfer, 2, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
      {&drda, 2, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
      {&drda, 2, SQL_COLUMN_UNSIGNED, 0},
      {&drda, 1, SQL_COLUMN_UNSIGNED, 1},
      {&transfer, 2, SQL_COLUMN_MONEY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.path == &drda ? "DRDA" : "transfer") << " column "
                                      << c.column << " descriptor " << c.descriptor);
    EXPECT_EQ(Number(*c.path, c.column, c.descriptor), c.answer);
  }
  // No descriptors yet, or a path without description: nothing is written.
  EXPECT_EQ(Number(QueryColumns{1, {}, {}}, 1, SQL_COLUMN_TYPE), -99);
  // Both arrays are supplied here, so only the path value 3 keeps the answer at -99.
  EXPECT_EQ(Number(QueryColumns{3, fields, columns}, 1, SQL_COLUMN_TYPE), -99);
}

// A display size is the width of the longest value as text: a signed number
// counts its minus sign, and a character column its own length on both paths.
TEST(ColumnAttributes, DisplaySizeFitsTheLongestValueOnBothPaths) {
  struct Case {
    const char* name;
    TransferField field;
    DRDAColumnDescription column;
    SQLLEN display_size;
  };
  // Each label names the longest value of its type: -32768 has 6 characters, -2147483648 has 11,
  // -1234567.89 has 11, -1234.567 has 9 and -0.00001 has 8.
  const Case cases[] = {
      {"SMALLINT, -32768", Field(1, 2, 0, false, false, "S"), Column(500, 2, 0, 0, "S"), 6},
      {"INTEGER, -2147483648", Field(1, 4, 0, false, false, "I"), Column(496, 4, 0, 0, "I"), 11},
      {"CHAR(8)", Field(2, 8, 0, false, false, "C"), Column(452, 8, 0, 0, "C"), 8},
      {"VARCHAR(20)", Field(2, 20, 0, true, false, "V"), Column(448, 20, 0, 0, "V"), 20},
      {"DECIMAL(9,2), -1234567.89", Field(4, 5, 2, false, false, "P"), Column(484, 5, 9, 2, "P"),
       11},
      {"NUMERIC(7,3), -1234.567", Field(3, 7, 3, false, false, "Z"), Column(488, 7, 7, 3, "Z"), 9},
      {"DECIMAL(5,5), -0.00001", Field(4, 3, 5, false, false, "F"), Column(484, 3, 5, 5, "F"), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The field and the column describe the same declared type, so both paths must give the same
    // size.
    const QueryColumns transfer{2, std::span(&c.field, 1), {}};
    const QueryColumns drda{1, {}, std::span(&c.column, 1)};
    EXPECT_EQ(Number(transfer, 1, SQL_COLUMN_DISPLAY_SIZE), c.display_size);
    EXPECT_EQ(Number(drda, 1, SQL_COLUMN_DISPLAY_SIZE), c.display_size);
  }
}

// The display size holds every text the driver hands out for the column: the
// longest values of each numeric type (and random floating values by their
// bits), read as SQL_C_CHAR into a buffer of the display size and its
// terminator, come out whole on the path that carries them.
TEST(ColumnAttributes, DisplaySizeHoldsTheDriversOwnText) {
  struct Case {
    const char* name;
    DRDAColumnDescription column;
    std::vector<std::uint8_t> bytes;  // the value in the row
  };
  // The helpers turn each value into host bytes. DECIMAL(31,31) with 31 nines prints a sign, a
  // zero, a point and 31 digits, 34 characters. The decimal rule agrees: 1+1+1+31 = 34, which
  // beats 31+2 = 33.
  std::vector<Case> cases = {
      {"SMALLINT -32768", Column(500, 2, 5, 0, "S"), BigEndian16(-32768)},
      {"INTEGER -2147483648", Column(496, 4, 10, 0, "I"), BigEndian32(INT32_MIN)},
      {"DECIMAL(5,5) -0.00001", Column(484, 3, 5, 5, "D"), Packed("00001", true)},
      {"DECIMAL(9,2) -1234567.89", Column(484, 5, 9, 2, "D"), Packed("123456789", true)},
      {"DECIMAL(31,31)", Column(484, 16, 31, 31, "D"), Packed(std::string(31, '9'), true)},
      {"NUMERIC(7,7) -0.0000001", Column(488, 7, 7, 7, "N"), Zoned("0000001", true)},
      {"DOUBLE -DBL_MAX", Column(480, 8, 0, 0, "F"), BigEndianDouble(-1.7976931348623157E308)},
      {"DOUBLE smallest normal", Column(480, 8, 0, 0, "F"),
       BigEndianDouble(-2.2250738585072014E-308)},
      {"DOUBLE -1.2345678901234567E-100", Column(480, 8, 0, 0, "F"),
       BigEndianDouble(-1.2345678901234567E-100)},
      {"REAL -FLT_MIN", Column(480, 4, 0, 0, "R"), BigEndianFloat(-1.17549435E-38f)},
      {"REAL -FLT_MAX", Column(480, 4, 0, 0, "R"), BigEndianFloat(-3.40282347E38f)},
  };
  // The fixed seed gives the same values on every run, so a failure repeats.
  std::mt19937_64 random(4902);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = random();
    const double d = std::bit_cast<double>(bits);
    // The float takes the low 32 bits of the same draw, so each draw tests both widths.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // Only finite values are added. How many random cases there are depends on the draws, not
    // exactly 2000 of each width.
    if (std::isfinite(d))
      cases.push_back({"random DOUBLE", Column(480, 8, 0, 0, "F"), BigEndianDouble(d)});
    if (std::isfinite(f))
      cases.push_back({"random REAL", Column(480, 4, 0, 0, "R"), BigEndianFloat(f)});
  }
  for (const Case& c : cases) {
    const QueryColumns drda{1, {}, std::span(&c.column, 1)};
    const SQLLEN size = Number(drda, 1, SQL_COLUMN_DISPLAY_SIZE);
    DrdaRowBuilder row;
    row.Add(c.column.sqlType, c.column.length, c.column.precision, c.column.scale, c.bytes);
    FakeStatement statement;
    // The buffer holds exactly the display size plus a terminator, so a text longer than the
    // display size would be cut.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\x7f');
    SQLLEN length = 0;
    // ReturnOf captures the SQLRETURN that the conversion reports.
    const SQLRETURN rc = ReturnOf([&] {
      ConvertDrdaColumn(statement, row.Row(), 1,
                        GetDataTarget{SQL_C_CHAR, buffer.data(), size + 1, &length}, nullptr);
    });
    // The trace is made after the conversion, so a failure message shows the text written for that
    // value.
    SCOPED_TRACE(::testing::Message() << c.name << ": " << buffer.data());
    // SQL_SUCCESS rather than SQL_SUCCESS_WITH_INFO shows the text was not truncated. The reported
    // length, no more than the size, shows it fit.
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_LE(length, size);
  }
}

TEST(ColumnAttributes, TextAnswers) {
  const TransferField fields[] = {Field(4, 5, 2, false, true, "PACKED")};
  const DRDAColumnDescription columns[] = {Column(452, 4, 0, 0, "NAME", "A label")};
  const QueryColumns transfer{2, fields, {}};
  const QueryColumns drda{1, {}, columns};
  SQLSMALLINT length = -1;
  // Neither path carries a table or owner name. The empty answer comes with a length of 0.
  EXPECT_EQ(Text(transfer, 1, SQL_COLUMN_TABLE_NAME, &length), "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Text(drda, 1, SQL_COLUMN_OWNER_NAME), "");
  // The type name follows the described SQL type, here the DECIMAL of a packed field.
  EXPECT_EQ(Text(transfer, 1, SQL_COLUMN_TYPE_NAME), "DECIMAL");
  // A transfer field has no label, so it answers with its name; the DRDA column gives its own
  // label.
  EXPECT_EQ(Text(transfer, 1, SQL_COLUMN_LABEL), "PACKED");
  EXPECT_EQ(Text(drda, 1, SQL_COLUMN_LABEL), "A label");
  EXPECT_EQ(Text(drda, 1, SQL_COLUMN_NAME), "NAME");
  const std::string database = "TESTLIB";
  // The qualifier answer is the database text passed in. With none passed, the buffer is left as
  // it was.
  EXPECT_EQ(Text(drda, 1, SQL_COLUMN_QUALIFIER_NAME, nullptr, &database), "TESTLIB");
  EXPECT_EQ(Text(drda, 1, SQL_COLUMN_QUALIFIER_NAME), "untouched");
}

TEST(DescribeColumn, BothPathsAndANameThatDoesNotFit) {
  const TransferField fields[] = {Field(4, 5, 2, false, true, "PACKED")};
  const DRDAColumnDescription columns[] = {Column(485, 5, 9, 2, "A_RATHER_LONG_NAME")};
  for (const QueryColumns& columns_of :
       {QueryColumns{2, fields, {}}, QueryColumns{1, {}, columns}}) {
    FakeStatement statement;
    // The 5-byte buffer holds 4 characters and the terminator, so both names are cut. The length
    // output still gives each full length, 18 and 6. The call returns SQL_SUCCESS_WITH_INFO with
    // the truncation state, and the other outputs are still written.
    char name[5] = {};
    SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = -1;
    SQLULEN precision = 0;
    const SQLRETURN rc = ReturnOf([&] {
      DescribeQueryColumn(
          statement, columns_of, 1,
          DescribeOutputs{name, sizeof name, &name_length, &type, &precision, &scale, &nullable});
    });
    EXPECT_EQ(type, SQL_DECIMAL);
    // Both paths give precision 9: the transfer field from its 5 packed bytes, the DRDA column
    // from its declared 9 digits.
    EXPECT_EQ(precision, 9u);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(statement.LastState(), diag::kConversionTruncated.state_id);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    if (columns_of.path == 1) {
      EXPECT_STREQ(name, "A_RA");
      EXPECT_EQ(name_length, 18);
    } else {
      EXPECT_STREQ(name, "PACK");
      EXPECT_EQ(name_length, 6);
    }
  }
}

TEST(CatalogAttributes, DerivedFromTheDescription) {
  struct Case {
    SqlDescription d;
    SQLUSMALLINT descriptor;
    SQLLEN answer;
  };
  // Catalog columns have only an SqlDescription, so these answers are derived from it. INTEGER is
  // 4 bytes and 11 characters, DECIMAL(9,2) is 9+2 = 11 bytes, VARBINARY(8) is displayed as 16
  // characters (twice its bytes), and TIMESTAMP is 16 bytes. Updatable 0 is ODBC's
  // SQL_ATTR_READONLY.
  const Case cases[] = {
      {{SQL_INTEGER, 10, 0}, SQL_COLUMN_LENGTH, 4},
      {{SQL_INTEGER, 10, 0}, SQL_COLUMN_DISPLAY_SIZE, 11},
      {{SQL_DECIMAL, 9, 2}, SQL_COLUMN_LENGTH, 11},
      {{SQL_VARBINARY, 8, 0}, SQL_COLUMN_DISPLAY_SIZE, 16},
      {{SQL_VARCHAR, 128, 0}, SQL_COLUMN_LENGTH, 128},
      {{SQL_VARCHAR, 128, 0}, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE},
      {{SQL_SMALLINT, 5, 0}, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
      {{SQL_SMALLINT, 5, 0}, SQL_COLUMN_UPDATABLE, 0},
      {{SQL_TIMESTAMP, 26, 6}, SQL_COLUMN_LENGTH, 16},
      // Text is compared by letter case, as the type rows say.
      {{SQL_VARCHAR, 128, 0}, SQL_COLUMN_CASE_SENSITIVE, 1},
      {{SQL_CHAR, 1, 0}, SQL_COLUMN_CASE_SENSITIVE, 1},
      {{SQL_SMALLINT, 5, 0}, SQL_COLUMN_CASE_SENSITIVE, 0},
      {{SQL_INTEGER, 10, 0}, SQL_COLUMN_CASE_SENSITIVE, 0},
  };
  for (const Case& c : cases) {
    SQLLEN answer = -1;
    EXPECT_TRUE(CatalogAttributeNumber(c.descriptor, c.d, SQL_NULLABLE, &answer));
    EXPECT_EQ(answer, c.answer) << c.d.sql_type << " descriptor " << c.descriptor;
  }
  SQLLEN untouched = -1;
  // A text descriptor has no numeric answer: the call returns false and leaves the output at -1.
  EXPECT_FALSE(CatalogAttributeNumber(SQL_COLUMN_NAME, {SQL_CHAR, 1, 0}, 0, &untouched));
  EXPECT_EQ(untouched, -1);
}

TEST(DiagnosticTexts, ConversionStatesComeFromTheStringTable) {
  // Each diagnostic pair names a string-table entry for its SQLSTATE and another for its message.
  // The state entries hold ODBC's standard five-character codes.
  const std::pair<DiagnosticPair, const char*> pairs[] = {
      {diag::kConversionTruncated, "01004"}, {diag::kInvalidCharacter, "22005"},
      {diag::kNumericRange, "22003"},        {diag::kRestrictedType, "07006"},
      {diag::kDateTimeOverflow, "22008"},
  };
  for (const auto& [pair, state] : pairs) {
    EXPECT_EQ(qx::resources::kMorven32Strings.Load(pair.state_id), state);
    EXPECT_FALSE(qx::resources::kMorven32Strings.Load(pair.message_id).empty()) << state;
  }
  // The truncation message is checked in full, including its bracketed prefix.
  EXPECT_EQ(qx::resources::kMorven32Strings.Load(diag::kConversionTruncated.message_id),
            "[Vorlane][VL/VLODBC] Data truncated");
}

}  // namespace
}  // namespace qx::driver::testing
