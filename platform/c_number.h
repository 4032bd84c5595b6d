// Numbers read from and written as text the way the "C" locale has them,
// whatever locale the process has chosen: the C library's strtod and printf
// take their decimal point from LC_NUMERIC (a comma under de_DE or fr_FR),
// so "1.5" would read as 1 and 1.5 print as "1,5" once the application
// called setlocale.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <string>

namespace qx::platform {

// What strtod gives for `text` in the "C" locale (leading blanks, a sign,
// a prefix that is a number; 0 when there is none).
inline double ReadCDouble(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// `value` as printf's "%.<precision>g" writes it in the "C" locale.
inline std::string CGeneralText(double value, int precision) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, result.ptr);
}

}  // namespace qx::platform
