// Parameter values written into host text as SQL literals (the transfer path
// has no parameter markers: each value goes into the text itself).
#pragma once

#include "driver/translate/translation_target.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace qx::translate {

class CActionStream;

// Outcome of a formatter that can refuse a value.
enum class LiteralResult {
  kWritten,         // `out` holds the literal (possibly empty)
  kNotANumber,      // unquoted character value that is not a plain number (07006)
  kNoDecimalValue,  // infinite or not-a-number floating value (22003)
};

// The literal of the stream's current parameter, or an empty text when there
// is no such parameter record or its types give no literal. A refused value
// fails through the target (07006 or 22003).
void FormatCurrentParameter(TranslationTarget& target, const CActionStream& stream, std::string& out);

// Numeric, bit, date and time C types.
LiteralResult FormatParameterLiteral(std::string& out, SQLSMALLINT c_type, const void* value,
                                     const SQLLEN* length_indicator, bool quote,
                                     const DateTimeSettings* settings);
// SQL_C_CHAR and SQL_C_BINARY.
LiteralResult FormatCharacterLiteral(std::string& out, SQLULEN max_length, const void* value,
                                     const SQLLEN* length_indicator, bool quote);

// Host texts of one value in the data source's forms (empty without settings
// or for a form code that has no layout).
void FormatDsnDate(std::string& out, const DATE_STRUCT& date, const DateTimeSettings* settings);
void FormatDsnTime(std::string& out, const TIME_STRUCT& time, const DateTimeSettings* settings);
// YYYY-MM-DD-HH.MM.SS.NNNNNN (microseconds), whatever the settings.
void FormatDsnTimestamp(std::string& out, const TIMESTAMP_STRUCT& timestamp);

}  // namespace qx::translate
