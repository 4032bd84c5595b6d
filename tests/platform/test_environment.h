// Per-process sandbox of the platform tests: a private Windows directory, a
// private runtime directory and an IPC namespace of this process, so that
// tests never touch the user's own objects and parallel runs stay apart.
#pragma once

#include <filesystem>
#include <string>

namespace qx::platform::testing {

const std::filesystem::path& SandboxDirectory();
// The directory of the test program (helpers are built beside it).
std::filesystem::path TestBinDirectory();
// Reads a whole file ("" when missing).
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace qx::platform::testing
