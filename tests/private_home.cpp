// Every unit test program runs with a HOME of its own: the libraries under
// test (unixODBC's user odbc.ini, FLTK's preferences, history files) must
// never read or write the real home directory. unixODBC finds the home in the
// password database, not in HOME, and makes an empty user odbc.ini there when
// it reads one that is missing: ODBCINI names the file in the private home
// (a test that needs its own sets it again). Linked into each test program
// by qx_unit_test; the directory is removed when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateHome {
 public:
  PrivateHome() : owner_(::getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    ::setenv("HOME", path_.c_str(), 1);
    ::setenv("ODBCINI", (path_ + "/.odbc.ini").c_str(), 1);
  }
  ~PrivateHome() {
    // A forked child leaves the directory to the program that made it.
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  pid_t owner_;
  std::string path_;
};

const PrivateHome kPrivateHome;

}  // namespace
