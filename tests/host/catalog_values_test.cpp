// What the catalog result sets show: column records of both forms, table
// rows, the type information rows and the layouts.
#include "driver/host/catalog_values.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/statement_kinds.h"
#include "resources/string_table.h"

namespace qx::driver {
namespace {

// Integers as the host sends them: big-endian.
void PutBE16(std::vector<std::uint8_t>& r, std::size_t at, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  r[at] = static_cast<std::uint8_t>(v >> 8);
  r[at + 1] = static_cast<std::uint8_t>(v);
}

void PutBE32(std::vector<std::uint8_t>& r, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutText(std::vector<std::uint8_t>& r, std::size_t at, const char* text) {
  std::memcpy(r.data() + at, text, std::strlen(text));
}

// A column record of the newer form as the fetch leaves it (ANSI text,
// integers as the host sent them).
std::vector<std::uint8_t> NewerRecord(const char* name, const char* type, std::int32_t length,
                                      std::int16_t digits, std::int16_t scale, std::int16_t radix,
                                      char null_capability, const char* text = "") {
  using L = NewerColumnRecordLayout;
  std::vector<std::uint8_t> r(kNewerColumnRecordSize, ' ');
  PutBE16(r, L::kNameLength, static_cast<std::int16_t>(std::strlen(name)));
  PutText(r, L::kName, name);
  PutText(r, L::kType, type);
  PutBE32(r, L::kLength, length);
  PutBE16(r, L::kDigits, digits);
  PutBE16(r, L::kScale, scale);
  PutBE16(r, L::kRadix, radix);
  r[L::kNullCapability] = static_cast<std::uint8_t>(null_capability);
  PutText(r, L::kText, text);
  return r;
}

std::vector<std::uint8_t> ExtractRecord(const char* name, const char* type, std::int16_t length,
                                        std::int16_t digits, std::int16_t decimals,
                                        const char* null_capability) {
  using L = ExtractColumnRecordLayout;
  std::vector<std::uint8_t> r(kExtractColumnRecordSize, ' ');
  PutText(r, L::kName, name);
  PutText(r, L::kType, type);
  PutBE16(r, L::kLength, length);
  PutBE16(r, L::kDigits, digits);
  PutBE16(r, L::kDecimals, decimals);
  PutText(r, L::kNullCapability, null_capability);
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
  const ColumnFacts f = DecodeColumnRecord(
      NewerRecord("CUSNUM", "NUMERIC", 6, 6, 0, 10, 'N', "Customer number"), true);
  EXPECT_EQ(f.name, "CUSNUM");
  EXPECT_EQ(f.remarks, "Customer number");
}

// A newer record's column name is as long as its prefix says: the field's
// bytes after it are no part of it, and a length beyond the field (or, in a
// record over patterns, a table name's) makes a record that is not read.
TEST(ColumnRecords, NewerNameIsAsLongAsItsPrefix) {
  using L = NewerColumnRecordLayout;
  using P = PatternColumnRecordLayout;
  struct Case {
    std::uint16_t prefix;
    const char* field;  // the name field's first bytes
    const char* name;
    const char* fault;  // the field named, or null
  };
  const Case cases[] = {
      {2, "ID", "ID", nullptr},        {3, "ID", "ID", nullptr},  {0, "ID", "", nullptr},
      {1, "ID", "I", nullptr},         {2, "IDX", "ID", nullptr}, {128, "ID", "ID", nullptr},
      {5, "ORDNOX", "ORDNO", nullptr}, {129, "ID", "", "DBILFL"}, {0xFFFF, "ID", "", "DBILFL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " with prefix " + std::to_string(c.prefix));
    std::vector<std::uint8_t> r = NewerRecord("", "INTEGER", 4, 10, 0, 10, 'N');
    PutBE16(r, L::kNameLength, static_cast<std::int16_t>(c.prefix));
    PutText(r, L::kName, c.field);
    EXPECT_EQ(ColumnRecordName(r, true), c.name);
    EXPECT_EQ(DecodeColumnRecord(r, true).name, c.name);
    const auto fault = ColumnRecordFault(r, true, false);
    ASSERT_EQ(fault.has_value(), c.fault != nullptr);
    if (fault) {
      EXPECT_STREQ(fault->field, c.fault);
      EXPECT_EQ(fault->length, c.prefix);
      EXPECT_EQ(fault->width, L::kNameWidth);
    }
  }
  // A record over patterns names its table with a varying length too.
  std::vector<std::uint8_t> named = NewerRecord("ID", "INTEGER", 4, 10, 0, 10, 'N');
  named.resize(kPatternColumnRecordSize, ' ');
  PutText(named, P::kLibrary, "TESTLIB");
  PutBE16(named, P::kTableLength, 6);
  PutText(named, P::kTable, "ORDERSX");
  EXPECT_FALSE(ColumnRecordFault(named, true, true));
  EXPECT_EQ(TableOfPatternRecord(named).table, "ORDERS");
  PutBE16(named, P::kTableLength, 129);
  const auto fault = ColumnRecordFault(named, true, true);
  ASSERT_TRUE(fault);
  EXPECT_STREQ(fault->field, "DBILFI");
  EXPECT_EQ(fault->length, 129u);
  // Unasked, the table's length is not looked at; the extract form has no
  // varying field at all.
  EXPECT_FALSE(ColumnRecordFault(named, true, false));
  EXPECT_FALSE(ColumnRecordFault(ExtractRecord("ID", "BIN", 4, 10, 0, "NO "), false, true));
  EXPECT_EQ(ColumnRecordName(ExtractRecord("ID", "BIN", 4, 10, 0, "NO "), false), "ID");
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

TEST(TableRows, FactsAndExtractRecord) {
  EXPECT_FALSE(MakeTableFacts("TESTLIB", "X", "QQ", ""));
  const auto index = MakeTableFacts("TESTLIB", "BIGROW", "IX", "Row number, unique");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->qualifier(), "TESTLIB");
  EXPECT_EQ(index->name(), "BIGROW");
  EXPECT_EQ(index->type(), "INDEX");
  EXPECT_EQ(index->remarks(), "Row number, unique");
  EXPECT_EQ(MakeTableFacts("L", "V", "VW", "")->type(), "VIEW");
  EXPECT_EQ(MakeTableFacts("L", "T", "PF", "")->type(), "TABLE");
  // Each part is cut to the width the row shows (library 10, name 128, text
  // 50) and loses its trailing blanks, no other.
  const std::string long_name(130, 'N');
  const std::string long_text = std::string(49, 'T') + "XY";
  auto row = MakeTableFacts("ABCDEFGHIJKL", long_name, "TB", long_text);
  EXPECT_EQ(row->qualifier(), "ABCDEFGHIJ");
  EXPECT_EQ(row->name(), std::string(128, 'N'));
  EXPECT_EQ(row->type(), "TABLE");
  EXPECT_EQ(row->remarks(), std::string(49, 'T') + "X");
  row = MakeTableFacts(" LIB  ", "A B  ", "LF", "  ");
  EXPECT_EQ(row->qualifier(), " LIB");
  EXPECT_EQ(row->name(), "A B");
  EXPECT_EQ(row->remarks(), "");
  // Empty parts keep their neighbours apart.
  row = MakeTableFacts("", "", "IX", "TEXT");
  EXPECT_EQ(row->qualifier(), "");
  EXPECT_EQ(row->name(), "");
  EXPECT_EQ(row->type(), "INDEX");
  EXPECT_EQ(row->remarks(), "TEXT");

  TableFacts f;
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

// The nineteen types of the type information, as ODBC orders the rows of
// SQLGetTypeInfo: by DATA_TYPE.
const std::vector<SQLSMALLINT> kNineteenTypes = {
    SQL_BIT,     SQL_TINYINT,     SQL_BIGINT,    SQL_LONGVARBINARY, SQL_VARBINARY,
    SQL_BINARY,  SQL_LONGVARCHAR, SQL_CHAR,      SQL_NUMERIC,       SQL_DECIMAL,
    SQL_INTEGER, SQL_SMALLINT,    SQL_FLOAT,     SQL_REAL,          SQL_DOUBLE,
    SQL_DATE,    SQL_TIME,        SQL_TIMESTAMP, SQL_VARCHAR};

TEST(TypeInformation, CursorWalksTheNineteenTypes) {
  std::vector<SQLSMALLINT> types;
  std::int32_t cursor = TypeCursorFor(SQL_ALL_TYPES);
  while (cursor != 0 && types.size() <= kNineteenTypes.size()) {
    EXPECT_EQ(TypeCursorIndex(cursor), static_cast<std::int32_t>(types.size())) << cursor;
    types.push_back(TypeOfCursor(cursor));
    cursor = NextTypeCursor(cursor);
  }
  EXPECT_EQ(types, kNineteenTypes);
  ASSERT_EQ(TypeInfoRows().size(), kNineteenTypes.size());
  for (std::size_t i = 0; i < kNineteenTypes.size(); ++i)
    EXPECT_EQ(TypeInfoRows()[i].data_type, kNineteenTypes[i]) << i;
  EXPECT_EQ(types, (std::vector<SQLSMALLINT>{-7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                             10, 11, 12}));
  // A single type's cursor gives its one row and then none.
  for (SQLSMALLINT t : kNineteenTypes) {
    const std::int32_t single = TypeCursorFor(t);
    EXPECT_GT(single, 0) << t;
    EXPECT_EQ(NextTypeCursor(single), 0) << t;
  }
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
  const Case cases[] = {{16, 5}, {17, 5}, {18, 5},  {19, 5}, {20, 12}, {21, 13}, {22, 7}, {23, 8},
                        {24, 8}, {25, 6}, {26, 11}, {27, 8}, {28, 13}, {29, 15}, {1, 0},  {30, 0}};
  for (const Case& c : cases) EXPECT_EQ(CatalogColumnCount(c.kind), c.count) << c.kind;
  EXPECT_EQ(CatalogLayout(18)[2].precision, 128u);
  EXPECT_EQ(CatalogLayout(20)[0].nullable, 1);
  EXPECT_EQ(CatalogLayout(26).size(), 13u);
  // The library and owner lists hold NULL after the owner; the table and
  // table-type lists never do.
  for (const std::uint16_t kind :
       {kKindLibraryList, kKindOwnerList, kKindTableList, kKindTableTypeList}) {
    const bool lists = kind == kKindLibraryList || kind == kKindOwnerList;
    for (std::size_t c = 0; c < 5; ++c)
      EXPECT_EQ(CatalogLayout(kind)[c].nullable, lists && c >= 2 ? 1 : 0) << kind << " " << c;
  }
}

// The column names of each kind are those of the ODBC 2 result sets, but for
// three the driver has always spelled its own way: the table list's
// TABLE_REMARKS (REMARKS), the foreign keys' FKNAME (FK_NAME) and the
// procedure columns' COLUMN_TYPE_C (COLUMN_TYPE).
TEST(CatalogLayouts, ColumnNamesPerKind) {
  using Names = std::vector<std::string>;
  const Names tables = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE",
                        "TABLE_REMARKS"};
  struct Case {
    std::uint16_t kind;
    Names names;
  };
  const Case cases[] = {
      {kKindLibraryList, tables},
      {kKindOwnerList, tables},
      {kKindTableList, tables},
      {kKindTableTypeList, tables},
      {kKindColumns,
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
        "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"}},
      {kKindStatistics,
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER",
        "INDEX_NAME", "TYPE", "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES",
        "FILTER_CONDITION"}},
      {kKindTablePrivileges,
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
        "IS_GRANTABLE"}},
      {kKindColumnPrivileges,
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE",
        "PRIVILEGE", "IS_GRANTABLE"}},
      {kKindSpecialColumns,
       {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE",
        "PSEUDO_COLUMN"}},
      {kKindPrimaryKeys,
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
      {kKindForeignKeys,
       {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_QUALIFIER",
        "FKTABLE_OWNER", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE",
        "FKNAME", "PK_NAME"}},
      {kKindProcedures,
       {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
        "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
      {kKindProcedureColumns,
       {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE_C",
        "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"}},
      {kKindTypeInfo,
       {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
        "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT",
        "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE"}},
  };
  for (const Case& c : cases) {
    Names names;
    for (const CatalogColumn& column : CatalogLayout(c.kind))
      names.emplace_back(qx::resources::kMorven32Strings.Load(column.name_id));
    EXPECT_EQ(names, c.names) << c.kind;
  }
  EXPECT_TRUE(CatalogLayout(kKindFirstCatalog - 1).empty());
  EXPECT_TRUE(CatalogLayout(kKindLastCatalog + 1).empty());
}

}  // namespace
}  // namespace qx::driver
