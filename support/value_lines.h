// The trace lines that render values rather than plain numbers: connection
// and statement options with their values, info types and SQLGetInfo
// answers by the form of each type, column attributes, nullability, and the
// value behind a parameter or a fetched column by its C type and length.
//
// Every read of application memory stays inside what the caller's lengths
// allow: texts within their buffer's capacity, binary values within their
// length, and a pointer that is null is shown as "NULL" and never read.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace qx::support {

// Names (empty for a value without one, unless noted).
std::string ConnectOptionName(unsigned option);
std::string StmtOptionName(unsigned option);
std::string InfoTypeName(unsigned info_type);
std::string ColumnAttributeName(unsigned attribute);  // "OUT OF RANGE" for others

// The lines of SQLSetConnectOption's and SQLGetConnectOption's value. For
// the text options `value` is the address of a zero-terminated text.
std::string ConnectOptionLines(SQLUSMALLINT option, SQLULEN value);
std::string StmtOptionLines(SQLUSMALLINT option, SQLULEN value);

// SQLGetInfo's answer; `capacity` is the application's buffer length, which
// bounds a text answer.
std::string InfoValueLines(SQLUSMALLINT info_type, const void* value, const SQLSMALLINT* length,
                           SQLSMALLINT capacity);

// SQLColAttributes's answer; `capacity` bounds a text answer.
std::string ColumnAttributeLines(SQLUSMALLINT attribute, const void* text,
                                 const SQLSMALLINT* text_length, const SQLLEN* number,
                                 SQLSMALLINT capacity);

// The pfNullable line of SQLDescribeCol and SQLDescribeParam (none for a
// null pointer).
std::string NullableLine(const SQLSMALLINT* nullable);

// A C value as text: the numbers in decimal, dates "%02d/%02d/%04d"
// (month, day, year), timestamps in the host form with the fraction as the
// nine digits of its nanoseconds; a time as "hh:mm:ss" for parameters and
// "hh:mm.ss" for fetched data; empty for another C type.
enum class TimeForm : std::uint8_t { kColons, kColonAndPoint };
std::string CValueText(SQLSMALLINT c_type, const void* value, TimeForm time_form);

// The value lines of a bound parameter, after its ibScale line. A text or
// binary value is read no further than `capacity`, the buffer length the
// application declared; with none (0 or less, as for SQLSetParam) no value
// is read and the line shows the buffer's address only.
std::string ParameterValueLines(SQLSMALLINT c_type, SQLSMALLINT sql_type, const void* value,
                                const SQLLEN* length, SQLLEN capacity);

// The value lines of one column after SQLGetData (or a bound column after
// SQLFetch), also of a value handed out cut short: `capacity` is the
// buffer's length, which bounds every read. A value of a C type other than
// text or binary is shown as text at the address of the application's
// buffer that holds it.
std::string DataValueLines(SQLSMALLINT sql_type, SQLSMALLINT c_type, const void* value,
                           const SQLLEN* length, SQLLEN capacity);

}  // namespace qx::support
