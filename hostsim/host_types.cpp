// Host column types and their metadata, kept per column beside the SQLite tables.
#include "hostsim/host_types.h"

namespace qx::hostsim {
namespace {

struct TypeRow {
  HostType type;
  const char* name;
  const char* sqlite_type;
  uint16_t sql_type;  // SQLDARD type, not nullable
  uint8_t fdoca;      // FD:OCA type byte, not nullable
  int fixed_length;   // 0 when the length comes from the declaration
  CompareAs compare;  // how the host compares its values
};

// One row per host type; the wire codes are those of the DRDA type map. The
// host compares character values as if the shorter were padded with blanks
// ('Vance' equals a CHAR(8) 'Vance   '): SQLite's RTRIM collation does that
// where SQLite compares columns for equality (GROUP BY, DISTINCT, joins'
// USING). Their order is the host's collation's, which the statement rewrite
// gives where values are sorted (host_rewrite.h).
constexpr TypeRow kTypes[] = {
    {HostType::kSmallint, "SMALLINT", "INTEGER", 500, 0x04, 2, CompareAs::kExact},
    {HostType::kInteger, "INTEGER", "INTEGER", 496, 0x02, 4, CompareAs::kExact},
    {HostType::kFloat, "FLOAT", "REAL", 480, 0x0A, 8, CompareAs::kFloat},
    {HostType::kReal, "REAL", "REAL", 480, 0x0C, 4, CompareAs::kFloat},
    {HostType::kDecimal, "DECIMAL", "NUMERIC", 484, 0x0E, 0, CompareAs::kExact},
    {HostType::kNumeric, "NUMERIC", "NUMERIC", 488, 0x10, 0, CompareAs::kExact},
    {HostType::kChar, "CHAR", "TEXT COLLATE RTRIM", 452, 0x30, 0, CompareAs::kText},
    {HostType::kVarchar, "VARCHAR", "TEXT COLLATE RTRIM", 448, 0x32, 0, CompareAs::kText},
    {HostType::kDate, "DATE", "TEXT", 384, 0x20, 10, CompareAs::kDate},
    {HostType::kTime, "TIME", "TEXT", 388, 0x22, 8, CompareAs::kTime},
    {HostType::kTimestamp, "TIMESTAMP", "TEXT", 392, 0x24, 26, CompareAs::kTimestamp},
};

const TypeRow& Row(HostType type) {
  for (const auto& row : kTypes)
    if (row.type == type) return row;
  return kTypes[7];
}

}  // namespace

const char* HostTypeName(HostType type) { return Row(type).name; }

std::optional<HostType> HostTypeFromName(std::string_view name) {
  for (const auto& row : kTypes)
    if (name == row.name) return row.type;
  return std::nullopt;
}

const char* SqliteTypeFor(HostType type) { return Row(type).sqlite_type; }

CompareAs CompareAsOf(HostType type) { return Row(type).compare; }

void CompleteColumn(HostColumn& column) {
  const TypeRow& row = Row(column.type);
  if (row.fixed_length != 0) column.length = row.fixed_length;
  if (column.type == HostType::kDecimal) column.length = column.precision / 2 + 1;
  if (column.type == HostType::kNumeric) column.length = column.precision;
}

WireType WireTypeOf(const HostColumn& column) {
  const TypeRow& row = Row(column.type);
  WireType wire{};
  int nullable = column.nullable ? 1 : 0;
  wire.sql_type = static_cast<uint16_t>(row.sql_type + nullable);
  wire.fdoca_type = static_cast<uint8_t>(row.fdoca + nullable);
  bool decimal = column.type == HostType::kDecimal || column.type == HostType::kNumeric;
  wire.descriptor_length = decimal ? static_cast<uint16_t>((column.precision << 8) | column.scale)
                                   : static_cast<uint16_t>(column.length);
  // The SQLDA of a decimal column carries precision and scale in its length.
  wire.sqlda_length = decimal ? static_cast<uint32_t>((column.precision << 8) | column.scale)
                              : static_cast<uint32_t>(column.length);
  return wire;
}

}  // namespace qx::hostsim
