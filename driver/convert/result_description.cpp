// What SQLDescribeCol and SQLColAttributes answer about a query column, by
// query path, and the attribute answers of the catalog result sets.
#include "driver/convert/result_description.h"

#include <cstring>
#include <optional>

namespace qx::driver {

namespace {

// The display size of an integer or floating-point column: the characters of
// its longest value as the driver's text, the minus sign included (-32768
// needs 6). A floating value is its shortest round-trip text: up to 9
// significant digits and a two-digit exponent for a REAL
// (-1.17549435E-38), 17 and three for a DOUBLE (-2.2250738585072014E-308),
// more than the 13 and 22 of ODBC's table, which count 7 and 15 digits.
SQLLEN SignedDisplaySize(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_SMALLINT:
      return 6;
    case SQL_INTEGER:
      return 11;
    case SQL_REAL:
      return 15;
    default:
      return 24;  // SQL_FLOAT, SQL_DOUBLE
  }
}

// The characters of a decimal's longest text: a sign, the whole digits (a
// "0" when there are none: -0.00001), a point and the fraction digits; never
// less than ODBC's precision + 2.
SQLLEN DecimalTextSize(SQLLEN precision, SQLLEN scale) {
  const SQLLEN fraction = scale > 0 ? scale : 0;
  const SQLLEN whole = precision > fraction ? precision - fraction : 1;
  const SQLLEN longest = 1 + whole + (fraction > 0 ? 1 + fraction : 0);
  return longest > precision + 2 ? longest : precision + 2;
}

void WriteNumber(const AttributeOutputs& out, SQLLEN value) {
  if (out.number != nullptr) *out.number = value;
}

void WriteText(ConversionContext& context, const AttributeOutputs& out, std::string_view text) {
  CopyOutStringShort(context, text, out.text, out.text_buffer_length, out.text_length);
}

// SQL_COLUMN_TYPE, LENGTH, PRECISION, SCALE, DISPLAY_SIZE and CASE_SENSITIVE
// of a query column, from the same description SQLDescribeCol gives, by the
// ODBC definitions of each for the column's SQL type: the two functions
// agree, and so do the two paths for one host type. A column without a
// description answers nothing; other descriptors write nothing.
void AnswerNumeric(const std::optional<SqlDescription>& description, SQLUSMALLINT descriptor,
                   const AttributeOutputs& out) {
  // The text length output of a numeric answer reads 2.
  if (out.text_length != nullptr) *out.text_length = 2;
  if (!description) return;
  switch (descriptor) {
    case SQL_COLUMN_TYPE:
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_SCALE:
    case SQL_COLUMN_DISPLAY_SIZE:
      CatalogAttributeNumber(descriptor, *description, SQL_NULLABLE_UNKNOWN, out.number);
      return;
    case SQL_COLUMN_CASE_SENSITIVE:
      WriteNumber(out, IsCaseSensitiveType(description->sql_type) ? 1 : 0);
      return;
    default:
      return;
  }
}

std::optional<SqlDescription> TransferDescription(const TransferField& field) {
  SqlDescription d;
  if (!DescribeTransferType(field, d)) return std::nullopt;
  return d;
}

std::optional<SqlDescription> DrdaDescription(const DRDAColumnDescription& column) {
  SqlDescription d;
  if (!DescribeSqldaType(column, d)) return std::nullopt;
  return d;
}

void WriteDescription(const SqlDescription& d, const DescribeOutputs& out) {
  if (out.sql_type != nullptr) *out.sql_type = d.sql_type;
  if (out.precision != nullptr) *out.precision = d.precision;
  if (out.scale != nullptr) *out.scale = d.scale;
}

// The column's SQL type as SQLDescribeCol gives it; nullopt without one.
std::optional<SQLSMALLINT> QuerySqlType(const QueryColumns& columns, SQLUSMALLINT column) {
  if (column == 0) return std::nullopt;
  SqlDescription d;
  if (columns.path == 1 && column <= columns.drda.size() &&
      DescribeSqldaType(columns.drda[column - 1u], d)) {
    return d.sql_type;
  }
  if (columns.path == 2 && column <= columns.transfer.size() &&
      DescribeTransferType(columns.transfer[column - 1u], d)) {
    return d.sql_type;
  }
  return std::nullopt;
}

}  // namespace

SQLLEN UnsignedAnswer(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return 0;
    default:
      return 1;
  }
}

void DescribeTransferColumn(ConversionContext& context, std::span<const TransferField> fields,
                            SQLUSMALLINT column, const DescribeOutputs& out) {
  if (column == 0 || column > fields.size()) return;
  const TransferField& field = fields[column - 1u];
  SqlDescription d;
  if (DescribeTransferType(field, d)) WriteDescription(d, out);
  if (out.nullable != nullptr) *out.nullable = field.IsNullable() ? SQL_NULLABLE : SQL_NO_NULLS;
  // A null buffer still hands out the name's length.
  CopyOutStringShort(context, field.name, out.name, out.name_buffer_length, out.name_length);
}

void DescribeDrdaColumn(ConversionContext& context, std::span<const DRDAColumnDescription> columns,
                        SQLUSMALLINT column, const DescribeOutputs& out) {
  if (column == 0 || column > columns.size()) return;
  const DRDAColumnDescription& description = columns[column - 1u];
  SqlDescription d;
  if (DescribeSqldaType(description, d)) WriteDescription(d, out);
  if (out.nullable != nullptr) {
    *out.nullable = (description.sqlType & 1) != 0 ? SQL_NULLABLE : SQL_NO_NULLS;
  }
  const std::string_view name(description.name, strnlen(description.name, sizeof description.name));
  CopyOutStringShort(context, name, out.name, out.name_buffer_length, out.name_length);
}

void DescribeQueryColumn(ConversionContext& context, const QueryColumns& columns,
                         SQLUSMALLINT column, const DescribeOutputs& out) {
  if (columns.path == 1) DescribeDrdaColumn(context, columns.drda, column, out);
  if (columns.path == 2) DescribeTransferColumn(context, columns.transfer, column, out);
}

void TransferColumnAttributes(ConversionContext& context, std::span<const TransferField> fields,
                              SQLUSMALLINT column, SQLUSMALLINT descriptor,
                              const AttributeOutputs& out) {
  if (column == 0 || column > fields.size()) return;
  const TransferField& field = fields[column - 1u];
  switch (descriptor) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      WriteText(context, out, field.name);
      return;
    case SQL_COLUMN_NULLABLE:
      WriteNumber(out, field.IsNullable() ? SQL_NULLABLE : SQL_NO_NULLS);
      return;
    default:
      break;
  }
  AnswerNumeric(TransferDescription(field), descriptor, out);
}

void DrdaColumnAttributes(ConversionContext& context,
                          std::span<const DRDAColumnDescription> columns, SQLUSMALLINT column,
                          SQLUSMALLINT descriptor, const AttributeOutputs& out) {
  if (column == 0 || column > columns.size()) return;
  const DRDAColumnDescription& description = columns[column - 1u];
  switch (descriptor) {
    case SQL_COLUMN_NAME:
      WriteText(
          context, out,
          std::string_view(description.name, strnlen(description.name, sizeof description.name)));
      return;
    case SQL_COLUMN_LABEL:
      WriteText(context, out,
                std::string_view(description.label,
                                 strnlen(description.label, sizeof description.label)));
      return;
    case SQL_COLUMN_NULLABLE:
      WriteNumber(out, (description.sqlType & 1) != 0 ? SQL_NULLABLE : SQL_NO_NULLS);
      return;
    default:
      break;
  }
  AnswerNumeric(DrdaDescription(description), descriptor, out);
}

void QueryColumnAttributes(ConversionContext& context, const QueryColumns& columns,
                           SQLUSMALLINT column, SQLUSMALLINT descriptor,
                           SQLSMALLINT result_column_count, const std::string* qualifier,
                           const AttributeOutputs& out) {
  switch (descriptor) {
    case SQL_COLUMN_COUNT:
      WriteNumber(out, result_column_count);
      return;
    case SQL_COLUMN_UNSIGNED: {
      const auto type = QuerySqlType(columns, column);
      WriteNumber(out, type ? UnsignedAnswer(*type) : 1);
      return;
    }
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_AUTO_INCREMENT:
      WriteNumber(out, 0);
      return;
    case SQL_COLUMN_UPDATABLE:
      WriteNumber(out, SQL_ATTR_READWRITE_UNKNOWN);
      return;
    case SQL_COLUMN_SEARCHABLE: {
      // As SQLGetTypeInfo's row of the column's type says.
      const auto type = QuerySqlType(columns, column);
      WriteNumber(out, SearchableOfType(type ? *type : SQLSMALLINT{0}));
      return;
    }
    case SQL_COLUMN_TYPE_NAME: {
      std::string name;
      if (const auto type = QuerySqlType(columns, column)) SqlTypeName(*type, name);
      WriteText(context, out, name);
      return;
    }
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
      WriteText(context, out, "");
      return;
    case SQL_COLUMN_QUALIFIER_NAME:
      if (qualifier != nullptr) WriteText(context, out, *qualifier);
      return;
    default:
      break;
  }
  if (columns.path == 1) DrdaColumnAttributes(context, columns.drda, column, descriptor, out);
  if (columns.path == 2) {
    TransferColumnAttributes(context, columns.transfer, column, descriptor, out);
  }
}

bool CatalogAttributeNumber(SQLUSMALLINT descriptor, const SqlDescription& d, SQLSMALLINT nullable,
                            SQLLEN* answer) {
  const auto precision = static_cast<SQLLEN>(d.precision);
  const bool binary =
      d.sql_type == SQL_BINARY || d.sql_type == SQL_VARBINARY || d.sql_type == SQL_LONGVARBINARY;
  const bool character =
      d.sql_type == SQL_CHAR || d.sql_type == SQL_VARCHAR || d.sql_type == SQL_LONGVARCHAR;
  SQLLEN value = 0;
  switch (descriptor) {
    case SQL_COLUMN_TYPE:
      value = d.sql_type;
      break;
    case SQL_COLUMN_PRECISION:
      value = precision;
      break;
    case SQL_COLUMN_SCALE:
      value = d.scale;
      break;
    case SQL_COLUMN_NULLABLE:
      value = nullable;
      break;
    case SQL_COLUMN_LENGTH:
      switch (d.sql_type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
          value = DecimalTextSize(precision, d.scale);
          break;
        case SQL_INTEGER:
          value = 4;
          break;
        case SQL_SMALLINT:
          value = 2;
          break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
          value = 8;
          break;
        case SQL_REAL:
          value = 4;
          break;
        case SQL_DATE:
        case SQL_TIME:
          value = 6;
          break;
        case SQL_TIMESTAMP:
          value = 16;
          break;
        case SQL_BIT:
        case SQL_TINYINT:
          value = 1;
          break;
        case SQL_BIGINT:
          value = 20;
          break;
        default:
          value = (binary || character) ? precision : 0;
          break;
      }
      break;
    case SQL_COLUMN_DISPLAY_SIZE:
      switch (d.sql_type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
          value = DecimalTextSize(precision, d.scale);
          break;
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_REAL:
          value = SignedDisplaySize(d.sql_type);
          break;
        case SQL_DATE:
          value = 10;
          break;
        case SQL_TIME:
          value = 8;
          break;
        case SQL_TIMESTAMP:
          value = 26;
          break;
        case SQL_BIT:
          value = 1;
          break;
        case SQL_TINYINT:
          value = 4;
          break;
        case SQL_BIGINT:
          value = 20;
          break;
        default:
          value = binary ? 2 * precision : character ? precision : 0;
          break;
      }
      break;
    case SQL_COLUMN_UNSIGNED:
      value = UnsignedAnswer(d.sql_type);
      break;
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_UPDATABLE:
    case SQL_COLUMN_AUTO_INCREMENT:
      value = 0;
      break;
    case SQL_COLUMN_CASE_SENSITIVE:
      // As the type's row of SQLGetTypeInfo says and the host compares: a
      // catalog name is matched by its letters' case like any other text.
      value = IsCaseSensitiveType(d.sql_type) ? 1 : 0;
      break;
    case SQL_COLUMN_SEARCHABLE:
      value = SearchableOfType(d.sql_type);
      break;
    default:
      return false;
  }
  if (answer != nullptr) *answer = value;
  return true;
}

}  // namespace qx::driver
