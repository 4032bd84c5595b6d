// A test under the headless back end: its own directory, the transcript the
// back end writes there, and a script of answers a test may give it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ui/backend.h"

namespace qx::ui::test_support {

class HeadlessUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qx-ui-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    ::unsetenv("QX400_UI_SCRIPT");
    ResetBackend();
  }
  void TearDown() override {
    ResetBackend();
    std::filesystem::remove_all(dir_);
  }
  void UseScript(const std::string& text) {
    std::ofstream(dir_ / "script.txt") << text;
    ::setenv("QX400_UI_SCRIPT", (dir_ / "script.txt").c_str(), 1);
    ResetBackend();
  }
  std::string Transcript() const {
    std::ifstream in(dir_ / "transcript.txt");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

}  // namespace qx::ui::test_support
