// The driver's write-back of the keys a connect leaves behind: the edit of an
// odbc.ini's text (only the keys' lines change, byte for byte), and the file
// it goes to (the user file, else the system file, as unixODBC finds them),
// replaced whole or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/host/odbc_ini.h"

namespace qx::driver {
namespace {

namespace fs = std::filesystem;

// ---- the text edit

struct EditCase {
  const char* name;
  std::string before;
  // The section name is matched without regard to case, as the "SALES" case shows.
  std::string section;
  // The keys are applied in this order, and any missing keys are appended in the same order.
  std::vector<std::pair<std::string, std::string>> keys;
  // Whether the section exists; a missing section is never created, so the text then stays as it
  // was.
  bool found;
  std::string after;  // equal to `before` when nothing may change
};

// Another data source and a comment ahead of the edited section; they must pass through byte for
// byte. On their own they are also the whole input of the missing-section case.
const std::string kOthers =
    "# data sources of this user\n"
    "[PgSales]\n"
    "Driver      = PostgreSQL\n"
    "Servername  = pghost\n"
    "\n";

// For example, in AMissingKeyFollowsTheSectionsLastKeyInItsStyle, LastUser and Database are absent
// from [Sales]. They are inserted after "Server = SYS1", in the order given and with its " = "
// spacing, ahead of the blank line and the "; next" comment.
const EditCase kEditCases[] = {
    {"EqualValuesChangeNothing",
     kOthers + "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nDatabase = QIWS\nLastUser = QUSER\n",
     "Sales",
     {{"LastUser", "QUSER"}, {"Database", "QIWS"}, {"Server", "SYS1"}},
     true,
     kOthers + "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nDatabase = QIWS\nLastUser = QUSER\n"},
    {"AValueIsReplacedAndItsLineKeepsItsSpacing",
     "[Sales]\n  Server      =   SYS1   \nDatabase=QIWS\n",
     "Sales",
     {{"Server", "SYS2"}, {"Database", "QIWS"}},
     true,
     "[Sales]\n  Server      =   SYS2   \nDatabase=QIWS\n"},
    {"OuterBlanksDoNotCountAndAreNotWritten",
     "[Sales]\nLastUser = QUSER\nServer=A\n",
     "Sales",
     {{"LastUser", " QUSER  "}, {"Server", " B "}},
     true,
     "[Sales]\nLastUser = QUSER\nServer=B\n"},
    {"AKeyKeepsItsSpellingAndIsFoundInAnyCase",
     "[sales]\nlastuser=bob\n",
     "SALES",
     {{"LastUser", "BOB2"}},
     true,
     "[sales]\nlastuser=BOB2\n"},
    {"AMissingKeyFollowsTheSectionsLastKeyInItsStyle",
     "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\n\n; next\n[Other]\nServer = X\n",
     "Sales",
     {{"LastUser", "QUSER"}, {"Database", "QIWS"}},
     true,
     "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nLastUser = QUSER\nDatabase = QIWS\n\n; "
     "next\n[Other]\nServer = X\n"},
    {"AMissingKeyGivenNothingStaysMissing",
     "[Sales]\nServer=S\n",
     "Sales",
     {{"Database", ""}},
     true,
     "[Sales]\nServer=S\n"},
    {"ASectionWithoutKeysGetsThemAfterItsHeader",
     "[Sales]\n[Other]\nServer=X\n",
     "Sales",
     {{"Server", "S"}},
     true,
     "[Sales]\nServer=S\n[Other]\nServer=X\n"},
    {"AFileWithoutAFinalLineEndKeepsThatShape",
     "[Sales]\nServer=S",
     "Sales",
     {{"Database", "D"}},
     true,
     "[Sales]\nServer=S\nDatabase=D"},
    {"CarriageReturnLineEndsStay",
     "[Sales]\r\nServer = S\r\n",
     "Sales",
     {{"Server", "T"}, {"Database", "D"}},
     true,
     "[Sales]\r\nServer = T\r\nDatabase = D\r\n"},
    {"CommentsAreNotKeys",
     "[Sales]\n#Server=OLD\n;Database=OLD\nDriver=VL/ODBC R/O\n",
     "Sales",
     {{"Server", "NEW"}},
     true,
     "[Sales]\n#Server=OLD\n;Database=OLD\nDriver=VL/ODBC R/O\nServer=NEW\n"},
    {"OnlyTheFirstSectionOfTheNameIsEdited",
     "[Sales]\nServer=A\n[Other]\nServer=A\n[SALES]\nServer=A\n",
     "Sales",
     {{"Server", "B"}},
     true,
     "[Sales]\nServer=B\n[Other]\nServer=A\n[SALES]\nServer=A\n"},
    {"AKeyWithoutEqualsSignReadsEmptyAndIsRewritten",
     "[Sales]\n  Server\nDriver=x\n",
     "Sales",
     {{"Server", "S"}},
     true,
     "[Sales]\n  Server=S\nDriver=x\n"},
    {"AHeaderWithBlanksInsideTheBracketsIsFound",
     "[ Sales ]\nServer=A\n",
     "Sales",
     {{"Server", "B"}},
     true,
     "[ Sales ]\nServer=B\n"},
    {"AMissingSectionIsNotCreated", kOthers, "Sales", {{"Server", "S"}}, false, kOthers},
};

class EditOdbcIniTextTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditOdbcIniTextTest, ChangesOnlyTheKeysLines) {
  const EditCase& c = GetParam();
  std::vector<OdbcIniKey> keys;
  // Converts the case's pairs into the OdbcIniKey form that EditOdbcIniText takes.
  for (const auto& [k, v] : c.keys) keys.push_back({k, v});
  const OdbcIniEdit edit = EditOdbcIniText(c.before, c.section, keys);
  EXPECT_EQ(edit.found, c.found);
  // The changed flag must be set exactly when the expected text differs, so equal values must
  // report no change.
  EXPECT_EQ(edit.changed, c.after != c.before);
  // The edit's text is compared only when it reports a change; otherwise the input stands as the
  // result.
  EXPECT_EQ(edit.changed ? edit.text : c.before, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditOdbcIniTextTest, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                           // The case's name field becomes the test name.
                           return info.param.name;
                         });

// ---- the files

std::string ReadText(const fs::path& path) {
  // The file is read in binary, so "\r\n" and a missing final line end come back exactly as
  // stored.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteText(const fs::path& path, const std::string& text) {
  // The file is truncated and written in binary, so it holds exactly the given bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One directory for the program: unixODBC reads ODBCSYSINI once per process.
class WriteBackFiles : public ::testing::Test {
 protected:
  // One directory is shared by the whole suite, and the three variables point unixODBC at the
  // system directory, the driver file within it, and the user file.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qx-write-back-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (dir_ / "user-odbc.ini").c_str(), 1);
    // Registers the driver name the data sources in these files use.
    WriteText(dir_ / "odbcinst.ini", "[VL/ODBC R/O]\nDriver=/nonexistent/libmorven32.so\n");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // Points ODBCINI back at the user file, since the link test redirects it, and removes any link
  // that test left behind.
  void SetUp() override {
    ::setenv("ODBCINI", UserIni().c_str(), 1);
    fs::remove(dir_ / "link-odbc.ini");
  }

  // The user file is the one ODBCINI names; the system file is odbc.ini in the ODBCSYSINI
  // directory.
  static fs::path UserIni() { return dir_ / "user-odbc.ini"; }
  static fs::path SystemIni() { return dir_ / "odbc.ini"; }

  // Passes LastUser, Database and Server in that order and returns WriteBackOdbcIni's answer.
  static bool WriteBack(const std::string& dsn, const std::string& user,
                        const std::string& database, const std::string& server) {
    const OdbcIniKey keys[] = {{"LastUser", user}, {"Database", database}, {"Server", server}};
    return WriteBackOdbcIni(dsn, keys);
  }

  static fs::path dir_;
};
// Out-of-class definition the static member needs.
fs::path WriteBackFiles::dir_;

// The two texts differ only in Database (QIWS to MYLIB) and LastUser (quser to QUSER); Server
// stays SYS1.
const std::string kUserFile =
    "; my data sources\n[PgSales]\nDriver = PostgreSQL\nServername = pg\n\n"
    "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nDatabase = QIWS\nLastUser = "
    "quser\n\n[Tail]\nDriver=x\n";
const std::string kUserFileWritten =
    "; my data sources\n[PgSales]\nDriver = PostgreSQL\nServername = pg\n\n"
    "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nDatabase = MYLIB\nLastUser = "
    "QUSER\n\n[Tail]\nDriver=x\n";
// The system file also has a [Sales] section, which the user file's [Sales] takes precedence over.
const std::string kSystemFile =
    "[Shared]\nDriver = VL/ODBC R/O\nServer = SYS9\n\n[Sales]\nServer = SYSTEM\n";

TEST_F(WriteBackFiles, TheUserFileThatHoldsTheDataSourceIsEditedAndTheSystemFileLeftAlone) {
  WriteText(UserIni(), kUserFile);
  WriteText(SystemIni(), kSystemFile);
  EXPECT_TRUE(WriteBack("Sales", "QUSER", "MYLIB", "SYS1"));
  EXPECT_EQ(ReadText(UserIni()), kUserFileWritten);
  EXPECT_EQ(ReadText(SystemIni()), kSystemFile);
}

TEST_F(WriteBackFiles, ADataSourceOnlyTheSystemFileHoldsIsWrittenThere) {
  WriteText(UserIni(), kUserFile);
  WriteText(SystemIni(), kSystemFile);
  // [Shared] exists only in the system file, so it is edited there: LastUser and Database are
  // appended after "Server = SYS9", whose value is already equal.
  EXPECT_TRUE(WriteBack("Shared", "QUSER", "QGPL", "SYS9"));
  EXPECT_EQ(ReadText(UserIni()), kUserFile);
  EXPECT_EQ(ReadText(SystemIni()),
            "[Shared]\nDriver = VL/ODBC R/O\nServer = SYS9\nLastUser = QUSER\nDatabase = QGPL\n\n"
            "[Sales]\nServer = SYSTEM\n");
}

TEST_F(WriteBackFiles, ADataSourceNoFileHoldsIsNotCreated) {
  WriteText(UserIni(), kUserFile);
  WriteText(SystemIni(), kSystemFile);
  // No file holds "Nowhere", so false is returned and neither file changes.
  EXPECT_FALSE(WriteBack("Nowhere", "QUSER", "QGPL", "SYS9"));
  EXPECT_EQ(ReadText(UserIni()), kUserFile);
  EXPECT_EQ(ReadText(SystemIni()), kSystemFile);
}

// Nothing to change: the file is not even replaced (same inode, no
// temporary file left beside it).
TEST_F(WriteBackFiles, UnchangedValuesLeaveTheFileAsItIs) {
  WriteText(UserIni(), kUserFileWritten);
  struct stat before {};
  ASSERT_EQ(::stat(UserIni().c_str(), &before), 0);
  // True is returned even though every value already matches.
  EXPECT_TRUE(WriteBack("Sales", "QUSER", "MYLIB", "SYS1"));
  struct stat after {};
  ASSERT_EQ(::stat(UserIni().c_str(), &after), 0);
  // The same inode shows the file was not replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadText(UserIni()), kUserFileWritten);
}

TEST_F(WriteBackFiles, TheReplacedFileKeepsItsModeAndNoTemporaryFileStays) {
  WriteText(UserIni(), kUserFile);
  ASSERT_EQ(::chmod(UserIni().c_str(), 0640), 0);
  EXPECT_TRUE(WriteBack("Sales", "QUSER", "MYLIB", "SYS1"));
  struct stat after {};
  ASSERT_EQ(::stat(UserIni().c_str(), &after), 0);
  // Only the permission bits are compared, so the 0640 set above must survive the replacement.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A temporary file would be named with the "user-odbc.ini." prefix; no entry in the directory
  // may carry it.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("user-odbc.ini."), std::string::npos)
        << entry.path();
  }
}

// ODBCINI naming a link: the link stays, the file it names is written.
TEST_F(WriteBackFiles, ALinkedUserFileStaysALink) {
  WriteText(UserIni(), kUserFile);
  fs::create_symlink(UserIni(), dir_ / "link-odbc.ini");
  ::setenv("ODBCINI", (dir_ / "link-odbc.ini").c_str(), 1);
  EXPECT_TRUE(WriteBack("Sales", "QUSER", "MYLIB", "SYS1"));
  // The link itself stays a link, while its target receives the new text.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link-odbc.ini"));
  EXPECT_EQ(ReadText(UserIni()), kUserFileWritten);
}

// unixODBC answers a key it read lately from memory; the next connect in
// this process must read what was written back, at the size it always reads.
TEST_F(WriteBackFiles, ReadsAfterTheWriteBackSeeTheWrittenValues) {
  WriteText(UserIni(), kUserFile);
  // The values are read once before the write-back, so unixODBC has them in memory; 256 is the
  // size the reads always use.
  EXPECT_EQ(ReadOdbcIni("Sales", "Database", 256), "QIWS");
  EXPECT_EQ(ReadOdbcIni("Sales", "LastUser", 256), "quser");
  EXPECT_TRUE(WriteBack("Sales", "QUSER", "MYLIB", "SYS1"));
  // The reads after the write-back must give the new values, not the ones read earlier.
  EXPECT_EQ(ReadOdbcIni("Sales", "Database", 256), "MYLIB");
  EXPECT_EQ(ReadOdbcIni("Sales", "LastUser", 256), "QUSER");
}

// A value that would add lines is left out; the other keys are written.
TEST_F(WriteBackFiles, AnUnsafeValueIsLeftOutAndTheOthersWritten) {
  WriteText(UserIni(), kUserFile);
  // An empty data source name gives false and the file is untouched.
  EXPECT_FALSE(WriteBack("", "QUSER", "MYLIB", "SYS1"));
  EXPECT_EQ(ReadText(UserIni()), kUserFile);
  // The newline in the Database value makes that key be left out and the call return false.
  // LastUser is still written (quser to QUSER), as user_only shows, while Database keeps QIWS.
  EXPECT_FALSE(WriteBack("Sales", "QUSER", "MYLIB\nTPN=EVIL", "SYS1"));
  const std::string user_only =
      "; my data sources\n[PgSales]\nDriver = PostgreSQL\nServername = pg\n\n"
      "[Sales]\nDriver = VL/ODBC R/O\nServer = SYS1\nDatabase = QIWS\nLastUser = "
      "QUSER\n\n[Tail]\nDriver=x\n";
  EXPECT_EQ(ReadText(UserIni()), user_only);
  // A LastUser value one byte over kMaxOdbcIniValue is left out, while Database becomes MYLIB.
  // LastUser already holds QUSER from the step before, so the file ends as kUserFileWritten.
  EXPECT_FALSE(WriteBack("Sales", std::string(kMaxOdbcIniValue + 1, 'U'), "MYLIB", "SYS1"));
  EXPECT_EQ(ReadText(UserIni()), kUserFileWritten);
}

}  // namespace
}  // namespace qx::driver
