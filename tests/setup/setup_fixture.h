// A hermetic unixODBC and dialog set-up for the setup library and installer
// tests: one directory per test process holds odbcinst.ini, the system and
// user odbc.ini, the Windows directory and the dialog script and transcript.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qx::setup::testing {

// Keys of one section as written, by their exact names.
using IniSection = std::map<std::string, std::string>;
using IniFile = std::map<std::string, IniSection>;

// The sections of an INI file as the file holds them.
IniFile ReadIniFile(const std::filesystem::path& path);

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static const std::filesystem::path& Dir();
  static std::filesystem::path UserIni() { return Dir() / "user-odbc.ini"; }
  static std::filesystem::path OdbcinstIni() { return Dir() / "odbcinst.ini"; }

  // Replaces the user odbc.ini (and makes unixODBC forget what it read).
  void WriteUserIni(std::string_view text);
  IniFile UserSections() const { return ReadIniFile(UserIni()); }

  // The steps the headless dialogs take from now on.
  void Script(std::string_view steps);
  std::string Transcript() const;
};

}  // namespace qx::setup::testing
