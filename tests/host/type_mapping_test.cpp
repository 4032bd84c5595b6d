// The type vocabulary: SQL types, precisions and default C types of both host
// forms, the type names, and the numeric readers' edge values.
#include "driver/host/type_mapping.h"

#include "tests/host/conversion_fixture.h"
#include "tests/host/host_forms.h"

#include <gtest/gtest.h>

namespace qx::driver::testing {
namespace {

TEST(TypeMapping, TransferFieldsDescribeAndDefault) {
  struct Case {
    std::uint8_t type;
    std::int16_t length;
    std::int16_t scale;
    bool varying;
    SQLSMALLINT sql_type;
    SQLULEN precision;
    SQLSMALLINT sql_scale;
    SQLSMALLINT c_type;
  };
  const Case cases[] = {
      {0, 8, 0, false, SQL_BINARY, 8, 0, SQL_C_CHAR},
      {0, 8, 0, true, SQL_VARBINARY, 8, 0, SQL_C_CHAR},
      {1, 2, 0, false, SQL_SMALLINT, 5, 0, SQL_C_SHORT},
      {1, 4, 0, false, SQL_INTEGER, 10, 0, SQL_C_LONG},
      {1, 4, 2, false, SQL_DOUBLE, 15, 0, SQL_C_DOUBLE},
      {1, 8, 0, false, SQL_DOUBLE, 15, 0, SQL_C_DOUBLE},
      {2, 10, 0, false, SQL_CHAR, 10, 0, SQL_C_CHAR},
      {2, 40, 0, true, SQL_VARCHAR, 40, 0, SQL_C_CHAR},
      {3, 7, 3, false, SQL_NUMERIC, 7, 3, SQL_C_CHAR},
      {4, 5, 2, false, SQL_DECIMAL, 9, 2, SQL_C_CHAR},  // 5 packed bytes hold 9 digits
      {4, 1, 0, false, SQL_DECIMAL, 1, 0, SQL_C_CHAR},
      {6, 3, 0, false, SQL_BINARY, 3, 0, SQL_C_CHAR},
      {11, 10, 0, false, SQL_DATE, 10, 0, SQL_C_DATE},
      {12, 8, 0, false, SQL_TIME, 8, 0, SQL_C_TIME},
      {13, 26, 0, false, SQL_TIMESTAMP, 26, 6, SQL_C_TIMESTAMP},
      {15, 100, 0, false, SQL_LONGVARBINARY, 100, 0, SQL_C_CHAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << " length " << c.length);
    TransferField field;
    field.type = c.type;
    field.length = c.length;
    field.scale = c.scale;
    field.flags2 = c.varying ? TransferField::kVarying : 0;
    SqlDescription d;
    ASSERT_TRUE(DescribeTransferType(field, d));
    EXPECT_EQ(d.sql_type, c.sql_type);
    EXPECT_EQ(d.precision, c.precision);
    EXPECT_EQ(d.scale, c.sql_scale);
    EXPECT_EQ(DefaultCTypeOfField(c.type, c.length, c.scale), c.c_type);
  }
  for (std::uint8_t type : {9, 10, 14, 16, 255}) {
    TransferField field;
    field.type = type;
    SqlDescription d{77, 77, 77};
    EXPECT_FALSE(DescribeTransferType(field, d));
    EXPECT_EQ(d.sql_type, 77);
    EXPECT_EQ(DefaultCTypeOfField(type, 4, 0), kNoDefaultCType);
  }
}

TEST(TypeMapping, SqldaTypesDescribeAndDefault) {
  struct Case {
    std::uint16_t sqlda;
    std::uint32_t length;
    SQLSMALLINT sql_type;
    SQLULEN precision;
    SQLSMALLINT c_type;
  };
  const Case cases[] = {
      {384, 10, SQL_DATE, 10, SQL_C_DATE},           {389, 8, SQL_TIME, 8, SQL_C_TIME},
      {392, 26, SQL_TIMESTAMP, 26, SQL_C_TIMESTAMP}, {449, 40, SQL_VARCHAR, 40, SQL_C_CHAR},
      {452, 10, SQL_CHAR, 10, SQL_C_CHAR},           {456, 900, SQL_LONGVARCHAR, 900, SQL_C_CHAR},
      {468, 6, SQL_VARBINARY, 6, SQL_C_CHAR},        {473, 9, SQL_LONGVARBINARY, 9, SQL_C_CHAR},
      {480, 4, SQL_REAL, 7, SQL_C_FLOAT},            {481, 8, SQL_DOUBLE, 15, SQL_C_DOUBLE},
      {485, 5, SQL_DECIMAL, 9, SQL_C_CHAR},          {488, 7, SQL_NUMERIC, 7, SQL_C_CHAR},
      {484, 5, SQL_DECIMAL, 8, SQL_C_CHAR},  // declared precision, not what 5 bytes hold
      {496, 4, SQL_INTEGER, 10, SQL_C_LONG},         {501, 2, SQL_SMALLINT, 5, SQL_C_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlda);
    DRDAColumnDescription column{};
    column.sqlType = c.sqlda;
    column.length = c.length;
    column.precision = static_cast<std::uint16_t>(c.precision);
    SqlDescription d;
    ASSERT_TRUE(DescribeSqldaType(column, d));
    EXPECT_EQ(d.sql_type, c.sql_type);
    EXPECT_EQ(d.precision, c.precision);
    EXPECT_EQ(DefaultCTypeOfSqlda(c.sqlda, c.length, 0, 0), c.c_type);
  }
  DRDAColumnDescription odd{};
  odd.sqlType = 480;
  odd.length = 6;
  SqlDescription d;
  EXPECT_FALSE(DescribeSqldaType(odd, d));
  EXPECT_EQ(DefaultCTypeOfSqlda(404, 4, 0, 0), kNoDefaultCType);
}

TEST(TypeMapping, SqlTypeNames) {
  const std::pair<SQLSMALLINT, const char*> names[] = {
      {SQL_CHAR, "CHAR"}, {SQL_DOUBLE, "DOUBLE PRECISION"}, {SQL_LONGVARBINARY, "LONG VARBINARY"},
      {SQL_BIT, "BIT"},   {99, ""},                          {0, ""}};
  for (const auto& [type, name] : names) {
    std::string out = "stale";
    SqlTypeName(type, out);
    EXPECT_EQ(out, name);
  }
}

TEST(TypeMapping, TransferReadersOfTextAndScaledBinary) {
  // The once-per-row fixes have run: text in ANSI, integers in machine order.
  const std::string blanks = " 42 ";
  const auto* text = reinterpret_cast<const std::uint8_t*>(blanks.data());
  double real = 0;
  std::int32_t integer = 0;
  std::int16_t shorter = 0;
  EXPECT_EQ(HostValueToDouble(text, 4, 0, kTransferChar, &real), ReadStatus::kRead);
  EXPECT_EQ(real, 42);
  EXPECT_EQ(HostValueToLong(text, 4, 0, kTransferChar, &integer), ReadStatus::kRead);
  EXPECT_EQ(integer, 42);
  EXPECT_EQ(HostValueToShort(text, 4, 0, kTransferChar, &shorter), ReadStatus::kRead);
  EXPECT_EQ(shorter, 42);
  const std::string partial = "4x";
  EXPECT_EQ(HostValueToLong(reinterpret_cast<const std::uint8_t*>(partial.data()), 2, 0,
                            kTransferChar, &integer),
            ReadStatus::kRead);
  EXPECT_EQ(integer, 4);
  const std::string none = "x";
  EXPECT_EQ(HostValueToDouble(reinterpret_cast<const std::uint8_t*>(none.data()), 1, 0,
                              kTransferChar, &real),
            ReadStatus::kRead);
  EXPECT_EQ(real, 0);

  const std::int32_t scaled = 12345;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&scaled);
  EXPECT_EQ(HostValueToDouble(bytes, 4, 2, kTransferBinary, &real), ReadStatus::kRead);
  EXPECT_DOUBLE_EQ(real, 123.45);
  EXPECT_EQ(HostValueToLong(bytes, 4, 2, kTransferBinary, &integer), ReadStatus::kNotNumeric);
  EXPECT_EQ(HostValueToShort(bytes, 4, 2, kTransferBinary, &shorter), ReadStatus::kNotNumeric);
  EXPECT_EQ(HostValueToDouble(bytes, 4, 0, kTransferDate, &real), ReadStatus::kNotNumeric);
}

// The three integer widths read the same text, zoned and packed values, each
// refusing what does not fit it.
TEST(TypeMapping, TransferIntegerReadersByWidth) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
    ReadStatus as_long, as_short, as_tiny;
    std::int32_t value;  // when read
  };
  const std::string text300 = "300 ";
  const Case cases[] = {
      {"zoned -5", Zoned("5", true), kTransferZoned, ReadStatus::kRead, ReadStatus::kRead,
       ReadStatus::kRead, -5},
      {"packed 300", Packed("300"), kTransferPacked, ReadStatus::kRead, ReadStatus::kRead,
       ReadStatus::kOutOfRange, 300},
      {"text 300", {text300.begin(), text300.end()}, kTransferChar, ReadStatus::kRead,
       ReadStatus::kRead, ReadStatus::kOutOfRange, 300},
      {"binary 2 bytes", {0x07, 0x00}, kTransferBinary, ReadStatus::kRead, ReadStatus::kRead,
       ReadStatus::kNotNumeric, 7},
      {"date", {'2', '0'}, kTransferDate, ReadStatus::kNotNumeric, ReadStatus::kNotNumeric,
       ReadStatus::kNotNumeric, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t wide = 0;
    std::int16_t narrow = 0;
    std::int8_t tiny = 0;
    const auto n = c.bytes.size();
    EXPECT_EQ(HostValueToLong(c.bytes.data(), n, 0, c.type, &wide), c.as_long);
    EXPECT_EQ(HostValueToShort(c.bytes.data(), n, 0, c.type, &narrow), c.as_short);
    EXPECT_EQ(HostValueToTinyint(c.bytes.data(), n, 0, c.type, &tiny), c.as_tiny);
    if (c.as_long == ReadStatus::kRead) {
      EXPECT_EQ(wide, c.value);
    }
    if (c.as_short == ReadStatus::kRead) {
      EXPECT_EQ(narrow, c.value);
    }
    if (c.as_tiny == ReadStatus::kRead) {
      EXPECT_EQ(tiny, c.value);
    }
  }
}

TEST(TypeMapping, DrdaReaders) {
  FakeStatement statement;
  DRDAColumnDescription small{};
  small.sqlType = 500;
  small.length = 2;
  const auto minus_one = BigEndian16(-1);
  double real = 0;
  float single = 0;
  std::int32_t integer = 0;
  EXPECT_EQ(DrdaValueToDouble(statement, small, minus_one.data(), 2, &real), ReadStatus::kRead);
  EXPECT_EQ(real, -1);
  EXPECT_EQ(DrdaValueToFloat(statement, small, minus_one.data(), 2, &single), ReadStatus::kRead);
  EXPECT_EQ(single, -1);
  EXPECT_EQ(DrdaValueToLong(statement, small, minus_one.data(), 2, &integer), ReadStatus::kRead);
  EXPECT_EQ(integer, -1);

  DRDAColumnDescription decimal{};
  decimal.sqlType = 484;
  decimal.length = 6;
  const auto eleven = Packed("12345678901");
  EXPECT_EQ(DrdaValueToDouble(statement, decimal, eleven.data(), 6, &real), ReadStatus::kRead);
  EXPECT_EQ(real, 12345678901.0);
  EXPECT_EQ(DrdaValueToLong(statement, decimal, eleven.data(), 6, &integer), ReadStatus::kNotNumeric);
  EXPECT_EQ(DrdaValueToFloat(statement, decimal, eleven.data(), 6, &single), ReadStatus::kNotNumeric);

  DRDAColumnDescription text{};
  text.sqlType = 452;
  text.length = 5;
  const auto digits = Ebcdic(" -17 ");
  EXPECT_EQ(DrdaValueToLong(statement, text, digits.data(), 5, &integer), ReadStatus::kRead);
  EXPECT_EQ(integer, -17);
  EXPECT_EQ(digits, Ebcdic(" -17 ")) << "a DRDA value is never changed";
}

}  // namespace
}  // namespace qx::driver::testing
