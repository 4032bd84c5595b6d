// The connect dialog through the headless dialog layer, answered by a
// script; the transcript shows what a person would have seen.
#include <chrono>
#include <cstring>

#include "tests/driver/driver_fixture.h"
#include "tests/ui/silent_partner.h"
#include "ui/backend.h"

namespace qx::driver::testing {
namespace {

class ConnectDialogTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    WriteFile("user-odbc.ini", "[DSN]\nDriver = QX400\nSDK = 0\nLastUser = lastone\n");
    henv_ = NewEnv();
    hdbc_ = NewConnection(henv_);
  }
  void TearDown() override {
    unsetenv("QX400_UI_SCRIPT");
    unsetenv("QX400_UI_TRANSCRIPT");
    qx::ui::ResetBackend();
    DriverTest::TearDown();
  }
  // Runs SQLDriverConnect with the script; returns the transcript.
  std::string Run(const std::string& script, const char* in, SQLUSMALLINT completion,
                  SQLRETURN expected) {
    WriteFile("ui.script", script);
    setenv("QX400_UI_SCRIPT", (dir_ / "ui.script").c_str(), 1);
    setenv("QX400_UI_TRANSCRIPT", (dir_ / "ui.transcript").c_str(), 1);
    qx::ui::ResetBackend();
    EXPECT_EQ(
        SQLDriverConnect(hdbc_, nullptr, U(in), SQL_NTS, out_, sizeof out_, &length_, completion),
        expected);
    return ReadFile("ui.transcript");
  }
  std::string Out() const { return reinterpret_cast<const char*>(out_); }

  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLCHAR out_[256] = {};
  SQLSMALLINT length_ = 0;
};

TEST_F(ConnectDialogTest, CompleteRequiredLocksTheGivenFields) {
  const std::string t = Run("dialog 101\nset 902 \"pw\"\nset 906 \"lib/file\"\nclick 1\n",
                            "DSN=DSN;UID=given", SQL_DRIVER_COMPLETE_REQUIRED, SQL_SUCCESS);
  EXPECT_NE(t.find("static 907 \"DSN\""), std::string::npos) << t;
  EXPECT_NE(t.find("edit 900 text=\"given\" limit=255 disabled"), std::string::npos) << t;
  EXPECT_EQ(t.find("edit 902 password=set disabled"), std::string::npos) << t;
  EXPECT_EQ(Out(), "DSN=DSN;UID=GIVEN;PWD=PW;DATABASE=LIB.FILE;");
  EXPECT_EQ(host_.last_database(), "LIB.FILE");
  EXPECT_EQ(t.find("\"pw\""), std::string::npos);  // the password is never written
}

// Labels are statics of their own: a field the person leaves alone gives
// nothing, never its label, to the sign-on.
TEST_F(ConnectDialogTest, UntouchedFieldsAreEmptyAndLabelledBesideThem) {
  const std::string t = Run("dialog 101\nset 906 \"QGPL\"\nclick 1\n", "DSN=DSN;UID=u",
                            SQL_DRIVER_PROMPT, SQL_SUCCESS);
  for (const char* line : {"  static -1 \"&Login ID:\"\n  edit 900 text=\"u\"",
                           "  static -1 \"&Password\"\n  edit 902 password=empty",
                           "  static -1 \"&Database\"\n  combo 906 text=\"\"",
                           "  static -1 \"Application &Name\"\n  edit 904 text=\"\""})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
  EXPECT_EQ(host_.last_password(), "");
  EXPECT_EQ(host_.connects(), 1);
}

TEST_F(ConnectDialogTest, UserFromLastUserStaysEditable) {
  const std::string t =
      Run("dialog 101\nescape\n", "DSN=DSN", SQL_DRIVER_COMPLETE_REQUIRED, SQL_NO_DATA_FOUND);
  EXPECT_NE(t.find("edit 900 text=\"lastone\""), std::string::npos) << t;
  EXPECT_EQ(t.find("edit 900 text=\"lastone\" disabled"), std::string::npos) << t;
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

TEST_F(ConnectDialogTest, MissingEntriesKeepTheDialogOpen) {
  const std::string t =
      Run("dialog 101\nset 900 \"\"\nclick 1\nmsgbox ok\nset 900 \"bob\"\nclick 1\nmsgbox ok\n"
          "click 2\n",
          "DSN=DSN", SQL_DRIVER_PROMPT, SQL_NO_DATA_FOUND);
  EXPECT_NE(t.find("Connection Failed: User ID Missing!"), std::string::npos) << t;
  EXPECT_NE(t.find("Connection Failed: Database Name Missing!"), std::string::npos) << t;
  EXPECT_NE(t.find("caption=\"Quorvex Senbrel Error\""), std::string::npos) << t;
  EXPECT_NE(t.find("closed result=0"), std::string::npos) << t;
  EXPECT_EQ(host_.connects(), 0);
}

TEST_F(ConnectDialogTest, FailedSignOnIsReportedAndCancelLeavesNoDiagnostic) {
  host_.set_valid_password("right");
  const std::string t =
      Run("dialog 101\nset 902 \"wrong\"\nset 906 \"QGPL\"\nclick 1\nmsgbox ok\nclick 2\n",
          "DSN=DSN;UID=u", SQL_DRIVER_COMPLETE, SQL_NO_DATA_FOUND);
  EXPECT_NE(t.find("caption=\"VL/ODBC_32 Driver Connection Error!\""), std::string::npos) << t;
  EXPECT_NE(t.find("Native Error Number: 259"), std::string::npos) << t;
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.connects(), 1);
}

// A list that could not be had leaves the box as the person left it: no
// entry of its own that a pick would put in place of the library typed.
TEST_F(ConnectDialogTest, DatabaseListWithoutTransferLibraryLeavesTheBoxAlone) {
  const std::string t = Run("dialog 101\nset 906 \"mylib\"\ndropdown 906\nsnapshot\nescape\n",
                            "DSN=DSN;UID=u", SQL_DRIVER_PROMPT, SQL_NO_DATA_FOUND);
  EXPECT_NE(t.find("Check User ID and/or Password"), std::string::npos) << t;
  const std::size_t snapshot = t.find("snapshot dialog");
  ASSERT_NE(snapshot, std::string::npos) << t;
  EXPECT_NE(t.find("combo 906 text=\"mylib\" items=[] limit=255", snapshot), std::string::npos)
      << t;
}

// A host that takes the request for the list and never answers: the wait
// ends with the partner wait, the box says the host did not answer (not
// that the password is wrong), and the Library box keeps what was typed.
TEST_F(ConnectDialogTest, ASilentHostsListIsToldAsSuchAndLeavesTheBoxAlone) {
  qx::test::SilentPartner silent;
  ASSERT_TRUE(silent.ok());
  constexpr int kPartnerWait = 2;
  WriteFile("ROUTER.INI", silent.RouterIni("SILENT", kPartnerWait));
  WriteFile("user-odbc.ini",
            "[DSN]\nDriver = QX400\nSDK = 0\nServer = SILENT\nAPPCRouter = 1 - VL/Router\n"
            "CodePage = 037\n");
  const auto started = std::chrono::steady_clock::now();
  const std::string t = Run(
      "dialog 101\nset 902 \"pw\"\nset 906 \"mylib\"\ndropdown 906\nmsgbox ok\nsnapshot\nescape\n",
      "DSN=DSN;UID=u", SQL_DRIVER_PROMPT, SQL_NO_DATA_FOUND);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(kPartnerWait) - std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(kPartnerWait + 20));
  EXPECT_NE(t.find("msgbox caption=\"VL/ODBC_32 Transfer Connection Error!\" text=\"The host did "
                   "not answer the request for the library list:"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("Check User ID and/or Password"), std::string::npos) << t;
  const std::size_t snapshot = t.find("snapshot dialog");
  ASSERT_NE(snapshot, std::string::npos) << t;
  EXPECT_NE(t.find("combo 906 text=\"mylib\" items=[] limit=255", snapshot), std::string::npos)
      << t;
}

}  // namespace
}  // namespace qx::driver::testing
