// Catalog result columns, column and table records, and the type rows.
#include "driver/host/catalog_values.h"

#include "driver/host/record_fields.h"
#include "driver/host/type_mapping.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qx::driver {

namespace {

// ---- Layouts, by the string-table ids of the column names.
constexpr SQLSMALLINT V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER, C = SQL_CHAR;

constexpr CatalogColumn kTables[] = {
    {720, V, 127, 0}, {721, V, 10, 0}, {722, V, 128, 0}, {723, V, 10, 0}, {724, V, 50, 0}};
constexpr CatalogColumn kColumns[] = {
    {720, V, 10, 1}, {721, V, 10, 1},  {722, V, 128, 0}, {729, V, 128, 0},
    {735, S, 5, 0},  {736, V, 20, 0},  {737, I, 10, 1},  {738, I, 10, 1},
    {739, S, 5, 1},  {740, S, 5, 1},   {741, S, 5, 0},   {742, V, 50, 1}};
constexpr CatalogColumn kStatistics[] = {
    {720, V, 10, 1}, {721, V, 10, 1}, {722, V, 128, 0}, {733, S, 5, 1}, {725, V, 10, 1},
    {726, V, 10, 1}, {727, S, 5, 0},  {728, S, 5, 1},   {729, V, 10, 1}, {730, C, 1, 1},
    {731, I, 10, 1}, {732, I, 10, 1}, {734, V, 0, 1}};
constexpr CatalogColumn kTablePrivileges[] = {{720, V, 10, 1}, {721, V, 10, 1}, {722, V, 10, 0},
                                              {758, V, 10, 1}, {759, V, 10, 0}, {760, V, 10, 0},
                                              {761, V, 3, 1}};
constexpr CatalogColumn kColumnPrivileges[] = {
    {720, V, 10, 1},  {721, V, 10, 1}, {722, V, 10, 0}, {729, V, 128, 0},
    {758, V, 10, 1},  {759, V, 10, 0}, {760, V, 10, 0}, {761, V, 3, 1}};
constexpr CatalogColumn kSpecialColumns[] = {{756, S, 5, 1}, {729, V, 128, 0}, {735, S, 5, 0},
                                             {736, V, 20, 0}, {737, I, 10, 1}, {738, I, 10, 1},
                                             {739, S, 5, 1},  {757, S, 5, 1}};
constexpr CatalogColumn kPrimaryKeys[] = {{720, V, 10, 1},  {721, V, 10, 1}, {722, V, 128, 0},
                                          {729, V, 128, 0}, {754, S, 5, 0},  {755, V, 10, 1}};
// The result reports 11 columns; the last two are described all the same.
constexpr CatalogColumn kForeignKeys[] = {
    {829, V, 10, 1}, {830, V, 10, 1},  {831, V, 128, 0}, {832, V, 128, 0}, {833, V, 10, 1},
    {834, V, 10, 1}, {835, V, 128, 0}, {836, V, 128, 0}, {754, S, 5, 0},   {837, S, 5, 1},
    {838, S, 5, 1},  {839, V, 128, 1}, {755, V, 10, 1}};
constexpr CatalogColumn kProcedures[] = {{762, V, 10, 1}, {763, V, 10, 1}, {764, V, 80, 0},
                                         {765, I, 10, 0}, {766, I, 10, 0}, {767, I, 10, 0},
                                         {742, V, 254, 1}, {768, S, 5, 1}};
constexpr CatalogColumn kProcedureColumns[] = {
    {762, V, 10, 1}, {763, V, 10, 1}, {764, V, 80, 0}, {729, V, 128, 0}, {769, S, 5, 1},
    {735, S, 5, 1},  {736, V, 20, 0}, {737, I, 10, 1}, {738, I, 10, 1},  {739, S, 5, 1},
    {740, S, 5, 1},  {741, S, 5, 0},  {742, V, 254, 1}};
constexpr CatalogColumn kTypeInfo[] = {
    {736, V, 20, 0}, {735, S, 5, 0},  {737, I, 10, 1}, {743, V, 1, 1},  {744, V, 1, 1},
    {745, V, 20, 1}, {741, S, 5, 0},  {746, S, 5, 0},  {747, S, 5, 0},  {748, S, 5, 1},
    {749, S, 5, 0},  {750, S, 5, 1},  {751, V, 20, 1}, {752, S, 5, 1},  {753, S, 5, 1}};

// ---- Type information rows.
using O16 = std::optional<std::int16_t>;
using O32 = std::optional<std::int32_t>;
constexpr std::nullopt_t N = std::nullopt;
const TypeInfoRow kTypeRows[] = {
    {SQL_BIT, O32{1}, false, nullptr, 2, N, O16{0}, O16{0}},
    {SQL_TINYINT, O32{3}, false, nullptr, 2, O16{0}, O16{0}, O16{0}},
    {SQL_BIGINT, O32{20}, false, nullptr, 2, O16{0}, O16{0}, O16{0}},
    {SQL_LONGVARBINARY, O32{32739}, false, nullptr, 2, N, N, N},
    {SQL_VARBINARY, O32{32739}, false, "length", 2, N, N, N},
    {SQL_BINARY, O32{32766}, false, "length", 2, N, N, N},
    {SQL_LONGVARCHAR, O32{32739}, true, nullptr, 3, N, N, N},
    {SQL_CHAR, O32{32766}, true, "length", 3, N, N, N},
    {SQL_NUMERIC, O32{31}, false, "length,scale", 2, O16{0}, O16{0}, O16{31}},
    {SQL_DECIMAL, O32{31}, false, "length,scale", 2, O16{0}, O16{0}, O16{31}},
    {SQL_INTEGER, O32{10}, false, nullptr, 2, O16{0}, O16{0}, O16{0}},
    {SQL_SMALLINT, O32{5}, false, nullptr, 2, O16{0}, O16{0}, O16{0}},
    {SQL_FLOAT, O32{15}, false, nullptr, 2, O16{0}, N, N},
    {SQL_REAL, O32{7}, false, nullptr, 2, O16{0}, N, N},
    {SQL_DOUBLE, O32{15}, false, nullptr, 2, O16{0}, N, N},
    {SQL_DATE, O32{10}, false, nullptr, 2, N, N, N},
    {SQL_TIME, O32{8}, false, nullptr, 2, N, N, N},
    {SQL_TIMESTAMP, O32{26}, false, nullptr, 2, N, O16{2}, O16{6}},
    {SQL_VARCHAR, O32{32739}, true, "length", 3, N, N, N},
};
constexpr std::int32_t kAllTypesCursor = -29;
constexpr std::int32_t kCursorOffset = 8;

// ---- Record fields.

std::string TextAt(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width) {
  std::string text = RecordText(record, offset, width);
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}



bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

bool HasNoScale(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_REAL ||
         t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_BINARY || t == SQL_VARBINARY ||
         t == SQL_LONGVARBINARY || t == SQL_DATE || t == SQL_TIME;
}

bool HasNoRadix(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_BINARY ||
         t == SQL_VARBINARY || t == SQL_LONGVARBINARY || t == SQL_DATE || t == SQL_TIME;
}

}  // namespace

// ---------------------------------------------------------------- layouts

std::span<const CatalogColumn> CatalogLayout(std::uint16_t kind) {
  switch (kind) {
    case 16:
    case 17:
    case 18:
    case 19:
      return kTables;
    case 20: return kColumns;
    case 21: return kStatistics;
    case 22: return kTablePrivileges;
    case 23: return kColumnPrivileges;
    case 24: return kSpecialColumns;
    case 25: return kPrimaryKeys;
    case 26: return kForeignKeys;
    case 27: return kProcedures;
    case 28: return kProcedureColumns;
    case 29: return kTypeInfo;
    default: return {};
  }
}

std::int16_t CatalogColumnCount(std::uint16_t kind) {
  if (kind == 26) return 11;
  return static_cast<std::int16_t>(CatalogLayout(kind).size());
}

// ---------------------------------------------------------------- column records

SQLSMALLINT HostColumnTypeToSqlType(std::span<const std::uint8_t> record, bool newer) {
  if (newer) {
    const std::string type = TextAt(record, 130, 8);
    const std::int32_t length = Int32At(record, 138);
    if (type == "CHAR" || type == "GRAPHIC") return SQL_CHAR;
    if (type == "INTEGER" || type == "INT") return SQL_INTEGER;
    if (type == "SMALLINT") return SQL_SMALLINT;
    if (type == "DEC" || type == "DECIMAL") return SQL_DECIMAL;
    if (type == "NUMERIC") return SQL_NUMERIC;
    if (type == "REAL") return SQL_REAL;
    if (type == "FLOAT") return length == 4 ? SQL_REAL : length == 8 ? SQL_DOUBLE : SQL_FLOAT;
    if (type == "DATE") return SQL_DATE;
    if (type == "TIME") return SQL_TIME;
    if (type == "TIMESTMP") return SQL_TIMESTAMP;
    if (type == "VARCHAR") return SQL_VARCHAR;
    return 0;
  }
  const std::string type = TextAt(record, 10, 5);
  const std::int16_t length = Int16At(record, 15);
  if (type == "CHAR" || type == "HEX") return SQL_CHAR;
  if (type == "BIN") return length == 2 ? SQL_SMALLINT : length == 4 ? SQL_INTEGER : SQL_BINARY;
  if (type == "PACK") return SQL_DECIMAL;
  if (type == "ZONED") return SQL_NUMERIC;
  if (type == "FLOAT") return length == 4 ? SQL_REAL : length == 8 ? SQL_DOUBLE : SQL_FLOAT;
  if (type == "DATE") return SQL_DATE;
  if (type == "TIME") return SQL_TIME;
  if (type == "TSTMP") return SQL_TIMESTAMP;
  if (type == "VCHAR" || type == "VHEX") return SQL_VARCHAR;
  if (IsOneOf(type, {"OPEN", "ONLY", "ETHER", "VOPEN", "VONLY", "VETHR", "VGRPH"}))
    return SQL_VARBINARY;
  if (type == "GRAPH") return SQL_BINARY;
  return 0;
}

ColumnFacts DecodeColumnRecord(std::span<const std::uint8_t> record, bool newer) {
  ColumnFacts f;
  f.data_type = HostColumnTypeToSqlType(record, newer);
  SqlTypeName(f.data_type, f.type_name);
  std::optional<std::int16_t> field_scale;
  std::int16_t field_radix = 10;
  if (newer) {
    f.name = TextAt(record, 2, 128);
    const std::string type = TextAt(record, 130, 8);
    const std::int32_t length = static_cast<std::uint16_t>(Int32At(record, 138));
    const std::int16_t digits = Int16At(record, 142);
    field_scale = Int16At(record, 144);
    field_radix = Int16At(record, 146);
    const std::string null_capability = TextAt(record, 148, 1);
    f.remarks = TextAt(record, 151, 50);
    if (type == "CHAR" || type == "GRAPHIC") f.precision = length;
    else if (type == "INTEGER" || type == "INT") f.precision = 10;
    else if (type == "SMALLINT") f.precision = 5;
    else if (IsOneOf(type, {"DEC", "DECIMAL", "NUMERIC"})) f.precision = digits;
    else if (type == "REAL") f.precision = 7;
    else if (type == "FLOAT") f.precision = length == 4 ? 7 : 15;
    else if (type == "DATE") f.precision = 10;
    else if (type == "TIME") f.precision = 8;
    else if (type == "TIMESTMP") f.precision = 26;
    else if (type == "VARCHAR") f.precision = length - 2;
    if (type == "DECIMAL" || type == "NUMERIC") f.length = digits + 2;
    else if (type == "DATE" || type == "TIME") f.length = 6;
    else if (type == "TIMESTMP") f.length = 16;
    else if (type == "VARCHAR") f.length = length - 2;
    else f.length = length;
    f.nullable = null_capability == "Y" ? 1 : null_capability == "N" ? 0 : 2;
  } else {
    f.name = TextAt(record, 0, 10);
    const std::string type = TextAt(record, 10, 5);
    const std::int16_t length = Int16At(record, 15);
    const std::int16_t digits = Int16At(record, 17);
    field_scale = Int16At(record, 19);
    f.remarks = TextAt(record, 21, 50);
    const std::string null_capability =
        record.size() >= 74 ? std::string(reinterpret_cast<const char*>(record.data() + 71), 3)
                            : std::string();
    if (type == "CHAR" || type == "HEX") f.precision = length;
    else if (type == "BIN") f.precision = length == 2 ? 5 : length == 4 ? 10 : length;
    else if (type == "PACK" || type == "ZONED") f.precision = digits;
    else if (type == "FLOAT") f.precision = 15;
    else if (type == "DATE") f.precision = 10;
    else if (type == "TIME") f.precision = 8;
    else if (type == "TSTMP") f.precision = 26;
    else if (IsOneOf(type, {"VCHAR", "VHEX", "OPEN", "ONLY", "ETHER", "VOPEN", "VONLY", "VETHR",
                            "GRAPH", "VGRPH"}))
      f.precision = length;
    f.length = (type == "PACK" || type == "ZONED") ? digits + 2 : length;
    f.nullable = null_capability == "YES" ? 1 : null_capability.compare(0, 2, "NO") == 0 ? 0 : 2;
  }
  if (f.data_type == SQL_TIMESTAMP) {
    f.scale = 6;
  } else if (!HasNoScale(f.data_type)) {
    f.scale = field_scale;
  }
  if (!HasNoRadix(f.data_type)) f.radix = field_radix;
  return f;
}

// ---------------------------------------------------------------- table rows

std::optional<std::string> MakeTableComposite(std::string_view library, std::string_view name,
                                              std::string_view attribute,
                                              std::string_view text) {
  std::string_view type;
  if (attribute == "PF" || attribute == "LF" || attribute == "TB") {
    type = "TABLE";
  } else if (attribute == "VW") {
    type = "VIEW ";
  } else if (attribute == "IX") {
    type = "INDEX";
  } else {
    return std::nullopt;
  }
  std::string out;
  out.reserve(kTableCompositeSize);
  auto put = [&out](std::string_view value, std::size_t width) {
    value = value.substr(0, width);
    out.append(value);
    out.append(width - value.size(), ' ');
  };
  put(library, 10);
  put(name, 128);
  put(type, 5);
  put(text, 50);
  return out;
}

TableFacts FromTableComposite(std::string_view composite) {
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(composite.data()), composite.size());
  TableFacts f;
  f.qualifier = TextAt(bytes, 0, 10);
  f.name = TextAt(bytes, 10, 128);
  f.type = TextAt(bytes, 138, 5);
  f.remarks = TextAt(bytes, 143, 50);
  return f;
}

TableFacts FromExtractTableRecord(std::string_view record) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(record.data()),
                                            record.size());
  TableFacts f;
  f.type = "TABLE";
  const std::string_view head = record.substr(0, 21);
  const std::size_t p = head.find_first_of(" /");
  if (p != std::string_view::npos) {
    f.qualifier = std::string(head.substr(0, p));
    std::string name(record.substr(p + 1, 20 - p));
    name.erase(std::min(name.find('('), name.size()));
    const std::size_t last = name.find_last_not_of(' ');
    name.erase(last == std::string::npos ? 0 : last + 1);
    f.name = name;
  }
  const bool parenthesised = record.substr(0, 23).find('(') != std::string_view::npos;
  f.remarks = TextAt(bytes, parenthesised ? 33 : 25, 50);
  return f;
}

// ---------------------------------------------------------------- type information

std::span<const TypeInfoRow> TypeInfoRows() { return kTypeRows; }

const TypeInfoRow* TypeInfoOf(SQLSMALLINT sql_type) {
  for (const TypeInfoRow& row : kTypeRows)
    if (row.data_type == sql_type) return &row;
  return nullptr;
}

std::int32_t TypeCursorFor(SQLSMALLINT sql_type) {
  if (sql_type == SQL_ALL_TYPES) return kAllTypesCursor;
  // The driver manager passes an ODBC 3 application's date and time types
  // through as they are: they ask for the DATE, TIME and TIMESTAMP rows.
  switch (sql_type) {
    case SQL_TYPE_DATE: sql_type = SQL_DATE; break;
    case SQL_TYPE_TIME: sql_type = SQL_TIME; break;
    case SQL_TYPE_TIMESTAMP: sql_type = SQL_TIMESTAMP; break;
    default: break;
  }
  if (TypeInfoOf(sql_type) == nullptr) return 0;
  return sql_type + kCursorOffset;
}

SQLSMALLINT TypeOfCursor(std::int32_t value) {
  if (value >= 0) return static_cast<SQLSMALLINT>(value - kCursorOffset);
  std::int32_t t = value + 22;
  if (t >= 0) t = value + 23;
  return static_cast<SQLSMALLINT>(t);
}

}  // namespace qx::driver
