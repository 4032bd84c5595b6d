// The catalog result sets: the next row of each catalog kind, the value of
// one column of the current row as the application's C type, and the
// columns' descriptions and attributes.
//
// Where each kind's rows live: the SQLTables lists in the statement's
// catalog row store; SQLColumns and SQLColumnPrivileges in the open column
// request, one record per fetch, the latter's each repeated once per table
// privilege; SQLTablePrivileges, SQLSpecialColumns and SQLPrimaryKeys in the
// statement's row lists; SQLGetTypeInfo in the row counter alone. The other kinds have no
// rows. One table below (kKindOperations) holds each kind's steps.
#include <cstring>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/common/statement_kinds.h"
#include "driver/convert/getdata_conversion.h"
#include "driver/convert/type_mapping.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_request.h"
#include "driver/host/host_access.h"
#include "driver/host/statement_conversion.h"
#include "resources/string_table.h"
#include "shared/numbers.h"

namespace qx::driver {

namespace {

constexpr std::uint16_t kEndOfData = kStfEndOfData;
// How many times a record fetch that answers neither a record nor the end
// is asked again before its status is reported. A request whose fetch
// failed fails alike on every later fetch (the transfer library keeps the
// failure), so the retries never hide a failure: the bound only ends the
// loop for a status that does not change, and any count of this order does.
constexpr int kFetchAttempts = 100;
// ReportTransferError's stage of a record fetch.
constexpr std::uint16_t kFetchStage = 3;

[[noreturn]] void NoRow(HostStatementRecord& statement, bool with_pair) {
  if (with_pair) statement.PostError(diag::kEmpty, 0);
  throw CODBCException(SQL_NO_DATA_FOUND);
}

// One value of a catalog row: text, a number, or NULL. It reaches the
// application through the same conversion as a query's values, read as a
// host value of the column's described SQL type.
struct Value {
  enum class Kind { kNothing, kText, kNumber, kNull };
  Kind kind = Kind::kNothing;
  std::string text;
  std::int32_t number = 0;

  static Value Text(std::string t) { return {Kind::kText, std::move(t), 0}; }
  static Value Number(std::int32_t n) { return {Kind::kNumber, {}, n}; }
  static Value Null() { return {Kind::kNull, {}, 0}; }
  template <typename T>
  static Value NumberOrNull(const std::optional<T>& n) {
    return n ? Number(*n) : Null();
  }
};

// The value as a host value of `sql_type`, the column's described type: a
// text as character data, a number as a binary integer. `value` must
// outlive the result (which points into its text).
HostValue HostValueOf(const Value& value, SQLSMALLINT sql_type) {
  HostValue v;
  v.sql_type = sql_type;
  if (value.kind == Value::Kind::kText) {
    v.kind = HostValueKind::kCharacter;
    v.bytes = reinterpret_cast<const std::uint8_t*>(value.text.data());
    v.length = value.text.size();
  } else {
    v.kind = HostValueKind::kInteger;
    v.integer = value.number;
  }
  return v;
}

// Writes the value of `column` (described by `description`) as the C type
// asked for, by the rules every query value follows: a fixed-size C type is
// written at its own size whatever the buffer length says, character data
// that is no number gives "22005" to a numeric C type, and so on
// (ConvertHostValue).
void Deliver(ConversionContext& context, const Value& value, const CatalogColumn& description,
             const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces) {
  if (value.kind == Value::Kind::kNothing) return;
  GetDataTarget resolved = target;
  if (resolved.c_type == SQL_C_DEFAULT)
    resolved.c_type = qx::shared::DefaultCTypeOfSqlType(description.sql_type);
  if (value.kind == Value::Kind::kNull) {
    // Answered as the column's values are: a number column's as numbers.
    const bool numbers =
        description.sql_type == SQL_SMALLINT || description.sql_type == SQL_INTEGER;
    DeliverColumnNull(context, numbers ? HostValueKind::kInteger : HostValueKind::kCharacter,
                      resolved.c_type, target, column, pieces);
    return;
  }
  ConvertHostValue(context, HostValueOf(value, description.sql_type), resolved, column, pieces);
}

// ---- Column numbers of each kind's result, in the order of its layout
// (catalog_values.cpp).
namespace tables_column {
enum : SQLUSMALLINT { kQualifier = 1, kOwner, kName, kType, kRemarks };
}
namespace columns_column {
enum : SQLUSMALLINT {
  kQualifier = 1,
  kOwner,
  kTable,
  kName,
  kDataType,
  kTypeName,
  kPrecision,
  kLength,
  kScale,
  kRadix,
  kNullable,
  kRemarks
};
}
// SQLTablePrivileges; SQLColumnPrivileges has its column name after kTable.
namespace privileges_column {
enum : SQLUSMALLINT { kQualifier = 1, kOwner, kTable, kGrantor, kGrantee, kPrivilege, kGrantable };
constexpr SQLUSMALLINT kColumnName = kGrantor;
}  // namespace privileges_column
namespace special_column {
enum : SQLUSMALLINT {
  kScope = 1,
  kName,
  kDataType,
  kTypeName,
  kPrecision,
  kLength,
  kScale,
  kPseudoColumn
};
}
namespace primary_key_column {
enum : SQLUSMALLINT { kQualifier = 1, kOwner, kTable, kName, kKeySeq, kKeyName };
}
namespace type_info_column {
enum : SQLUSMALLINT {
  kTypeName = 1,
  kDataType,
  kPrecision,
  kLiteralPrefix,
  kLiteralSuffix,
  kCreateParams,
  kNullable,
  kCaseSensitive,
  kSearchable,
  kUnsigned,
  kMoney,
  kAutoIncrement,
  kLocalTypeName,
  kMinimumScale,
  kMaximumScale
};
}

Value TablesValue(const CatalogResult& c, std::uint16_t kind, SQLUSMALLINT column, std::int32_t) {
  using namespace tables_column;
  if (kind == kKindTableTypeList) return column == kType ? Value::Text("TABLE") : Value::Text("");
  if (c.current_row >= c.rows.size()) return {};
  const CCatalogRow& row = c.rows.at(c.current_row);
  if (kind == kKindLibraryList || kind == kKindOwnerList) {
    return column <= kOwner ? Value::Text(row.name) : Value::Null();
  }
  static const TableRowFacts kNoFacts;
  const TableRowFacts& facts = row.table ? *row.table : kNoFacts;
  switch (column) {
    case kQualifier:
    case kOwner:
      return Value::Text(std::string(facts.qualifier()));
    case kName:
      return Value::Text(std::string(facts.name()));
    case kType:
      return Value::Text(std::string(facts.type()));
    case kRemarks:
      return Value::Text(std::string(facts.remarks()));
    default:
      return {};
  }
}

Value ColumnsValue(const CatalogResult& c, std::uint16_t, SQLUSMALLINT column, std::int32_t) {
  using namespace columns_column;
  const ColumnFacts& f = c.column;
  switch (column) {
    case kQualifier:
      return Value::Text(c.qualifier);
    case kOwner:
      return Value::Text(c.owner);
    case kTable:
      return Value::Text(c.table);
    case kName:
      return Value::Text(f.name);
    case kDataType:
      return Value::Number(f.data_type);
    case kTypeName:
      return Value::Text(f.type_name);
    case kPrecision:
      return Value::NumberOrNull(f.precision);
    case kLength:
      return Value::NumberOrNull(f.length);
    case kScale:
      return Value::NumberOrNull(f.scale);
    case kRadix:
      return Value::NumberOrNull(f.radix);
    case kNullable:
      return Value::Number(f.nullable);
    case kRemarks:
      return Value::Text(f.remarks);
    default:
      return {};
  }
}

Value PrivilegesValue(const CatalogResult& c, std::uint16_t kind, SQLUSMALLINT column,
                      std::int32_t current) {
  using namespace privileges_column;
  if (current < 1 || static_cast<std::size_t>(current) > c.privileges.size()) return {};
  const CTablePrivilegeRow& row = c.privileges[static_cast<std::size_t>(current) - 1];
  if (kind == kKindColumnPrivileges) {
    // The column name sits between the table name and the grantor.
    if (column == kColumnName) return Value::Text(ColumnRecordName(c.record, c.newer_columns));
    if (column > kColumnName) --column;
  }
  switch (column) {
    case kQualifier:
      return Value::Text(row.qualifier);
    case kOwner:
      return Value::Text(c.owner);
    case kTable:
      return Value::Text(row.table);
    case kGrantor:
      return Value::Null();
    case kGrantee:
      return Value::Text(row.grantee);
    case kPrivilege:
      return Value::Text(row.privilege);
    case kGrantable:
      return Value::Text(row.grantable);
    default:
      return {};
  }
}

Value SpecialColumnsValue(const CatalogResult& c, std::uint16_t, SQLUSMALLINT column,
                          std::int32_t current) {
  using namespace special_column;
  if (current < 1 || static_cast<std::size_t>(current) > c.special_columns.size()) return {};
  const CSpecialColumnRow& row = c.special_columns[static_cast<std::size_t>(current) - 1];
  switch (column) {
    case kScope:
      return Value::Number(SQL_SCOPE_CURROW);
    case kName:
      return Value::Text(row.column);
    case kDataType:
      return Value::Number(row.data_type);
    case kTypeName:
      return Value::Text(row.type_name);
    case kPrecision:
      return Value::Number(row.precision);
    case kLength:
      return Value::Number(row.length);
    case kScale:
      return Value::Number(row.scale);
    case kPseudoColumn:
      return Value::Number(SQL_PC_NOT_PSEUDO);
    default:
      return {};
  }
}

Value PrimaryKeysValue(const CatalogResult& c, std::uint16_t, SQLUSMALLINT column,
                       std::int32_t current) {
  using namespace primary_key_column;
  if (current < 1 || static_cast<std::size_t>(current) > c.primary_key.size()) return {};
  switch (column) {
    case kQualifier:
      return c.qualifier.empty() ? Value::Null() : Value::Text(c.qualifier);
    case kOwner:
      return c.owner.empty() ? Value::Null() : Value::Text(c.owner);
    case kTable:
      return Value::Text(c.table);
    case kName:
      return Value::Text(c.primary_key[static_cast<std::size_t>(current) - 1].field);
    case kKeySeq:
      // The column's place in the key, 1 to n.
      return Value::Number(current);
    case kKeyName:
      return Value::Null();
    default:
      return {};
  }
}

Value TypeInfoValue(const CatalogResult&, std::uint16_t, SQLUSMALLINT column,
                    std::int32_t current) {
  using namespace type_info_column;
  const SQLSMALLINT type = TypeOfCursor(current);
  const TypeInfoRow* row = TypeInfoOf(type);
  if (row == nullptr) return {};
  std::string name;
  SqlTypeName(type, name);
  switch (column) {
    case kTypeName:
    case kLocalTypeName:
      return Value::Text(name);
    case kDataType:
      return Value::Number(type);
    case kPrecision:
      return Value::NumberOrNull(row->precision);
    case kLiteralPrefix:
    case kLiteralSuffix:
      return row->quoted ? Value::Text("'") : Value::Null();
    case kCreateParams:
      return row->create_params != nullptr ? Value::Text(row->create_params) : Value::Null();
    case kNullable:
      return Value::Number(SQL_NULLABLE_UNKNOWN);
    case kCaseSensitive:
      return Value::Number(IsCaseSensitiveType(type) ? 1 : 0);
    case kMoney:
    case kAutoIncrement:
      return Value::Number(0);
    case kSearchable:
      return Value::Number(SearchableOfType(type));
    case kUnsigned:
      return Value::NumberOrNull(row->unsigned_attribute);
    case kMinimumScale:
      return Value::NumberOrNull(row->minimum_scale);
    case kMaximumScale:
      return Value::NumberOrNull(row->maximum_scale);
    default:
      return {};
  }
}

// ---- The next row of each kind.

// What a kind's step to its next row works on; `counter` is the row counter
// before the step.
struct RowStep {
  CHostAccess& access;
  HostStatementRecord& statement;
  CHostStatement& host;
  CatalogResult& c;
  std::int32_t counter;
  std::size_t (*rows_kept)(const CatalogResult&);

  std::int32_t next() const { return counter + 1; }
  void Advance() const {
    statement.set_row_counter(next());
    statement.set_current_row(next());
  }
};

// The next record of the statement's open column request, converted; only
// the name for the column privileges. Over patterns, the request of an older
// release's next table follows the end of the last one, and a newer
// release's record names its table, which must match the patterns.
void ReadColumnRecord(const RowStep& s, bool name_only) {
  CatalogRequest request(s.access, s.statement, s.host.transfer_handle);
  CatalogRecord record;
  const bool newer = s.c.newer_columns;
  const ColumnPatterns* patterns = name_only ? nullptr : s.c.column_patterns.get();
  const bool named = newer && patterns != nullptr;
  const std::size_t size = !newer  ? kExtractColumnRecordSize
                           : named ? kPatternColumnRecordSize
                                   : kNewerColumnRecordSize;
  for (;;) {
    std::uint16_t result = TransferLibrary::kMissing;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
      result = request.Next(record, size);
      if (result == 0) break;
      if (result == kEndOfData && s.access.StartNextColumnTable(s.statement)) {
        attempt = -1;
        continue;
      }
      if (result == kEndOfData || result == kCatalogNotSent) NoRow(s.statement, true);
      if (result == kShortCatalogRecord) FailStatement(s.statement, diag::kGeneralError);
    }
    if (result != 0) s.access.ReportTransferError(kFetchStage, result, s.statement);
    // A varying length beyond its field is no name to read (nor to cut).
    if (const auto fault = ColumnRecordFault(record.bytes, newer, named))
      FailCatalogRecord(s.statement, request, *fault);
    // Neighbouring text fields are converted in one call (the bytes between
    // them are never read); the integers stay as the host sent them.
    if (newer) {
      using L = NewerColumnRecordLayout;
      request.ToAnsi(record, L::kName, name_only ? L::kNameWidth : L::kNameWidth + L::kTypeWidth);
      if (!name_only) request.ToAnsi(record, L::kNullCapability, L::kSize - L::kNullCapability);
    } else {
      using L = ExtractColumnRecordLayout;
      request.ToAnsi(record, L::kName, name_only ? L::kNameWidth : L::kNameWidth + L::kTypeWidth);
      if (!name_only) request.ToAnsi(record, L::kText, L::kSize - L::kText);
    }
    if (named) {
      using P = PatternColumnRecordLayout;
      request.ToAnsi(record, P::kLibrary, P::kLibraryWidth);
      request.ToAnsi(record, P::kTable, P::kTableWidth);
      ColumnRecordTable table = TableOfPatternRecord(record.bytes);
      if (!patterns->Admits(table.library, table.table)) continue;
      s.c.qualifier = s.c.owner = std::move(table.library);
      s.c.table = std::move(table.table);
    }
    break;
  }
  s.c.record = std::move(record.bytes);
  if (!name_only) s.c.column = DecodeColumnRecord(s.c.record, newer);
}

// A kind without rows.
void NoNextRow(const RowStep& s) { NoRow(s.statement, true); }

// The SQLTables lists: the next row of the row store.
void NextStoredRow(const RowStep& s) {
  if (s.c.rows.size() < static_cast<std::size_t>(s.next())) NoRow(s.statement, true);
  s.c.current_row = static_cast<std::size_t>(s.next()) - 1;
  s.Advance();
}

void NextColumnRecord(const RowStep& s) {
  ReadColumnRecord(s, false);
  s.Advance();
}

// The kinds whose rows the statement keeps in a list: the counter moves on
// even past the last row.
void NextListedRow(const RowStep& s) {
  const std::size_t count = s.rows_kept(s.c);
  s.Advance();
  if (static_cast<std::size_t>(s.next()) > count) NoRow(s.statement, false);
}

// Each column is repeated once per table privilege; without any privilege
// there is no row at all.
void NextColumnPrivilege(const RowStep& s) {
  const auto count = static_cast<std::int32_t>(s.c.privileges.size());
  if (count == 0) NoRow(s.statement, true);
  std::int32_t current = s.statement.current_row();
  if (current == 0) current = count;
  if (++current <= count) {
    s.statement.set_current_row(current);
    return;
  }
  ReadColumnRecord(s, true);
  s.statement.set_row_counter(s.next());
  s.statement.set_current_row(1);
}

void NextTypeRow(const RowStep& s) {
  const std::int32_t counter = s.counter;
  if (counter == 0) NoRow(s.statement, true);
  if (counter < 0) {
    const SQLULEN limit = s.statement.OptionValue(SQL_MAX_ROWS);
    const std::int32_t index = TypeCursorIndex(counter);
    if (limit != 0 && static_cast<SQLULEN>(index) >= limit) NoRow(s.statement, true);
  }
  s.statement.set_current_row(counter);
  s.statement.set_row_counter(NextTypeCursor(counter));
}

std::size_t NoRowsKept(const CatalogResult&) { return 0; }
std::size_t PrivilegeRows(const CatalogResult& c) { return c.privileges.size(); }
std::size_t SpecialColumnRows(const CatalogResult& c) { return c.special_columns.size(); }
std::size_t PrimaryKeyRows(const CatalogResult& c) { return c.primary_key.size(); }

// ---- One entry per catalog kind, from kKindFirstCatalog: how the next row
// is reached, how a value of the current row is read (none: the kind has no
// values), and, for the kinds whose rows are listed on the statement, how
// many it keeps. The columns are described by CatalogLayout.
struct KindOperations {
  void (*next_row)(const RowStep&);
  Value (*value)(const CatalogResult&, std::uint16_t kind, SQLUSMALLINT column,
                 std::int32_t current);
  std::size_t (*rows_kept)(const CatalogResult&);
};

constexpr KindOperations kKindOperations[] = {
    {NextStoredRow, TablesValue, nullptr},                    // kKindLibraryList
    {NextStoredRow, TablesValue, nullptr},                    // kKindOwnerList
    {NextStoredRow, TablesValue, nullptr},                    // kKindTableList
    {NextStoredRow, TablesValue, nullptr},                    // kKindTableTypeList
    {NextColumnRecord, ColumnsValue, nullptr},                // kKindColumns
    {NoNextRow, nullptr, nullptr},                            // kKindStatistics
    {NextListedRow, PrivilegesValue, PrivilegeRows},          // kKindTablePrivileges
    {NextColumnPrivilege, PrivilegesValue, nullptr},          // kKindColumnPrivileges
    {NextListedRow, SpecialColumnsValue, SpecialColumnRows},  // kKindSpecialColumns
    {NextListedRow, PrimaryKeysValue, PrimaryKeyRows},        // kKindPrimaryKeys
    {NoNextRow, nullptr, nullptr},                            // kKindForeignKeys
    {NextListedRow, nullptr, NoRowsKept},                     // kKindProcedures
    {NextListedRow, nullptr, NoRowsKept},                     // kKindProcedureColumns
    {NextTypeRow, TypeInfoValue, nullptr},                    // kKindTypeInfo
};
static_assert(std::size(kKindOperations) == kKindLastCatalog - kKindFirstCatalog + 1);

// The operations of a kind; null for a kind outside the catalog's.
const KindOperations* OperationsOf(std::uint16_t kind) {
  if (kind < kKindFirstCatalog || kind > kKindLastCatalog) return nullptr;
  return &kKindOperations[kind - kKindFirstCatalog];
}

}  // namespace

// ---------------------------------------------------------------- the next row

void CHostAccess::FetchCatalogRow(HostStatementRecord& statement) {
  CHostStatement& host = *statement.host_statement();
  host.pieces.Reset();
  const KindOperations* operations = OperationsOf(statement.StatementKind());
  if (operations == nullptr) NoRow(statement, true);
  operations->next_row(RowStep{*this, statement, host, host.catalog, statement.row_counter(),
                               operations->rows_kept});
}

// ---------------------------------------------------------------- values

void CHostAccess::GetCatalogValue(HostStatementRecord& statement, SQLUSMALLINT column,
                                  const GetDataTarget& target, GetDataPieces* pieces) {
  const CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  const std::uint16_t kind = statement.StatementKind();
  const KindOperations* operations = OperationsOf(kind);
  if (operations == nullptr || operations->value == nullptr) return;
  const auto layout = CatalogLayout(kind);
  if (column == 0 || column > layout.size()) return;
  const Value value = operations->value(host->catalog, kind, column, statement.current_row());
  StatementConversion context(statement, libraries_.get());
  Deliver(context, value, layout[column - 1u], target, column, pieces);
}

// ---------------------------------------------------------------- descriptions

void CHostAccess::DescribeCatalogColumn(HostStatementRecord& statement, SQLUSMALLINT column,
                                        const DescribeOutputs& out) {
  const auto layout = CatalogLayout(statement.StatementKind());
  if (column == 0 || column > layout.size()) return;
  const CatalogColumn& c = layout[column - 1u];
  if (out.sql_type != nullptr) *out.sql_type = c.sql_type;
  if (out.precision != nullptr) *out.precision = c.precision;
  if (out.scale != nullptr) *out.scale = 0;
  if (out.nullable != nullptr) *out.nullable = c.nullable;
  StatementConversion context(statement, libraries_.get());
  CopyOutStringShort(context, qx::resources::kMorven32Strings.Load(c.name_id), out.name,
                     out.name_buffer_length, out.name_length);
}

void CHostAccess::CatalogColumnAttributes(HostStatementRecord& statement, SQLUSMALLINT column,
                                          SQLUSMALLINT descriptor, const AttributeOutputs& out) {
  if (descriptor == SQL_COLUMN_COUNT) {
    if (out.number != nullptr) *out.number = statement.result_columns();
    return;
  }
  const auto layout = CatalogLayout(statement.StatementKind());
  if (column == 0 || column > layout.size()) return;
  const CatalogColumn& c = layout[column - 1u];
  StatementConversion context(statement, libraries_.get());
  auto text = [&](std::string_view value) {
    CopyOutStringShort(context, value, out.text, out.text_buffer_length, out.text_length);
  };
  switch (descriptor) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      // A catalog column's label is its name: what a browser shows as its
      // heading.
      text(qx::resources::kMorven32Strings.Load(c.name_id));
      return;
    case SQL_COLUMN_TYPE_NAME: {
      std::string name;
      SqlTypeName(c.sql_type, name);
      text(name);
      return;
    }
    case SQL_COLUMN_OWNER_NAME:
      text("");
      return;
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_QUALIFIER_NAME: {
      // The table the catalog call was about; a failure here is no failure
      // of the call.
      const CHostStatement* host = statement.host_statement();
      const HostConnectionRecord* connection = statement.connection();
      if (host == nullptr || connection == nullptr) return;
      try {
        auto plain = [](const std::string& s) {
          return CatalogName{s, std::string(s.size(), '\0')};
        };
        const CatalogScope scope = ResolveCatalogScope(
            plain(host->catalog.qualifier), plain(host->catalog.owner), plain(host->catalog.table),
            connection->user(), connection->database());
        text(descriptor == SQL_COLUMN_TABLE_NAME ? scope.name.text : scope.library);
      } catch (const CODBCException&) {
      }
      return;
    }
    default:
      break;
  }
  CatalogAttributeNumber(descriptor, SqlDescription{c.sql_type, c.precision, 0}, c.nullable,
                         out.number);
}

}  // namespace qx::driver
