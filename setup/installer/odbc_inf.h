// The installer's stand-in for the ODBC installer library's SQLInstallODBC
// (unixODBC's is an empty stub): reads ODBC.INF and registers each driver it
// lists in unixODBC's odbcinst.ini, counting its uses as SQLInstallDriverEx
// does, through the system's one writer of unixODBC's files
// (platform/odbc_ini_file.h), which leaves every other line as it was.
//
// ODBC.INF is an INI file of our own form:
//   [ODBC Drivers]            one key per driver: its description
//   VL/ODBC R/O=Installed
//   [VL/ODBC R/O]             the driver's section: the keys written into
//   Driver=libmorven32.so     odbcinst.ini; "Driver" and "Setup" name files
//   Setup=liblumbra32.so      relative to the directory of ODBC.INF
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ui/message_box.h"

namespace qx::setup {

struct InfDriver {
  std::string description;
  // Keys in file order; "Driver" and "Setup" already made absolute.
  std::vector<std::pair<std::string, std::string>> keys;
};

// The drivers ODBC.INF lists. False with `error` set when the file is
// missing, lists no driver, lacks a driver's "Driver" file, or holds a name
// or value that odbcinst.ini could not keep as given.
bool ReadOdbcInf(const std::filesystem::path& inf_file, std::vector<InfDriver>& drivers,
                 std::string& error);

// Registers every driver of ODBC.INF in the odbcinst.ini unixODBC reads
// ($ODBCSYSINI/$ODBCINSTINI, else its own), created when missing, and adds
// each one registered to `registered`: the driver's section gets ODBC.INF's
// keys and loses any other, and its UsageCount goes up by one (a section
// without a count counts as one registration), as with SQLInstallDriverEx;
// every other line of the file stays as it was. False with `error` set at
// the first driver that ODBC.INF refuses or that cannot be stored.
bool RegisterOdbcInf(const std::filesystem::path& inf_file, std::vector<InfDriver>& registered,
                     std::string& error);

// RegisterOdbcInf for the installer's dialogs: on failure shows the cause in
// a box owned by `owner` and answers false.
bool InstallOdbc(ui::WindowHandle owner, const std::filesystem::path& inf_file);

}  // namespace qx::setup
