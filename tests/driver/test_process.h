// The driver test program's process-wide set-up (test_process.cpp).
#pragma once

#include <filesystem>

namespace qx::driver::testing {

// The directory of the installer library's system files (ODBCSYSINI): the
// library reads that variable once per process, so the whole program keeps
// one, created at first use and removed when the tests end.
const std::filesystem::path& SystemIniDirectory();

// Reads of "ODBC.INI" from now on see the files as they are now, not what
// the installer library remembers of an earlier test's files.
void StartFreshIniReads();

}  // namespace qx::driver::testing
