// What the catalog result sets show: the column layout of every result kind,
// the values of a column answer record (either form), the parts of a table
// row, the rows of the type information, and the table composite that the
// table list keeps. Pure.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx::driver {

// ---- Result columns.

struct CatalogColumn {
  unsigned name_id;  // string-table entry of the column's name
  SQLSMALLINT sql_type;
  SQLULEN precision;
  SQLSMALLINT nullable;
};

// The columns of a catalog result kind (16 to 29); the table-type list
// (19) is described as the other SQLTables lists. Empty for any other kind.
std::span<const CatalogColumn> CatalogLayout(std::uint16_t kind);
// The columns a result of that kind reports (SQLNumResultCols).
std::int16_t CatalogColumnCount(std::uint16_t kind);

// ---- Column answer records, after their text fields were converted to ANSI
// and their integers to machine order.

// Bytes a record of each form must hold for the fields read from it.
inline constexpr std::size_t kNewerColumnRecordSize = 201;
inline constexpr std::size_t kExtractColumnRecordSize = 74;

struct ColumnFacts {
  std::string name;
  SQLSMALLINT data_type = 0;
  std::string type_name;
  std::optional<std::int32_t> precision;
  std::optional<std::int32_t> length;
  std::optional<std::int16_t> scale;
  std::optional<std::int16_t> radix;
  std::int16_t nullable = 2;
  std::string remarks;
};

// The SQL type of a column record: the newer form (`newer`, the answer of
// the QADBILFI query) or the extract form ("EXTRACT COLUMNS ").
SQLSMALLINT HostColumnTypeToSqlType(std::span<const std::uint8_t> record, bool newer);
// Every value of an SQLColumns row from a record of at least the form's
// size.
ColumnFacts DecodeColumnRecord(std::span<const std::uint8_t> record, bool newer);

// ---- Table rows of SQLTables and the privilege lists.

struct TableFacts {
  std::string qualifier;
  std::string name;
  std::string type;
  std::string remarks;
};

inline constexpr std::size_t kTableCompositeSize = 193;
// The table list's row of a newer release: library (10), name (128), type
// (5), text (50); nothing for a host attribute other than PF, LF, TB, VW and
// IX (such a record is not listed).
std::optional<std::string> MakeTableComposite(std::string_view library, std::string_view name,
                                              std::string_view attribute,
                                              std::string_view text);
TableFacts FromTableComposite(std::string_view composite);
// An extract answer record ("LIB/NAME" in its first 21 characters, the
// text at 25, or at 33 after a "(" among its first 23 characters).
TableFacts FromExtractTableRecord(std::string_view record);

// ---- Type information.

struct TypeInfoRow {
  SQLSMALLINT data_type;
  std::optional<std::int32_t> precision;
  bool quoted;                      // LITERAL_PREFIX and SUFFIX "'"
  const char* create_params;        // null: NULL
  SQLSMALLINT searchable;
  std::optional<std::int16_t> unsigned_attribute;
  std::optional<std::int16_t> minimum_scale;
  std::optional<std::int16_t> maximum_scale;
};

// The nineteen types in ascending DATA_TYPE order.
std::span<const TypeInfoRow> TypeInfoRows();
// The row of one SQL type; null for a type outside the nineteen.
const TypeInfoRow* TypeInfoOf(SQLSMALLINT sql_type);
// The type cursor of SQLGetTypeInfo for a type argument: SQL_ALL_TYPES gives
// the first of nineteen rows, a type of the table its own single row (the
// ODBC 3 date and time types that of their ODBC 2 type), any other type no
// row (0).
std::int32_t TypeCursorFor(SQLSMALLINT sql_type);
// The SQL type of a row's cursor value.
SQLSMALLINT TypeOfCursor(std::int32_t value);

}  // namespace qx::driver
