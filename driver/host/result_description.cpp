/*
 * Answers SQLDescribeCol and column-attribute queries for the columns of a query result, read
 * either from DRDA column descriptions (path 1) or from transfer fields (path 2), and answers
 * attribute numbers for catalog columns from an SqlDescription alone. QueryColumnAttributes
 * handles the descriptors whose answer does not depend on the path, then hands the rest to the
 * path's own function. That function answers name, label and nullability itself and builds the
 * remaining numbers in a NumericAnswers table. Columns are counted from 1, and an output is
 * written only when its pointer is non-null.
 */
#include "driver/host/result_description.h"

#include <cstring>
#include <optional>

namespace qx::driver {

namespace {

// Answers of the per-path numeric descriptors.
struct NumericAnswers {
  // Left unset when no SQL type fits, as for a DRDA float whose length is neither 4 nor 8;
  // SQL_COLUMN_TYPE then writes nothing.
  std::optional<SQLLEN> type;
  SQLLEN length = 0;
  SQLLEN precision = 0;
  SQLLEN scale = 0;
  SQLLEN display_size = 0;
  SQLLEN case_sensitive = 0;
};

// The display size of an integer or floating-point column: the characters of
// its longest value as text, the minus sign included (-32768 needs 6).
SQLLEN SignedDisplaySize(SQLSMALLINT sql_type) {
  // SQL_INTEGER needs 11 because -2147483648 has ten digits plus the sign.
  switch (sql_type) {
    case SQL_SMALLINT: return 6;
    case SQL_INTEGER: return 11;
    case SQL_REAL: return 13;
    default: return 22;  // SQL_FLOAT, SQL_DOUBLE
  }
}

void WriteNumber(const AttributeOutputs& out, SQLLEN value) {
  if (out.number != nullptr) *out.number = value;
}

void WriteText(ConversionContext& context, const AttributeOutputs& out, std::string_view text) {
  if (out.text == nullptr) return;
  CopyOutStringShort(context, text, out.text, out.text_buffer_length, out.text_length);
}

// The numeric descriptors of the per-path table; other descriptors of that
// group write nothing.
void AnswerNumeric(const NumericAnswers& answers, SQLUSMALLINT descriptor,
                   const AttributeOutputs& out) {
  // The text length output of a numeric answer reads 2.
  if (out.text_length != nullptr) *out.text_length = 2;
  // Any descriptor outside these six leaves the number output untouched, although the text length
  // above is still set.
  switch (descriptor) {
    case SQL_COLUMN_TYPE:
      if (answers.type) WriteNumber(out, *answers.type);
      break;
    case SQL_COLUMN_LENGTH:
      WriteNumber(out, answers.length);
      break;
    case SQL_COLUMN_PRECISION:
      WriteNumber(out, answers.precision);
      break;
    case SQL_COLUMN_SCALE:
      WriteNumber(out, answers.scale);
      break;
    case SQL_COLUMN_DISPLAY_SIZE:
      WriteNumber(out, answers.display_size);
      break;
    case SQL_COLUMN_CASE_SENSITIVE:
      WriteNumber(out, answers.case_sensitive);
      break;
    default:
      break;
  }
}

// Returns nullopt for a transfer type not listed here, and the caller then answers nothing for the
// numeric descriptors.
std::optional<NumericAnswers> TransferAnswers(const TransferField& field) {
  const SQLLEN length = field.length;
  const SQLLEN scale = field.scale;
  NumericAnswers a;
  switch (field.type) {
    case kTransferBytes:
    case kTransferChar:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes: {
      SqlDescription d;
      DescribeTransferType(field, d);
      a.type = d.sql_type;
      a.length = a.precision = a.display_size = length;
      a.case_sensitive = 1;
      return a;
    }
    case kTransferBinary:
      // A scaled binary field is answered as a double whatever its byte length.
      if (scale != 0) {
        a.type = SQL_DOUBLE;
        a.length = 15;
      } else {
        // The byte length picks the type: length 2 gives SQL_SMALLINT with length 5, length 4
        // gives SQL_INTEGER with length 10, and any other length, such as 8, gives SQL_DOUBLE with
        // length 15.
        a.type = length == 2 ? SQL_SMALLINT : length == 4 ? SQL_INTEGER : SQL_DOUBLE;
        a.length = length == 2 ? 5 : length == 4 ? 10 : 15;
      }
      // Precision here is the field's byte length, not a digit count.
      a.precision = length;
      a.scale = scale;
      a.display_size = SignedDisplaySize(static_cast<SQLSMALLINT>(*a.type));
      return a;
    case kTransferZoned:
      a.type = SQL_NUMERIC;
      // A zoned field of length 7 answers length and display size 9.
      a.length = a.display_size = length + 2;
      a.precision = length;
      a.scale = scale;
      return a;
    case kTransferPacked:
      a.type = SQL_DECIMAL;
      // A packed field of 4 bytes answers length and display size 9, and its precision comes from
      // PackedDigits.
      a.length = a.display_size = 2 * length + 1;
      a.precision = PackedDigits(field.length);
      a.scale = scale;
      return a;
    case kTransferDate:
      a.type = SQL_DATE;
      // The same date, time and timestamp answers (11, 9, and 27 with scale 6) are given on the
      // DRDA path.
      a.length = a.precision = a.display_size = 11;
      return a;
    case kTransferTime:
      a.type = SQL_TIME;
      a.length = a.precision = a.display_size = 9;
      return a;
    case kTransferTimestamp:
      a.type = SQL_TIMESTAMP;
      a.length = a.precision = a.display_size = 27;
      a.scale = 6;
      return a;
    default:
      return std::nullopt;
  }
}

std::optional<NumericAnswers> DrdaAnswers(const DRDAColumnDescription& column) {
  const SQLLEN length = column.length;
  NumericAnswers a;
  // For a column of length 10 this gives length and precision 11 and display size 10.
  auto text_like = [&](SQLSMALLINT type) {
    a.type = type;
    a.length = a.precision = length + 1;
    // Shown as text the column needs its own length, as on the transfer path.
    a.display_size = length;
    a.case_sensitive = 1;
  };
  // The type is chosen by BaseSqldaType(sqlType), while nullability is read from the low bit of
  // sqlType itself.
  switch (BaseSqldaType(column.sqlType)) {
    case kSqldaDate:
      a.type = SQL_DATE;
      a.length = a.precision = a.display_size = 11;
      return a;
    case kSqldaTime:
      a.type = SQL_TIME;
      a.length = a.precision = a.display_size = 9;
      return a;
    case kSqldaTimestamp:
      a.type = SQL_TIMESTAMP;
      a.length = a.precision = a.display_size = 27;
      a.scale = 6;
      return a;
    case kSqldaVarchar:
      text_like(SQL_VARCHAR);
      return a;
    case kSqldaChar:
      text_like(SQL_CHAR);
      return a;
    case kSqldaLongVarchar:
      text_like(SQL_LONGVARCHAR);
      return a;
    // Both graphic types are answered as binary types, not as character types.
    case kSqldaVargraphic:
    case kSqldaGraphic:
      text_like(SQL_VARBINARY);
      return a;
    case kSqldaLongVargraphic:
      text_like(SQL_LONGVARBINARY);
      return a;
    case kSqldaFloat:
      // For any length other than 4 or 8 the type stays unset, yet length 8 and precision 15 are
      // still answered, along with the SQL_DOUBLE display size.
      if (length == 4) a.type = SQL_REAL;
      if (length == 8) a.type = SQL_DOUBLE;
      a.length = 8;
      a.precision = 15;
      a.display_size = SignedDisplaySize(length == 4 ? SQL_REAL : SQL_DOUBLE);
      return a;
    case kSqldaDecimal:
      a.type = SQL_DECIMAL;
      // Length and display size come from the byte length, but precision and scale come from the
      // description's own fields.
      a.length = a.display_size = 2 * length + 1;
      a.precision = column.precision;
      a.scale = column.scale;
      return a;
    case kSqldaNumeric:
      a.type = SQL_NUMERIC;
      a.length = a.display_size = length + 2;
      a.precision = column.precision;
      a.scale = column.scale;
      return a;
    case kSqldaInteger:
      a.type = SQL_INTEGER;
      a.length = 4;
      a.precision = 10;
      a.display_size = SignedDisplaySize(SQL_INTEGER);
      return a;
    case kSqldaSmallint:
      a.type = SQL_SMALLINT;
      a.length = 2;
      a.precision = 5;
      a.display_size = SignedDisplaySize(SQL_SMALLINT);
      return a;
    default:
      return std::nullopt;
  }
}

// Writes only type, precision and scale; nullability and name are written by the callers.
void WriteDescription(const SqlDescription& d, const DescribeOutputs& out) {
  if (out.sql_type != nullptr) *out.sql_type = d.sql_type;
  if (out.precision != nullptr) *out.precision = d.precision;
  if (out.scale != nullptr) *out.scale = d.scale;
}

// The column's SQL type as SQLDescribeCol gives it; nullopt without one.
std::optional<SQLSMALLINT> QuerySqlType(const QueryColumns& columns, SQLUSMALLINT column) {
  // Column 0, a column past the end, a path other than 1 or 2, or a description that fails all
  // give nullopt.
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

// Gives 0 for the numeric types and 1 for every other type, character and date types included.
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
  // An out-of-range column leaves every output untouched.
  if (column == 0 || column > fields.size()) return;
  const TransferField& field = fields[column - 1u];
  SqlDescription d;
  // If the type cannot be described, type, precision and scale stay untouched, but nullability and
  // name are still written.
  if (DescribeTransferType(field, d)) WriteDescription(d, out);
  if (out.nullable != nullptr) *out.nullable = field.IsNullable() ? SQL_NULLABLE : SQL_NO_NULLS;
  if (out.name != nullptr) {
    CopyOutStringShort(context, field.name, out.name, out.name_buffer_length, out.name_length);
  }
}

void DescribeDrdaColumn(ConversionContext& context,
                        std::span<const DRDAColumnDescription> columns, SQLUSMALLINT column,
                        const DescribeOutputs& out) {
  if (column == 0 || column > columns.size()) return;
  const DRDAColumnDescription& description = columns[column - 1u];
  SqlDescription d;
  if (DescribeSqldaType(description, d)) WriteDescription(d, out);
  if (out.nullable != nullptr) {
    *out.nullable = (description.sqlType & 1) != 0 ? SQL_NULLABLE : SQL_NO_NULLS;
  }
  if (out.name != nullptr) {
    // The name array may fill its whole size with no terminator, so strnlen bounds the read to the
    // array.
    const std::string_view name(description.name,
                                strnlen(description.name, sizeof description.name));
    CopyOutStringShort(context, name, out.name, out.name_buffer_length, out.name_length);
  }
}

void DescribeQueryColumn(ConversionContext& context, const QueryColumns& columns,
                         SQLUSMALLINT column, const DescribeOutputs& out) {
  // A path other than 1 or 2 writes nothing.
  if (columns.path == 1) DescribeDrdaColumn(context, columns.drda, column, out);
  if (columns.path == 2) DescribeTransferColumn(context, columns.transfer, column, out);
}

void TransferColumnAttributes(ConversionContext& context, std::span<const TransferField> fields,
                              SQLUSMALLINT column, SQLUSMALLINT descriptor,
                              const AttributeOutputs& out) {
  if (column == 0 || column > fields.size()) return;
  const TransferField& field = fields[column - 1u];
  // This path has one name per field, so the label is the name as well.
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
  // The remaining descriptors go through the numeric table; an unlisted transfer type answers
  // nothing.
  if (const auto answers = TransferAnswers(field)) AnswerNumeric(*answers, descriptor, out);
}

void DrdaColumnAttributes(ConversionContext& context,
                          std::span<const DRDAColumnDescription> columns, SQLUSMALLINT column,
                          SQLUSMALLINT descriptor, const AttributeOutputs& out) {
  if (column == 0 || column > columns.size()) return;
  const DRDAColumnDescription& description = columns[column - 1u];
  switch (descriptor) {
    case SQL_COLUMN_NAME:
      WriteText(context, out,
                std::string_view(description.name, strnlen(description.name, sizeof description.name)));
      return;
    case SQL_COLUMN_LABEL:
      WriteText(context, out, std::string_view(description.label,
                                               strnlen(description.label, sizeof description.label)));
      return;
    case SQL_COLUMN_NULLABLE:
      WriteNumber(out, (description.sqlType & 1) != 0 ? SQL_NULLABLE : SQL_NO_NULLS);
      return;
    default:
      break;
  }
  if (const auto answers = DrdaAnswers(description)) AnswerNumeric(*answers, descriptor, out);
}

void QueryColumnAttributes(ConversionContext& context, const QueryColumns& columns,
                           SQLUSMALLINT column, SQLUSMALLINT descriptor,
                           SQLSMALLINT result_column_count, const std::string* qualifier,
                           const AttributeOutputs& out) {
  // These descriptors are answered before the column is checked, so SQL_COLUMN_COUNT is answered
  // even for column 0.
  switch (descriptor) {
    case SQL_COLUMN_COUNT:
      WriteNumber(out, result_column_count);
      return;
    case SQL_COLUMN_UNSIGNED: {
      const auto type = QuerySqlType(columns, column);
      // Without a type, for example for column 0, the answer is 1, as for any non-numeric type.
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
    case SQL_COLUMN_SEARCHABLE:
      WriteNumber(out, SQL_SEARCHABLE);
      return;
    // A column without a type writes an empty name rather than leaving the output untouched.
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
      // With no qualifier, the outputs are left untouched.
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

// Returns false for a descriptor it does not handle, with the answer untouched, so the caller can
// answer that descriptor another way; it returns true even when answer is null.
bool CatalogAttributeNumber(SQLUSMALLINT descriptor, const SqlDescription& d,
                            SQLSMALLINT nullable, SQLLEN* answer) {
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
        // A NUMERIC or DECIMAL of precision 7 answers length 9.
        case SQL_DECIMAL: value = precision + 2; break;
        case SQL_INTEGER: value = 4; break;
        case SQL_SMALLINT: value = 2; break;
        case SQL_FLOAT:
        case SQL_DOUBLE: value = 8; break;
        case SQL_REAL: value = 4; break;
        case SQL_DATE:
        // Date and time answer 6 bytes and a timestamp 16, unlike the 11, 9 and 27 of the query
        // paths.
        case SQL_TIME: value = 6; break;
        case SQL_TIMESTAMP: value = 16; break;
        case SQL_BIT:
        case SQL_TINYINT: value = 1; break;
        case SQL_BIGINT: value = 20; break;
        // Character and binary types answer their precision, and any other unlisted type answers
        // 0.
        default: value = (binary || character) ? precision : 0; break;
      }
      break;
    case SQL_COLUMN_DISPLAY_SIZE:
      switch (d.sql_type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL: value = precision + 2; break;
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_REAL: value = SignedDisplaySize(d.sql_type); break;
        case SQL_DATE: value = 10; break;
        case SQL_TIME: value = 8; break;
        case SQL_TIMESTAMP: value = 26; break;
        case SQL_BIT: value = 1; break;
        case SQL_TINYINT: value = 4; break;
        case SQL_BIGINT: value = 20; break;
        // A binary column of precision 8 answers display size 16; a character column answers its
        // precision.
        default: value = binary ? 2 * precision : character ? precision : 0; break;
      }
      break;
    case SQL_COLUMN_UNSIGNED:
      value = UnsignedAnswer(d.sql_type);
      break;
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_UPDATABLE:
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
      value = 0;
      break;
    case SQL_COLUMN_SEARCHABLE:
      if (character) {
        value = SQL_SEARCHABLE;
      } else if (binary || d.sql_type == SQL_BIT || d.sql_type == SQL_TINYINT ||
                 d.sql_type == SQL_BIGINT || (d.sql_type >= 2 && d.sql_type <= 11)) {
        value = SQL_ALL_EXCEPT_LIKE;
      } else {
        value = SQL_UNSEARCHABLE;
      }
      break;
    default:
      return false;
  }
  if (answer != nullptr) *answer = value;
  return true;
}

}  // namespace qx::driver
