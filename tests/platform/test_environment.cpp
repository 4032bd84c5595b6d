/*
 * Gives each test process a private sandbox in the temporary directory. The first SandboxDirectory
 * call creates it with windows and runtime subdirectories and points QX400_WINDIR, XDG_RUNTIME_DIR
 * and QX400_IPC_NAMESPACE into it or at this process's id. A global gtest environment makes that
 * call before any test and removes the tree after the last one. Small helpers find the test
 * binary's directory and read or write whole files.
 */
#include "tests/platform/test_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace qx::platform::testing {

namespace {

class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override { SandboxDirectory(); }
  void TearDown() override {
    // The run's objects live in its runtime directory, inside the sandbox.
    std::error_code ec;
    std::filesystem::remove_all(SandboxDirectory(), ec);
  }
};

// Registered during static initialisation; gtest takes ownership of the environment object.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new Sandbox);

}  // namespace

const std::filesystem::path& SandboxDirectory() {
  static const std::filesystem::path dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "qx-platform-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, or returns nullptr, and then the process aborts.
    const char* made = ::mkdtemp(templ.data());
    if (made == nullptr) std::abort();
    const std::filesystem::path root(made);
    std::filesystem::create_directories(root / "windows");
    std::filesystem::create_directories(root / "runtime");
    // owner_all leaves mode 0700, so no other user can enter.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    ::setenv("QX400_WINDIR", (root / "windows").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("QX400_IPC_NAMESPACE", ("t" + std::to_string(::getpid())).c_str(), 1);
    return root;
  }();
  return dir;
}

std::filesystem::path TestBinDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace qx::platform::testing
