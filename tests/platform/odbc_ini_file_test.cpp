// The odbc.ini writer's section edits (removing keys, storing empty values,
// whole sections removed and added) and the file's replacement: whole or
// not at all, under a lock every writer takes, and nothing left behind.
#include "platform/odbc_ini_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

namespace fs = std::filesystem;
using Action = OdbcIniKey::Action;

struct KeyEditCase {
  const char* name;
  std::string before;
  std::vector<OdbcIniKey> keys;
  std::string after;
};

const std::vector<KeyEditCase> kKeyEditCases = {
    {"RemoveTakesEveryLineOfTheKeyAndOnlyInItsSection",
     "[A]\nServer=1\n[Sales]\nServer=2\nDatabase=D\nserver = 3\n[B]\nServer=4\n",
     {{"SERVER", "", Action::kRemove}},
     "[A]\nServer=1\n[Sales]\nDatabase=D\n[B]\nServer=4\n"},
    {"StoreWritesTheLineOfAnEmptyValue",
     "[Sales]\nDriver=X\n",
     {{"Description", "", Action::kStore}, {"Server", "", Action::kSet}},
     "[Sales]\nDriver=X\nDescription=\n"},
    {"StoreOfAValueTheLineHoldsChangesNothing",
     "[Sales]\nDescription = \nServer = S\n",
     {{"Description", "", Action::kStore}, {"Server", " S ", Action::kStore}},
     "[Sales]\nDescription = \nServer = S\n"},
    {"ARemovedKeyThenStoredGetsANewLine",
     "[Sales]\nServer=1\nDatabase=D\n",
     {{"Server", "", Action::kRemove}, {"Server", "2", Action::kStore}},
     "[Sales]\nDatabase=D\nServer=2\n"},
};

class KeyEdits : public ::testing::TestWithParam<KeyEditCase> {};

TEST_P(KeyEdits, OnlyTheNamedKeysChange) {
  const KeyEditCase& c = GetParam();
  const OdbcIniEdit edit = EditOdbcIniText(c.before, "Sales", c.keys);
  EXPECT_TRUE(edit.found);
  EXPECT_EQ(edit.changed ? edit.text : c.before, c.after);
  EXPECT_EQ(edit.changed, c.after != c.before);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyEdits, ::testing::ValuesIn(kKeyEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OdbcIniSections, RemovedWithEveryLineUpToTheNextSectionAndEveryCopy) {
  const std::string text =
      "; top\n[A]\nK=1\n\n[sales]\nK=2\n# inside\n\n[B]\nK=3\n[SALES]\nK=4\n";
  bool removed = false;
  EXPECT_EQ(RemoveOdbcIniSection(text, "Sales", &removed), "; top\n[A]\nK=1\n\n[B]\nK=3\n");
  EXPECT_TRUE(removed);
  EXPECT_EQ(RemoveOdbcIniSection(text, "None", &removed), text);
  EXPECT_FALSE(removed);
}

TEST(OdbcIniSections, AppendedAfterOneEmptyLineWithTheFilesLineEnds) {
  const std::vector<std::pair<std::string, std::string>> keys = {{"Driver", "D"},
                                                                 {"Server", " S "}};
  EXPECT_EQ(AppendOdbcIniSection("", "New", keys), "[New]\nDriver=D\nServer=S\n");
  EXPECT_EQ(AppendOdbcIniSection("[A]\nK=1", "New", keys), "[A]\nK=1\n\n[New]\nDriver=D\nServer=S\n");
  EXPECT_EQ(AppendOdbcIniSection("[A]\r\nK=1\r\n\r\n", "New", keys),
            "[A]\r\nK=1\r\n\r\n[New]\r\nDriver=D\r\nServer=S\r\n");
}

TEST(OdbcIniSections, KeysReadAsUnixOdbcReadsThem) {
  const auto keys = OdbcIniSectionKeys("[X]\nA=1\n[ Sales ]\n  B =  two  \nC\n; no\n[Y]\n", "sales");
  ASSERT_TRUE(keys.has_value());
  const std::vector<std::pair<std::string, std::string>> expected = {{"B", "two"}, {"C", ""}};
  EXPECT_EQ(*keys, expected);
  EXPECT_FALSE(OdbcIniSectionKeys("[X]\nA=1\n", "Sales").has_value());
}

// ---- the file

class OdbcIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qx-odbc-ini-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    file_ = dir_ / "odbc.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }
  static OdbcIniEditor Appending(std::string tail) {
    return [tail](std::string_view text, bool&) { return std::string(text) + tail; };
  }
  fs::path dir_;
  fs::path file_;
};

TEST_F(OdbcIniFileTest, ReplacedWholeKeepingItsMode) {
  Write("[A]\nK=1\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
  EXPECT_TRUE(update.ok());
  EXPECT_TRUE(update.written);
  EXPECT_EQ(Read(file_), "[A]\nK=1\n[B]\n");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"odbc.ini"});
}

TEST_F(OdbcIniFileTest, AMissingFileIsCreatedOnlyWhenAsked) {
  OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
  EXPECT_EQ(update.failure, OdbcIniFailure::kMissing);
  EXPECT_FALSE(fs::exists(file_));
  update = UpdateOdbcIniFile(file_.string(), true, Appending("[B]\n"));
  EXPECT_TRUE(update.ok());
  EXPECT_EQ(Read(file_), "[B]\n");
}

TEST_F(OdbcIniFileTest, ADeclinedOrEmptyEditWritesNothing) {
  Write("[A]\n");
  const auto before = fs::last_write_time(file_);
  OdbcIniUpdate update = UpdateOdbcIniFile(
      file_.string(), false, [](std::string_view, bool& declined) -> std::optional<std::string> {
        declined = true;
        return std::string("[X]\n");
      });
  EXPECT_EQ(update.failure, OdbcIniFailure::kDeclined);
  update = UpdateOdbcIniFile(file_.string(), false,
                             [](std::string_view, bool&) { return std::optional<std::string>(); });
  EXPECT_TRUE(update.ok());
  EXPECT_FALSE(update.written);
  EXPECT_EQ(Read(file_), "[A]\n");
  EXPECT_EQ(fs::last_write_time(file_), before);
}

// A write that the system refuses part way (a file-size limit here, as a
// full disk would) leaves the old file and no temporary one.
TEST_F(OdbcIniFileTest, AWriteRefusedPartWayLeavesTheFileAsItWas) {
  const std::string old(4000, ';');
  Write(old + "\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
    ::_exit(update.failure == OdbcIniFailure::kUnstored && update.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(file_), old + "\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"odbc.ini"});
}

// Writers in many processes each add their line; none is lost.
TEST_F(OdbcIniFileTest, WritersInParallelProcessesKeepEachOthersLines) {
  Write("[A]\n");
  constexpr int kWriters = 8;
  constexpr int kEach = 10;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        const std::string line = "K" + std::to_string(w) + "_" + std::to_string(i) + "=1\n";
        ok = UpdateOdbcIniFile(file_.string(), false, Appending(line)).ok() && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto keys = OdbcIniSectionKeys(Read(file_), "A");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->size(), static_cast<std::size_t>(kWriters * kEach));
}

// A writer holding the directory's lock is waited for, and one that holds
// it too long makes the update fail rather than write unlocked.
TEST_F(OdbcIniFileTest, TheLockHeldByAnotherIsWaitedForAndNeverSkipped) {
  Write("[A]\n");
  const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
  EXPECT_EQ(update.failure, OdbcIniFailure::kLocked);
  EXPECT_EQ(Read(file_), "[A]\n");
  ::close(held);
  EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n")).ok());
}

}  // namespace
}  // namespace qx::platform
