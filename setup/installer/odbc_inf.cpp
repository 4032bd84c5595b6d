// Reading ODBC.INF and registering its drivers with unixODBC.
#include "setup/installer/odbc_inf.h"

#include <odbcinst.h>
#include <sql.h>

#include <system_error>

#include "platform/profile.h"
#include "setup/setup_record.h"

namespace qx::setup {

namespace {

constexpr char kDriversSection[] = "ODBC Drivers";
constexpr char kInstallCaption[] = "Install ODBC Drivers";

// A name odbcinst.ini keeps as given: no control characters, no bracket
// that would end a section name, no "=" in a key.
bool UsableName(const std::string& name) {
  return !name.empty() && !HasControlCharacter(name) &&
         name.find_first_of("[]=") == std::string::npos;
}

std::string InstallerErrorText() {
  DWORD code = 0;
  char text[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, text, sizeof text, &length) == SQL_SUCCESS && text[0] != '\0')
    return text;
  return "the ODBC installer library refused the driver (error " + std::to_string(code) + ")";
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
  for (InfDriver& driver : drivers) {
    // The list SQLInstallDriverEx reads: the description, then key=value
    // items, each ended by a NUL, and an empty item at the end.
    std::string list = driver.description;
    list += '\0';
    for (const auto& [key, value] : driver.keys) {
      list += key + "=" + value;
      list += '\0';
    }
    list += '\0';
    char path_out[1024] = {};
    WORD path_length = 0;
    DWORD usage = 0;
    // No path in: unixODBC then writes the odbcinst.ini it reads itself.
    if (!SQLInstallDriverEx(list.c_str(), nullptr, path_out, sizeof path_out, &path_length,
                            ODBC_INSTALL_COMPLETE, &usage)) {
      error =
          "The driver " + driver.description + " could not be registered: " + InstallerErrorText();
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
