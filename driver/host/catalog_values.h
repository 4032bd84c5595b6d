// What the catalog result sets show: the column layout of every result kind,
// the values of a column answer record (either form), the parts of a table
// row and the rows of the type information. Pure.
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

// The columns of a catalog result kind (kKindFirstCatalog to
// kKindLastCatalog); the table-type list is described as the other SQLTables
// lists. Empty for any other kind.
std::span<const CatalogColumn> CatalogLayout(std::uint16_t kind);
// The columns a result of that kind reports (SQLNumResultCols).
std::int16_t CatalogColumnCount(std::uint16_t kind);

// ---- Column answer records. Their text fields are converted to ANSI in
// place before they are decoded; their integers stay big-endian as the host
// sent them and are read as such.

// The newer release's record (the answer of the QADBILFI query).
struct NewerColumnRecordLayout {
  static constexpr std::size_t kNameLength = 0;  // 2 bytes: the name is varying
  static constexpr std::size_t kName = 2;
  static constexpr std::size_t kNameWidth = 128;
  static constexpr std::size_t kType = 130;
  static constexpr std::size_t kTypeWidth = 8;
  static constexpr std::size_t kLength = 138;          // 4 bytes
  static constexpr std::size_t kDigits = 142;          // 2 bytes
  static constexpr std::size_t kScale = 144;           // 2 bytes
  static constexpr std::size_t kRadix = 146;           // 2 bytes
  static constexpr std::size_t kNullCapability = 148;  // "Y" or "N"
  static constexpr std::size_t kText = 151;
  static constexpr std::size_t kTextWidth = 50;
  static constexpr std::size_t kSize = 201;  // what a record must hold
};
static_assert(NewerColumnRecordLayout::kName + NewerColumnRecordLayout::kNameWidth ==
              NewerColumnRecordLayout::kType);
static_assert(NewerColumnRecordLayout::kType + NewerColumnRecordLayout::kTypeWidth ==
              NewerColumnRecordLayout::kLength);
static_assert(NewerColumnRecordLayout::kLength + 4 == NewerColumnRecordLayout::kDigits);
static_assert(NewerColumnRecordLayout::kDigits + 2 == NewerColumnRecordLayout::kScale);
static_assert(NewerColumnRecordLayout::kScale + 2 == NewerColumnRecordLayout::kRadix);
static_assert(NewerColumnRecordLayout::kRadix + 2 == NewerColumnRecordLayout::kNullCapability);
static_assert(NewerColumnRecordLayout::kText + NewerColumnRecordLayout::kTextWidth ==
              NewerColumnRecordLayout::kSize);

// The newer release's record of a request over patterns: the fields above,
// the position, then the library and the table the column belongs to.
struct PatternColumnRecordLayout {
  static constexpr std::size_t kLibrary = 203;
  static constexpr std::size_t kLibraryWidth = 10;
  static constexpr std::size_t kTableLength = 213;  // 2 bytes
  static constexpr std::size_t kTable = 215;
  static constexpr std::size_t kTableWidth = 128;
  static constexpr std::size_t kSize = 343;
};
static_assert(NewerColumnRecordLayout::kSize + 2 == PatternColumnRecordLayout::kLibrary);
static_assert(PatternColumnRecordLayout::kLibrary + PatternColumnRecordLayout::kLibraryWidth ==
              PatternColumnRecordLayout::kTableLength);
static_assert(PatternColumnRecordLayout::kTable + PatternColumnRecordLayout::kTableWidth ==
              PatternColumnRecordLayout::kSize);

// The extract form's record ("EXTRACT COLUMNS ").
struct ExtractColumnRecordLayout {
  static constexpr std::size_t kName = 0;
  static constexpr std::size_t kNameWidth = 10;
  static constexpr std::size_t kType = 10;
  static constexpr std::size_t kTypeWidth = 5;
  static constexpr std::size_t kLength = 15;    // 2 bytes
  static constexpr std::size_t kDigits = 17;    // 2 bytes
  static constexpr std::size_t kDecimals = 19;  // 2 bytes
  static constexpr std::size_t kText = 21;
  static constexpr std::size_t kTextWidth = 50;
  static constexpr std::size_t kNullCapability = 71;  // "YES", "NO" and a blank
  static constexpr std::size_t kNullCapabilityWidth = 3;
  static constexpr std::size_t kSize = 74;  // what a record must hold
};
static_assert(ExtractColumnRecordLayout::kName + ExtractColumnRecordLayout::kNameWidth ==
              ExtractColumnRecordLayout::kType);
static_assert(ExtractColumnRecordLayout::kType + ExtractColumnRecordLayout::kTypeWidth ==
              ExtractColumnRecordLayout::kLength);
static_assert(ExtractColumnRecordLayout::kLength + 2 == ExtractColumnRecordLayout::kDigits);
static_assert(ExtractColumnRecordLayout::kDigits + 2 == ExtractColumnRecordLayout::kDecimals);
static_assert(ExtractColumnRecordLayout::kDecimals + 2 == ExtractColumnRecordLayout::kText);
static_assert(ExtractColumnRecordLayout::kText + ExtractColumnRecordLayout::kTextWidth ==
              ExtractColumnRecordLayout::kNullCapability);
static_assert(ExtractColumnRecordLayout::kNullCapability +
                  ExtractColumnRecordLayout::kNullCapabilityWidth ==
              ExtractColumnRecordLayout::kSize);

// Bytes a record of each form must hold for the fields read from it.
inline constexpr std::size_t kNewerColumnRecordSize = NewerColumnRecordLayout::kSize;
inline constexpr std::size_t kExtractColumnRecordSize = ExtractColumnRecordLayout::kSize;
inline constexpr std::size_t kPatternColumnRecordSize = PatternColumnRecordLayout::kSize;

// The library (trimmed) and table of a record over patterns, its text
// fields already converted.
struct ColumnRecordTable {
  std::string library;
  std::string table;
};
ColumnRecordTable TableOfPatternRecord(std::span<const std::uint8_t> record);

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

// A varying field of a record whose length passes its field: the host's
// name of the field, the length the record gives and what the field holds.
struct RecordLengthFault {
  const char* field;
  std::size_t length;
  std::size_t width;
};
// The first such field of a column record (the name's, and in a record over
// patterns, `named`, the table's); nullopt when every length fits. The
// extract form's fields are fixed.
std::optional<RecordLengthFault> ColumnRecordFault(std::span<const std::uint8_t> record, bool newer,
                                                   bool named);
// The column name of a record (its fields converted), trailing blanks
// dropped: in the newer form as long as its prefix says (empty when the
// prefix passes the field; ColumnRecordFault tells that record apart).
std::string ColumnRecordName(std::span<const std::uint8_t> record, bool newer);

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

// A table list row's facts as the row store keeps them: the four parts one
// after another in one buffer, with the lengths of the first three, so that
// a row costs one allocation and a small entry, and its values are read
// without parsing. Each part holds at most 65535 characters.
class TableRowFacts {
 public:
  TableRowFacts() = default;
  TableRowFacts(std::string_view qualifier, std::string_view name, std::string_view type,
                std::string_view remarks);

  std::string_view qualifier() const { return std::string_view(text_).substr(0, qualifier_); }
  std::string_view name() const { return std::string_view(text_).substr(qualifier_, name_); }
  std::string_view type() const {
    return std::string_view(text_).substr(qualifier_ + name_, type_);
  }
  std::string_view remarks() const {
    return std::string_view(text_).substr(qualifier_ + name_ + type_);
  }
  bool operator==(const TableRowFacts&) const = default;

 private:
  std::string text_;
  std::uint16_t qualifier_ = 0;
  std::uint16_t name_ = 0;
  std::uint16_t type_ = 0;
};

// The table list's row of a newer release, each part cut to the width the
// row shows (library 10, name 128, type 5, text 50) and trimmed of trailing
// blanks; nothing for a host attribute other than PF, LF, TB, VW and IX
// (such a record is not listed).
std::optional<TableRowFacts> MakeTableFacts(std::string_view library, std::string_view name,
                                            std::string_view attribute, std::string_view text);
// An extract answer record ("LIB/NAME" in its first 21 characters, the
// text at 25, or at 33 after a "(" among its first 23 characters).
TableFacts FromExtractTableRecord(std::string_view record);

// ---- Type information.

// CASE_SENSITIVE and SEARCHABLE are not kept here: they follow the rule a
// query column of the type answers to SQLColAttributes by
// (IsCaseSensitiveType, SearchableOfType).
struct TypeInfoRow {
  SQLSMALLINT data_type;
  std::optional<std::int32_t> precision;
  bool quoted;                // LITERAL_PREFIX and SUFFIX "'"
  const char* create_params;  // null: NULL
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
// The cursor of the row after the one of `value`: the next of the nineteen
// for a cursor that walks them all, none (0) after the last of them or after
// a single type's row.
std::int32_t NextTypeCursor(std::int32_t value);
// The position (from 0) among the nineteen of the row of a cursor that walks
// them all (a negative value).
std::int32_t TypeCursorIndex(std::int32_t value);

}  // namespace qx::driver
