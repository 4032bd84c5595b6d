// The type vocabulary: SQL types, precisions and default C types of both host
// forms, the type names, and the edge values of each host form read as a
// number.
#include "driver/convert/type_mapping.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "driver/convert/getdata_conversion.h"
#include "tests/host/conversion_fixture.h"
#include "tests/host/host_forms.h"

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
  // The varying bit alone turns BINARY into VARBINARY and CHAR into VARCHAR. Type 1 at scale 0 is
  // SMALLINT at 2 bytes and INTEGER at 4, but DOUBLE with a scale or at 8 bytes. Packed precision
  // is twice the bytes less the sign's half-byte: 5 bytes give 9 digits and 1 byte gives 1.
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
    // A case that is not varying leaves flags2 at 0, so no other flag can sway the description.
    field.flags2 = c.varying ? TransferField::kVarying : 0;
    SqlDescription d;
    ASSERT_TRUE(DescribeTransferType(field, d));
    EXPECT_EQ(d.sql_type, c.sql_type);
    EXPECT_EQ(d.precision, c.precision);
    EXPECT_EQ(d.scale, c.sql_scale);
    // The default C type is chosen from the type, length and scale alone, without a field.
    EXPECT_EQ(DefaultCTypeOfField(c.type, c.length, c.scale), c.c_type);
  }
  // Type codes outside the table are refused.
  for (std::uint8_t type : {9, 10, 14, 16, 255}) {
    TransferField field;
    field.type = type;
    // The preset 77s show that a refused type leaves the description as it was.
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
      {384, 10, SQL_DATE, 10, SQL_C_DATE},
      {389, 8, SQL_TIME, 8, SQL_C_TIME},
      {392, 26, SQL_TIMESTAMP, 26, SQL_C_TIMESTAMP},
      {449, 40, SQL_VARCHAR, 40, SQL_C_CHAR},
      {452, 10, SQL_CHAR, 10, SQL_C_CHAR},
      {456, 900, SQL_LONGVARCHAR, 900, SQL_C_CHAR},
      {468, 6, SQL_VARBINARY, 6, SQL_C_CHAR},
      {473, 9, SQL_LONGVARBINARY, 9, SQL_C_CHAR},
      {480, 4, SQL_REAL, 7, SQL_C_FLOAT},
      {481, 8, SQL_DOUBLE, 15, SQL_C_DOUBLE},
      {485, 5, SQL_DECIMAL, 9, SQL_C_CHAR},
      {488, 7, SQL_NUMERIC, 7, SQL_C_CHAR},
      {484, 5, SQL_DECIMAL, 8, SQL_C_CHAR},  // declared precision, not what 5 bytes hold
      {496, 4, SQL_INTEGER, 10, SQL_C_LONG},
      {501, 2, SQL_SMALLINT, 5, SQL_C_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlda);
    DRDAColumnDescription column{};
    column.sqlType = c.sqlda;
    column.length = c.length;
    // Every case sets precision to its expected value, the declared digits that the decimal types
    // report.
    column.precision = static_cast<std::uint16_t>(c.precision);
    SqlDescription d;
    ASSERT_TRUE(DescribeSqldaType(column, d));
    EXPECT_EQ(d.sql_type, c.sql_type);
    EXPECT_EQ(d.precision, c.precision);
    // Floating types default to SQL_C_FLOAT at 4 bytes and to SQL_C_DOUBLE at 8.
    EXPECT_EQ(DefaultCTypeOfSqlda(c.sqlda, c.length, 0, 0), c.c_type);
  }
  DRDAColumnDescription odd{};
  odd.sqlType = 480;
  odd.length = 6;
  SqlDescription d;
  // The type that describes as REAL at 4 bytes has no description at 6 bytes.
  EXPECT_FALSE(DescribeSqldaType(odd, d));
  // A type number the table does not list has no default C type.
  EXPECT_EQ(DefaultCTypeOfSqlda(404, 4, 0, 0), kNoDefaultCType);
}

TEST(TypeMapping, SqlTypeNames) {
  const std::pair<SQLSMALLINT, const char*> names[] = {{SQL_CHAR, "CHAR"},
                                                       {SQL_DOUBLE, "DOUBLE PRECISION"},
                                                       {SQL_LONGVARBINARY, "LONG VARBINARY"},
                                                       {SQL_BIT, "BIT"},
                                                       {99, ""},
                                                       {0, ""}};
  for (const auto& [type, name] : names) {
    // The "stale" start shows that SqlTypeName replaces the text, and leaves it empty for an
    // unknown type.
    std::string out = "stale";
    SqlTypeName(type, out);
    EXPECT_EQ(out, name);
  }
}

// ---- Host values read as numbers ------------------------------------------------
// (The readers of both paths end in the same conversion rules; these are the
// edge values of each host form.)

struct NumberRead {
  SQLRETURN rc = SQL_SUCCESS;
  unsigned state = 0;
  // A double holds every 8-, 16- and 32-bit integer and every float exactly. Reads of every width
  // can therefore be compared through this one field.
  double value = 0;
};

NumberRead ReadAs(SQLSMALLINT c_type,
                  const std::function<void(FakeStatement&, const GetDataTarget&)>& convert) {
  // 16 bytes aligned to 8 hold any target read here. The zero fill makes an unwritten target read
  // back as 0.
  alignas(8) unsigned char buffer[16] = {};
  SQLLEN indicator = 0;
  FakeStatement statement;
  NumberRead r;
  // The conversion runs inside ReturnOf to capture its return code. The state is read from the
  // statement afterwards.
  r.rc = ReturnOf([&] {
    convert(statement, GetDataTarget{c_type, buffer, sizeof buffer, &indicator});
  });
  r.state = statement.LastState();
  switch (c_type) {
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, buffer, sizeof v);
      r.value = v;
      break;
    }
    case SQL_C_FLOAT: {
      float v;
      std::memcpy(&v, buffer, sizeof v);
      r.value = v;
      break;
    }
    case SQL_C_LONG: {
      std::int32_t v;
      std::memcpy(&v, buffer, sizeof v);
      r.value = v;
      break;
    }
    case SQL_C_SHORT: {
      std::int16_t v;
      std::memcpy(&v, buffer, sizeof v);
      r.value = v;
      break;
    }
    default:
      // Any other C type, here SQL_C_TINYINT, is read back as one signed byte.
      r.value = static_cast<std::int8_t>(buffer[0]);
      break;
  }
  return r;
}

// A transfer field of the given form holding `value` (host bytes).
NumberRead TransferAs(std::uint8_t type, std::int16_t length, std::int16_t scale,
                      const std::vector<std::uint8_t>& value, SQLSMALLINT c_type) {
  // Each read builds a fresh one-field row and record, and converts its column 1.
  return ReadAs(c_type, [&](FakeStatement& s, const GetDataTarget& t) {
    TransferRow row;
    row.Add(type, length, scale, value);
    auto record = row.Record();
    ConvertTransferColumn(s, record, 1, t, nullptr);
  });
}

TEST(TypeMapping, TransferValuesOfTextAndScaledBinary) {
  // Host text with blanks on both sides reads as 42 in each of the three types.
  const auto blanks = Ebcdic(" 42 ");
  for (SQLSMALLINT c_type : {SQL_C_DOUBLE, SQL_C_LONG, SQL_C_SHORT}) {
    const NumberRead r = TransferAs(kTransferChar, 4, 0, blanks, c_type);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.value, 42) << c_type;
  }
  // Text that is no number is refused, not read as its leading digits or 0.
  EXPECT_EQ(TransferAs(kTransferChar, 2, 0, Ebcdic("4x"), SQL_C_LONG).state,
            diag::kInvalidCharacter.state_id);
  EXPECT_EQ(TransferAs(kTransferChar, 1, 0, Ebcdic("x"), SQL_C_DOUBLE).state,
            diag::kInvalidCharacter.state_id);

  // 12345 with two implied decimals: 123.45, whose whole part the integer
  // types take with the fraction's loss reported.
  const auto scaled = BigEndian32(12345);
  // 12345 with scale 2 reads as 123.45 in a double.
  const NumberRead real = TransferAs(kTransferBinary, 4, 2, scaled, SQL_C_DOUBLE);
  EXPECT_EQ(real.rc, SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(real.value, 123.45);
  for (SQLSMALLINT c_type : {SQL_C_LONG, SQL_C_SHORT}) {
    const NumberRead whole = TransferAs(kTransferBinary, 4, 2, scaled, c_type);
    EXPECT_EQ(whole.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(whole.state, diag::kConversionTruncated.state_id);
    EXPECT_EQ(whole.value, 123);
  }
  // A date field read as a number is refused as a restricted type.
  EXPECT_EQ(TransferAs(kTransferDate, 10, 0, Ebcdic("2024-01-31"), SQL_C_DOUBLE).state,
            diag::kRestrictedType.state_id);
}

// The three integer widths read the same text, zoned, packed and binary
// values, each refusing what does not fit it.
TEST(TypeMapping, TransferIntegerValuesByWidth) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
    unsigned as_long, as_short, as_tiny;  // state ids; 0 when read
    std::int32_t value;                   // when read
  };
  const unsigned range = diag::kNumericRange.state_id;
  const unsigned restricted = diag::kRestrictedType.state_id;
  // SQL_C_TINYINT holds -128 to 127, so 300 and -200 fail only at that width, while -5 and 7 fit
  // all three widths. A date fails every width.
  const Case cases[] = {
      {"zoned -5", Zoned("5", true), kTransferZoned, 0, 0, 0, -5},
      {"packed 300", Packed("300"), kTransferPacked, 0, 0, range, 300},
      {"text 300", Ebcdic("300 "), kTransferChar, 0, 0, range, 300},
      {"binary 2 bytes", BigEndian16(7), kTransferBinary, 0, 0, 0, 7},
      {"binary 2 bytes, -200", BigEndian16(-200), kTransferBinary, 0, 0, range, -200},
      {"date", Ebcdic("2024-01-31"), kTransferDate, restricted, restricted, restricted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The field length is the byte count of the value, so each helper's output sets the field's
    // size.
    const auto length = static_cast<std::int16_t>(c.bytes.size());
    const std::pair<SQLSMALLINT, unsigned> widths[] = {
        {SQL_C_LONG, c.as_long}, {SQL_C_SHORT, c.as_short}, {SQL_C_TINYINT, c.as_tiny}};
    for (const auto& [c_type, state] : widths) {
      const NumberRead r = TransferAs(c.type, length, 0, c.bytes, c_type);
      EXPECT_EQ(r.state, state) << c_type;
      // Return code and value are checked only for the widths that read the value.
      if (state == 0) {
        EXPECT_EQ(r.rc, SQL_SUCCESS);
        EXPECT_EQ(r.value, c.value) << c_type;
      }
    }
  }
}

TEST(TypeMapping, DrdaValues) {
  const auto drda = [](std::uint16_t sqlda, std::uint32_t length, std::uint16_t precision,
                       const std::vector<std::uint8_t>& value, SQLSMALLINT c_type) {
    return ReadAs(c_type, [&](FakeStatement& s, const GetDataTarget& t) {
      DrdaRowBuilder row;
      row.Add(sqlda, length, precision, 0, value);
      ConvertDrdaColumn(s, row.Row(), 1, t, nullptr);
    });
  };
  for (SQLSMALLINT c_type : {SQL_C_DOUBLE, SQL_C_FLOAT, SQL_C_LONG}) {
    // A 2-byte -1 reads as -1 as a double, a float and a long.
    EXPECT_EQ(drda(500, 2, 5, BigEndian16(-1), c_type).value, -1) << c_type;
  }
  // A DECIMAL(11,0) of 6 bytes: a double and a float (rounded), and beyond
  // SQL_C_LONG's range.
  const auto eleven = Packed("12345678901");
  // 6 packed bytes hold 2*6-1 = 11 digits.
  EXPECT_EQ(drda(484, 6, 11, eleven, SQL_C_DOUBLE).value, 12345678901.0);
  // A float cannot hold all 11 digits, so the expected value is the same literal rounded to a
  // float.
  EXPECT_EQ(drda(484, 6, 11, eleven, SQL_C_FLOAT).value, static_cast<double>(12345678901.0f));
  // 12345678901 is above 2147483647, the largest SQL_C_LONG.
  EXPECT_EQ(drda(484, 6, 11, eleven, SQL_C_LONG).state, diag::kNumericRange.state_id);

  const auto digits = Ebcdic(" -17 ");
  DrdaRowBuilder text;
  text.Add(452, 5, 0, 0, digits);
  FakeStatement statement;
  std::int32_t integer = 0;
  // No indicator is passed and the buffer is 4 bytes. The blanks around the signed text are
  // skipped.
  ConvertDrdaColumn(statement, text.Row(), 1, GetDataTarget{SQL_C_LONG, &integer, 4, nullptr},
                    nullptr);
  EXPECT_EQ(integer, -17);
  // The source bytes are compared after the conversion, so trimming or converting the text in
  // place would show up here.
  EXPECT_EQ(digits, Ebcdic(" -17 ")) << "a DRDA value is never changed";
}

}  // namespace
}  // namespace qx::driver::testing
