// Queries end to end: prepare, describe, open and fetch over several query
// blocks, parameters of every type, close and reopen, host errors.
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "tests/drda/flows_support.h"

namespace qx::drda::flows {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fixture for the query flows; each test connects through FlowsTest, whose SetUp has already
// started the sample host with a wire log.
class Queries : public FlowsTest {
 protected:
  // Prepares, opens with the parameters (none: DRDA_Select), fetches to the
  // end and drops the cursor.
  Rows Run(int32_t handle, const std::string& sql, const std::vector<DRDAParameter>& params = {}) {
    // The prepare fills cursor and count, and count is the number of result columns that Describe
    // then reads one by one.
    uint16_t cursor = 0, count = 0;
    uint16_t rc = DRDA_PrepareSelect(handle, sql.c_str(), &cursor, &count);
    EXPECT_EQ(rc, 0) << sql << ": " << ErrorText();
    // A failed prepare leaves no cursor to open or close, so the helper returns no rows at once;
    // the EXPECT above has already recorded the failure.
    if (rc != 0) return {};
    std::vector<DRDAColumnDescription> cols = Describe(handle, cursor, count);
    // An empty parameter list takes the plain open; otherwise the parameters go by pointer and
    // count, with the count narrowed to 16 bits.
    rc = params.empty() ? DRDA_Select(handle, cursor)
                        : DRDA_SelectWithParams(handle, cursor, params.data(),
                                                static_cast<uint16_t>(params.size()));
    EXPECT_EQ(rc, 0) << sql << ": " << ErrorText();
    uint16_t last = 0;
    // Rows are fetched only after a successful open; FetchAll stores the fetch's first non-zero
    // code in last, and 511 is the code that marks the end of the rows.
    Rows rows = rc == 0 ? FetchAll(handle, cursor, cols, &last) : Rows{};
    if (rc == 0) {
      EXPECT_EQ(last, 511) << sql << ": " << ErrorText();
    }
    // The final 1 drops the cursor, so each Run leaves the handle with no query; CloseAndReopen
    // shows that 0 keeps the cursor for another open.
    EXPECT_EQ(DRDA_Close(handle, cursor, 1), 0);
    return rows;
  }

  // Commands the client sent in one conversation of the wire log.
  static int CountCommands(const std::vector<Turn>& turns, uint16_t codePoint) {
    // Only client turns are searched, and each DSS is matched by the code point of the first
    // object in its body; a turn that SplitDss finds malformed yields no DSS and adds nothing.
    int n = 0;
    for (const Turn& t : turns)
      if (t.from_client)
        for (const Dss& d : SplitDss(t.bytes)) n += d.first_code_point == codePoint ? 1 : 0;
    return n;
  }
};

// The sample's table of every host type, as the host stores it.
const Rows kAllTypes = {
    {"1", "12", "123456", "3.25", "1.5", "1234567.89", "1234.567", "alpha     ", "first row",
     "2024-01-31", "08.15.00", "2024-01-31-08.15.00.123456"},
    {"2", "-7", "-42", "-0.125", "-2.75", "-0.05", "-0.001", "Beta Gamma", "", "1999-12-31",
     "23.59.59", "1999-12-31-23.59.59.999999"},
    {"3", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
    {"4", "32767", "2147483647", "10000000000", "0", "9999999.99", "9999.999", "zeta      ",
     "a longer varying value of forty chars!", "0001-01-01", "00.00.00",
     "0001-01-01-00.00.00.000000"},
    // The host's U-umlaut arrives as the Windows code page's 0xDC.
    {"5", "-32768", "-2147483648", "NULL", "100", "0.00", "0.000", "\xDCmlaut    ", "NULL",
     "2000-02-29", "NULL", "2000-02-29-12.00.00.000001"},
};

// Checks each column's description and every decoded row of TESTLIB.ALLTYPES once for each query
// block size. In the table, the odd type codes are exactly the columns whose nullable is 1.
TEST_P(Queries, EveryHostTypeComesBackAsStored) {
  const struct {
    const char* name;
    uint16_t sql_type;
    uint32_t length;
    uint16_t precision, scale;
    uint8_t nullable, varying;
  } kColumns[] = {
      {"ID", 496, 4, 10, 0, 0, 0},      {"SMALL", 501, 2, 5, 0, 1, 0},
      {"INT4", 497, 4, 10, 0, 1, 0},    {"DBL", 481, 8, 53, 0, 1, 0},
      {"SGL", 481, 4, 24, 0, 1, 0},     {"PACKED", 485, 5, 9, 2, 1, 0},
      {"ZONED", 489, 7, 7, 3, 1, 0},    {"FIXED", 453, 10, 0, 0, 1, 0},
      {"VARYING", 449, 40, 0, 0, 1, 1}, {"DAY", 385, 10, 0, 0, 1, 0},
      {"CLOCK", 389, 8, 0, 0, 1, 0},    {"STAMP", 393, 26, 0, 0, 1, 0},
  };
  // A small query block splits rows across blocks; a large one brings every
  // row with the open.
  const struct {
    uint16_t buffer_length;
    bool continues;
  } kBlocks[] = {{512, true}, {32767, false}};
  // Each pass opens its own connection with its own buffer_length, so the wire log later holds one
  // conversation per pass.
  for (const auto& b : kBlocks) {
    SCOPED_TRACE(b.buffer_length);
    ConnectNames names;
    names.buffer_length = b.buffer_length;
    int32_t h = ConnectOrFail(names);
    uint16_t cursor = 0, count = 0;
    ASSERT_EQ(DRDA_PrepareSelect(h, "SELECT * FROM TESTLIB.ALLTYPES ORDER BY ID", &cursor, &count),
              0)
        << ErrorText();
    // ASSERT ends the test here when the count differs, since cols would not line up with kColumns
    // below.
    ASSERT_EQ(count, std::size(kColumns));
    std::vector<DRDAColumnDescription> cols = Describe(h, cursor, count);
    for (size_t i = 0; i < cols.size(); ++i) {
      SCOPED_TRACE(kColumns[i].name);
      EXPECT_STREQ(cols[i].name, kColumns[i].name);
      EXPECT_EQ(cols[i].sqlType, kColumns[i].sql_type);
      EXPECT_EQ(cols[i].length, kColumns[i].length);
      EXPECT_EQ(cols[i].precision, kColumns[i].precision);
      EXPECT_EQ(cols[i].scale, kColumns[i].scale);
      EXPECT_EQ(cols[i].nullable, kColumns[i].nullable);
      EXPECT_EQ(cols[i].varying, kColumns[i].varying);
    }
    ASSERT_EQ(DRDA_Select(h, cursor), 0) << ErrorText();
    uint16_t last = 0;
    // ColumnText turns NULLs into "NULL" and keeps the padding of fixed text, as in "alpha     "
    // for the 10-byte FIXED column.
    EXPECT_EQ(FetchAll(h, cursor, cols, &last), kAllTypes);
    EXPECT_EQ(last, 511);
    // The end stays the end.
    EXPECT_EQ(DRDA_Fetch(h, cursor, nullptr, nullptr), 511);
    EXPECT_EQ(DRDA_Close(h, cursor, 1), 0);
    EXPECT_EQ(DRDA_Disconnect(h), 0);
    // The handle is already disconnected, so clearing open_handles_ keeps TearDown from
    // disconnecting it a second time.
    open_handles_.clear();
  }
  // The host is stopped before its wire log is read; ReadWireLog yields one conversation per
  // client port, in the order the connections first appear.
  StopHost();
  std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
  ASSERT_EQ(conversations.size(), std::size(kBlocks));
  // A continued query shows up as CNTQRY commands from the client: expected with 512-byte blocks,
  // and absent when the 32767-byte block brings every row with the open.
  for (size_t i = 0; i < std::size(kBlocks); ++i)
    EXPECT_EQ(CountCommands(conversations[i], cp::CNTQRY) > 0, kBlocks[i].continues);
}

// Fetches 5000 rows through many query blocks of two sizes and checks every value, then uses the
// wire log to show that blocks ended in the middle of rows.
TEST_P(Queries, ManyBlocksGiveEveryRowOnce) {
  for (uint16_t bufferLength : {512, 4096}) {
    SCOPED_TRACE(bufferLength);
    ConnectNames names;
    names.buffer_length = bufferLength;
    int32_t h = ConnectOrFail(names);
    Rows rows = Run(h, "SELECT ROWNUM, LABEL, AMOUNT, CODE FROM TESTLIB.BIGTABLE ORDER BY ROWNUM");
    ASSERT_EQ(rows.size(), 5000u);
    for (int n = 1; n <= 5000; ++n) {
      char label[32], amount[32], code[8];
      std::snprintf(label, sizeof label, "ROW %010d", n);
      // AMOUNT is n times 1.25 written with two decimals: n = 3 gives 375, so "3.75".
      std::snprintf(amount, sizeof amount, "%d.%02d", n * 125 / 100, n * 125 % 100);
      // CODE is the last digit of n padded to four characters, as in "C3  " for n = 3; every row
      // whose number is a multiple of 7 has a NULL CODE instead.
      std::snprintf(code, sizeof code, "C%d  ", n % 10);
      const std::vector<std::string> expected = {std::to_string(n), label, amount,
                                                 n % 7 == 0 ? "NULL" : code};
      // ASSERT stops at the first wrong row rather than reporting thousands of failures.
      ASSERT_EQ(rows[n - 1], expected) << "row " << n;
    }
    EXPECT_EQ(DRDA_Disconnect(h), 0);
    open_handles_.clear();
  }
  StopHost();
  std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
  ASSERT_EQ(conversations.size(), 2u);
  // 5000 rows of some 30 bytes need many blocks of 512 bytes.
  EXPECT_GT(CountCommands(conversations[0], cp::CNTQRY), 200);
  // 4096-byte blocks need far fewer continues, hence the lower bound of 20.
  EXPECT_GT(CountCommands(conversations[1], cp::CNTQRY), 20);

  // The host split rows between blocks: walk the rows over the blocks' data
  // and count the blocks that end inside a row.
  Bytes stream;
  // Each entry is the offset in stream at which one QRYDTA object of the 512-byte conversation
  // ends, with all those objects laid end to end.
  std::vector<size_t> blockEnds;
  for (const Turn& t : conversations[0]) {
    if (t.from_client) continue;
    for (const auto& o : qx::hostsim::testing::ParseReply(t.bytes)) {
      if (o.code_point != cp::QRYDTA) continue;
      stream.insert(stream.end(), o.data.begin(), o.data.end());
      blockEnds.push_back(stream.size());
    }
  }
  std::set<size_t> rowEnds;
  size_t at = 0;
  // Each pass consumes one row; the bound of 8 bytes keeps the fixed start of a row (2 + 4 bytes
  // and LABEL's 2-byte length) inside the stream before it is read.
  while (at + 8 <= stream.size()) {
    at += 2 + 4;                                               // null SQLCA, data group, ROWNUM
    at += 2 + static_cast<size_t>(BigEndian(&stream[at], 2));  // LABEL
    // A NULL column is only its 0xFF indicator byte; a non-NULL one has a fixed size.
    at += stream[at] == 0xFF ? 1 : 7;                          // AMOUNT
    // Five bytes are the indicator byte and the four characters of a value such as "C3  ".
    at += stream[at] == 0xFF ? 1 : 5;                          // CODE
    rowEnds.insert(at);
  }
  // A row skipped or read twice would change this count, and the walk must end exactly at the end
  // of the stream.
  EXPECT_EQ(rowEnds.size(), 5000u);
  EXPECT_EQ(at, stream.size());
  int split = 0;
  // A block end that is no row end falls inside a row, so that block's last row continues in the
  // next block.
  for (size_t end : blockEnds) split += rowEnds.count(end) == 0 ? 1 : 0;
  EXPECT_GT(split, 100);
}

// Parameter values in the forms the parameter block carries them.
struct Value {
  // Param points p.value into one of these fields, so a Value must outlive the DRDAParameter made
  // from it, and a change to the field is seen at the next open.
  int16_t i16 = 0;
  int32_t i32 = 0;
  float f32 = 0;
  double f64 = 0;
  // Room for eight bytes of packed decimal; the cases use at most five and leave the rest zero.
  uint8_t packed[8] = {};
  const char* text = nullptr;
};
Value I16(int16_t v) {
  Value x;
  x.i16 = v;
  return x;
}
Value I32(int32_t v) {
  Value x;
  x.i32 = v;
  return x;
}
Value F32(float v) {
  Value x;
  x.f32 = v;
  return x;
}
Value F64(double v) {
  Value x;
  x.f64 = v;
  return x;
}
Value Txt(const char* v) {
  Value x;
  x.text = v;
  return x;
}
// A list longer than eight bytes would overrun packed; the cases pass at most five.
Value Packed(std::initializer_list<uint8_t> v) {
  Value x;
  std::copy(v.begin(), v.end(), x.packed);
  return x;
}

// Picks the field of v by the type code the test cases name: 16-bit for SMALLINT, TINYINT and BIT,
// 32-bit for INTEGER, float for REAL, double for FLOAT, DOUBLE and BIGINT, packed bytes for
// DECIMAL, and text for all other codes.
DRDAParameter Param(int16_t sqlType, const Value& v, uint16_t length = 0, uint8_t precision = 0,
                    uint8_t scale = 0) {
  DRDAParameter p{};
  p.sqlType = sqlType;
  p.length = length;
  p.precision = precision;
  p.scale = scale;
  switch (sqlType) {
    case 5:
    case -6:
    case -7:
      p.value = &v.i16;
      break;
    case 4:
      p.value = &v.i32;
      break;
    case 7:
      p.value = &v.f32;
      break;
    case 6:
    case 8:
    case -5:
      p.value = &v.f64;
      break;
    case 3:
      p.value = v.packed;
      break;
    default:
      p.value = v.text;
      // Text length defaults to strlen: "zeta" gives 4, and "" gives 0, which still selects row
      // 2's empty VARYING value.
      if (length == 0 && v.text != nullptr) p.length = static_cast<uint16_t>(std::strlen(v.text));
  }
  return p;
}

// Runs one parameterized query per case against a column of ALLTYPES and compares the IDs it
// selects.
TEST_P(Queries, ParametersOfEveryTypeSelectTheirRows) {
  int32_t h = ConnectOrFail();
  const struct {
    const char* what;
    const char* column;
    int16_t sql_type;
    Value value;
    uint8_t precision, scale;
    std::vector<std::string> ids;
  } kCases[] = {
      {"SMALLINT", "SMALL", 5, I16(12), 0, 0, {"1"}},
      {"TINYINT", "SMALL", -6, I16(-7), 0, 0, {"2"}},
      {"BIT", "ID", -7, I16(1), 0, 0, {"1"}},
      {"INTEGER", "INT4", 4, I32(-42), 0, 0, {"2"}},
      {"REAL", "SGL", 7, F32(-2.75f), 0, 0, {"2"}},
      {"FLOAT", "DBL", 6, F64(3.25), 0, 0, {"1"}},
      {"DOUBLE", "DBL", 8, F64(1.0e10), 0, 0, {"4"}},
      // The parameter block carries BIGINT values as doubles.
      {"BIGINT", "INT4", -5, F64(2147483647.0), 0, 0, {"4"}},
      {"BIGINT negative", "INT4", -5, F64(-2147483648.0), 0, 0, {"5"}},
      {"DECIMAL", "PACKED", 3, Packed({0x12, 0x34, 0x56, 0x78, 0x9C}), 9, 2, {"1"}},
      {"DECIMAL negative", "PACKED", 3, Packed({0x00, 0x00, 0x00, 0x00, 0x5D}), 9, 2, {"2"}},
      {"DECIMAL against zoned", "ZONED", 3, Packed({0x00, 0x12, 0x34, 0x56, 0x7C}), 9, 3, {"1"}},
      {"CHAR", "FIXED", 1, Txt("zeta"), 0, 0, {"4"}},
      {"CHAR converted", "FIXED", 1, Txt("\xDCmlaut"), 0, 0, {"5"}},
      {"VARCHAR", "VARYING", 12, Txt("first row"), 0, 0, {"1"}},
      {"VARCHAR empty", "VARYING", 12, Txt(""), 0, 0, {"2"}},
      {"LONGVARCHAR", "VARYING", -1, Txt("first row"), 0, 0, {"1"}},
      {"BINARY", "FIXED", -2, Txt("alpha"), 0, 0, {"1"}},
      {"VARBINARY", "VARYING", -3, Txt("first row"), 0, 0, {"1"}},
      {"LONGVARBINARY", "VARYING", -4, Txt("first row"), 0, 0, {"1"}},
      {"DATE", "DAY", 9, Txt("2024-01-31"), 0, 0, {"1"}},
      {"TIME", "CLOCK", 10, Txt("23.59.59"), 0, 0, {"2"}},
      {"TIMESTAMP", "STAMP", 11, Txt("2000-02-29-12.00.00.000001"), 0, 0, {"5"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Only DECIMAL passes a length: the packed byte count, 9 / 2 + 1 = 5 for precision 9, which
    // matches the five bytes of each packed case.
    uint16_t length = c.sql_type == 3 ? static_cast<uint16_t>(c.precision / 2 + 1) : 0;
    // In the first DECIMAL case, the bytes read as the digits 123456789 with sign nibble C; at
    // scale 2 that is 1234567.89, the PACKED value of row 1.
    DRDAParameter p = Param(c.sql_type, c.value, length, c.precision, c.scale);
    Rows rows = Run(
        h, std::string("SELECT ID FROM TESTLIB.ALLTYPES WHERE ") + c.column + " = ? ORDER BY ID",
        {p});
    std::vector<std::string> ids;
    // The query selects only ID, so each row has exactly one column.
    for (const auto& r : rows) ids.push_back(r[0]);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_P(Queries, NullAndManyParameters) {
  int32_t h = ConnectOrFail();
  // A NULL parameter equals nothing.
  Value none{};
  // Param sets the type and points value at none.i32; the next two lines replace that with the
  // null flag and no value.
  DRDAParameter null = Param(4, none);
  null.nullFlag = 1;
  null.value = nullptr;
  EXPECT_TRUE(Run(h, "SELECT ID FROM TESTLIB.ALLTYPES WHERE INT4 = ?", {null}).empty());

  // Mixed types in one block.
  Value low = I32(1), high = I16(4), name = Txt("zeta");
  Rows rows = Run(h,
                  "SELECT ID FROM TESTLIB.ALLTYPES WHERE ID BETWEEN ? AND ? AND (VARYING IS NOT "
                  "NULL OR FIXED = ?) ORDER BY ID",
                  {Param(4, low), Param(5, high), Param(1, name)});
  // Row 3 has NULL in both VARYING and FIXED, so it fails the parenthesised test; row 2's empty
  // VARYING is not NULL, so row 2 passes.
  EXPECT_EQ(rows, (Rows{{"1"}, {"2"}, {"4"}}));

  // 85 markers: the descriptor continues in a second group.
  std::vector<Value> values(85);
  std::vector<DRDAParameter> params;
  std::string sql = "SELECT ID FROM TESTLIB.ALLTYPES WHERE ID IN (";
  for (int i = 0; i < 85; ++i) {
    // Odd i give i / 2, so IDs 1 to 5 come from i = 3, 5, 7, 9 and 11; even i give values of 1000
    // or more that match no row.
    values[i].i32 = (i % 2 == 0) ? 1000 + i : i / 2;  // 0 to 42 among others
    sql += i == 0 ? "?" : ", ?";
  }
  for (const Value& v : values) params.push_back(Param(4, v));
  rows = Run(h, sql + ") ORDER BY ID", params);
  EXPECT_EQ(rows, (Rows{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
}

// Parameter types that have no wire form must fail locally with 264; the wire log then shows a
// single OPNQRY, sent by the DECIMAL open that follows.
TEST_P(Queries, ParameterWithoutWireFormIsRefusedBeforeAnythingIsSent) {
  int32_t h = ConnectOrFail();
  uint16_t cursor = 0, count = 0;
  ASSERT_EQ(
      DRDA_PrepareSelect(h, "SELECT ID FROM TESTLIB.ALLTYPES WHERE ZONED = ?", &cursor, &count), 0)
      << ErrorText();
  std::vector<DRDAColumnDescription> cols = Describe(h, cursor, count);
  const uint8_t zoned[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
  for (int16_t type : {int16_t{2}, int16_t{-8}, int16_t{99}}) {  // NUMERIC and unknown codes
    SCOPED_TRACE(type);
    DRDAParameter p{type, 7, 7, 3, 0, zoned};
    EXPECT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 264);
    EXPECT_EQ(ErrorText(),
              "DRDA ExecDirectSql Error\r\n(264) DRDA SQL Select with Parameters Error");
  }
  // The conversation is still in step: the same cursor opens with a DECIMAL.
  Value v = Packed({0x12, 0x34, 0x56, 0x7C});
  // Precision 7 takes 7 / 2 + 1 = 4 bytes; the digits 1234567 at scale 3 read as 1234.567, row 1's
  // ZONED value.
  DRDAParameter p = Param(3, v, 4, 7, 3);
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  EXPECT_EQ(FetchAll(h, cursor, cols), (Rows{{"1"}}));
  EXPECT_EQ(DRDA_Close(h, cursor, 1), 0);
  StopHost();
  std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
  ASSERT_EQ(conversations.size(), 1u);
  // The refused opens sent nothing, so only the successful open appears in the log.
  EXPECT_EQ(CountCommands(conversations[0], cp::OPNQRY), 1);
}

// Covers close with 0 (the cursor stays and is reopened), close with 1 (the cursor is dropped), a
// reopen with a changed parameter, and two cursors open at once on 512-byte blocks.
TEST_P(Queries, CloseAndReopen) {
  ConnectNames names;
  names.buffer_length = 512;
  int32_t h = ConnectOrFail(names);
  uint16_t cursor = 0, count = 0;
  ASSERT_EQ(
      DRDA_PrepareSelect(h, "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM <= ? ORDER BY ROWNUM",
                         &cursor, &count),
      0)
      << ErrorText();
  std::vector<DRDAColumnDescription> cols = Describe(h, cursor, count);
  // Fetches a single row and returns its first column as text, or an empty string when no row came
  // back.
  auto first = [&] {
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    EXPECT_EQ(DRDA_Fetch(h, cursor, &row, &offsets), 0) << ErrorText();
    return row != nullptr ? ColumnText(h, cols[0], row, offsets, 0) : std::string();
  };
  Value limit = I32(4000);
  DRDAParameter p = Param(4, limit);

  // Closed while rows are still at the host, then opened again from the top.
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  EXPECT_EQ(first(), "1");
  EXPECT_EQ(first(), "2");
  // After a close with 0, the cursor number stays valid: a fetch now reports the end (511), and a
  // new open starts again from row 1.
  EXPECT_EQ(DRDA_Close(h, cursor, 0), 0) << ErrorText();
  EXPECT_EQ(DRDA_Fetch(h, cursor, nullptr, nullptr), 511);
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  EXPECT_EQ(FetchAll(h, cursor, cols).size(), 4000u);

  // Reopened with another value after every row arrived.
  EXPECT_EQ(DRDA_Close(h, cursor, 0), 0) << ErrorText();
  // p.value points at limit.i32, so the next open reads the new value without rebuilding p.
  limit.i32 = 3;
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  EXPECT_EQ(FetchAll(h, cursor, cols), (Rows{{"1"}, {"2"}, {"3"}}));

  // Two queries open at once continue independently.
  uint16_t other = 0, otherCount = 0;
  ASSERT_EQ(DRDA_PrepareSelect(h, "SELECT ROWNUM FROM TESTLIB.BIGTABLE ORDER BY ROWNUM DESC",
                               &other, &otherCount),
            0);
  EXPECT_NE(other, cursor);
  limit.i32 = 5000;
  ASSERT_EQ(DRDA_SelectWithParams(h, cursor, &p, 1), 0) << ErrorText();
  ASSERT_EQ(DRDA_Select(h, other), 0) << ErrorText();
  std::vector<DRDAColumnDescription> otherCols = Describe(h, other, otherCount);
  // The fetches alternate between the two cursors row by row, and each cursor keeps its own
  // position: one counts up, the other counts down.
  for (int n = 1; n <= 5000; ++n) {
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    ASSERT_EQ(DRDA_Fetch(h, cursor, &row, &offsets), 0) << ErrorText();
    ASSERT_EQ(ColumnText(h, cols[0], row, offsets, 0), std::to_string(n));
    ASSERT_EQ(DRDA_Fetch(h, other, &row, &offsets), 0) << ErrorText();
    ASSERT_EQ(ColumnText(h, otherCols[0], row, offsets, 0), std::to_string(5001 - n));
  }
  EXPECT_EQ(DRDA_Fetch(h, cursor, nullptr, nullptr), 511);
  EXPECT_EQ(DRDA_Fetch(h, other, nullptr, nullptr), 511);

  // Dropped: the number is gone until a prepare takes it again.
  EXPECT_EQ(DRDA_Close(h, cursor, 1), 0);
  // After a close with 1, open, fetch and close all answer 510 until a prepare takes the number
  // again.
  EXPECT_EQ(DRDA_Select(h, cursor), 510);
  EXPECT_EQ(ErrorText(), "Cursor closed error");
  EXPECT_EQ(DRDA_Fetch(h, cursor, nullptr, nullptr), 510);
  EXPECT_EQ(DRDA_Close(h, cursor, 1), 510);
  uint16_t again = 0;
  ASSERT_EQ(DRDA_PrepareSelect(h, "SELECT ID FROM TESTLIB.ALLTYPES", &again, nullptr), 0);
  // The next prepare hands out the freed number again, here with a null count pointer.
  EXPECT_EQ(again, cursor);
  EXPECT_EQ(DRDA_Commit(h), 0) << ErrorText();
  EXPECT_EQ(DRDA_Rollback(h), 0) << ErrorText();
  StopHost();
  // Only the query closed while rows were still at the host was closed there;
  // the others had ended with their last rows.
  std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
  ASSERT_EQ(conversations.size(), 1u);
  EXPECT_EQ(CountCommands(conversations[0], cp::CLSQRY), 1);
}

// Covers failed prepares and their messages, a query run as a statement, and a data change that
// this host refuses.
TEST_P(Queries, HostErrorsExplainThemselves) {
  int32_t h = ConnectOrFail();
  const struct {
    const char* sql;
    const char* text;  // the whole text, or a part of it when `exact` is off
    bool exact;
  } kCases[] = {
      {"SELECT * FROM TESTLIB.NOSUCH",
       " NOSUCH  in  TESTLIB  type * FILE  not found.\r\n SQLCODE=-204 SQLSTATE=42704\r\n"
       "(262) DRDA SQL Prepare Error",
       true},
      {"SELECT NOCOL FROM TESTLIB.ALLTYPES",
       "SQLCODE=-206 SQLSTATE=42703\r\n(262) DRDA SQL Prepare Error", false},
      {"SELEKT * FROM TESTLIB.ALLTYPES",
       "SQLCODE=-104 SQLSTATE=42601\r\n(262) DRDA SQL Prepare Error", false},
      {"SELECT * FROM TESTLIB.PAYROLL",
       "SQLCODE=-551 SQLSTATE=42501\r\n(262) DRDA SQL Prepare Error", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    // Both start at 99 so the check below proves that a failed prepare writes 0 into cursor.
    uint16_t cursor = 99, count = 99;
    EXPECT_EQ(DRDA_PrepareSelect(h, c.sql, &cursor, &count), 262);
    EXPECT_EQ(cursor, 0);
    std::string text = ErrorText();
    if (c.exact) {
      EXPECT_EQ(text, c.text);
    } else {
      // For these cases only the SQLCODE, the SQLSTATE and the 262 line are fixed; the host's
      // wording before them may vary.
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
  }
  // The failed prepares left no cursor numbers behind.
  uint16_t cursor = 0;
  ASSERT_EQ(DRDA_PrepareSelect(h, "SELECT ID FROM TESTLIB.ALLTYPES", &cursor, nullptr), 0);
  // Four prepares failed before this one, yet the first successful prepare still gets cursor 1.
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(ErrorText(), "DRDA API Call Return OK");
  // A query is not executed as a statement.
  uint16_t statement = 0;
  ASSERT_EQ(DRDA_PrepareExecute(h, "SELECT ID FROM TESTLIB.ALLTYPES WHERE ID = ?", &statement), 0)
      << ErrorText();
  // rows starts at 7 so the check shows that a failed execute sets the row count to 0.
  int32_t rows = 7;
  EXPECT_EQ(DRDA_Execute(h, statement, 0, &rows), 265);
  EXPECT_EQ(rows, 0);
  EXPECT_NE(ErrorText().find("(265) DRDA SQL Execute Error"), std::string::npos);
  int32_t id = 1;
  DRDAParameter p{4, 4, 0, 0, 0, &id};
  EXPECT_EQ(DRDA_ExecuteWithParams(h, statement, 1, &rows, &p, 1), 266);
  EXPECT_NE(ErrorText().find("(266) DRDA SQL Execute with Parameters Error"), std::string::npos);
  // The prepared statement is dropped through the same close call that cursors use.
  EXPECT_EQ(DRDA_Close(h, statement, 1), 0);
  // Nothing changes data on this host.
  rows = 7;
  EXPECT_EQ(DRDA_ExecDirect(h, "DELETE FROM TESTLIB.BIGTABLE", 1, &rows), 267);
  EXPECT_EQ(rows, 0);
  EXPECT_NE(ErrorText().find("(266) DRDA SQL Execute Direct Error"), std::string::npos);
}

QX_FLOWS_OVER_EVERY_ROUTER(Queries);

}  // namespace
}  // namespace qx::drda::flows
