// The data source's keys in "ODBC.INI", through the ODBC installer library.
#include "driver/host/odbc_ini.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>
#include <vector>

namespace qx::driver {

namespace {
constexpr const char* kOdbcIni = "ODBC.INI";
constexpr std::size_t kSectionListSize = 65536;
constexpr int kMaxIntValueLength = 100;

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

// Whether the odbc.ini of the installer's current mode holds the section.
bool CurrentFileHoldsSection(const std::string& section) {
  std::vector<char> names(kSectionListSize, '\0');
  const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", names.data(),
                                           static_cast<int>(names.size()), kOdbcIni);
  if (n <= 0) return false;
  const char* end = names.data() + std::min<std::size_t>(static_cast<std::size_t>(n), names.size());
  for (const char* p = names.data(); p < end && *p != '\0'; p += std::strlen(p) + 1) {
    if (strcasecmp(p, section.c_str()) == 0) return true;
  }
  return false;
}

// Restores the installer's configuration mode when the write is done.
class ConfigModeScope {
 public:
  ConfigModeScope() { SQLGetConfigMode(&saved_); }
  ~ConfigModeScope() { SQLSetConfigMode(saved_); }
  ConfigModeScope(const ConfigModeScope&) = delete;
  ConfigModeScope& operator=(const ConfigModeScope&) = delete;

 private:
  UWORD saved_ = ODBC_BOTH_DSN;
};
}  // namespace

std::string ReadOdbcIni(const std::string& section, const char* key, std::size_t max_chars) {
  if (section.empty()) return {};
  std::vector<char> value(max_chars + 1, '\0');
  SQLGetPrivateProfileString(section.c_str(), key, "", value.data(),
                             static_cast<int>(value.size()), kOdbcIni);
  return std::string(value.data());
}

int ReadProfileInt(const char* section, const char* key, int def, const char* file) {
  char value[kMaxIntValueLength + 1] = {};
  SQLGetPrivateProfileString(section, key, "", value, sizeof value, file);
  if (value[0] == '\0') return def;
  return LeadingInt(value);
}

bool IsSafeIniValue(std::string_view value) {
  return value.size() <= kMaxOdbcIniValue && std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

bool WriteOdbcIni(const std::string& section, const char* key, std::string_view value) {
  if (section.empty() || !IsSafeIniValue(value) || !IsSafeIniValue(section)) return false;
  const std::string text(value);
  ConfigModeScope scope;
  for (UWORD mode : {static_cast<UWORD>(ODBC_USER_DSN), static_cast<UWORD>(ODBC_SYSTEM_DSN)}) {
    SQLSetConfigMode(mode);
    if (!CurrentFileHoldsSection(section)) continue;
    return SQLWritePrivateProfileString(section.c_str(), key, text.c_str(), kOdbcIni) != 0;
  }
  return false;
}

}  // namespace qx::driver
