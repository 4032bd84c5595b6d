// Reading and writing a data source's keys in "ODBC.INI" through the ODBC
// installer library (unixODBC's odbc.ini files).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::driver {

// At most `max_chars` characters of the key, or "" when the file, section or
// key is missing.
std::string ReadOdbcIni(const std::string& section, const char* key, std::size_t max_chars);

// An integer key as the system writes them ("1 - Read Only" reads as 1): at
// most 100 characters of the key of `file` ("ODBC.INI") through the installer
// library. An empty value gives `def`; any other value gives the decimal
// number at its start (leading white space skipped, optional sign, digits up
// to the first non-digit, 0 when there are none). A number beyond the int
// range reads as the nearest int limit rather than wrapping.
int ReadProfileInt(const char* section, const char* key, int def, const char* file);

// The longest value the driver writes into a data source's section: as long
// as the driver ever reads back, and far below the line length at which the
// installer library cuts a value and starts a new line with its remainder
// (which would let the tail of a value become a key of its own).
inline constexpr std::size_t kMaxOdbcIniValue = 256;

// True when the value can be written without changing the file's structure:
// no control character (a line break would start a new key or section) and
// at most kMaxOdbcIniValue characters.
bool IsSafeIniValue(std::string_view value);

// Writes the key into the one odbc.ini file (user, else system) that already
// holds the data source's section. Writes nothing, and answers false, for an
// empty section name, a section that no file holds, or a section name or
// value that is not safe; never creates a section.
bool WriteOdbcIni(const std::string& section, const char* key, std::string_view value);

}  // namespace qx::driver
