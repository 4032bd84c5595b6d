#include "shared/profile_value.h"

#include <odbcinst.h>

#include <cctype>
#include <climits>

namespace qx::shared {

namespace {
constexpr int kMaxValueLength = 100;

// The decimal number at the start of a value, as the C library's atoi reads it
// but without its undefined overflow.
int LeadingInt(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}
}  // namespace

int ReadProfileInt(const char* section, const char* key, int def, const char* file) {
  char value[kMaxValueLength + 1] = {};
  SQLGetPrivateProfileString(section, key, "", value, sizeof value, file);
  if (value[0] == '\0') return def;
  return LeadingInt(value);
}

}  // namespace qx::shared
