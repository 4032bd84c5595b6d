// Every unit test program runs with a HOME of its own: the libraries under
// test (unixODBC's user odbc.ini, FLTK's preferences, history files) must
// never read or write the real home directory. Linked into each test program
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
