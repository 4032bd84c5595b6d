// The parameter conversion rules in one table of C type x SQL type: whether
// SQLBindParameter accepts a pair, the form in which the DRDA parameter block
// carries the value, and how the transfer path writes it as a literal. The
// binding checks, the DRDA parameter block and the literal writer all ask it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

namespace qx::driver {

// One bound parameter of the current parameter set, as the application
// described it: value and length/indicator already point at this set's
// element (or at a value collected at execution time).
struct ParameterValue {
  SQLSMALLINT c_type = SQL_C_DEFAULT;
  SQLSMALLINT sql_type = 0;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
  const void* value = nullptr;
  SQLLEN buffer_length = 0;
  const SQLLEN* length_indicator = nullptr;
};

// The form a value takes in the DRDA parameter block: the form of its SQL
// type, when the value's C type can give it.
enum class DrdaParameterForm : std::uint8_t {
  kNone,           // no rule for the pair: the value is refused ("07006")
  kSmallint,       // 2-byte integer
  kInteger,        // 4-byte integer
  kReal,           // 4-byte floating value
  kDouble,         // 8-byte floating value (BIGINT travels so too)
  kPacked,         // packed decimal of the parameter's precision and scale
  kDateText,       // "YYYY-MM-DD"
  kTimeText,       // "HH.MM.SS"
  kTimestampText,  // "YYYY-MM-DD-HH.MM.SS.NNNNNN"
  kText,           // the bytes as given, then a terminator
};

// How the transfer path writes a value of the SQL type into the text.
enum class LiteralQuoting : std::uint8_t { kNone, kUnquoted, kQuoted };

struct ParameterRule {
  bool bindable = false;
  DrdaParameterForm drda = DrdaParameterForm::kNone;
  LiteralQuoting literal = LiteralQuoting::kNone;
};

// The rule of one pair; a C or SQL type outside the table gives the empty
// rule (not bindable, no form, no literal).
ParameterRule ParameterRuleFor(SQLSMALLINT c_type, SQLSMALLINT sql_type);

// The C types and SQL types that SQLBindParameter accepts at all.
bool IsParameterCType(SQLSMALLINT c_type);
bool IsParameterSqlType(SQLSMALLINT sql_type);

// The size of a fixed-size C type's value; 0 for the variable-length ones.
std::size_t FixedCTypeSize(SQLSMALLINT c_type);

// The characters of a date, time or timestamp text form (0 for the others).
std::uint16_t DrdaTextFormLength(DrdaParameterForm form);

}  // namespace qx::driver
