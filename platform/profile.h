// Profile (INI) files with Windows semantics, for the system's own files
// ("QX400.INI", "SYSTEM.INI", "ROUTER.INI"). Never used for "ODBC.INI", which
// goes through unixODBC's installer library.
//
// `file` is resolved with ResolveWindowsPath, so "QX400.INI" names the file in
// the Windows directory. Section and key names compare without regard to case;
// values are trimmed of surrounding blanks when read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::platform {

// The value, or `def` when the file, section or key is missing.
std::string GetProfileString(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view def);

// The value read as a leading decimal integer (as Windows does: "12abc" is 12,
// "abc" is 0), or `def` when the key is missing.
int GetProfileInt(std::string_view file, std::string_view section, std::string_view key, int def);

// Writes (creating file and section as needed) or, with std::nullopt, deletes
// the key. Refuses (false) names or values holding control characters.
bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value);

// Deletes a whole section; true when the file was written or had no such section.
bool DeleteProfileSection(std::string_view file, std::string_view section);

// Section names in file order; empty when the file is missing.
std::vector<std::string> GetProfileSectionNames(std::string_view file);

// The keys and values of a section in file order.
std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view file,
                                                                   std::string_view section);

// A file that does not exist reads as empty; one that is there but cannot
// be read (a full descriptor table, no right to read it) reads as empty to
// the functions above, is never rewritten by the writers (they answer
// false), and this says why: the reason the calling thread's last read or
// write of a profile file could not read it ("<path> cannot be read (Too
// many open files)"), empty when that read succeeded or found no file.
std::string LastProfileReadFault();

}  // namespace qx::platform
