// The hermetic set-up of the setup tests.
#include "tests/setup/setup_fixture.h"

#include <odbcinst.h>
#include <sql.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ui/backend.h"

namespace qx::setup::testing {

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

void WriteText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// One directory for the process: unixODBC reads ODBCSYSINI once and keeps it.
struct ProcessDir {
  ProcessDir() {
    path = fs::temp_directory_path() / ("qx-setup-test-" + std::to_string(::getpid()));
    fs::create_directories(path / "windows");
    ::setenv("ODBCSYSINI", path.c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (path / "user-odbc.ini").c_str(), 1);
    ::setenv("QX400_WINDIR", (path / "windows").c_str(), 1);
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_SCRIPT", (path / "script").c_str(), 1);
    ::setenv("QX400_UI_TRANSCRIPT", (path / "transcript").c_str(), 1);
    ::setenv("QX400_IPC_NAMESPACE", ("setup" + std::to_string(::getpid())).c_str(), 1);
    // What the toolkit and unixODBC would keep in the home directory stays here.
    ::setenv("HOME", path.c_str(), 1);
  }
  ~ProcessDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

}  // namespace

IniFile ReadIniFile(const fs::path& path) {
  IniFile file;
  std::ifstream in(path);
  std::string line;
  IniSection* section = nullptr;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = &file[line.substr(1, line.size() - 2)];
      continue;
    }
    const auto equals = line.find('=');
    if (section != nullptr && equals != std::string::npos) {
      (*section)[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
  }
  return file;
}

const fs::path& SetupTest::Dir() {
  static ProcessDir dir;
  return dir.path;
}

void SetupTest::SetUp() {
  WriteText(Dir() / "odbc.ini", "");
  WriteText(OdbcinstIni(), "[ODBC]\nTrace=No\n");
  WriteUserIni("");
  fs::remove(Dir() / "transcript");
  fs::remove(Dir() / "windows" / "ROUTER.INI");
  Script("");
}

void SetupTest::TearDown() { qx::ui::ResetBackend(); }

void SetupTest::WriteUserIni(std::string_view text) {
  WriteText(UserIni(), text);
  // unixODBC answers single-key reads from a cache for a while and forgets
  // them only when one of its writers runs: removing a key of a section that
  // does not exist writes nothing and makes it forget.
  SQLWritePrivateProfileString("qx-no-such-section", "none", nullptr, "ODBC.INI");
}

void SetupTest::Script(std::string_view steps) {
  WriteText(Dir() / "script", steps);
  qx::ui::ResetBackend();
}

std::string SetupTest::Transcript() const {
  std::ifstream in(Dir() / "transcript");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qx::setup::testing
