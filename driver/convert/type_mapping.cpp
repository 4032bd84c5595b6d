// The type vocabulary of result columns: SQL types, default C types, names.
#include "driver/convert/type_mapping.h"

namespace qx::driver {

namespace {

// One row of kTypeNames: an ODBC SQL type code and the name SqlTypeName gives for it.
struct TypeNameEntry {
  SQLSMALLINT type;
  const char* name;
};

constexpr TypeNameEntry kTypeNames[] = {
    {SQL_CHAR, "CHAR"},
    {SQL_NUMERIC, "NUMERIC"},
    {SQL_DECIMAL, "DECIMAL"},
    {SQL_INTEGER, "INTEGER"},
    {SQL_SMALLINT, "SMALLINT"},
    {SQL_FLOAT, "FLOAT"},
    {SQL_REAL, "REAL"},
    {SQL_DOUBLE, "DOUBLE PRECISION"},
    {SQL_DATE, "DATE"},
    {SQL_TIME, "TIME"},
    {SQL_TIMESTAMP, "TIMESTAMP"},
    {SQL_VARCHAR, "VARCHAR"},
    {SQL_LONGVARCHAR, "LONG VARCHAR"},
    {SQL_BINARY, "BINARY"},
    {SQL_VARBINARY, "VARBINARY"},
    {SQL_LONGVARBINARY, "LONG VARBINARY"},
    {SQL_BIGINT, "BIGINT"},
    {SQL_TINYINT, "TINYINT"},
    {SQL_BIT, "BIT"},
};

}  // namespace

// Each case sets type, precision and scale together. A negative field length counts as 0 wherever
// precision is the length. The varying flag alone picks VARCHAR over CHAR and VARBINARY over
// BINARY.
bool DescribeTransferType(const TransferField& field, SqlDescription& out) {
  const SQLULEN length = field.length < 0 ? 0 : static_cast<SQLULEN>(field.length);
  switch (field.type) {
    case kTransferBytes:
      out = {static_cast<SQLSMALLINT>(field.HasLengthPrefix() ? SQL_VARBINARY : SQL_BINARY), length,
             0};
      return true;
    case kTransferBinary:
      // A nonzero scale means implied decimals, which no integer type carries, so even a 2-byte
      // field with scale 2 becomes SQL_DOUBLE. DefaultCTypeOfField makes the same choice, so the
      // default C type matches.
      if (field.scale != 0) {
        out = {SQL_DOUBLE, 15, 0};
      } else if (field.length == 2) {
        out = {SQL_SMALLINT, 5, 0};
      } else if (field.length == 4) {
        out = {SQL_INTEGER, 10, 0};
      } else {
        out = {SQL_DOUBLE, 15, 0};
      }
      return true;
    case kTransferChar:
      out = {static_cast<SQLSMALLINT>(field.HasLengthPrefix() ? SQL_VARCHAR : SQL_CHAR), length, 0};
      return true;
    case kTransferZoned:
      // Zoned length already counts digits, not bytes, so it is the precision as it stands.
      out = {SQL_NUMERIC, length, field.scale};
      return true;
    case kTransferPacked:
      // n bytes of packed decimal hold 2n - 1 digits.
      out = {SQL_DECIMAL, PackedDigits(field.length), field.scale};
      return true;
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
      out = {SQL_BINARY, length, 0};
      return true;
    case kTransferDate:
      out = {SQL_DATE, 10, 0};
      return true;
    case kTransferTime:
      out = {SQL_TIME, 8, 0};
      return true;
    case kTransferTimestamp:
      // 26 is the width of a timestamp written with six fractional digits, which the scale of 6
      // matches.
      out = {SQL_TIMESTAMP, 26, 6};
      return true;
    case kTransferLongBytes:
      out = {SQL_LONGVARBINARY, length, 0};
      return true;
    // An unknown code returns false with out left as it was, so out must not be read after false.
    default:
      return false;
  }
}

bool DescribeSqldaType(const DRDAColumnDescription& column, SqlDescription& out) {
  // BaseSqldaType clears the low bit, so nullable 385 takes the same branch as 384.
  switch (BaseSqldaType(column.sqlType)) {
    case kSqldaDate:
      out = {SQL_DATE, 10, 0};
      return true;
    case kSqldaTime:
      out = {SQL_TIME, 8, 0};
      return true;
    case kSqldaTimestamp:
      out = {SQL_TIMESTAMP, 26, 6};
      return true;
    case kSqldaVarchar:
      out = {SQL_VARCHAR, column.length, 0};
      return true;
    case kSqldaChar:
      out = {SQL_CHAR, column.length, 0};
      return true;
    case kSqldaLongVarchar:
      out = {SQL_LONGVARCHAR, column.length, 0};
      return true;
    case kSqldaVargraphic:
    case kSqldaGraphic:
      out = {SQL_VARBINARY, column.length, 0};
      return true;
    case kSqldaLongVargraphic:
      out = {SQL_LONGVARBINARY, column.length, 0};
      return true;
    case kSqldaFloat:
      // Only 4-byte and 8-byte floats are described; any other length falls out as unmapped.
      if (column.length == 4) {
        out = {SQL_REAL, 7, 0};
        return true;
      }
      if (column.length == 8) {
        out = {SQL_DOUBLE, 15, 0};
        return true;
      }
      return false;
    case kSqldaDecimal:
      // Decimal and numeric take precision from the descriptor, not the length; the scale is
      // narrowed to SQLSMALLINT.
      out = {SQL_DECIMAL, column.precision, static_cast<SQLSMALLINT>(column.scale)};
      return true;
    case kSqldaNumeric:
      out = {SQL_NUMERIC, column.precision, static_cast<SQLSMALLINT>(column.scale)};
      return true;
    case kSqldaInteger:
      out = {SQL_INTEGER, 10, 0};
      return true;
    case kSqldaSmallint:
      out = {SQL_SMALLINT, 5, 0};
      return true;
    default:
      return false;
  }
}

void SqlTypeName(SQLSMALLINT sql_type, std::string& out) {
  for (const TypeNameEntry& entry : kTypeNames) {
    if (entry.type == sql_type) {
      out = entry.name;
      return;
    }
  }
  // The string is cleared rather than left alone, so a reused string never keeps an earlier type's
  // name.
  out.clear();
}

SQLSMALLINT DefaultCTypeOfField(std::uint8_t type, std::int32_t length, std::int32_t scale) {
  switch (type) {
    case kTransferBinary:
      if (scale != 0) return SQL_C_DOUBLE;
      if (length == 2) return SQL_C_SHORT;
      if (length == 4) return SQL_C_LONG;
      return SQL_C_DOUBLE;
    case kTransferBytes:
    case kTransferChar:
    case kTransferZoned:
    case kTransferPacked:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes:
      return SQL_C_CHAR;
    case kTransferDate:
      return SQL_C_DATE;
    case kTransferTime:
      return SQL_C_TIME;
    case kTransferTimestamp:
      return SQL_C_TIMESTAMP;
    default:
      return kNoDefaultCType;
  }
}

// Precision and scale are not consulted. Unlike DescribeSqldaType, a float of any length gets a C
// type: length 4 or less gives SQL_C_FLOAT, pairing with SQL_REAL, and longer gives SQL_C_DOUBLE.
SQLSMALLINT DefaultCTypeOfSqlda(std::uint16_t sqlda_type, std::uint32_t length,
                                std::uint16_t /*precision*/, std::uint16_t /*scale*/) {
  switch (BaseSqldaType(sqlda_type)) {
    case kSqldaDate:
      return SQL_C_DATE;
    case kSqldaTime:
      return SQL_C_TIME;
    case kSqldaTimestamp:
      return SQL_C_TIMESTAMP;
    case kSqldaVarchar:
    case kSqldaChar:
    case kSqldaLongVarchar:
    case kSqldaVargraphic:
    case kSqldaGraphic:
    case kSqldaLongVargraphic:
    case kSqldaDecimal:
    case kSqldaNumeric:
      return SQL_C_CHAR;
    case kSqldaFloat:
      return length <= 4 ? SQL_C_FLOAT : SQL_C_DOUBLE;
    case kSqldaInteger:
      return SQL_C_LONG;
    case kSqldaSmallint:
      return SQL_C_SHORT;
    default:
      return kNoDefaultCType;
  }
}

bool IsCaseSensitiveType(SQLSMALLINT sql_type) {
  return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_LONGVARCHAR;
}

SQLSMALLINT SearchableOfType(SQLSMALLINT sql_type) {
  if (IsCaseSensitiveType(sql_type)) return SQL_SEARCHABLE;
  const bool binary =
      sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
  // In sql.h the codes from SQL_NUMERIC to SQL_TIMESTAMP are consecutive: numeric, decimal,
  // integer, smallint, float, real, double, date, time and timestamp. SQL_CHAR and SQL_VARCHAR lie
  // outside this range and are already answered above.
  if (binary || sql_type == SQL_BIT || sql_type == SQL_TINYINT || sql_type == SQL_BIGINT ||
      (sql_type >= SQL_NUMERIC && sql_type <= SQL_TIMESTAMP))
    return SQL_ALL_EXCEPT_LIKE;
  return SQL_UNSEARCHABLE;
}

}  // namespace qx::driver
