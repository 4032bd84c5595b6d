// Reading ODBC.INF and registering its drivers in unixODBC's odbcinst.ini.
#include "setup/installer/odbc_inf.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/odbc_ini_file.h"
#include "platform/profile.h"
#include "setup/odbc_ini.h"
#include "setup/setup_record.h"

// unixODBC's own choice of the directory and the name of odbcinst.ini
// ($ODBCSYSINI and $ODBCINSTINI, else its built-in ones), exported by
// libodbcinst and declared only for its own sources: each copies at most
// FILENAME_MAX characters into the buffer (unterminated at that length) and
// answers the buffer or a string of its own.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace qx::setup {

namespace {

constexpr char kUsageCount[] = "UsageCount";
// Room for one of unixODBC's file names and a terminating NUL after it.
constexpr std::size_t kFileNameBuffer = FILENAME_MAX + 64;

constexpr char kDriversSection[] = "ODBC Drivers";
constexpr char kInstallCaption[] = "Install ODBC Drivers";

// A name odbcinst.ini keeps as given: no control characters, no bracket
// that would end a section name, no "=" in a key.
bool UsableName(const std::string& name) {
  return !name.empty() && !HasControlCharacter(name) &&
         name.find_first_of("[]=") == std::string::npos;
}

// The odbcinst.ini unixODBC reads and SQLInstallDriverEx writes.
std::string OdbcinstIniFile() {
  std::vector<char> dir(kFileNameBuffer, '\0'), name(kFileNameBuffer, '\0');
  const std::string path = odbcinst_system_file_path(dir.data());
  return path + "/" + odbcinst_system_file_name(name.data());
}

// A usage count as unixODBC reads it (atoi): blanks, a sign and the digits
// that follow; anything else reads as 0.
long ReadUsageCount(std::string_view value) {
  const std::string text(value);
  // Beyond a long, strtol answers the nearest long: the count stays at the
  // end of an int's range either way.
  const long count = std::strtol(text.c_str(), nullptr, 10);
  return std::clamp<long>(count, INT_MIN, INT_MAX);
}

// The driver's section after one more registration, as SQLInstallDriverEx
// makes it: the keys of ODBC.INF in their place of the section, every other
// key of an earlier registration gone, and UsageCount one more than the
// count the section holds (a section without a count, or with 0, counts as
// one registration). Only the section's own lines change; a new section
// goes at the end of the file. nullopt when the text cannot hold it.
std::optional<std::string> RegisteredText(std::string_view text, const InfDriver& driver) {
  const auto old_keys = platform::OdbcIniSectionKeys(text, driver.description);
  long count = 0;
  if (old_keys) {
    for (const auto& [key, value] : *old_keys) {
      if (EqualsNoCase(key, kUsageCount)) {
        count = ReadUsageCount(value);
        break;
      }
    }
    if (count == 0) count = 1;
  }
  const std::string usage_text = std::to_string(count < INT_MAX ? count + 1 : count);

  std::vector<std::pair<std::string, std::string>> keys;
  bool counted = false;
  for (const auto& [key, value] : driver.keys) {
    if (EqualsNoCase(key, kUsageCount)) {
      // A count in ODBC.INF is replaced, in its place, by the one counted.
      keys.emplace_back(key, usage_text);
      counted = true;
    } else {
      keys.emplace_back(key, value);
    }
  }
  if (!counted) keys.emplace_back(kUsageCount, usage_text);
  if (!old_keys) return platform::AppendOdbcIniSection(text, driver.description, keys);

  std::vector<platform::OdbcIniKey> edits;
  const auto in_keys = [&keys](std::string_view name) {
    for (const auto& key : keys) {
      if (EqualsNoCase(key.first, name)) return true;
    }
    return false;
  };
  for (const auto& [key, value] : *old_keys) {
    if (!in_keys(key)) edits.push_back({key, {}, platform::OdbcIniKey::Action::kRemove});
  }
  for (const auto& [key, value] : keys) {
    std::size_t lines = 0;
    for (const auto& old : *old_keys) lines += EqualsNoCase(old.first, key) ? 1 : 0;
    // A key the section holds more than once is written once.
    if (lines > 1) edits.push_back({key, {}, platform::OdbcIniKey::Action::kRemove});
    edits.push_back({key, value, platform::OdbcIniKey::Action::kStore});
  }
  platform::OdbcIniEdit edit = platform::EditOdbcIniText(text, driver.description, edits);
  if (!edit.found) return std::nullopt;
  return edit.changed ? std::move(edit.text) : std::string(text);
}

}  // namespace

bool ReadOdbcInf(const std::filesystem::path& inf_file, std::vector<InfDriver>& drivers,
                 std::string& error) {
  drivers.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(inf_file, ec)) {
    error = "The file " + inf_file.string() + " is missing.";
    return false;
  }
  const std::filesystem::path dir = inf_file.parent_path();
  for (const auto& [description, ignored] :
       platform::GetProfileSection(inf_file.string(), kDriversSection)) {
    if (!UsableName(description)) {
      error = "ODBC.INF names a driver that odbcinst.ini cannot hold: \"" + description + "\".";
      return false;
    }
    InfDriver driver{description, {}};
    bool has_driver_file = false;
    for (auto [key, value] : platform::GetProfileSection(inf_file.string(), description)) {
      if (!UsableName(key) || HasControlCharacter(value)) {
        error = "ODBC.INF holds a key of " + description + " that odbcinst.ini cannot hold: \"" +
                key + "\".";
        return false;
      }
      if (EqualsNoCase(key, "Driver") || EqualsNoCase(key, "Setup")) {
        // The files lie where the installer was installed with them.
        const std::filesystem::path file = (dir / value).lexically_normal();
        if (value.empty() || !std::filesystem::is_regular_file(file, ec)) {
          error = "The file " + file.string() + " named by ODBC.INF is missing.";
          return false;
        }
        value = file.string();
        has_driver_file = has_driver_file || EqualsNoCase(key, "Driver");
      }
      driver.keys.emplace_back(std::move(key), std::move(value));
    }
    if (!has_driver_file) {
      error = "ODBC.INF names no driver file for " + description + ".";
      return false;
    }
    drivers.push_back(std::move(driver));
  }
  if (drivers.empty()) {
    error = inf_file.string() + " lists no driver.";
    return false;
  }
  return true;
}

bool RegisterOdbcInf(const std::filesystem::path& inf_file, std::vector<InfDriver>& registered,
                     std::string& error) {
  registered.clear();
  std::vector<InfDriver> drivers;
  if (!ReadOdbcInf(inf_file, drivers, error)) return false;
  const std::string file = OdbcinstIniFile();
  for (InfDriver& driver : drivers) {
    // One replacement of the file per driver, under the writer's lock: the
    // lines of every other driver stay as they were, byte for byte, which
    // unixODBC's own writer (SQLInstallDriverEx) does not keep.
    const platform::OdbcIniUpdate update =
        platform::UpdateOdbcIniFile(file, true, [&](std::string_view text, bool& declined) {
          std::optional<std::string> next = RegisteredText(text, driver);
          declined = !next.has_value();
          return next;
        });
    if (update.written) ForgetCachedProfileReads(file);
    if (!update.ok()) {
      error = "The driver " + driver.description +
              " could not be registered: " + platform::DescribeOdbcIniFailure(file, update);
      if (update.failure == platform::OdbcIniFailure::kDeclined)
        error += ": its section cannot be written there";
      return false;
    }
    registered.push_back(std::move(driver));
  }
  return true;
}

bool InstallOdbc(ui::WindowHandle owner, const std::filesystem::path& inf_file) {
  std::vector<InfDriver> registered;
  std::string error;
  if (RegisterOdbcInf(inf_file, registered, error)) return true;
  ui::MessageBox(owner, error, kInstallCaption, ui::kOk | ui::kIconError);
  return false;
}

}  // namespace qx::setup
