// A locale built for one test (localedef into a directory named by LOCPATH)
// and chosen through LC_ALL for as long as the object lives, so that code
// reading the user's locale can be shown one whose character set is an OEM
// code page; the machine's installed locales are never touched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qx::testing {

// Sets an environment variable for the object's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BuiltLocale {
 public:
  // Builds `source` (e.g. "is_IS") with the character map `charmap` (e.g.
  // "IBM861") under `directory`; ok() is false when localedef could not.
  BuiltLocale(const std::filesystem::path& directory, const std::string& source,
              const std::string& charmap)
      : name_(source + "." + charmap) {
    std::filesystem::create_directories(directory);
    const std::string command = "localedef -c -i " + source + " -f " + charmap + " '" +
                                (directory / name_).string() + "' >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0 && std::filesystem::exists(directory / name_);
    if (ok_) {
      locpath_.emplace("LOCPATH", directory.string());
      lc_all_.emplace("LC_ALL", name_);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
  std::optional<ScopedVariable> locpath_;
  std::optional<ScopedVariable> lc_all_;
};

}  // namespace qx::testing
