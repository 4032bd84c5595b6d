// The OEM code page (GetOEMCP) of this system, taken from the locale's
// character set.
#pragma once

#include <string_view>

namespace qx::platform {

// What a system whose locale names no OEM character set answers.
inline constexpr int kDefaultOemCodePage = 437;

// The OEM code page that a locale character set (as nl_langinfo(CODESET)
// names it: "IBM861", "CP850", "SHIFT_JIS", ...) is, or
// kDefaultOemCodePage when it is none (UTF-8, the ISO 8859 and Windows ANSI
// sets among them). Case, '-', '_' and blanks in the name do not count.
int OemCodePageOfCharset(std::string_view charset);

// The OEM code page of the user's locale: the character set of LC_CTYPE as
// the environment chooses it (LC_ALL, LC_CTYPE, LANG), read without touching
// the process's own locale, which belongs to the application. A locale that
// is not installed gives kDefaultOemCodePage.
int OemCodePage();

}  // namespace qx::platform
