// The data sources and dialogs an in-process assistant test sees, and what
// every such test leaves behind. The areas and the settings file are the
// process's own (the sandbox's namespace and Windows directory), so a test
// that left them filled would hand its switches to the next one.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "exchange/exchange_areas.h"
#include "exchange/exchange_layout.h"
#include "platform/ipc_name.h"
#include "platform/shared_memory.h"
#include "platform/windows_dir.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::assistant::testing {

// The settings file the assistant reads and writes.
inline std::filesystem::path SettingsFile() {
  return qx::platform::WindowsDirectory() / "QX400.INI";
}

// Folder `folder` of the sandbox holding odbcinst.ini (the driver named
// where it can never be loaded), an empty system odbc.ini and the user's
// odbc.ini as given; unixODBC and the headless dialogs (their transcript in
// the folder) are pointed at it. The settings file, an earlier transcript
// and the exchange semaphore's name an earlier test of the process left are
// gone. Returns the folder.
inline std::filesystem::path StartOdbcSandbox(std::string_view folder,
                                              std::string_view user_odbc_ini) {
  namespace fs = std::filesystem;
  using qx::platform::testing::WriteWholeFile;
  const fs::path odbc = qx::platform::testing::SandboxDirectory() / folder;
  fs::create_directories(odbc);
  WriteWholeFile(odbc / "odbcinst.ini", "[VL/ODBC R/O]\nDriver=/nonexistent/libmorven32.so\n");
  WriteWholeFile(odbc / "odbc.ini", "");
  WriteWholeFile(odbc / "user-odbc.ini", std::string(user_odbc_ini));
  ::setenv("ODBCSYSINI", odbc.c_str(), 1);
  ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
  ::setenv("ODBCINI", (odbc / "user-odbc.ini").c_str(), 1);
  ::setenv("QX400_UI", "headless", 1);
  ::setenv("QX400_UI_TRANSCRIPT", (odbc / "transcript.txt").c_str(), 1);
  ::unsetenv("QX400_UI_SCRIPT");
  qx::ui::ResetBackend();
  fs::remove(SettingsFile());
  fs::remove(odbc / "transcript.txt");
  ::unlink(qx::platform::IpcObjectPath(exchange::kExchangeSemaphore).c_str());
  return odbc;
}

// No dialog script, a fresh back end, no settings file and none of the areas.
inline void EndOdbcSandbox() {
  ::unsetenv("QX400_UI_SCRIPT");
  qx::ui::ResetBackend();
  std::filesystem::remove(SettingsFile());
  for (std::string_view name :
       {exchange::kDsnTableArea, exchange::kReservedArea, exchange::kGlobalBlockArea}) {
    qx::platform::SharedMemory::Unlink(name);
  }
}

}  // namespace qx::assistant::testing
