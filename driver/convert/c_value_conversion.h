// Conversion of a value already held as one ODBC C type into another: the
// catalog result sets' numbers read with the application's C type, and bound
// parameter values brought to the form a DRDA parameter block needs.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "driver/convert/getdata_conversion.h"

namespace qx::driver {

enum class CValueStatus {
  kConverted,
  kNoRule,      // no conversion between the two types: nothing written ("07006")
  kOutOfRange,  // the value does not fit the target type: nothing written ("22003")
};

// Converts `source` (of `source_type`) into `target` (of `target_type`).
// Source and target may be the same storage: the whole source is read before
// the target is written.
// `length` has two roles: for a text source it gives the source's length (null
// or SQL_NTS: up to its NUL); for a text target it receives the length of the
// whole text. A numeric or date and time target is written at its own size
// whatever `target_length` says; a text target gets at most target_length - 1
// characters and a terminator, and a text that does not fit posts "01004" and
// throws SQL_SUCCESS_WITH_INFO (the only exception raised here). Callers post
// the diagnostic of the other outcomes.
CValueStatus ConvertCValue(ConversionContext& context, SQLSMALLINT source_type,
                           SQLSMALLINT target_type, const void* source, void* target,
                           SQLLEN target_length, SQLLEN* length);

}  // namespace qx::driver
