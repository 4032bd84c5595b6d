// Host column types and their metadata, kept per column beside the SQLite
// tables so that values go out in host form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostsim/host_values.h"

namespace qx::hostsim {

enum class HostType {
  kSmallint,
  kInteger,
  kFloat,
  kReal,
  kDecimal,
  kNumeric,
  kChar,
  kVarchar,
  kDate,
  kTime,
  kTimestamp,
};

struct HostColumn {
  std::string name;
  HostType type = HostType::kVarchar;
  int length = 0;     // bytes of the host form (text length for CHAR and VARCHAR)
  int precision = 0;  // DECIMAL, NUMERIC
  int scale = 0;
  bool nullable = true;
};

// The name stored in the catalog ("DECIMAL") and back.
const char* HostTypeName(HostType type);
std::optional<HostType> HostTypeFromName(std::string_view name);
// The SQLite column type that gives the right affinity.
const char* SqliteTypeFor(HostType type);
// How the host compares values of the type (numbers of every exact type
// alike, FLOAT and REAL as floating point, CHAR and VARCHAR as strings).
CompareAs CompareAsOf(HostType type);
// Fills length from precision for the fixed-size types.
void CompleteColumn(HostColumn& column);

// Wire description of a column: the SQLDARD SQL type (even; +1 when
// nullable), the FD:OCA type byte (even; +1 when nullable) and the length
// field of the descriptor entry.
struct WireType {
  uint16_t sql_type;
  uint8_t fdoca_type;
  uint16_t descriptor_length;  // DECIMAL/NUMERIC: precision << 8 | scale
  uint32_t sqlda_length;
};
WireType WireTypeOf(const HostColumn& column);

}  // namespace qx::hostsim
