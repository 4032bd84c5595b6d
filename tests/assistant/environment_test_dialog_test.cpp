// The environment test dialog without a host: which data sources it lists,
// and a test that stops at the router step without loading a library.
#include "assistant/environment_test_dialog.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "tests/platform/test_environment.h"
#include "ui/backend.h"

namespace qx::assistant {
namespace {

namespace fs = std::filesystem;
using qx::platform::testing::ReadWholeFile;
using qx::platform::testing::WriteWholeFile;

// Each test points unixODBC and the headless dialogs at a sandbox folder, runs the dialog from a
// script, then reads the transcript it leaves.
class EnvironmentTestDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qx::platform::testing::SandboxDirectory() / "odbc-environment-test";
    fs::create_directories(dir_);
    // Two drivers are registered so that a data source naming the second can be shown to be left
    // out; neither library path exists, so nothing can be loaded.
    WriteWholeFile(dir_ / "odbcinst.ini",
                   "[VL/ODBC R/O]\nDriver=/nonexistent/libmorven32.so\n"
                   "[Other Driver]\nDriver=/nonexistent/libother.so\n");
    WriteWholeFile(dir_ / "odbc.ini", "");
    // Only the first is a data source of the system's driver: the others
    // name another driver, or this one in other letters.
    WriteWholeFile(dir_ / "user-odbc.ini",
                   "[Sales]\nDriver=VL/ODBC R/O\nSelectQueryType=0 - Automatic\n"
                   "[Elsewhere]\nDriver=Other Driver\nAPPCRouter=1 - VL/Router\n"
                   "[Lower]\nDriver=vl/odbc r/o\nAPPCRouter=1 - VL/Router\n");
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (dir_ / "user-odbc.ini").c_str(), 1);
    ::setenv("QX400_UI", "headless", 1);
    ::setenv("QX400_UI_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    // An earlier run's transcript is removed so the searches below see only this run.
    fs::remove(dir_ / "transcript.txt");
  }
  void TearDown() override {
    ::unsetenv("QX400_UI_SCRIPT");
    // The script variable is unset before the reset so the next test does not replay these steps.
    qx::ui::ResetBackend();
  }
  void Run(const std::string& steps) {
    // Every script begins with "dialog 101", the dialog the steps are aimed at.
    WriteWholeFile(dir_ / "script.txt", "dialog 101\n" + steps);
    ::setenv("QX400_UI_SCRIPT", (dir_ / "script.txt").c_str(), 1);
    // The back end is reset only after the script is set, so it starts from this script.
    qx::ui::ResetBackend();
    CEnvironmentTestDialog dialog;
    qx::ui::RunModalDialog(EnvironmentTestTemplate(), dialog, nullptr);
  }
  std::string Transcript() const { return ReadWholeFile(dir_ / "transcript.txt"); }
  fs::path dir_;
};

TEST_F(EnvironmentTestDialogTest, ListsOnlyDataSourcesOfTheSystemsDriverAndSelectsTheFirst) {
  // Clicking control 1 closes the dialog at once, so the transcript shows it as first filled.
  Run("click 1\n");
  const std::string t = Transcript();
  // Of Sales, Elsewhere and Lower only Sales names the driver in the same letters, so it is the
  // single item and is selected.
  EXPECT_NE(t.find("  combo 1003 text=\"Sales\" items=[\"Sales\"] sel=0\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("  edit 1000 text=\"\" disabled\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  button 1005 \"Save On File\" disabled\n"), std::string::npos) << t;
}

TEST_F(EnvironmentTestDialogTest, AnUnknownRouterEndsTheTestBeforeAnyLibrary) {
  // Sales has no router key and the query type "0 - Automatic", so the router index is -1 and the
  // kind unknown, which ends the test before any library.
  Run("set 1001 \"user\"\nset 1002 \"secret\"\nclick 1004\nclick 1\n");
  const std::string t = Transcript();
  EXPECT_NE(t.find("  edit 1000 text=\"ROUTER TYPE = \\r\\n\\r\\nRouter unknown \\r\\n\""),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("  button 1005 \"Save On File\"\n"), std::string::npos)
      << "saving is offered after the test\n"
      << t;
  // The typed password never reaches the transcript.
  EXPECT_EQ(t.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace qx::assistant
