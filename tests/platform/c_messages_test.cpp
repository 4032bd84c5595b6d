// The system's texts of system errors and of the dynamic loader read as the
// "C" locale words them whatever locale the application chose for the
// process or for its thread, and so do the refusals that carry them.
#include "platform/c_messages.h"

#include <dlfcn.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/c_locale.h"
#include "platform/library.h"
#include "platform/odbc_ini_file.h"
#include "platform/profile.h"
#include "platform/trace_file.h"
#include "tests/platform/message_locale.h"

namespace {

using qx::platform::LoaderErrorText;
using qx::platform::SystemErrorText;
using qx::testing::UnderEachMessageLocale;

// Every error number the C library has a text for, and some it has none for.
std::vector<int> ErrorNumbers() {
  std::vector<int> numbers = {-1, 9999, 0x7FFFFFFF};
  for (int e = 0; e <= 140; ++e) numbers.push_back(e);
  return numbers;
}

// The C library's own texts under the "C" locale: the model.
std::vector<std::string> CTexts(const std::vector<int>& numbers) {
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> texts;
  for (int e : numbers) texts.emplace_back(::strerror(e));
  return texts;
}

const char kMissingLibrary[] = "/nonexistent-qx-directory/libqxmissing.so";

std::string CLoaderText() {
  std::setlocale(LC_ALL, "C");
  ::dlerror();
  EXPECT_EQ(::dlopen(kMissingLibrary, RTLD_NOW), nullptr);
  const char* text = ::dlerror();
  return text != nullptr ? text : "";
}

TEST(CMessages, SystemErrorTextIsTheCLocalesInEveryLocale) {
  const std::vector<int> numbers = ErrorNumbers();
  const std::vector<std::string> model = CTexts(numbers);
  UnderEachMessageLocale([&] {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_EQ(SystemErrorText(numbers[i]), model[i]) << numbers[i];
    }
    // The C library itself answers otherwise here.
    EXPECT_NE(std::string(::strerror(ENOENT)), model[ENOENT + 3]);
  });
}

TEST(CMessages, LoaderErrorTextIsTheCLocalesAndReadOnce) {
  const std::string model = CLoaderText();
  ASSERT_NE(model.find("No such file or directory"), std::string::npos) << model;
  UnderEachMessageLocale([&] {
    EXPECT_EQ(::dlopen(kMissingLibrary, RTLD_NOW), nullptr);
    EXPECT_EQ(LoaderErrorText(), model);
    EXPECT_EQ(LoaderErrorText(), "");
    // The loader's own answer in this locale is another text.
    EXPECT_EQ(::dlopen(kMissingLibrary, RTLD_NOW), nullptr);
    const char* own = ::dlerror();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(std::string(own), model);
  });
}

// A thread with a locale of its own (uselocale) gets the "C" texts too, and
// keeps its locale after each call.
TEST(CMessages, ThreadLocaleLeavesTheTextsAndIsKept) {
  const std::vector<int> numbers = ErrorNumbers();
  const std::vector<std::string> model = CTexts(numbers);
  const std::string loader_model = CLoaderText();
  bool ran = false;
  UnderEachMessageLocale([&] {
    const std::string name = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    std::thread([&] {
      locale_t own = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
      ASSERT_NE(own, static_cast<locale_t>(nullptr)) << name;
      uselocale(own);
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(SystemErrorText(numbers[i]), model[i]) << numbers[i];
      }
      EXPECT_EQ(::dlopen(kMissingLibrary, RTLD_NOW), nullptr);
      EXPECT_EQ(LoaderErrorText(), loader_model);
      EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), own);
      {
        const qx::platform::CLocaleScope c_locale;
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), qx::platform::CLocale());
      }
      EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), own);
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(own);
      ran = true;
    }).join();
    std::setlocale(LC_ALL, name.c_str());
  });
  if (!ran) GTEST_SKIP() << "no translating locale";
}

// The refusals that carry a system's or the loader's text read the same in
// every locale as under "C", and carry the "C" text.
TEST(CMessages, RefusalsCarryTheCLocalesText) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qx-c-messages-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "a-directory");
  const std::vector<std::pair<const char*, std::function<std::string()>>> surfaces = {
      {"library load",
       [] {
         EXPECT_EQ(qx::platform::Library::Load("QXMISSNG.DLL", nullptr), nullptr);
         return qx::platform::Library::LastLoadError();
       }},
      {"profile read",
       [&] {
         qx::platform::GetProfileString((dir / "a-directory").string(), "S", "K", "");
         return qx::platform::LastProfileReadFault();
       }},
      {"odbc.ini refusal",
       [] {
         qx::platform::OdbcIniUpdate update;
         update.failure = qx::platform::OdbcIniFailure::kUnstored;
         update.error = EACCES;
         return qx::platform::DescribeOdbcIniFailure("/x/odbc.ini", update);
       }},
      {"trace file refusal",
       [] {
         errno = EROFS;
         return qx::platform::TraceFileRefusalText("/x/trace.log");
       }},
  };
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> model;
  for (const auto& [name, surface] : surfaces) model.push_back(surface());
  EXPECT_NE(model[0].find("No such file or directory"), std::string::npos) << model[0];
  EXPECT_NE(model[1].find("Is a directory"), std::string::npos) << model[1];
  EXPECT_NE(model[2].find("Permission denied"), std::string::npos) << model[2];
  EXPECT_NE(model[3].find("Read-only file system"), std::string::npos) << model[3];
  UnderEachMessageLocale([&] {
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      EXPECT_EQ(surfaces[i].second(), model[i]) << surfaces[i].first;
    }
  });
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
