// The driver's message boxes through the headless dialog layer, which records
// what it showed in a transcript and answers from a script.
#include "ui/driver_message_box.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace qx::ui {
namespace {

class DriverMessageBoxTest : public ::testing::Test {
 protected:
  // The back end reads its script once, at first use: one process, one script.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qx-shared-msgbox-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "script") << "msgbox no\n";
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_SCRIPT", (dir_ / "script").c_str(), 1);
    ::setenv("QX400_UI_TRANSCRIPT", (dir_ / "transcript").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  static std::string Transcript() {
    std::ifstream in(dir_ / "transcript");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::filesystem::path dir_;
};
std::filesystem::path DriverMessageBoxTest::dir_;

TEST_F(DriverMessageBoxTest, CaptionIsPrefixedAndTheAnswerComesBack) {
  // The scripted answer goes to the first box; the second gets its default.
  EXPECT_EQ(DriverMessageBox(nullptr, "Retry the sign-on?", "Driver Connection Error!",
                             qx::ui::kYesNo | qx::ui::kIconQuestion),
            qx::ui::kIdNo);
  EXPECT_EQ(DriverMessageBox(nullptr, "Tried unsuccessfully to load WENDOK32.DLL",
                             "DRDA LIBRARY Error!", qx::ui::kOk),
            qx::ui::kIdOk);
  const std::string transcript = Transcript();
  EXPECT_NE(transcript.find("caption=\"VL/ODBC_32 Driver Connection Error!\""), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("caption=\"VL/ODBC_32 DRDA LIBRARY Error!\" "
                            "text=\"Tried unsuccessfully to load WENDOK32.DLL\""),
            std::string::npos)
      << transcript;
}

}  // namespace
}  // namespace qx::ui
