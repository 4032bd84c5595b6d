// Parameter values written into host text as SQL literals (the transfer path
// has no parameter markers: each value goes into the text itself).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "driver/translate/translation_target.h"

namespace qx::translate {

class CActionStream;

// The literal of the stream's current parameter, or an empty text when there
// is no such parameter record or its types give no literal. The value is the
// one the DRDA path sends (qx::driver::ConvertParameter): a refused value
// fails through the target (07006, 22003, 22005 or 22008), a value that lost
// a part is written and warned of (01004). Only numbers the driver wrote
// itself stand unquoted, so no parameter value can change the statement.
void FormatCurrentParameter(TranslationTarget& target, const CActionStream& stream,
                            std::string& out);

// Whether parameter `index` (from 0) is written as NULL (its value is NULL
// or absent, and its types give a literal); a value still to come at
// execution is not.
bool ParameterIsNull(TranslationTarget& target, std::uint16_t index);

// Whether parameter `index`'s value (character or binary data) holds a NUL,
// at which a value written into the host's text would end: such a value is
// never written (FormatCurrentParameter refuses it with S1C00), a query that
// can go on the DRDA path goes there with it.
bool ParameterHoldsNul(TranslationTarget& target, std::uint16_t index);

// Host texts of one value in the data source's forms (empty without settings
// or for a form code that has no layout).
void FormatDsnDate(std::string& out, const DATE_STRUCT& date, const DateTimeSettings* settings);
void FormatDsnTime(std::string& out, const TIME_STRUCT& time, const DateTimeSettings* settings);
// YYYY-MM-DD-HH.MM.SS.NNNNNN (microseconds), whatever the settings.
void FormatDsnTimestamp(std::string& out, const TIMESTAMP_STRUCT& timestamp);

}  // namespace qx::translate
