// What the driver's test program sets up for all its tests at once, so that
// the whole program passes in one process as each test passes alone: the
// directory of the built libraries, one directory of system odbc files, and
// reads of "ODBC.INI" that always see the test's own files.
#include "tests/driver/test_process.h"

#include <dlfcn.h>
#include <odbcinst.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qx::driver::testing {
namespace {

std::atomic<unsigned> g_generation{0};

std::filesystem::path MakeSystemIniDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "qx-driver-test-system-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::temp_directory_path();
  return pattern;
}

// The built libraries' directory, unless the test runner named one; the
// system files' directory goes when the tests are done.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { setenv("QX_BIN_DIR", QX_DEFAULT_BIN_DIR, 0); }
  void TearDown() override {
    std::error_code ec;
    if (SystemIniDirectory() != std::filesystem::temp_directory_path())
      std::filesystem::remove_all(SystemIniDirectory(), ec);
  }
};
[[maybe_unused]] ::testing::Environment* const kProcessEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

}  // namespace

const std::filesystem::path& SystemIniDirectory() {
  static const std::filesystem::path directory = MakeSystemIniDirectory();
  return directory;
}

void StartFreshIniReads() { ++g_generation; }

}  // namespace qx::driver::testing

// The installer library keeps every value it read for 20 seconds, keyed by
// the file name the caller gave ("ODBC.INI"), the section and the key: a
// later test's odbc.ini with the same data-source name would be answered from
// an earlier test's. The driver's reads in this program come here first and
// go on with a file name of their own per test; the library reads the files
// of its configuration mode whatever name is given, unless the name is a
// path or names its own odbcinst.ini, which pass unchanged.
extern "C" int SQLGetPrivateProfileString(LPCSTR section, LPCSTR entry, LPCSTR fallback,
                                          LPSTR buffer, int size, LPCSTR file) {
  using Read = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
  static const auto installer =
      reinterpret_cast<Read>(dlsym(RTLD_NEXT, "SQLGetPrivateProfileString"));
  if (installer == nullptr) return -1;
  if (file == nullptr || file[0] == '/' || std::strstr(file, "odbcinst") != nullptr ||
      std::strstr(file, "ODBCINST") != nullptr)
    return installer(section, entry, fallback, buffer, size, file);
  const std::string own =
      std::string(file) + "#" + std::to_string(qx::driver::testing::g_generation.load());
  return installer(section, entry, fallback, buffer, size, own.c_str());
}
