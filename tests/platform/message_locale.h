// Runs a test body once in each of the process locales that word the C
// library's messages otherwise than "C" does (glibc's own translations for
// German, French and Turkish, in UTF-8 and in single-byte character sets),
// then goes back to "C". The locales are built with localedef into the
// private directory the process locales are built in (process_locale.h),
// which LOCPATH names, once per test program; the machine's own locales are
// never touched. A body runs only where the C library is seen
// to translate (the translations are a package of their own), and the test
// is skipped when none does.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/process_locale.h"

namespace qx::testing {

class MessageLocales {
 public:
  // The locales built, which may or may not translate.
  static const std::vector<std::string>& Names() { return Instance().names_; }

 private:
  MessageLocales() {
    // One directory for both sets: LOCPATH names one.
    ProcessLocales::Names();
    const char* locpath = std::getenv("LOCPATH");
    if (locpath == nullptr) return;
    directory_ = locpath;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.ISO-8859-1", "tr_TR.ISO-8859-9"}) {
      const std::string full(name);
      const std::string source = full.substr(0, full.find('.'));
      const std::string charmap = full.substr(full.find('.') + 1);
      const std::string command = "localedef -c -i " + source + " -f " + charmap + " '" +
                                  (directory_ / full).string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0 && std::filesystem::exists(directory_ / full)) {
        names_.push_back(full);
      }
    }
  }

  static MessageLocales& Instance() {
    static MessageLocales locales;
    return locales;
  }

  std::filesystem::path directory_;
  std::vector<std::string> names_;
};

// Calls body() with the process's whole locale set to each message locale
// whose strerror differs from the "C" text, then goes back to "C".
template <class Body>
void UnderEachMessageLocale(Body body) {
  struct BackToC {
    ~BackToC() { std::setlocale(LC_ALL, "C"); }
  } back_to_c;
  std::setlocale(LC_ALL, "C");
  const std::string c_text = ::strerror(ENOENT);
  int translating = 0;
  for (const std::string& name : MessageLocales::Names()) {
    SCOPED_TRACE("locale " + name);
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
    if (c_text == ::strerror(ENOENT)) continue;  // no translation installed
    ++translating;
    body();
  }
  if (translating == 0) GTEST_SKIP() << "the C library translates its messages in no locale built";
}

}  // namespace qx::testing
