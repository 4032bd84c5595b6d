// Runs a test body once in each of the process locales that have changed
// what the C library's casing answers: "C", and the Turkish locale in UTF-8
// (where toupper('i') is 'i') and in ISO-8859-9 (where it is 0xDD). The
// Turkish locales are built with localedef into a private directory named by
// LOCPATH, once per test program, so that the suite needs no installed locale
// and the machine's own locales are never touched. setlocale is the process's
// own choice here, as an application makes it before it connects.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::testing {

class ProcessLocales {
 public:
  // The locales that could be chosen, "C" first.
  static const std::vector<std::string>& Names() { return Instance().names_; }

  // What could not be built (empty when all were).
  static const std::string& Missing() { return Instance().missing_; }

  // Whether "C.UTF-8" was built beside them.
  static bool HasUnicodeModel() { return Instance().has_unicode_model_; }

 private:
  ProcessLocales() {
    std::string templ = (std::filesystem::temp_directory_path() / "qx-locales-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) directory_ = templ;
    names_.push_back("C");
    for (const char* charmap : {"UTF-8", "ISO-8859-9"}) {
      const std::string name = std::string("tr_TR.") + charmap;
      const std::string command = "localedef -c -i tr_TR -f " + std::string(charmap) + " '" +
                                  (directory_ / name).string() + "' >/dev/null 2>&1";
      if (!directory_.empty() && std::system(command.c_str()) == 0 &&
          std::filesystem::exists(directory_ / name)) {
        names_.push_back(name);
      } else {
        missing_ += (missing_.empty() ? "" : ", ") + name;
      }
    }
    // The Unicode casing of the C library, for tests that model a code
    // page's upper-casing through it (chosen with newlocale, never set).
    const std::string model =
        "localedef -c -i C -f UTF-8 '" + (directory_ / "C.UTF-8").string() + "' >/dev/null 2>&1";
    has_unicode_model_ = !directory_.empty() && std::system(model.c_str()) == 0;
    if (!directory_.empty()) ::setenv("LOCPATH", directory_.c_str(), 1);
  }
  ~ProcessLocales() {
    std::error_code ec;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ec);
  }

  static ProcessLocales& Instance() {
    static ProcessLocales locales;
    return locales;
  }

  std::filesystem::path directory_;
  std::vector<std::string> names_;
  std::string missing_;
  bool has_unicode_model_ = false;
};

// Calls body() with the process's whole locale set to each name in turn,
// then goes back to "C". A Turkish locale is checked to case 'i' as its own
// (so a body that passes there passed with the C library answering otherwise
// than under "C").
template <class Body>
void UnderEachProcessLocale(Body body) {
  struct BackToC {
    ~BackToC() { std::setlocale(LC_ALL, "C"); }
  } back_to_c;
  for (const std::string& name : ProcessLocales::Names()) {
    SCOPED_TRACE("locale " + name);
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
    // Kept in memory: the compiler reasons about toupper's answers as "C"
    // has them (that it never gives a lower-case letter, say).
    volatile int small_i = 'i';
    volatile int upper_i = std::toupper(small_i);
    if (name == "tr_TR.UTF-8") {
      ASSERT_EQ(static_cast<int>(upper_i), 'i');
    } else if (name == "tr_TR.ISO-8859-9") {
      ASSERT_EQ(static_cast<int>(upper_i), 0xDD);
    }
    body();
  }
  if (!ProcessLocales::Missing().empty()) {
    GTEST_SKIP() << "localedef could not build " << ProcessLocales::Missing()
                 << "; checked under the others only";
  }
}

}  // namespace qx::testing
