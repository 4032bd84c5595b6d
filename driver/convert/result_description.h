// What SQLDescribeCol and SQLColAttributes answer about a column of a query
// result, from the host description of the statement's query path; and the
// attribute answers that a catalog result set derives from its own column
// description.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <span>
#include <string>

#include "driver/convert/getdata_conversion.h"
#include "driver/convert/type_mapping.h"
#include "driver/gateway/drda_records.h"

namespace qx::driver {

// The host description of a query result: the statement's query path with
// its transfer fields or DRDA column descriptors (empty until a DRDA prepare
// stored them).
struct QueryColumns {
  std::uint16_t path = 0;  // 1 DRDA, 2 transfer; any other answers nothing
  std::span<const TransferField> transfer;
  std::span<const DRDAColumnDescription> drda;
};

// SQLDescribeCol's outputs; each may be null and is then skipped.
struct DescribeOutputs {
  SQLPOINTER name = nullptr;
  SQLSMALLINT name_buffer_length = 0;
  SQLSMALLINT* name_length = nullptr;
  SQLSMALLINT* sql_type = nullptr;
  SQLULEN* precision = nullptr;
  SQLSMALLINT* scale = nullptr;
  SQLSMALLINT* nullable = nullptr;
};

// SQLColAttributes' outputs: a text answer goes to `text` (only when given),
// a numeric one to `number` (only when given).
struct AttributeOutputs {
  SQLPOINTER text = nullptr;
  SQLSMALLINT text_buffer_length = 0;
  SQLSMALLINT* text_length = nullptr;
  SQLLEN* number = nullptr;
};

// Column from 1. Type, precision, scale and nullability are written first;
// the name last, so that a name that does not fit ("01004", thrown) leaves
// the other outputs written. A column without a host description writes
// nothing.
void DescribeTransferColumn(ConversionContext& context, std::span<const TransferField> fields,
                            SQLUSMALLINT column, const DescribeOutputs& out);
void DescribeDrdaColumn(ConversionContext& context, std::span<const DRDAColumnDescription> columns,
                        SQLUSMALLINT column, const DescribeOutputs& out);
// By query path.
void DescribeQueryColumn(ConversionContext& context, const QueryColumns& columns,
                         SQLUSMALLINT column, const DescribeOutputs& out);

// The per-path answers of the descriptors SQL_COLUMN_NAME, TYPE, LENGTH,
// PRECISION, SCALE, DISPLAY_SIZE, NULLABLE, CASE_SENSITIVE and LABEL.
void TransferColumnAttributes(ConversionContext& context, std::span<const TransferField> fields,
                              SQLUSMALLINT column, SQLUSMALLINT descriptor,
                              const AttributeOutputs& out);
void DrdaColumnAttributes(ConversionContext& context,
                          std::span<const DRDAColumnDescription> columns, SQLUSMALLINT column,
                          SQLUSMALLINT descriptor, const AttributeOutputs& out);

// SQLColAttributes of a query column (descriptors 0 to 18). `qualifier` is
// the current database name of the statement's connection, null when the
// connection is not found.
void QueryColumnAttributes(ConversionContext& context, const QueryColumns& columns,
                           SQLUSMALLINT column, SQLUSMALLINT descriptor,
                           SQLSMALLINT result_column_count, const std::string* qualifier,
                           const AttributeOutputs& out);

// The numeric attribute answers of a catalog result column derived from its
// description (SQL_COLUMN_TYPE, LENGTH, PRECISION, SCALE, NULLABLE,
// DISPLAY_SIZE, UNSIGNED, MONEY, UPDATABLE, AUTO_INCREMENT, CASE_SENSITIVE,
// SEARCHABLE); false for any other descriptor.
bool CatalogAttributeNumber(SQLUSMALLINT descriptor, const SqlDescription& description,
                            SQLSMALLINT nullable, SQLLEN* answer);

// SQL_COLUMN_UNSIGNED of a column of this SQL type.
SQLLEN UnsignedAnswer(SQLSMALLINT sql_type);

}  // namespace qx::driver
