// The table of parameter conversion rules, by SQL type and C type.
#include "driver/host/parameter_rules.h"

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
constexpr CTypeColumn kCTypes[] = {
    {SQL_C_CHAR, kChar, 0},           {SQL_C_LONG, kLong, 4},
    {SQL_C_SHORT, kShort, 2},         {SQL_C_FLOAT, kFloat, 4},
    {SQL_C_DOUBLE, kDouble, 8},       {SQL_C_DATE, kDate, 6},
    {SQL_C_TIME, kTime, 6},           {SQL_C_TIMESTAMP, kTimestamp, 16},
    {SQL_C_BINARY, kBinary, 0},       {SQL_C_TINYINT, kTinyint, 1},
    {SQL_C_BIT, kBit, 1},             {SQL_C_DEFAULT, kDefault, 0},
};

// Every SQL type takes text, bytes and the default C type at binding.
constexpr std::uint16_t kAlways = kChar | kBinary | kDefault;
constexpr std::uint16_t kNumbers = kLong | kShort | kFloat | kDouble | kTinyint | kBit;
constexpr std::uint16_t kAnyCType = kAlways | kNumbers | kDate | kTime | kTimestamp;
// What the DRDA forms of numbers are made from: text and the wider numbers;
// the byte-sized ones only for the 2-byte form.
constexpr std::uint16_t kWideNumbers = kChar | kLong | kShort | kFloat | kDouble;
constexpr std::uint16_t kAnyNumber = kWideNumbers | kTinyint | kBit;

using Form = DrdaParameterForm;
using Quoting = LiteralQuoting;

// One SQL type: its DRDA form with the C types that can give it, its
// literal, and the C types that may be bound to it.
struct SqlTypeRow {
  SQLSMALLINT sql_type;
  Form form;
  std::uint16_t drda_from;
  Quoting literal;
  std::uint16_t bindable;
};
constexpr SqlTypeRow kSqlTypes[] = {
    {SQL_CHAR, Form::kText, kChar, Quoting::kQuoted, kAnyCType},
    {SQL_VARCHAR, Form::kText, kChar, Quoting::kQuoted, kAnyCType},
    {SQL_LONGVARCHAR, Form::kText, kChar, Quoting::kQuoted, kAnyCType},
    {SQL_BINARY, Form::kText, kChar | kBinary, Quoting::kQuoted, kAlways},
    {SQL_VARBINARY, Form::kText, kChar | kBinary, Quoting::kQuoted, kAlways},
    {SQL_LONGVARBINARY, Form::kText, kChar | kBinary, Quoting::kQuoted, kAlways},
    {SQL_BIT, Form::kSmallint, kAnyNumber, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_TINYINT, Form::kSmallint, kAnyNumber, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_SMALLINT, Form::kSmallint, kAnyNumber, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_INTEGER, Form::kInteger, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_REAL, Form::kReal, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_FLOAT, Form::kDouble, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_DOUBLE, Form::kDouble, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    // A BIGINT goes to the host as a double, but is written as a quoted literal.
    {SQL_BIGINT, Form::kDouble, kWideNumbers, Quoting::kQuoted, kAlways | kNumbers},
    {SQL_NUMERIC, Form::kPacked, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_DECIMAL, Form::kPacked, kWideNumbers, Quoting::kUnquoted, kAlways | kNumbers},
    {SQL_DATE, Form::kDateText, kChar | kDate | kTimestamp, Quoting::kQuoted,
     kAlways | kDate | kTimestamp},
    {SQL_TIME, Form::kTimeText, kChar | kTime | kTimestamp, Quoting::kQuoted,
     kAlways | kTime | kTimestamp},
    {SQL_TIMESTAMP, Form::kTimestampText, kChar | kDate | kTimestamp, Quoting::kQuoted,
     kAlways | kDate | kTime | kTimestamp},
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
  rule.drda = (row->drda_from & column->bit) != 0 ? row->form : Form::kNone;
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
    case Form::kDateText: return 10;
    case Form::kTimeText: return 8;
    case Form::kTimestampText: return 26;
    default: return 0;
  }
}

}  // namespace qx::driver
