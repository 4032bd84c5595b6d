// The parameter conversion rules in one table of C type x SQL type: whether
// SQLBindParameter accepts a pair, the form in which the DRDA parameter block
// carries the value, and how the transfer path writes it as a literal. The
// binding checks, the DRDA parameter block and the literal writer all ask it.
// ConvertParameter gives each value its host value once, by the ODBC 2.x rules
// of converting C data to SQL data, so that both query paths send the same
// value or refuse it the same way.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/common/diagnostics.h"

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
  // The value is one element of a parameter array, `buffer_length` bytes
  // long: a SQL_NTS text must end within it.
  bool element_bounded = false;
  // The value comes at execution and has not been sent yet: `value` is null
  // until then, which is no NULL value.
  bool awaited = false;
};

// The form a value takes in the DRDA parameter block: the form of its SQL
// type, when the value's C type can give it.
enum class DrdaParameterForm : std::uint8_t {
  kNone,           // no rule for the pair: the value is refused ("07006")
  kSmallint,       // 2-byte integer
  kInteger,        // 4-byte integer
  kReal,           // 4-byte floating value
  kDouble,         // 8-byte floating value
  kPacked,         // packed decimal of the parameter's precision and scale
  kBigint,         // an exact 64-bit integer, sent as packed DECIMAL(19,0)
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

// The digits of a BIGINT value in its packed form: every 64-bit integer fits.
inline constexpr std::uint16_t kBigintPrecision = 19;

// What became of a parameter's value on its way to its SQL type. Each outcome
// but the first two refuses the value: nothing is sent.
enum class ParameterStatus : std::uint8_t {
  kConverted,       // the value as given
  kTruncated,       // a part was cut off (fraction digits, characters beyond the
                    // precision, the time of a date): "01004", SQL_SUCCESS_WITH_INFO
  kNoRule,          // no conversion between the types: "07006"
  kNotANumber,      // a text that is not a number of the type: "22005"
  kOutOfRange,      // the value does not fit the type: "22003"
  kBadDateTime,     // not a valid date, time or timestamp: "22008"
  kRightTruncated,  // a text that ends beyond its array element: "22001"
};

// A parameter's value in the form of its SQL type, the same for both query
// paths: the DRDA parameter block encodes it, the transfer path writes it as
// a literal.
struct HostParameterValue {
  DrdaParameterForm form = DrdaParameterForm::kNone;
  std::int64_t integer = 0;  // kSmallint, kInteger, kBigint
  double real = 0;           // kReal (a value a float holds), kDouble
  // kPacked: the number with exactly `scale` fraction digits ("-12.50");
  // kText: the characters or bytes.
  std::string text;
  // kDateText, kTimeText, kTimestampText: the fields the form has (the
  // fraction in billionths, a whole number of microseconds).
  TIMESTAMP_STRUCT stamp{};
  std::uint16_t precision = 0;  // kPacked
  std::uint16_t scale = 0;      // kPacked
};

// The SQLSTATE and message of an outcome other than kConverted.
DiagnosticPair ParameterDiagnostic(ParameterStatus status);

// Converts a bound value that is not NULL (the caller handles SQL_NULL_DATA)
// into its SQL type's host value. `today` is the date a time of day stands on
// when it becomes a timestamp; null: the local date.
ParameterStatus ConvertParameter(const ParameterValue& value, HostParameterValue& out,
                                 const DATE_STRUCT* today = nullptr);

}  // namespace qx::driver
