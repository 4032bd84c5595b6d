// Integer settings of "ODBC.INI" (through the ODBC installer library) as the
// system writes them: "1 - Read Only" reads as 1.
#pragma once

namespace qx::shared {

// Reads at most 100 characters of the key through SQLGetPrivateProfileString
// with an empty default. An empty value gives `def`; any other value gives the
// decimal number at its start (leading white space skipped, optional sign,
// digits up to the first non-digit, 0 when there are none). A number beyond
// the int range reads as the nearest int limit rather than wrapping.
int ReadProfileInt(const char* section, const char* key, int def, const char* file);

}  // namespace qx::shared
