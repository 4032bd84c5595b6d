// Reading a data source's keys in "ODBC.INI" through the ODBC installer
// library (unixODBC's odbc.ini files), and the driver's write-back of the
// keys a connect leaves behind, which edits the file that holds the data
// source itself.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/odbc_ini_file.h"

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

// The edits of an odbc.ini's text are the system's one writer's.
using platform::EditOdbcIniText;
using platform::OdbcIniEdit;
using platform::OdbcIniKey;

// The driver's write-back: sets the keys in the odbc.ini that holds the data
// source, the user file else the system file, as unixODBC finds them
// ($ODBCINI, else ~/.odbc.ini; $ODBCSYSINI/odbc.ini, else the system's).
// Writes nothing when the values are already there. Otherwise, under an
// exclusive lock (waited for a few seconds at most) on the file's directory,
// it reads the file again and replaces it whole: a temporary file beside it,
// flushed to disk, renamed over it, so that a reader sees the old file or
// the new one and no other line changes. A key whose value is not safe is
// left out (and the answer is false); false, with nothing written, for an
// empty or unsafe section name, a section that no file holds, a file that
// cannot be read or replaced, or a lock not had in time. When the file that
// holds the data source was to change and was not stored, `refused` (when
// given) is set to the file and the reason, for the caller to say.
bool WriteBackOdbcIni(const std::string& section, std::span<const OdbcIniKey> keys,
                      std::string* refused = nullptr);

// One key written back as above.
bool WriteOdbcIni(const std::string& section, const char* key, std::string_view value,
                  std::string* refused = nullptr);

// A user odbc.ini that unixODBC passes over without a word.
struct UnopenedOdbcIni {
  std::string path;
  std::string reason;  // the C library's text for the error
};

// The user odbc.ini as unixODBC names it ($ODBCINI, else ~/.odbc.ini) when
// this process cannot open it as unixODBC's reader does: for reading and
// writing both (it opens the file to append to it before it reads it), so
// that a file the process may only read gives none of its keys. Nothing when
// the file is absent, or when it opens.
std::optional<UnopenedOdbcIni> UnopenedUserOdbcIni();

// The same question of one path: the reason it cannot be opened so, or
// nothing when it can be or is absent.
std::optional<std::string> OdbcIniOpenFault(const std::string& path);

}  // namespace qx::driver
