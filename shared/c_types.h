// The C data types an application binds: each one's family, the bytes of one
// value and an integer type's range, written once for the driver and the
// support library. Looked up by index, not searched, since the fetch asks it
// for every bound column of every row.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx::shared {

enum class CTypeFamily : std::uint8_t {
  kCharacter,
  kBinary,
  kInteger,  // SQL_C_BIT too: one byte that holds 0 or 1
  kFloat,
  kDouble,
  kDate,
  kTime,
  kTimestamp,
};

struct CTypeFacts {
  SQLSMALLINT c_type;
  CTypeFamily family;
  std::uint8_t size;  // bytes of one value; 0 for character and binary data
  bool odbc2;         // one of ODBC 2.x's own C types, not one ODBC 3 added
  long long min;      // the range of an integer type; 0 for the others
  unsigned long long max;
};

// SQL_C_NUMERIC is left out: nothing in the product reads or writes it, and a
// fixed size for it would change how a bound column's array is stepped.
inline constexpr CTypeFacts kCTypes[] = {
    {SQL_C_CHAR, CTypeFamily::kCharacter, 0, true, 0, 0},
    {SQL_C_BINARY, CTypeFamily::kBinary, 0, true, 0, 0},
    {SQL_C_BIT, CTypeFamily::kInteger, 1, true, 0, 1},
    {SQL_C_TINYINT, CTypeFamily::kInteger, 1, true, INT8_MIN, INT8_MAX},
    {SQL_C_STINYINT, CTypeFamily::kInteger, 1, true, INT8_MIN, INT8_MAX},
    {SQL_C_UTINYINT, CTypeFamily::kInteger, 1, true, 0, UINT8_MAX},
    {SQL_C_SHORT, CTypeFamily::kInteger, 2, true, INT16_MIN, INT16_MAX},
    {SQL_C_SSHORT, CTypeFamily::kInteger, 2, true, INT16_MIN, INT16_MAX},
    {SQL_C_USHORT, CTypeFamily::kInteger, 2, true, 0, UINT16_MAX},
    {SQL_C_LONG, CTypeFamily::kInteger, 4, true, INT32_MIN, INT32_MAX},
    {SQL_C_SLONG, CTypeFamily::kInteger, 4, true, INT32_MIN, INT32_MAX},
    {SQL_C_ULONG, CTypeFamily::kInteger, 4, true, 0, UINT32_MAX},
    {SQL_C_SBIGINT, CTypeFamily::kInteger, 8, false, INT64_MIN, INT64_MAX},
    {SQL_C_UBIGINT, CTypeFamily::kInteger, 8, false, 0, UINT64_MAX},
    {SQL_C_FLOAT, CTypeFamily::kFloat, 4, true, 0, 0},
    {SQL_C_DOUBLE, CTypeFamily::kDouble, 8, true, 0, 0},
    {SQL_C_DATE, CTypeFamily::kDate, 6, true, 0, 0},
    {SQL_C_TIME, CTypeFamily::kTime, 6, true, 0, 0},
    {SQL_C_TIMESTAMP, CTypeFamily::kTimestamp, 16, true, 0, 0},
    {SQL_C_TYPE_DATE, CTypeFamily::kDate, 6, false, 0, 0},
    {SQL_C_TYPE_TIME, CTypeFamily::kTime, 6, false, 0, 0},
    {SQL_C_TYPE_TIMESTAMP, CTypeFamily::kTimestamp, 16, false, 0, 0},
};

namespace c_types_detail {

// Every C type identifier lies between these two.
inline constexpr int kLowest = SQL_C_UTINYINT;         // -28
inline constexpr int kHighest = SQL_C_TYPE_TIMESTAMP;  // 93

inline constexpr auto kSlots = [] {
  std::array<std::int8_t, kHighest - kLowest + 1> slots{};
  for (auto& slot : slots) slot = -1;
  for (std::size_t i = 0; i < std::size(kCTypes); ++i)
    slots[static_cast<std::size_t>(kCTypes[i].c_type - kLowest)] = static_cast<std::int8_t>(i);
  return slots;
}();

}  // namespace c_types_detail

// The facts of `c_type`; nullptr for SQL_C_DEFAULT and every identifier not in
// the table.
constexpr const CTypeFacts* CTypeFactsOf(SQLSMALLINT c_type) {
  using namespace c_types_detail;
  if (c_type < kLowest || c_type > kHighest) return nullptr;
  const std::int8_t slot = kSlots[static_cast<std::size_t>(c_type - kLowest)];
  return slot < 0 ? nullptr : &kCTypes[slot];
}

// The bytes of one value of a type of fixed length; 0 for character and
// binary data and for an identifier not in the table.
constexpr std::size_t FixedCTypeSize(SQLSMALLINT c_type) {
  const CTypeFacts* facts = CTypeFactsOf(c_type);
  return facts != nullptr ? facts->size : 0;
}

// A value of type T from an application's buffer, which need not be aligned
// for T.
template <typename T>
T LoadCValue(const void* source) {
  T value{};
  std::memcpy(&value, source, sizeof value);
  return value;
}

}  // namespace qx::shared
