// The catalog result sets: the next row of each catalog kind, the value of
// one column of the current row as the application's C type, and the
// columns' descriptions and attributes.
//
// Where each kind's rows live: the SQLTables lists (16 to 19) in the
// statement's catalog row store; SQLColumns (20) and SQLColumnPrivileges
// (23) in the open column request, one record per fetch, the latter's each
// repeated once per table privilege; SQLTablePrivileges (22) and
// SQLSpecialColumns (24) in the statement's row lists; SQLPrimaryKeys (25)
// in the table's index list, at the statement's own position; SQLGetTypeInfo
// (29) in the row counter alone. The other kinds have no rows.
#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/c_value_conversion.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_request.h"
#include "driver/host/host_access.h"
#include "driver/host/statement_conversion.h"
#include "resources/string_table.h"
#include "shared/c_types.h"

#include <cstring>

namespace qx::driver {

namespace {

constexpr std::uint16_t kEndOfData = kStfEndOfData;
constexpr int kFetchAttempts = 100;
constexpr std::int32_t kTypeCursorEnd = -10;
constexpr std::int32_t kTypeCursorRows = 29;

[[noreturn]] void NoRow(HostStatementRecord& statement, bool with_pair) {
  if (with_pair) statement.PostError(diag::kEmpty, 0);
  throw CODBCException(SQL_NO_DATA_FOUND);
}

// One value of a catalog row.
struct Value {
  enum class Kind { kNothing, kText, kShort, kLong, kNullText, kNullNumber };
  Kind kind = Kind::kNothing;
  std::string text;
  std::int32_t number = 0;

  static Value Text(std::string t) { return {Kind::kText, std::move(t), 0}; }
  static Value Short(std::int32_t n) { return {Kind::kShort, {}, n}; }
  static Value Long(std::int32_t n) { return {Kind::kLong, {}, n}; }
  static Value NullText() { return {Kind::kNullText, {}, 0}; }
  static Value NullNumber() { return {Kind::kNullNumber, {}, 0}; }
  template <typename T>
  static Value ShortOrNull(const std::optional<T>& n) {
    return n ? Short(*n) : NullNumber();
  }
  template <typename T>
  static Value LongOrNull(const std::optional<T>& n) {
    return n ? Long(*n) : NullNumber();
  }
};

std::size_t NumberSize(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  if (facts == nullptr || !facts->odbc2) return 0;
  switch (facts->family) {
    case qx::shared::CTypeFamily::kInteger:
    case qx::shared::CTypeFamily::kFloat:
    case qx::shared::CTypeFamily::kDouble:
      return facts->size;
    default:
      return 0;
  }
}

// A number goes from a value of its own into the application's buffer, as
// the C type asked for; the buffer is never used as scratch space.
void DeliverNumber(ConversionContext& context, SQLSMALLINT own_type, std::int32_t number,
                   const GetDataTarget& target) {
  const SQLSMALLINT c_type = target.c_type == SQL_C_DEFAULT ? own_type : target.c_type;
  const bool text = c_type == SQL_C_CHAR || c_type == SQL_C_BINARY;
  if (target.buffer == nullptr) {
    if (target.indicator != nullptr)
      *target.indicator = text ? static_cast<SQLLEN>(std::to_string(number).size())
                               : static_cast<SQLLEN>(NumberSize(c_type));
    return;
  }
  CValueStatus status;
  if (own_type == SQL_C_SHORT) {
    const auto value = static_cast<std::int16_t>(number);
    status = ConvertCValue(context, SQL_C_SHORT, c_type, &value, target.buffer,
                           target.buffer_length, target.indicator);
  } else {
    const std::int32_t value = number;
    status = ConvertCValue(context, SQL_C_LONG, c_type, &value, target.buffer,
                           target.buffer_length, target.indicator);
  }
  if (status == CValueStatus::kNoRule) RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
  if (status == CValueStatus::kOutOfRange) RaiseConversion(context, diag::kNumericRange, SQL_ERROR);
  if (!text && target.indicator != nullptr)
    *target.indicator = static_cast<SQLLEN>(NumberSize(c_type));
}

void Deliver(ConversionContext& context, const Value& value, const GetDataTarget& target,
             SQLUSMALLINT column, GetDataPieces* pieces) {
  switch (value.kind) {
    case Value::Kind::kNothing:
      return;
    case Value::Kind::kText:
      DeliverTextValue(context, value.text, target, column, pieces);
      return;
    case Value::Kind::kShort:
      DeliverNumber(context, SQL_C_SHORT, value.number, target);
      return;
    case Value::Kind::kLong:
      DeliverNumber(context, SQL_C_LONG, value.number, target);
      return;
    case Value::Kind::kNullText:
      if (target.buffer != nullptr && target.buffer_length > 0 &&
          (target.c_type == SQL_C_CHAR || target.c_type == SQL_C_DEFAULT))
        *static_cast<char*>(target.buffer) = '\0';
      [[fallthrough]];
    case Value::Kind::kNullNumber:
      if (target.indicator != nullptr) *target.indicator = SQL_NULL_DATA;
      return;
  }
}

Value TablesValue(const CatalogResult& c, std::uint16_t kind, SQLUSMALLINT column) {
  if (kind == 19) return column == 4 ? Value::Text("TABLE") : Value::Text("");
  if (c.current_row >= c.rows.size()) return {};
  const CCatalogRow& row = c.rows.at(c.current_row);
  if (kind == 16 || kind == 17) {
    return column <= 2 ? Value::Text(row.name) : Value::NullText();
  }
  const TableFacts& facts = c.table_row;
  switch (column) {
    case 1:
    case 2: return Value::Text(facts.qualifier);
    case 3: return Value::Text(facts.name);
    case 4: return Value::Text(facts.type);
    case 5: return Value::Text(facts.remarks);
    default: return {};
  }
}

Value ColumnsValue(const CatalogResult& c, SQLUSMALLINT column) {
  const ColumnFacts& f = c.column;
  switch (column) {
    case 1: return Value::Text(c.qualifier);
    case 2: return Value::Text(c.owner);
    case 3: return Value::Text(c.table);
    case 4: return Value::Text(f.name);
    case 5: return Value::Short(f.data_type);
    case 6: return Value::Text(f.type_name);
    case 7: return Value::LongOrNull(f.precision);
    case 8: return Value::LongOrNull(f.length);
    case 9: return Value::ShortOrNull(f.scale);
    case 10: return Value::ShortOrNull(f.radix);
    case 11: return Value::Short(f.nullable);
    case 12: return Value::Text(f.remarks);
    default: return {};
  }
}

Value PrivilegesValue(const CatalogResult& c, std::uint16_t kind, SQLUSMALLINT column,
                      std::int32_t current) {
  if (current < 1 || static_cast<std::size_t>(current) > c.privileges.size()) return {};
  const CTablePrivilegeRow& row = c.privileges[static_cast<std::size_t>(current) - 1];
  if (kind == 23) {
    // The column name sits between the table name and the grantor.
    if (column == 4) {
      const bool newer = c.newer_columns;
      const std::size_t offset = newer ? 2 : 0;
      const std::size_t width = newer ? 128 : 10;
      std::string name;
      if (c.record.size() >= offset + width)
        name.assign(reinterpret_cast<const char*>(c.record.data() + offset), width);
      return Value::Text(name);
    }
    if (column > 4) --column;
  }
  switch (column) {
    case 1: return Value::Text(row.qualifier);
    case 2: return Value::Text(c.owner);
    case 3: return Value::Text(row.table);
    case 4: return Value::NullText();
    case 5: return Value::Text(row.grantee);
    case 6: return Value::Text(row.privilege);
    case 7: return Value::Text(row.grantable);
    default: return {};
  }
}

Value SpecialColumnsValue(const CatalogResult& c, SQLUSMALLINT column, std::int32_t current) {
  if (current < 1 || static_cast<std::size_t>(current) > c.special_columns.size()) return {};
  const CSpecialColumnRow& row = c.special_columns[static_cast<std::size_t>(current) - 1];
  switch (column) {
    case 1: return Value::Short(SQL_SCOPE_CURROW);
    case 2: return Value::Text(row.column);
    case 3: return Value::Short(row.data_type);
    case 4: return Value::Text(row.type_name);
    case 5: return Value::Long(row.precision);
    case 6: return Value::Long(row.length);
    case 7: return Value::Short(row.scale);
    case 8: return Value::Short(SQL_PC_NOT_PSEUDO);
    default: return {};
  }
}

Value PrimaryKeysValue(const CatalogResult& c, SQLUSMALLINT column) {
  switch (column) {
    case 1: return c.qualifier.empty() ? Value::NullText() : Value::Text(c.qualifier);
    case 2: return c.owner.empty() ? Value::NullText() : Value::Text(c.owner);
    case 3: return Value::Text(c.table);
    case 6: return Value::NullText();
    default: break;
  }
  if (c.index_list == nullptr) return {};
  const CIndexKeyColumn& key = c.index_list->KeyAt(c.index_row);
  if (column == 4) return Value::Text(key.field);
  if (column == 5) return Value::Short(key.position);
  return {};
}

Value TypeInfoValue(std::int32_t current, SQLUSMALLINT column) {
  const SQLSMALLINT type = TypeOfCursor(current);
  const TypeInfoRow* row = TypeInfoOf(type);
  if (row == nullptr) return {};
  std::string name;
  SqlTypeName(type, name);
  switch (column) {
    case 1:
    case 13: return Value::Text(name);
    case 2: return Value::Short(type);
    case 3: return Value::LongOrNull(row->precision);
    case 4:
    case 5: return row->quoted ? Value::Text("'") : Value::NullText();
    case 6: return row->create_params != nullptr ? Value::Text(row->create_params) : Value::NullText();
    case 7: return Value::Short(SQL_NULLABLE_UNKNOWN);
    case 8:
    case 11:
    case 12: return Value::Short(0);
    case 9: return Value::Short(row->searchable);
    case 10: return Value::ShortOrNull(row->unsigned_attribute);
    case 14: return Value::ShortOrNull(row->minimum_scale);
    case 15: return Value::ShortOrNull(row->maximum_scale);
    default: return {};
  }
}

}  // namespace

// ---------------------------------------------------------------- the next row

void CHostAccess::FetchCatalogRow(HostStatementRecord& statement) {
  CHostStatement& host = *statement.host_statement();
  CatalogResult& c = host.catalog;
  const std::uint16_t kind = statement.StatementKind();
  const std::int32_t counter = statement.row_counter();
  const std::int32_t next = counter + 1;
  host.pieces.Reset();
  auto step = [&] {
    statement.set_row_counter(next);
    statement.set_current_row(next);
  };
  // The next record of the statement's open column request, converted; only
  // the name for the column privileges.
  auto next_column_record = [&](bool name_only) {
    CatalogRequest request(*this, statement, host.transfer_handle);
    CatalogRecord record;
    const bool newer = c.newer_columns;
    std::uint16_t result = TransferLibrary::kMissing;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
      result = request.Next(record, newer ? kNewerColumnRecordSize : kExtractColumnRecordSize);
      if (result == 0) break;
      if (result == kEndOfData || result == kCatalogNotSent) NoRow(statement, true);
      if (result == kShortCatalogRecord) FailStatement(statement, diag::kGeneralError);
    }
    if (result != 0) ReportTransferError(3, result, statement);
    // Neighbouring text fields are converted in one call (the bytes between
    // them are never read).
    if (newer) {
      request.ToAnsi(record, 2, name_only ? 128 : 136);
      if (!name_only) {
        SwapRecord32(record, 138);
        SwapRecord16(record, 142);
        SwapRecord16(record, 144);
        SwapRecord16(record, 146);
        request.ToAnsi(record, 148, 53);
      }
    } else {
      request.ToAnsi(record, 0, name_only ? 10 : 15);
      if (!name_only) {
        SwapRecord16(record, 15);
        SwapRecord16(record, 17);
        SwapRecord16(record, 19);
        request.ToAnsi(record, 21, 53);
      }
    }
    c.record = std::move(record.bytes);
    if (!name_only) c.column = DecodeColumnRecord(c.record, newer);
  };

  switch (kind) {
    case 16:
    case 17:
    case 18:
    case 19:
      if (c.rows.size() < static_cast<std::size_t>(next)) NoRow(statement, true);
      c.current_row = static_cast<std::size_t>(next) - 1;
      if (kind == kKindTableList) c.table_row = FromTableComposite(c.rows.at(c.current_row).second);
      step();
      return;
    case 20:
      next_column_record(false);
      step();
      return;
    case 22:
    case 24:
    case 27:
    case 28: {
      const std::size_t count = kind == 22 ? c.privileges.size()
                                : kind == 24 ? c.special_columns.size()
                                             : 0;
      step();
      if (static_cast<std::size_t>(next) > count) NoRow(statement, false);
      return;
    }
    case 23: {
      // Each column is repeated once per table privilege; without any
      // privilege there is no row at all.
      const auto count = static_cast<std::int32_t>(c.privileges.size());
      if (count == 0) NoRow(statement, true);
      std::int32_t current = statement.current_row();
      if (current == 0) current = count;
      if (++current <= count) {
        statement.set_current_row(current);
        return;
      }
      next_column_record(true);
      statement.set_row_counter(next);
      statement.set_current_row(1);
      return;
    }
    case 25: {
      if (c.index_list == nullptr || !c.index_list->loaded) NoRow(statement, false);
      const auto row = c.index_list->SeekUniqueRow(static_cast<std::uint32_t>(next));
      if (!row) NoRow(statement, false);
      c.index_row = *row;
      step();
      return;
    }
    case 29: {
      if (counter == 0) NoRow(statement, true);
      if (counter < 0) {
        const SQLULEN limit = statement.OptionValue(SQL_MAX_ROWS);
        const std::int32_t index = counter + kTypeCursorRows;
        if (limit != 0 && static_cast<SQLULEN>(index) >= limit) NoRow(statement, true);
        statement.set_current_row(counter);
        statement.set_row_counter(next == kTypeCursorEnd ? 0 : next);
      } else {
        statement.set_current_row(counter);
        statement.set_row_counter(0);
      }
      return;
    }
    default:
      NoRow(statement, true);
  }
}

// ---------------------------------------------------------------- values

void CHostAccess::GetCatalogValue(HostStatementRecord& statement, SQLUSMALLINT column,
                                  const GetDataTarget& target, GetDataPieces* pieces) {
  const CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  const CatalogResult& c = host->catalog;
  const std::uint16_t kind = statement.StatementKind();
  const std::int32_t current = statement.current_row();
  Value value;
  switch (kind) {
    case 16:
    case 17:
    case 18:
    case 19:
      value = TablesValue(c, kind, column);
      break;
    case 20:
      value = ColumnsValue(c, column);
      break;
    case 22:
    case 23:
      value = PrivilegesValue(c, kind, column, current);
      break;
    case 24:
      value = SpecialColumnsValue(c, column, current);
      break;
    case 25:
      value = PrimaryKeysValue(c, column);
      break;
    case 29:
      value = TypeInfoValue(current, column);
      break;
    default:
      return;
  }
  StatementConversion context(statement, libraries_.get());
  Deliver(context, value, target, column, pieces);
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
  if (out.name != nullptr) {
    StatementConversion context(statement, libraries_.get());
    CopyOutStringShort(context, qx::resources::kMorven32Strings.Load(c.name_id), out.name,
                       out.name_buffer_length, out.name_length);
  }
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
    if (out.text != nullptr)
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
        const CatalogScope scope =
            ResolveCatalogScope(plain(host->catalog.qualifier), plain(host->catalog.owner),
                                plain(host->catalog.table), connection->user(),
                                connection->database());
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
