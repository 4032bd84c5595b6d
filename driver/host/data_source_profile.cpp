// A connection's host profile, read from the data source's keys.
#include "driver/host/data_source_profile.h"

#include <algorithm>
#include <climits>

#include "driver/host/host_records.h"
#include "driver/host/odbc_ini.h"
#include "platform/code_page.h"
#include "platform/code_page_tables.h"
#include "platform/profile.h"
#include "platform/text_case.h"
#include "platform/windows_dir.h"

namespace qx::driver {

namespace {
constexpr const char* kSettingsFile = "QX400.INI";
constexpr const char* kOdbcIni = "ODBC.INI";
constexpr std::size_t kMaxSettingValue = 100;
// A refused CodePage is named whole: it is read as far as unixODBC keeps a
// value.
constexpr std::size_t kMaxCodePageValue = 1000;
constexpr std::size_t kMaxRdbName = 30;
constexpr std::size_t kMaxLuAlias = 128;
constexpr std::size_t kMaxTpName = 30;
constexpr std::int16_t kSmallestBuffer = 512;
constexpr std::int16_t kLargestBuffer = 0x7FFF;
// The DRDA architecture's default transaction program name.
constexpr char kDefaultTpName[] = {'\x07', '\xF6', '\xC4', '\xC2'};

// OEM code page -> host CCSID; any other OEM code page gives the last one.
struct CodePageRow {
  int oem;
  std::int32_t ccsid;
};
constexpr CodePageRow kCodePages[] = {{437, 37}, {861, 871}};
constexpr std::int32_t kOtherCodePage = 280;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The leading decimal number of a value, held at the int limits.
long LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && qx::platform::IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<long>(magnitude * 10 + (text[i] - '0'), INT_MAX);
  return negative ? -magnitude : magnitude;
}
}  // namespace

std::int16_t CDataSourceProfile::AppcBufferLength(std::string_view value) {
  // The number is kept as a 16-bit value, so 40000 reads as negative.
  const auto number =
      value.empty() ? std::int16_t{0} : static_cast<std::int16_t>(LeadingNumber(value));
  if (number == 0) return kLargestBuffer;
  return number < kSmallestBuffer ? kSmallestBuffer : number;
}

std::int32_t CDataSourceProfile::HostCodePageForOem(int oem_code_page) {
  for (const CodePageRow& row : kCodePages)
    if (row.oem == oem_code_page) return row.ccsid;
  return kOtherCodePage;
}

std::optional<std::int32_t> CDataSourceProfile::HostCodePage(std::string_view value) {
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  value = value.substr(first, value.find_last_not_of(' ') - first + 1);
  std::int32_t ccsid = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    ccsid = ccsid * 10 + (c - '0');
    if (ccsid > 0xFFFF) return std::nullopt;
  }
  if (ccsid == 0) return 0;
  if (qx::platform::EbcdicCharset(static_cast<std::uint16_t>(ccsid)) == nullptr)
    return std::nullopt;
  return ccsid;
}

std::string CDataSourceProfile::TransactionProgramName(std::string_view value) {
  std::string name(value);
  const std::size_t n = value.size();
  if (n >= 3 && value[1] == '\'' && (value[0] == 'c' || value[0] == 'C')) {
    // c'NAME': the closing character is dropped without looking at it.
    name = std::string(value.substr(2, n - 3));
  } else if (n >= 3 && value[1] == '\'' && (value[0] == 'x' || value[0] == 'X')) {
    name.clear();
    for (std::size_t i = 2; i < n - 1; i += 2) {
      int byte = std::max(HexValue(value[i]), 0);
      if (i + 1 < n - 1) {
        byte *= 16;
        byte += std::max(HexValue(value[i + 1]), 0);
      }
      name.push_back(static_cast<char>(byte));
    }
  }
  if (name.empty()) name.assign(kDefaultTpName, sizeof kDefaultTpName);
  return name;
}

CDataSourceProfile::CDataSourceProfile(const HostConnectionRecord* owner) : connection(owner) {
  const std::string dsn = owner != nullptr ? owner->dsn() : std::string();
  const bool have_settings = !qx::platform::WindowsDirectory().empty();
  // A section without a name is no data source: its keys read as missing.
  auto read_int = [&](const char* key, int def) {
    return dsn.empty() ? def : ReadProfileInt(dsn.c_str(), key, def, kOdbcIni);
  };
  // Without a Windows directory no key is read: every value is the one a
  // missing key gives, except the assistant, which needs that directory.
  std::string buffer_setting;
  if (have_settings) {
    buffer_setting = qx::platform::GetProfileString(kSettingsFile, dsn, "APPCBufferLen", "")
                         .substr(0, kMaxSettingValue);
  }
  appc_buffer_length = AppcBufferLength(buffer_setting);
  query_type = 0;
  router_kind = 1;
  commit_level = 0;
  read_only = 1;
  assistant = have_settings ? read_int("SDK", 1) : 0;
  if (have_settings) {
    rdb_name = ReadOdbcIni(dsn, "RDBName", kMaxRdbName);
    lu_alias = ReadOdbcIni(dsn, "LUAlias", kMaxLuAlias);
  }
  qx::platform::UpperInPlace(lu_alias);
  if (have_settings) {
    const std::string value = ReadOdbcIni(dsn, "CodePage", kMaxCodePageValue);
    const std::optional<std::int32_t> ccsid = HostCodePage(value);
    code_page = ccsid.value_or(0);
    if (!ccsid) code_page_refused = value;
  }
  // Without a code page of its own the data source takes the one that
  // matches the system's OEM code page (the locale's, docs/platform.md).
  if (code_page == 0) code_page = HostCodePageForOem(qx::platform::OemCodePage());
  tp_name = TransactionProgramName(have_settings ? ReadOdbcIni(dsn, "TPN", kMaxTpName) : "");
}

}  // namespace qx::driver
