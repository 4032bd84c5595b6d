// The installer's run as the headless back end shows it: the welcome,
// confirmation and result dialogs and their exit codes, the registration of
// ODBC.INF's driver in odbcinst.ini, ODBC.INF's refusals, the data-source
// administrator's list and removal, and the single instance; the command
// line and the registration without dialogs.
#include "setup/installer/installer.h"

#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_presence.h"
#include "setup/installer/data_source_admin.h"
#include "setup/installer/odbc_inf.h"
#include "setup/setup_record.h"
#include "tests/setup/setup_fixture.h"

namespace qx::setup::testing {
namespace {

namespace fs = std::filesystem;

std::string BinDir() {
  const char* dir = std::getenv("QX_BIN_DIR");
  return dir != nullptr ? dir : "";
}

// ODBC.INF naming the built driver and setup library by full path.
std::string InfText() {
  return "; test\n[ODBC Drivers]\nVL/ODBC R/O=Installed\n\n[VL/ODBC R/O]\nDescription=Read-only "
         "driver\n"
         "Driver=" +
         BinDir() + "/libmorven32.so\nSetup=" + BinDir() + "/liblumbra32.so\nAPILevel=1\n";
}

class InstallerTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (BinDir().empty()) GTEST_SKIP() << "QX_BIN_DIR is not set";
    inf_ = Dir() / "inf" / "ODBC.INF";
    fs::create_directories(inf_.parent_path());
    std::ofstream(inf_) << InfText();
  }
  void WriteInf(const std::string& text) { std::ofstream(inf_, std::ios::trunc) << text; }
  int RunInstaller() {
    CInstallerWindow window(inf_);
    return window.Run();
  }
  // Dialog ids in the order the transcript shows them shown.
  std::vector<int> DialogsShown() const {
    std::vector<int> ids;
    const std::string t = Transcript();
    for (std::size_t at = t.find("dialog "); at != std::string::npos;
         at = t.find("dialog ", at + 1)) {
      if (at != 0 && t[at - 1] != '\n') continue;
      const std::size_t end = t.find('\n', at);
      const std::string line = t.substr(at, end - at);
      if (line.find(" shown owner=") != std::string::npos) ids.push_back(std::stoi(line.substr(7)));
    }
    return ids;
  }
  IniSection Registered() const {
    const IniFile file = ReadIniFile(OdbcinstIni());
    const auto it = file.find("VL/ODBC R/O");
    return it == file.end() ? IniSection{} : it->second;
  }
  fs::path inf_;
};

struct FlowCase {
  const char* name;
  const char* script;
  int exit_code;
  std::vector<int> shown;
};

const FlowCase kFlows[] = {
    {"NextInstallsAndEndsWithSuccess",
     "dialog 1000\nclick 1\ndialog 1100\nclick 1\ndialog 1002\nclick 1\n",
     1,
     {1000, 1100, 1002}},
    {"NextAloneInstallsEvenWhenNoOneAnswersLater", "dialog 1000\nclick 1\n", 1, {1000}},
    {"ExitConfirmedEndsWithoutInstalling",
     "dialog 1000\nclick 2\ndialog 1001\nclick 300\ndialog 1003\nclick 1\n",
     0,
     {1000, 1001, 1003}},
    {"ExitThenBackReturnsToTheWelcome",
     "dialog 1000\nclick 2\ndialog 1001\nclick 1\nclick 1\n",
     1,
     {1000, 1001}},
    {"ExitTwiceEndsWithoutInstalling",
     "dialog 1000\nclick 2\ndialog 1001\nclick 300\n",
     0,
     {1000, 1001}},
    {"EscapeInTheConfirmationEndsTheWelcomeAsAnExit",
     "dialog 1000\nescape\ndialog 1001\nescape\ndialog 1003\nenter\n",
     0,
     {1000, 1001, 1003}},
    // Nothing scripted: the welcome cannot be shown, no one declined, and the
    // exit code says that nothing was registered.
    {"NoOneToAskInstallsNothing", "", kExitNobodyToAsk, {}},
    {"EscapeInTheSuccessDialogOnlyClosesIt",
     "dialog 1000\nclick 1\ndialog 1002\nescape\n",
     1,
     {1000, 1002}},
};

class InstallerFlows : public InstallerTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(InstallerFlows, ShowTheirDialogsAndExitWithTheInstallationResult) {
  const FlowCase& c = GetParam();
  Script(c.script);
  EXPECT_EQ(RunInstaller(), c.exit_code) << Transcript();
  EXPECT_EQ(DialogsShown(), c.shown) << Transcript();
  const IniSection registered = Registered();
  if (c.exit_code == 1) {
    EXPECT_EQ(registered.at("Driver"), BinDir() + "/libmorven32.so");
    EXPECT_EQ(registered.at("Setup"), BinDir() + "/liblumbra32.so");
    EXPECT_EQ(registered.at("Description"), "Read-only driver");
    EXPECT_EQ(registered.at("APILevel"), "1");
  } else {
    EXPECT_TRUE(registered.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerFlows, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                           return info.param.name;
                         });

struct InfCase {
  const char* name;
  std::string text;  // empty: no ODBC.INF at all
  const char* cause;
};

const InfCase kBadInfs[] = {
    {"Missing", "", "is missing."},
    {"ListsNoDriver", "[ODBC Drivers]\n", "lists no driver."},
    {"DriverFileMissing",
     "[ODBC Drivers]\nVL/ODBC R/O=Installed\n[VL/ODBC R/O]\nDriver=libnothere.so\n",
     "libnothere.so named by ODBC.INF is missing."},
    {"NoDriverKey", "[ODBC Drivers]\nVL/ODBC R/O=Installed\n[VL/ODBC R/O]\nAPILevel=1\n",
     "names no driver file"},
};

class InstallerBadInf : public InstallerTest, public ::testing::WithParamInterface<InfCase> {};

// A registration that fails is no choice of the person's: the exit code is
// the failure's, not Exit's.
TEST_P(InstallerBadInf, IsReportedAndEndsNotInstalled) {
  const InfCase& c = GetParam();
  if (c.text.empty()) {
    fs::remove(inf_);
  } else {
    WriteInf(c.text);
  }
  Script("dialog 1000\nclick 1\nmsgbox ok\ndialog 1003\nclick 1\n");
  EXPECT_EQ(RunInstaller(), kExitFailed);
  EXPECT_EQ(DialogsShown(), (std::vector<int>{1000, 1003})) << Transcript();
  EXPECT_NE(Transcript().find(c.cause), std::string::npos) << Transcript();
  EXPECT_TRUE(Registered().empty());
}

// The registration refused by unixODBC (its odbcinst.ini cannot be
// written: here a directory stands in its place, which holds even for a
// user who may write anywhere).
TEST_F(InstallerTest, ARegistrationThatCannotBeWrittenEndsWithTheFailureCode) {
  fs::remove(OdbcinstIni());
  fs::create_directories(OdbcinstIni());
  Script("dialog 1000\nclick 1\nmsgbox ok\ndialog 1003\nclick 1\n");
  EXPECT_EQ(RunInstaller(), kExitFailed) << Transcript();
  EXPECT_EQ(DialogsShown(), (std::vector<int>{1000, 1003})) << Transcript();
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerBadInf, ::testing::ValuesIn(kBadInfs),
                         [](const ::testing::TestParamInfo<InfCase>& info) {
                           return info.param.name;
                         });

// A line break in ODBC.INF's values cannot reach odbcinst.ini: the profile
// reader keeps lines apart, and what it returns is checked again.
TEST_F(InstallerTest, InfKeysAreResolvedBesideTheInf) {
  fs::copy_file(BinDir() + "/libmorven32.so", inf_.parent_path() / "libmorven32.so",
                fs::copy_options::overwrite_existing);
  WriteInf(
      "[ODBC Drivers]\nVL/ODBC R/O=Installed\n[VL/ODBC R/O]\nDriver=libmorven32.so\nFileUsage=0\n");
  std::vector<InfDriver> drivers;
  std::string error;
  ASSERT_TRUE(ReadOdbcInf(inf_, drivers, error)) << error;
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].description, "VL/ODBC R/O");
  using Keys = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(drivers[0].keys, (Keys{{"Driver", (inf_.parent_path() / "libmorven32.so").string()},
                                   {"FileUsage", "0"}}));
}

TEST_F(InstallerTest, SecondInstallCountsItsUse) {
  Script("dialog 1000\nclick 1\n");
  EXPECT_EQ(RunInstaller(), 1);
  Script("dialog 1000\nclick 1\n");
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_EQ(Registered().at("UsageCount"), "2");
}

TEST_F(InstallerTest, ASecondCopyEndsAtOnceWithoutInstalling) {
  const auto first = platform::WindowPresence::Claim("ODBCSETUP");
  ASSERT_NE(first, nullptr);
  Script("dialog 1000\nclick 1\n");
  const char* const dialogs[] = {"gantel32"};
  EXPECT_EQ(InstallerMain(1, dialogs), kExitFailed);
  const char* const install[] = {"gantel32", "--install"};
  EXPECT_EQ(InstallerMain(2, install), kExitNotRegistered);
  EXPECT_TRUE(DialogsShown().empty());
  EXPECT_TRUE(Registered().empty());
}

struct ArgumentCase {
  std::vector<const char*> args;  // after the program's name
  InstallerMode mode;
};

TEST(InstallerArguments, NameTheModeAndRefuseTheRest) {
  const ArgumentCase cases[] = {
      {{}, InstallerMode::kDialogs},
      {{"--install"}, InstallerMode::kInstall},
      {{"--help"}, InstallerMode::kHelp},
      {{"-h"}, InstallerMode::kHelp},
      {{"install"}, InstallerMode::kUsageError},
      {{"--Install"}, InstallerMode::kUsageError},
      {{"--install", "--help"}, InstallerMode::kUsageError},
      {{""}, InstallerMode::kUsageError},
  };
  for (const ArgumentCase& c : cases) {
    std::vector<const char*> argv{"gantel32"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ParseInstallerArguments(static_cast<int>(argv.size()), argv.data()), c.mode)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// What a stream written through a FILE* holds.
class CapturedFile {
 public:
  CapturedFile() : file_(std::tmpfile()) {}
  ~CapturedFile() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// --install registers what Next registers, with no dialog and no box: nothing
// is scripted, so a dialog or a box would show in the transcript.
TEST_F(InstallerTest, InstallWithoutDialogsRegistersWhatNextRegisters) {
  Script("");
  CapturedFile out, err;
  EXPECT_EQ(InstallWithoutDialogs(inf_, out.get(), err.get()), kExitRegistered) << err.Text();
  const IniSection registered = Registered();
  EXPECT_EQ(registered.at("Driver"), BinDir() + "/libmorven32.so");
  EXPECT_EQ(registered.at("Setup"), BinDir() + "/liblumbra32.so");
  EXPECT_EQ(registered.at("Description"), "Read-only driver");
  EXPECT_EQ(registered.at("APILevel"), "1");
  EXPECT_EQ(Transcript(), "");
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(out.Text(), "gantel32: registered the driver \"VL/ODBC R/O\" (Driver " + BinDir() +
                            "/libmorven32.so, Setup " + BinDir() + "/liblumbra32.so)\n");
  // A second registration counts its use, as a second Next does.
  EXPECT_EQ(InstallWithoutDialogs(inf_, out.get(), err.get()), kExitRegistered);
  EXPECT_EQ(Registered().at("UsageCount"), "2");
}

class InstallWithoutDialogsBadInf : public InstallerTest,
                                    public ::testing::WithParamInterface<InfCase> {};

TEST_P(InstallWithoutDialogsBadInf, SaysWhyOnStandardErrorAndRegistersNothing) {
  const InfCase& c = GetParam();
  if (c.text.empty()) {
    fs::remove(inf_);
  } else {
    WriteInf(c.text);
  }
  Script("");
  CapturedFile out, err;
  EXPECT_EQ(InstallWithoutDialogs(inf_, out.get(), err.get()), kExitNotRegistered);
  EXPECT_NE(err.Text().find(c.cause), std::string::npos) << err.Text();
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(Transcript(), "");
  EXPECT_TRUE(Registered().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallWithoutDialogsBadInf, ::testing::ValuesIn(kBadInfs),
                         [](const ::testing::TestParamInfo<InfCase>& info) {
                           return info.param.name;
                         });

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Other drivers' lines as their packages and people leave them: comments of
// both kinds, CR LF line ends, blanks around "=", a key without "=", a tab,
// and a last line without a line end.
constexpr char kOthersBefore[] =
    "; drivers of this machine\r\n"
    "[ODBC]\r\n"
    "Trace = No\r\n"
    "\r\n"
    "# from the ledger driver's package\r\n"
    "[Ledger Unicode]\r\n"
    "Description=Ledger ODBC driver (Unicode version)\r\n"
    "Driver   =   libledgerodbcw.so\r\n"
    "Setup=libledgerodbcS.so\r\n"
    "CommLog\r\n"
    "UsageCount=1\r\n"
    "\r\n";
constexpr char kOthersAfter[] =
    "; a driver added by hand\n"
    "[Flatfile]\n"
    "\tDriver=libflatodbc.so   \n"
    "  # its setup library\n"
    "Setup = libflatodbc.so\n"
    "Threading=2";

struct OdbcinstCase {
  const char* name;
  std::string ours;  // the driver's own section between the others ("": none)
  int installs;
  std::string usage_count;  // after the installs
};

const OdbcinstCase kOdbcinstCases[] = {
    {"ANewSectionGoesAfterTheOthers", "", 1, "1"},
    {"EachInstallCountsOne", "", 3, "3"},
    // An earlier registration's section: its keys are replaced in its
    // place, and a key ODBC.INF no longer has goes.
    {"AnEarlierSectionIsReplacedInItsPlace",
     "[VL/ODBC R/O]\r\nDriver = /old/libmorven32.so\r\nObsolete=1\r\nUsageCount=3\r\n\r\n", 1, "4"},
    {"AnEarlierSectionWithoutACountCountsAsOne", "[VL/ODBC R/O]\nDriver=/old/libmorven32.so\n\n", 1,
     "2"},
};

class InstallKeepsOtherDrivers : public InstallerTest,
                                 public ::testing::WithParamInterface<OdbcinstCase> {};

// --install changes the driver's own lines only: every other line of
// odbcinst.ini stays byte for byte, and unixODBC still reads every driver.
TEST_P(InstallKeepsOtherDrivers, ByteForByte) {
  const OdbcinstCase& c = GetParam();
  const std::string before = kOthersBefore + c.ours;
  WriteText(OdbcinstIni(), before + kOthersAfter);
  Script("");
  for (int i = 0; i < c.installs; ++i) {
    CapturedFile out, err;
    ASSERT_EQ(InstallWithoutDialogs(inf_, out.get(), err.get()), kExitRegistered) << err.Text();
  }
  const std::string text = ReadText(OdbcinstIni());
  if (c.ours.empty()) {
    // The others' lines first, as they were (the last one given its line
    // end), then the new section.
    const std::string others = std::string(kOthersBefore) + kOthersAfter;
    ASSERT_EQ(text.substr(0, others.size()), others) << text;
    EXPECT_TRUE(text.substr(others.size()).starts_with("\r\n")) << text;
  } else {
    ASSERT_EQ(text.substr(0, std::string(kOthersBefore).size()), kOthersBefore) << text;
    ASSERT_TRUE(text.ends_with(kOthersAfter)) << text;
  }
  const IniSection expected = {{"Description", "Read-only driver"},
                               {"Driver", BinDir() + "/libmorven32.so"},
                               {"Setup", BinDir() + "/liblumbra32.so"},
                               {"APILevel", "1"},
                               {"UsageCount", c.usage_count}};
  EXPECT_EQ(Registered(), expected) << text;
  const IniFile file = ReadIniFile(OdbcinstIni());
  EXPECT_EQ(file.at("Ledger Unicode").at("Driver"), "libledgerodbcw.so");
  EXPECT_EQ(file.at("Flatfile").at("Threading"), "2");
  // unixODBC lists every driver of the file (the [ODBC] section is none).
  char list[4096] = {};
  WORD length = 0;
  ASSERT_TRUE(SQLGetInstalledDrivers(list, sizeof list, &length));
  std::vector<std::string> drivers;
  for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) drivers.emplace_back(p);
  const std::vector<std::string> in_file_order =
      c.ours.empty() ? std::vector<std::string>{"Ledger Unicode", "Flatfile", "VL/ODBC R/O"}
                     : std::vector<std::string>{"Ledger Unicode", "VL/ODBC R/O", "Flatfile"};
  EXPECT_EQ(drivers, in_file_order) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallKeepsOtherDrivers, ::testing::ValuesIn(kOdbcinstCases),
                         [](const ::testing::TestParamInfo<OdbcinstCase>& info) {
                           return info.param.name;
                         });

// The usage count as unixODBC's own SQLInstallDriverEx counts it, from
// whatever an earlier section holds: both registrations run on the same
// file and must leave the driver's section with the same keys.
TEST_F(InstallerTest, UsageCountsAsUnixOdbcCountsIt) {
  const char* const sections[] = {
      "",  // no section yet
      "[VL/ODBC R/O]\nDriver=/old\n",
      "[VL/ODBC R/O]\nUsageCount=0\n",
      "[VL/ODBC R/O]\nUsageCount=abc\n",
      "[VL/ODBC R/O]\nUsageCount= 7 \n",
      "[VL/ODBC R/O]\nUsageCount=2x\n",
      "[VL/ODBC R/O]\nUsageCount=-3\n",
      "[VL/ODBC R/O]\nUsageCount\n",
      "[VL/ODBC R/O]\nUsageCount=5\nusagecount=9\n",
      "[vl/odbc r/o]\nUsageCount=4\nSetup=/old\nExtra=1\n",
  };
  std::vector<InfDriver> drivers;
  std::string error;
  ASSERT_TRUE(ReadOdbcInf(inf_, drivers, error)) << error;
  ASSERT_EQ(drivers.size(), 1u);
  std::string list = drivers[0].description + '\0';
  for (const auto& [key, value] : drivers[0].keys) list += key + "=" + value + '\0';
  list += '\0';
  const auto section_keys = [] {
    IniFile file = ReadIniFile(OdbcinstIni());
    for (auto& [name, keys] : file) {
      if (EqualsNoCase(name, "VL/ODBC R/O")) return keys;
    }
    return IniSection{};
  };
  for (const char* section : sections) {
    SCOPED_TRACE(section);
    const std::string text = std::string("[ODBC]\nTrace=No\n\n") + section;
    WriteText(OdbcinstIni(), text);
    char path[1024] = {};
    WORD path_length = 0;
    DWORD usage = 0;
    ASSERT_TRUE(SQLInstallDriverEx(list.c_str(), nullptr, path, sizeof path, &path_length,
                                   ODBC_INSTALL_COMPLETE, &usage));
    const IniSection theirs = section_keys();
    WriteText(OdbcinstIni(), text);
    ASSERT_TRUE(RegisterOdbcInf(inf_, drivers, error)) << error;
    EXPECT_EQ(section_keys(), theirs);
    EXPECT_EQ(section_keys().at("UsageCount"), std::to_string(static_cast<int>(usage)));
  }
}

TEST_F(InstallerTest, HelpAndUnknownOptionsRegisterNothing) {
  Script("dialog 1000\nclick 1\n");
  const char* const help[] = {"gantel32", "--help"};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(InstallerMain(2, help), 0);
  const std::string usage = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(usage, InstallerUsage());
  EXPECT_NE(usage.find("--install"), std::string::npos);
  const char* const unknown[] = {"gantel32", "--instal"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(InstallerMain(2, unknown), kExitUsage);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("unknown option"), std::string::npos);
  EXPECT_TRUE(DialogsShown().empty());
  EXPECT_TRUE(Registered().empty());
}

TEST_F(InstallerTest, AdministratorListsOnlyTheDriversUserDataSources) {
  std::ofstream(Dir() / "odbc.ini") << "[SystemOne]\nDriver=VL/ODBC R/O\n";
  WriteUserIni(
      "[Sales]\nDriver=VL/ODBC R/O\n[Pg]\nDriver=PostgreSQL\n[Admin]\nDriver=VL/ODBC R/O\n");
  EXPECT_EQ(DriverDataSources("VL/ODBC R/O"), (std::vector<std::string>{"Sales", "Admin"}));
  Script("dialog 1100\nsnapshot\nselect 1101 \"Sales\"\nsnapshot\nclick 1\n");
  ManageDataSources(nullptr, "VL/ODBC R/O");
  const std::string t = Transcript();
  EXPECT_NE(t.find("list 1101 \"\" items=[\"Admin\",\"Sales\"]"), std::string::npos) << t;
  EXPECT_NE(t.find("button 1104 \"&Remove\" disabled"), std::string::npos) << t;
}

// Removal goes through SQLConfigDataSource to the registered setup library;
// the question before it decides.
TEST_F(InstallerTest, AdministratorRemovesThroughTheSetupLibraryAfterAsking) {
  Script("dialog 1000\nclick 1\n");
  ASSERT_EQ(RunInstaller(), 1);
  WriteUserIni("[Sales]\nDriver=VL/ODBC R/O\n[Other]\nDriver=VL/ODBC R/O\n");
  Script(
      "dialog 1100\nselect 1101 \"Sales\"\nclick 1104\nmsgbox no\nselect 1101 \"Other\"\nclick "
      "1104\nmsgbox yes\n"
      "snapshot\nclick 1\n");
  ManageDataSources(nullptr, "VL/ODBC R/O");
  const IniFile after = UserSections();
  EXPECT_EQ(after.count("Sales"), 1u) << Transcript();
  EXPECT_EQ(after.count("Other"), 0u) << Transcript();
  EXPECT_NE(Transcript().find("text=\"Are you sure you want to remove the Other data source?\""),
            std::string::npos);
}

}  // namespace
}  // namespace qx::setup::testing
