// The type vocabulary of result columns: how each host form (a transfer
// field or a DRDA column) maps to an ODBC SQL type, which C type it gives for
// SQL_C_DEFAULT, and the SQL type names. (A host value's conversion to a C
// type: getdata_conversion.h.)
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/gateway/drda_records.h"

namespace qx::driver {

// SQL_C_DEFAULT as the host forms answer it when no conversion applies.
inline constexpr SQLSMALLINT kNoDefaultCType = SQL_C_DEFAULT;

// Transfer field type codes.
enum TransferType : std::uint8_t {
  kTransferBytes = 0,
  kTransferBinary = 1,  // big-endian integer of 2 or 4 bytes, implied decimals
  kTransferChar = 2,
  kTransferZoned = 3,
  kTransferPacked = 4,
  // Four more byte forms of a host file: described as SQL_BINARY and read as
  // the bytes they are, like type 0.
  kTransferBytes5 = 5,
  kTransferBytes6 = 6,
  kTransferBytes7 = 7,
  kTransferBytes8 = 8,
  kTransferDate = 11,
  kTransferTime = 12,
  kTransferTimestamp = 13,
  kTransferLongBytes = 15,
};

// One field of a transfer result. The second flag byte carries the field's
// state: 0x80 nullable, 0x40 varying (the value starts with a 2-byte
// big-endian length and the field takes 2 more bytes in the record), 0x01
// converted in place for the current record.
struct TransferField {
  static constexpr std::uint8_t kNullable = 0x80;
  static constexpr std::uint8_t kVarying = 0x40;
  static constexpr std::uint8_t kConverted = 0x01;

  std::uint8_t type = 0;
  std::int16_t length = 0;  // bytes of the value; digits for zoned decimal
  std::int16_t scale = 0;
  std::uint16_t offset = 0;  // of the value (or its length prefix) in the record
  std::string name;
  std::uint8_t flags1 = 0;
  std::uint8_t flags2 = 0;

  bool IsNullable() const { return (flags2 & kNullable) != 0; }
  bool HasLengthPrefix() const { return (flags2 & kVarying) != 0; }
  bool IsConverted() const { return (flags2 & kConverted) != 0; }
  void SetConverted() { flags2 |= kConverted; }
  // The flags without the per-record state (the low four bits).
  std::uint8_t UnconvertedFlags() const { return static_cast<std::uint8_t>(flags2 & 0xF0); }
  void ResetConverted() { flags2 = UnconvertedFlags(); }
  // Bytes the field takes in the record.
  std::size_t RecordSize() const {
    return static_cast<std::size_t>(length < 0 ? 0 : length) + (HasLengthPrefix() ? 2 : 0);
  }
};

// SQLDA type codes (even; the odd code above each is its nullable form).
enum SqldaType : std::uint16_t {
  kSqldaDate = 384,
  kSqldaTime = 388,
  kSqldaTimestamp = 392,
  kSqldaVarchar = 448,
  kSqldaChar = 452,
  kSqldaLongVarchar = 456,
  kSqldaVargraphic = 464,
  kSqldaGraphic = 468,
  kSqldaLongVargraphic = 472,
  kSqldaFloat = 480,
  kSqldaDecimal = 484,
  kSqldaNumeric = 488,
  kSqldaInteger = 496,
  kSqldaSmallint = 500,
};
// The even code of a descriptor's SQLDA type.
inline std::uint16_t BaseSqldaType(std::uint16_t type) {
  return static_cast<std::uint16_t>(type & ~1u);
}

// SQL type, precision and scale of a host column.
struct SqlDescription {
  SQLSMALLINT sql_type = 0;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
};

// False (and `out` untouched) for a type code without a mapping.
bool DescribeTransferType(const TransferField& field, SqlDescription& out);
bool DescribeSqldaType(const DRDAColumnDescription& column, SqlDescription& out);

// The digits a packed value of `bytes` bytes holds.
inline std::uint32_t PackedDigits(std::int32_t bytes) {
  return bytes > 0 ? static_cast<std::uint32_t>(2 * bytes - 1) : 0;
}

// The name of an ODBC SQL type; empty for a type without one.
void SqlTypeName(SQLSMALLINT sql_type, std::string& out);

// The C type that SQL_C_DEFAULT stands for; kNoDefaultCType when none.
SQLSMALLINT DefaultCTypeOfField(std::uint8_t type, std::int32_t length, std::int32_t scale);
SQLSMALLINT DefaultCTypeOfSqlda(std::uint16_t sqlda_type, std::uint32_t length,
                                std::uint16_t precision, std::uint16_t scale);

// Outcome of reading a value as a number.
enum class ReadStatus {
  kRead,
  kNotNumeric,        // the host type cannot give this C type ("07006")
  kOutOfRange,        // the value does not fit the C type ("22003")
  kInvalidCharacter,  // a decimal digit that is no digit ("22005")
};

// Host text to ANSI (the tables of the statement's transfer request or DRDA
// conversation).
class HostTextConverter {
 public:
  virtual ~HostTextConverter() = default;
  // `destination` may be `source`.
  virtual void HostTextToAnsi(char* destination, const char* source, std::size_t length) = 0;
};

// How the host compares values of an SQL type, as SQLGetTypeInfo's row of
// the type and SQLColAttributes of a query column of it both report it:
// character data compares by letter case (`C = 'ABC'` does not find
// 'abc'); LIKE takes character operands only (on a number, a date or a
// time the host refuses the statement), so the character types are
// SQL_SEARCHABLE and the other types the host compares SQL_ALL_EXCEPT_LIKE;
// a type outside ODBC 2's SQL_UNSEARCHABLE.
bool IsCaseSensitiveType(SQLSMALLINT sql_type);
SQLSMALLINT SearchableOfType(SQLSMALLINT sql_type);

}  // namespace qx::driver
