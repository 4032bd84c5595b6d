// The setup dialog as the headless back end shows it: its refusals with their
// boxes and focus, the OK button's enabling, the values it shows, the host
// system list without a router library, the help button, and the dialog
// procedure's handling of dialogs it does not run.
#include "setup/setup_dialog.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/config_dsn.h"
#include "setup/setup_app.h"
#include "tests/setup/setup_fixture.h"

namespace qx::setup::testing {
namespace {

constexpr char kDriver[] = "VL/ODBC R/O";
const void* const kWindow = reinterpret_cast<const void*>(0x10);

bool Configure(unsigned request, const std::string& dsn) {
  std::string list;
  if (!dsn.empty()) list = "DSN=" + dsn + std::string(1, '\0');
  list += '\0';
  return ConfigDsn(kWindow, request, kDriver, list.c_str());
}

// The transcript line of control `id` in the last snapshot taken.
std::string LastControlLine(const std::string& transcript, const std::string& prefix) {
  const auto snapshot = transcript.rfind("snapshot dialog");
  if (snapshot == std::string::npos) return {};
  const auto at = transcript.find("\n  " + prefix, snapshot);
  if (at == std::string::npos) return {};
  return transcript.substr(at + 3, transcript.find('\n', at + 1) - at - 3);
}

struct RefusalCase {
  const char* name;
  const char* bad_steps;   // leave the dialog with one thing wrong
  const char* box_text;    // as the transcript quotes it
  const char* focus_line;  // the control that takes the focus
  const char* fix_steps;
};

// The refusal of a name with a character the dialog or the installer
// library refuses, as the transcript quotes it.
constexpr char kCannotContain[] =
    "A DSN cannot contain any of this characters :\\n\\t           [ ] { } ( ) , ; ? * = ! @ "
    "\\\\";
constexpr char kUnservedPage[] =
    "The host code page must be one of 037, 273, 277, 278, 280, 284, 285, 297, 500 and 871.";

const RefusalCase kRefusals[] = {
    {"NameWithAParenthesis", "set 400 \"Sal(es\"\nset 919 \"R\"\nset 929 \"273\"\n", kCannotContain,
     "edit 400", "set 400 \"Sales\"\n"},
    // The installer library refuses the backslash; the dialog says so first.
    {"NameWithABackslash", "set 400 \"Sa\\\\les\"\nset 919 \"R\"\nset 929 \"273\"\n",
     kCannotContain, "edit 400", "set 400 \"Sales\"\n"},
    // Only the pages the host is served in: any other text would sign on in
    // another page.
    {"CodePageThatIsNoNumber", "set 400 \"Sales\"\nset 919 \"R\"\nset 929 \"abc\"\n", kUnservedPage,
     "combo 929", "set 929 \"871\"\n"},
    {"CodePageNotServed", "set 400 \"Sales\"\nset 919 \"R\"\nset 929 \"437\"\n", kUnservedPage,
     "combo 929", "set 929 \"037\"\n"},
    {"CodePageOfTwoNumbers", "set 400 \"Sales\"\nset 919 \"R\"\nset 929 \"037 273\"\n",
     kUnservedPage, "combo 929", "set 929 \"273\"\n"},
    {"MissingRdbName", "set 400 \"Sales\"\nset 929 \"273\"\n", "RDB name parameter missing!",
     "edit 919", "set 919 \"R\"\n"},
    {"MissingCodePage", "set 400 \"Sales\"\nset 919 \"R\"\n", "Host code page parameter missing!",
     "combo 929", "set 929 \"037\"\n"},
    {"NameWithATrailingBlank", "set 400 \"Sales \"\nset 919 \"R\"\nset 929 \"273\"\n",
     "A DSN cannot begin or end with a blank.", "edit 400", "set 400 \"Sales\"\n"},
    {"TabInTheDescription",
     "set 400 \"Sales\"\nset 404 \"a\\tb\"\nset 919 \"R\"\nset 929 \"273\"\n",
     "An entry cannot contain control characters (tabs or line breaks).", "edit 404",
     "set 404 \"ab\"\n"},
};

class SetupDialogRefusals : public SetupTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SetupDialogRefusals, ShowTheirBoxKeepTheDialogOpenAndTakeTheCorrection) {
  const RefusalCase& c = GetParam();
  Script(std::string("dialog 901\n") + c.bad_steps + "click 1\nsnapshot\n" + c.fix_steps +
         "click 1\n");
  EXPECT_TRUE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  EXPECT_NE(transcript.find(std::string("msgbox caption=\"ODBC Data Source Setup\" text=\"") +
                            c.box_text + "\" buttons=ok"),
            std::string::npos)
      << transcript;
  EXPECT_NE(LastControlLine(transcript, c.focus_line).find(" focus"), std::string::npos)
      << transcript;
  EXPECT_EQ(UserSections().count("Sales"), 1u) << transcript;
}

// At the refusal nothing is written and the dialog is still open: Cancel
// then leaves the files as they were.
TEST_P(SetupDialogRefusals, WriteNothingAndLeaveTheDialogOpen) {
  const RefusalCase& c = GetParam();
  WriteUserIni("[Stock]\nDriver=VL/ODBC R/O\nServer=S1\n");
  const IniFile before = UserSections();
  Script(std::string("dialog 901\n") + c.bad_steps + "click 1\nsnapshot\nclick 2\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  const std::size_t snapshot = transcript.find("snapshot dialog 901");
  ASSERT_NE(snapshot, std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("closed"), transcript.find("closed result=2")) << transcript;
  EXPECT_GT(transcript.find("closed result=2"), snapshot) << transcript;
  EXPECT_EQ(UserSections(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupDialogRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

class SetupDialog : public SetupTest {};

TEST_F(SetupDialog, OkIsEnabledExactlyWhileTheNameHoldsACharacter) {
  Script("dialog 901\nsnapshot\nset 400 \"S\"\nsnapshot\nset 400 \"\"\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  std::vector<std::string> ok_lines;
  for (std::size_t at = transcript.find("snapshot dialog"); at != std::string::npos;
       at = transcript.find("snapshot dialog", at + 1)) {
    const auto line = transcript.find("\n  button 1 ", at);
    ok_lines.push_back(transcript.substr(line + 3, transcript.find('\n', line + 1) - line - 3));
  }
  ASSERT_EQ(ok_lines.size(), 3u) << transcript;
  EXPECT_NE(ok_lines[0].find("disabled"), std::string::npos);
  EXPECT_EQ(ok_lines[1].find("disabled"), std::string::npos);
  EXPECT_NE(ok_lines[2].find("disabled"), std::string::npos);
  EXPECT_TRUE(UserSections().empty());
}

TEST_F(SetupDialog, ShowsTheSectionsValuesAndTheFixedLimits) {
  WriteUserIni(
      "[Sales]\nDriver=VL/ODBC R/O\nDescription=Sales data\nServer=SYS1\nDatabase=QIWS\n"
      "RDBName=AN_RDB_NAME_LONGER_THAN_18\nCodePage=273\nSDK=1 - SDK Active\n");
  Script("dialog 901\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kConfigDataSource, "Sales"));
  const std::string transcript = Transcript();
  // The first field has the focus, though the buttons come first in the template.
  EXPECT_EQ(LastControlLine(transcript, "edit 400"), "edit 400 text=\"Sales\" limit=32 focus");
  EXPECT_EQ(LastControlLine(transcript, "edit 404"), "edit 404 text=\"Sales data\" limit=255");
  EXPECT_EQ(LastControlLine(transcript, "combo 908"), "combo 908 text=\"SYS1\" items=[] limit=255");
  EXPECT_EQ(LastControlLine(transcript, "edit 906"), "edit 906 text=\"QIWS\" limit=255");
  // A stored name longer than the box takes is shown whole, and the label
  // says so.
  EXPECT_EQ(LastControlLine(transcript, "edit 919"),
            "edit 919 text=\"AN_RDB_NAME_LONGER_THAN_18\" limit=18");
  EXPECT_EQ(LastControlLine(transcript, "static 923"), "static 923 \"&RDB Name (> 18)\"");
  // Every page the host is served in, 871 too.
  EXPECT_EQ(
      LastControlLine(transcript, "combo 929"),
      "combo 929 text=\"273\" "
      "items=[\"037\",\"273\",\"277\",\"278\",\"280\",\"284\",\"285\",\"297\",\"500\",\"871\"] "
      "limit=255");
  EXPECT_EQ(LastControlLine(transcript, "check 930"), "check 930 \" Activate &VL/Rovadu\" checked");
}

TEST_F(SetupDialog, AStoredRdbNameThatFitsLeavesTheLabelAlone) {
  WriteUserIni("[Sales]\nDriver=VL/ODBC R/O\nRDBName=EIGHTEEN_CHARS_RDB\n");
  Script("dialog 901\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kConfigDataSource, "Sales"));
  const std::string transcript = Transcript();
  EXPECT_EQ(LastControlLine(transcript, "edit 919"),
            "edit 919 text=\"EIGHTEEN_CHARS_RDB\" limit=18");
  EXPECT_EQ(LastControlLine(transcript, "static 923"), "static 923 \"&RDB Name\"");
}

// The administrator's Add names no data source; unixODBC would answer the
// empty name with the file's first section, here another driver's.
TEST_F(SetupDialog, AddWithoutANameShowsTheEmptyDefaults) {
  WriteUserIni(
      "[PgSales]\nDriver=PostgreSQL\nDescription=Pg "
      "data\nDatabase=pgdb\nRDBName=PGRDB\nCodePage=500\n"
      "SDK=1 - SDK Active\n");
  Script("dialog 901\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  EXPECT_EQ(LastControlLine(transcript, "edit 404"), "edit 404 text=\"\" limit=255");
  EXPECT_EQ(LastControlLine(transcript, "edit 906"), "edit 906 text=\"\" limit=255");
  EXPECT_EQ(LastControlLine(transcript, "edit 919"), "edit 919 text=\"\" limit=18");
  EXPECT_EQ(LastControlLine(transcript, "combo 929").rfind("combo 929 text=\"\" ", 0), 0u);
  EXPECT_EQ(LastControlLine(transcript, "check 930"),
            "check 930 \" Activate &VL/Rovadu\" unchecked");
}

TEST_F(SetupDialog, AnotherDriversNameIsRefusedInABoxThatNamesTheDriver) {
  WriteUserIni("[PgSales]\nDriver=PostgreSQL\nServername=pghost\n");
  Script(
      "dialog 901\nset 400 \"PgSales\"\nset 919 \"R\"\nset 929 \"273\"\nclick "
      "1\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  EXPECT_NE(
      transcript.find(
          "msgbox caption=\"ODBC Data Source Setup\" text=\"The name \\\"PgSales\\\" belongs to a "
          "data source of the driver \\\"PostgreSQL\\\". Choose another name.\" buttons=ok "
          "icon=exclamation owner=dialog 901"),
      std::string::npos)
      << transcript;
  EXPECT_NE(LastControlLine(transcript, "edit 400").find(" focus"), std::string::npos)
      << transcript;
  EXPECT_EQ(UserSections(),
            (IniFile{{"PgSales", {{"Driver", "PostgreSQL"}, {"Servername", "pghost"}}}}));
}

// Replacing is asked, and only a deliberate Yes replaces: No is the default.
TEST_F(SetupDialog, ReplacingOneOfOursIsAskedWithNoAsTheDefault) {
  WriteUserIni("[Stock]\nDriver=VL/ODBC R/O\nServer=S1\n");
  Script(
      "dialog 901\nset 400 \"Stock\"\nset 919 \"R\"\nset 929 \"273\"\nclick 1\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  const std::string transcript = Transcript();
  EXPECT_NE(
      transcript.find(
          "msgbox caption=\"ODBC Data Source Setup\" text=\"A data source named \\\"Stock\\\" "
          "already exists.\\nDo you want to replace it?\" buttons=yes|no icon=question "
          "owner=dialog 901 answer=no"),
      std::string::npos)
      << transcript;
  EXPECT_NE(LastControlLine(transcript, "edit 400").find(" focus"), std::string::npos)
      << transcript;
  EXPECT_EQ(UserSections(), (IniFile{{"Stock", {{"Driver", "VL/ODBC R/O"}, {"Server", "S1"}}}}));
}

TEST_F(SetupDialog, AttributesOverTheSectionAreShown) {
  WriteUserIni("[Sales]\nDriver=VL/ODBC R/O\nServer=SYS1\n");
  Script("dialog 901\nsnapshot\nescape\n");
  const std::string list = std::string("DSN=Sales\0Server=SYS9\0\0", 24);
  EXPECT_FALSE(ConfigDsn(kWindow, kConfigDataSource, kDriver, list.c_str()));
  EXPECT_EQ(LastControlLine(Transcript(), "combo 908"),
            "combo 908 text=\"SYS9\" items=[] limit=255");
}

TEST_F(SetupDialog, TheDefaultDataSourcesNameCannotBeEdited) {
  Script("dialog 901\nsnapshot\nescape\n");
  EXPECT_FALSE(Configure(kConfigDataSource, "default"));
  const std::string transcript = Transcript();
  EXPECT_EQ(LastControlLine(transcript, "edit 400"), "edit 400 text=\"default\" disabled");
  EXPECT_EQ(LastControlLine(transcript, "static 401"), "static 401 \"Data Source &Name\" disabled");
}

TEST_F(SetupDialog, WithoutTheRouterLibraryTheSystemListStaysEmptyEachTime) {
  std::ofstream(Dir() / "windows" / "ROUTER.INI") << "[Locations]\nSYS1=127.0.0.1:1\n";
  Script("dialog 901\ndropdown 908\nsnapshot\ndropdown 908\nsnapshot\nescape\n");
  Configure(kConfigDataSource, "Sales");
  EXPECT_NE(LastControlLine(Transcript(), "combo 908").find("items=[]"), std::string::npos)
      << Transcript();
  EXPECT_FALSE(SetupApp().router_loaded());
}

TEST_F(SetupDialog, HelpSaysWhenTheHelpFileIsMissingAndShowsItOtherwise) {
  Script("dialog 901\nclick 408\nescape\n");
  Configure(kConfigDataSource, "Sales");
  const std::string missing =
      "Cannot find the help file " + (Dir() / "windows" / "TIBREN.HLP").string() + ".";
  EXPECT_NE(Transcript().find("text=\"" + missing + "\""), std::string::npos) << Transcript();

  std::ofstream(Dir() / "windows" / "TIBREN.HLP") << "Data source setup: the fields.";
  Script("dialog 901\nclick 408\nescape\n");
  Configure(kConfigDataSource, "Sales");
  EXPECT_NE(Transcript().find("text=\"Data source setup: the fields.\""), std::string::npos)
      << Transcript();
}

// The installer library cannot write the file (it is a folder): the person
// is told, the dialog stays open with every entry for another try, and
// ConfigDSN reports the failure instead of success.
TEST_F(SetupDialog, AFailedWriteIsShownAndKeepsTheDialogOpen) {
  std::filesystem::remove(UserIni());
  std::filesystem::create_directory(UserIni());
  Script(
      "dialog 901\nset 400 \"Sales\"\nset 404 \"Payroll\"\nset 919 \"R\"\nset 929 \"273\"\n"
      "click 1\nsnapshot\nclick 2\n");
  EXPECT_FALSE(Configure(kAddDataSource, ""));
  std::filesystem::remove(UserIni());
  WriteUserIni("");
  const std::string transcript = Transcript();
  // The reason names the file and what the system said of it.
  EXPECT_NE(transcript.find("msgbox caption=\"ODBC Data Source Setup\" text=\"The data source "
                            "\\\"Sales\\\" could not be written to ODBC.INI (" +
                            UserIni().string() +
                            ": Is a directory).\" buttons=ok "
                            "icon=exclamation owner=dialog 901"),
            std::string::npos)
      << transcript;
  const std::size_t snapshot = transcript.find("snapshot dialog 901");
  ASSERT_NE(snapshot, std::string::npos) << transcript;
  EXPECT_NE(transcript.find("edit 404 text=\"Payroll\"", snapshot), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("closed result=2", snapshot), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("closed result=1"), std::string::npos) << transcript;
}

// The procedure only answers dialogs this library runs: any other handle is
// compared, never used, whatever the message carries in its full-width
// arguments.
TEST_F(SetupDialog, ProcedureLeavesDialogsItDoesNotRunAlone) {
  SetupRecord record;
  const auto lparam = reinterpret_cast<std::intptr_t>(&record);
  EXPECT_EQ(SetupDialogProc(kWindow, kWmInitDialog, 0, lparam), 0);
  EXPECT_EQ(SetupDialogProc(nullptr, kWmInitDialog, 0, lparam), 0);
  EXPECT_EQ(SetupDialogProc(kWindow, kWmCommand, (std::uintptr_t{0x12345678} << 32) | 1, 0), 0);
  EXPECT_TRUE(UserSections().empty());
}

}  // namespace
}  // namespace qx::setup::testing
