// What the catalog result sets show: column records of both forms, table
// rows, the type information rows and the layouts.
#include "driver/host/catalog_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qx::driver {
namespace {

// A column record of the newer form as the fetch leaves it (ANSI text,
// integers in machine order).
std::vector<std::uint8_t> NewerRecord(const char* name, const char* type, std::int32_t length,
                                      std::int16_t digits, std::int16_t scale,
                                      std::int16_t radix, char null_capability,
                                      const char* text = "") {
  std::vector<std::uint8_t> r(kNewerColumnRecordSize, ' ');
  std::memcpy(r.data() + 2, name, std::strlen(name));
  std::memcpy(r.data() + 130, type, std::strlen(type));
  std::memcpy(r.data() + 138, &length, 4);
  std::memcpy(r.data() + 142, &digits, 2);
  std::memcpy(r.data() + 144, &scale, 2);
  std::memcpy(r.data() + 146, &radix, 2);
  r[148] = static_cast<std::uint8_t>(null_capability);
  std::memcpy(r.data() + 151, text, std::strlen(text));
  return r;
}

std::vector<std::uint8_t> ExtractRecord(const char* name, const char* type, std::int16_t length,
                                        std::int16_t digits, std::int16_t decimals,
                                        const char* null_capability) {
  std::vector<std::uint8_t> r(kExtractColumnRecordSize, ' ');
  std::memcpy(r.data(), name, std::strlen(name));
  std::memcpy(r.data() + 10, type, std::strlen(type));
  std::memcpy(r.data() + 15, &length, 2);
  std::memcpy(r.data() + 17, &digits, 2);
  std::memcpy(r.data() + 19, &decimals, 2);
  std::memcpy(r.data() + 71, null_capability, 3);
  return r;
}

std::string Show(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "NULL"; }
std::string Show(const std::optional<std::int16_t>& v) { return v ? std::to_string(*v) : "NULL"; }

// DATA_TYPE TYPE_NAME PRECISION LENGTH SCALE RADIX NULLABLE
std::string Summary(const ColumnFacts& f) {
  return std::to_string(f.data_type) + " " + f.type_name + " " + Show(f.precision) + " " +
         Show(f.length) + " " + Show(f.scale) + " " + Show(f.radix) + " " +
         std::to_string(f.nullable);
}

TEST(ColumnRecords, NewerForm) {
  struct Case {
    std::vector<std::uint8_t> record;
    const char* summary;
  };
  const Case cases[] = {
      {NewerRecord("PRICE", "DECIMAL", 5, 9, 2, 10, 'N'), "3 DECIMAL 9 11 2 10 0"},
      {NewerRecord("NOTE", "VARCHAR", 52, 0, 0, 0, 'Y'), "12 VARCHAR 50 50 NULL NULL 1"},
      {NewerRecord("STAMP", "TIMESTMP", 26, 0, 6, 0, 'Y'), "11 TIMESTAMP 26 16 6 0 1"},
      {NewerRecord("DBL", "FLOAT", 8, 15, 0, 10, 'Y'), "8 DOUBLE PRECISION 15 8 NULL 10 1"},
      {NewerRecord("SGL", "FLOAT", 4, 7, 0, 10, 'Y'), "7 REAL 7 4 NULL 10 1"},
      {NewerRecord("ZONED", "NUMERIC", 7, 7, 3, 10, '?'), "2 NUMERIC 7 9 3 10 2"},
      {NewerRecord("DAY", "DATE", 10, 0, 0, 0, 'Y'), "9 DATE 10 6 NULL NULL 1"},
      {NewerRecord("ID", "INTEGER", 4, 10, 0, 10, 'N'), "4 INTEGER 10 4 0 10 0"},
      {NewerRecord("ODD", "BLOB", 4, 0, 0, 0, 'N'), "0  NULL 4 0 0 0"},
  };
  for (const Case& c : cases) {
    const ColumnFacts f = DecodeColumnRecord(c.record, true);
    EXPECT_EQ(Summary(f), c.summary) << f.name;
  }
  const ColumnFacts f = DecodeColumnRecord(NewerRecord("CUSNUM", "NUMERIC", 6, 6, 0, 10, 'N',
                                                       "Customer number"),
                                           true);
  EXPECT_EQ(f.name, "CUSNUM");
  EXPECT_EQ(f.remarks, "Customer number");
}

TEST(ColumnRecords, ExtractForm) {
  struct Case {
    std::vector<std::uint8_t> record;
    const char* summary;
  };
  const Case cases[] = {
      {ExtractRecord("PACKED", "PACK", 5, 7, 2, "YES"), "3 DECIMAL 7 9 2 10 1"},
      {ExtractRecord("ID", "BIN", 4, 10, 0, "NO "), "4 INTEGER 10 4 0 10 0"},
      {ExtractRecord("SMALL", "BIN", 2, 5, 0, "NO "), "5 SMALLINT 5 2 0 10 0"},
      {ExtractRecord("STAMP", "TSTMP", 26, 0, 0, "   "), "11 TIMESTAMP 26 26 6 10 2"},
      {ExtractRecord("DBL", "FLOAT", 8, 15, 0, "YES"), "8 DOUBLE PRECISION 15 8 NULL 10 1"},
      {ExtractRecord("FIXED", "CHAR", 10, 0, 0, "YES"), "1 CHAR 10 10 NULL NULL 1"},
      {ExtractRecord("VARYING", "VCHAR", 40, 0, 0, "NOX"), "12 VARCHAR 40 40 NULL NULL 0"},
      {ExtractRecord("ZONED", "ZONED", 7, 7, 3, "YES"), "2 NUMERIC 7 9 3 10 1"},
  };
  for (const Case& c : cases) {
    const ColumnFacts f = DecodeColumnRecord(c.record, false);
    EXPECT_EQ(Summary(f), c.summary) << f.name;
  }
}

TEST(TableRows, CompositeAndExtractRecord) {
  EXPECT_FALSE(MakeTableComposite("TESTLIB", "X", "QQ", ""));
  const auto index = MakeTableComposite("TESTLIB", "BIGROW", "IX", "Row number, unique");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->size(), kTableCompositeSize);
  TableFacts f = FromTableComposite(*index);
  EXPECT_EQ(f.qualifier, "TESTLIB");
  EXPECT_EQ(f.name, "BIGROW");
  EXPECT_EQ(f.type, "INDEX");
  EXPECT_EQ(f.remarks, "Row number, unique");
  EXPECT_EQ(FromTableComposite(*MakeTableComposite("L", "V", "VW", "")).type, "VIEW");
  EXPECT_EQ(FromTableComposite(*MakeTableComposite("L", "T", "PF", "")).type, "TABLE");

  // "LIB/NAME" in 21 characters, a blank, the attribute, a blank, the text.
  std::string record = "TESTLIB/ORDERS";
  record.resize(21, ' ');
  record += " PF Order lines";
  record.resize(75, ' ');
  f = FromExtractTableRecord(record);
  EXPECT_EQ(f.qualifier, "TESTLIB");
  EXPECT_EQ(f.name, "ORDERS");
  EXPECT_EQ(f.type, "TABLE");
  EXPECT_EQ(f.remarks, "Order lines");
  // No "LIB/" among the first 21 characters: nothing to name.
  f = FromExtractTableRecord(std::string(30, 'X'));
  EXPECT_EQ(f.qualifier, "");
  EXPECT_EQ(f.name, "");
}

TEST(TypeInformation, CursorWalksTheNineteenTypes) {
  std::vector<SQLSMALLINT> types;
  std::int32_t cursor = TypeCursorFor(SQL_ALL_TYPES);
  while (cursor != 0) {
    types.push_back(TypeOfCursor(cursor));
    cursor = cursor > 0 ? 0 : (cursor + 1 == -10 ? 0 : cursor + 1);
  }
  EXPECT_EQ(types, (std::vector<SQLSMALLINT>{-7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8,
                                             9, 10, 11, 12}));
  for (SQLSMALLINT t : types) EXPECT_EQ(TypeOfCursor(TypeCursorFor(t)), t);
  // An ODBC 3 application's date and time types give the rows of their
  // ODBC 2 types; outside them and the nineteen: no row at all.
  EXPECT_EQ(TypeCursorFor(SQL_TYPE_DATE), TypeCursorFor(SQL_DATE));
  EXPECT_EQ(TypeCursorFor(SQL_TYPE_TIME), TypeCursorFor(SQL_TIME));
  EXPECT_EQ(TypeCursorFor(SQL_TYPE_TIMESTAMP), TypeCursorFor(SQL_TIMESTAMP));
  for (SQLSMALLINT t : {-8, -9, -10, -11, -100, 13, 90, 94, 99})
    EXPECT_EQ(TypeCursorFor(t), 0) << t;
  EXPECT_EQ(TypeInfoRows().size(), 19u);
  EXPECT_EQ(TypeInfoOf(SQL_CHAR)->precision, 32766);
  EXPECT_STREQ(TypeInfoOf(SQL_DECIMAL)->create_params, "length,scale");
  EXPECT_EQ(TypeInfoOf(SQL_TIMESTAMP)->minimum_scale, 2);
  EXPECT_EQ(TypeInfoOf(99), nullptr);
}

TEST(CatalogLayouts, ColumnsPerKind) {
  struct Case {
    std::uint16_t kind;
    std::int16_t count;
  };
  const Case cases[] = {{16, 5}, {17, 5}, {18, 5}, {19, 5}, {20, 12}, {21, 13}, {22, 7},
                        {23, 8}, {24, 8}, {25, 6}, {26, 11}, {27, 8}, {28, 13}, {29, 15},
                        {1, 0},  {30, 0}};
  for (const Case& c : cases) EXPECT_EQ(CatalogColumnCount(c.kind), c.count) << c.kind;
  EXPECT_EQ(CatalogLayout(18)[2].precision, 128u);
  EXPECT_EQ(CatalogLayout(20)[0].nullable, 1);
  EXPECT_EQ(CatalogLayout(26).size(), 13u);
}

}  // namespace
}  // namespace qx::driver
