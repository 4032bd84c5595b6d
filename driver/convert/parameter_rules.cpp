// The table of parameter conversion rules, by SQL type and C type.
#include "driver/convert/parameter_rules.h"

namespace qx::driver {

namespace {

// The C types a parameter can be bound with, one bit each.
enum CTypeBit : std::uint16_t {
  kChar = 1 << 0,
  kLong = 1 << 1,
  kShort = 1 << 2,
  kFloat = 1 << 3,
  kDouble = 1 << 4,
  kDate = 1 << 5,
  kTime = 1 << 6,
  kTimestamp = 1 << 7,
  kBinary = 1 << 8,
  kTinyint = 1 << 9,
  kBit = 1 << 10,
  kDefault = 1 << 11,
};

struct CTypeColumn {
  SQLSMALLINT c_type;
  std::uint16_t bit;
  std::size_t size;  // of a fixed-size value; 0: variable length
};
// The signed and unsigned integer types of ODBC 2.0 bind as their plain
// forms do: the value is read by its own signedness, and the SQL type's
// range decides what fits.
constexpr CTypeColumn kCTypes[] = {
    {SQL_C_CHAR, kChar, 0},        {SQL_C_LONG, kLong, 4},
    {SQL_C_SHORT, kShort, 2},      {SQL_C_FLOAT, kFloat, 4},
    {SQL_C_DOUBLE, kDouble, 8},    {SQL_C_DATE, kDate, 6},
    {SQL_C_TIME, kTime, 6},        {SQL_C_TIMESTAMP, kTimestamp, 16},
    {SQL_C_BINARY, kBinary, 0},    {SQL_C_TINYINT, kTinyint, 1},
    {SQL_C_BIT, kBit, 1},          {SQL_C_DEFAULT, kDefault, 0},
    {SQL_C_SLONG, kLong, 4},       {SQL_C_ULONG, kLong, 4},
    {SQL_C_SSHORT, kShort, 2},     {SQL_C_USHORT, kShort, 2},
    {SQL_C_STINYINT, kTinyint, 1}, {SQL_C_UTINYINT, kTinyint, 1},
};

// Every SQL type takes text, bytes and the default C type at binding.
constexpr std::uint16_t kAlways = kChar | kBinary | kDefault;
constexpr std::uint16_t kNumbers = kLong | kShort | kFloat | kDouble | kTinyint | kBit;
constexpr std::uint16_t kAnyCType = kAlways | kNumbers | kDate | kTime | kTimestamp;

using Form = DrdaParameterForm;
using Quoting = LiteralQuoting;

// One SQL type: its DRDA form, its literal, and the C types that may be bound
// to it. Every bound pair converts, by the ODBC conversion rules, except bytes
// into a type that is not character or binary data: bytes are no number, date
// or time.
struct SqlTypeRow {
  SQLSMALLINT sql_type;
  Form form;
  Quoting literal;
  std::uint16_t bindable;
  bool takes_bytes;
};
constexpr SqlTypeRow kSqlTypes[] = {
    {SQL_CHAR, Form::kText, Quoting::kQuoted, kAnyCType, true},
    {SQL_VARCHAR, Form::kText, Quoting::kQuoted, kAnyCType, true},
    {SQL_LONGVARCHAR, Form::kText, Quoting::kQuoted, kAnyCType, true},
    {SQL_BINARY, Form::kText, Quoting::kQuoted, kAlways, true},
    {SQL_VARBINARY, Form::kText, Quoting::kQuoted, kAlways, true},
    {SQL_LONGVARBINARY, Form::kText, Quoting::kQuoted, kAlways, true},
    {SQL_BIT, Form::kSmallint, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_TINYINT, Form::kSmallint, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_SMALLINT, Form::kSmallint, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_INTEGER, Form::kInteger, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_REAL, Form::kReal, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_FLOAT, Form::kDouble, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_DOUBLE, Form::kDouble, Quoting::kUnquoted, kAlways | kNumbers, false},
    // A BIGINT travels exactly, as a packed decimal, and is written quoted.
    {SQL_BIGINT, Form::kBigint, Quoting::kQuoted, kAlways | kNumbers, false},
    {SQL_NUMERIC, Form::kPacked, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_DECIMAL, Form::kPacked, Quoting::kUnquoted, kAlways | kNumbers, false},
    {SQL_DATE, Form::kDateText, Quoting::kQuoted, kAlways | kDate | kTimestamp, false},
    {SQL_TIME, Form::kTimeText, Quoting::kQuoted, kAlways | kTime | kTimestamp, false},
    {SQL_TIMESTAMP, Form::kTimestampText, Quoting::kQuoted, kAlways | kDate | kTime | kTimestamp,
     false},
};

const CTypeColumn* FindCType(SQLSMALLINT c_type) {
  for (const CTypeColumn& c : kCTypes)
    if (c.c_type == c_type) return &c;
  return nullptr;
}

const SqlTypeRow* FindSqlType(SQLSMALLINT sql_type) {
  for (const SqlTypeRow& r : kSqlTypes)
    if (r.sql_type == sql_type) return &r;
  return nullptr;
}

}  // namespace

ParameterRule ParameterRuleFor(SQLSMALLINT c_type, SQLSMALLINT sql_type) {
  const CTypeColumn* column = FindCType(c_type);
  const SqlTypeRow* row = FindSqlType(sql_type);
  if (column == nullptr || row == nullptr) return ParameterRule{};
  ParameterRule rule;
  rule.bindable = (row->bindable & column->bit) != 0;
  // The default C type is replaced before a value is converted.
  const bool converts =
      rule.bindable && column->bit != kDefault && (column->bit != kBinary || row->takes_bytes);
  rule.drda = converts ? row->form : Form::kNone;
  rule.literal = row->literal;
  return rule;
}

bool IsParameterCType(SQLSMALLINT c_type) { return FindCType(c_type) != nullptr; }

bool IsParameterSqlType(SQLSMALLINT sql_type) { return FindSqlType(sql_type) != nullptr; }

std::size_t FixedCTypeSize(SQLSMALLINT c_type) {
  const CTypeColumn* column = FindCType(c_type);
  return column != nullptr ? column->size : 0;
}

std::uint16_t DrdaTextFormLength(DrdaParameterForm form) {
  switch (form) {
    case Form::kDateText:
      return 10;
    case Form::kTimeText:
      return 8;
    case Form::kTimestampText:
      return 26;
    default:
      return 0;
  }
}

}  // namespace qx::driver
