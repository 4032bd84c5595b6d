// What a trace file's name may hold for a trace to go into it: this user's
// own regular file with no other name, reached through no symbolic link at
// any directory of its path. Every way in (creating, starting a hold,
// appending) refuses the rest and leaves them as they were.
#include "platform/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct NameCase {
  const char* name;
  bool root_only;  // another owner's file can only be made by root
  // Plants something at `at` (beside `elsewhere`, a file that must keep
  // "keep" and its mode 0644).
  std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
  bool accepted;
  // The trace's name, under the test's directory.
  const char* trace_name = "DRDA.TRC";
};

const NameCase kNameCases[] = {
    {"AFileOfOurOwn", false, [](const fs::path& at, const fs::path&) { std::ofstream(at) << "old"; },
     true},
    {"ASymbolicLink", false,
     [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); },
     false},
    {"AHardLink", false,
     [](const fs::path& at, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, at); },
     false},
    {"ADirectory", false, [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
     false},
    {"AFifo", false, [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); },
     false},
    // A directory of the path is a link (to the test's directory): the name
    // reaches `elsewhere` through it.
    {"ALinkedDirectory", false,
     [](const fs::path& at, const fs::path& elsewhere) {
       fs::create_directory_symlink(elsewhere.parent_path(), at.parent_path());
     },
     false, "linked/elsewhere.txt"},
    {"AnotherOwnersFile", true,
     [](const fs::path& at, const fs::path&) {
       std::ofstream(at) << "theirs";
       if (::chown(at.c_str(), 65534, 65534) != 0) FAIL() << "chown";
     },
     false},
};

enum class Way { kCreate, kStart, kAppend };

class TraceFileNames : public ::testing::TestWithParam<std::tuple<NameCase, Way>> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qx-trace-names-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(TraceFileNames, OnlyOurOwnSingleLinkedRegularFileIsWritten) {
  const auto& [c, way] = GetParam();
  if (c.root_only && ::geteuid() != 0) GTEST_SKIP() << "needs root to make another owner's file";
  const fs::path at = dir_ / c.trace_name;
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
  c.plant(at, elsewhere);
  struct stat before {};
  ASSERT_EQ(::lstat(at.c_str(), &before), 0);

  bool written = false;
  TraceFileHold hold;
  switch (way) {
    case Way::kCreate:
      written = CreateTraceFile(at, "opening\r\n");
      break;
    case Way::kStart:
      written = hold.Start(at, "opening\r\n") != TraceStart::kFailed;
      break;
    case Way::kAppend:
      written = AppendToTraceFile(at, "line\r\n").has_value();
      break;
  }
  hold.Release();
  EXPECT_EQ(written, c.accepted);
  EXPECT_EQ(Read(elsewhere), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  struct stat after {};
  ASSERT_EQ(::lstat(at.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (!c.accepted && S_ISREG(after.st_mode)) {
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<NameCase, Way>>& info) {
  static const char* const kWays[] = {"Create", "Start", "Append"};
  return std::string(std::get<0>(info.param).name) +
         kWays[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFileNames,
                         ::testing::Combine(::testing::ValuesIn(kNameCases),
                                            ::testing::Values(Way::kCreate, Way::kStart,
                                                              Way::kAppend)),
                         CaseName);

class TraceFilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qx-trace-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The refusal names the link on the way, so that a person sees where the
// trace would have gone; a name with nothing in the way has no reason.
TEST_F(TraceFilePaths, TheRefusalSaysWhereALinkStandsOnTheWay) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  fs::create_directory(dir_ / "real" / "deeper");
  const fs::path through = dir_ / "linked" / "deeper" / "report.txt";
  EXPECT_TRUE(TraceFileNameRefused(through));
  EXPECT_EQ(TraceFileObstacle(through), "a symbolic link at " + (dir_ / "linked").string());
  EXPECT_EQ(TraceFileRefusalText(through), "Could not open Trace File:\r\n" + through.string() +
                                               "\r\n(a symbolic link at " +
                                               (dir_ / "linked").string() + ")");
  const fs::path straight = dir_ / "real" / "deeper" / "report.txt";
  EXPECT_FALSE(TraceFileNameRefused(straight));
  EXPECT_EQ(TraceFileObstacle(straight), "");
  EXPECT_TRUE(CreateTraceFile(straight, "opening\r\n"));
  EXPECT_FALSE(CreateTraceFile(through, "again\r\n"));
  EXPECT_EQ(Read(straight), "opening\r\n");
}

// The walk that stands in for openat2 where the kernel lacks it: a link at
// any directory of the path, or at the name, is refused; a relative path
// and a plain one are opened.
TEST_F(TraceFilePaths, TheWalkFollowsNoLinkAtAnyName) {
  fs::create_directories(dir_ / "a" / "b");
  fs::create_directory_symlink(dir_ / "a", dir_ / "la");
  fs::create_directory_symlink(dir_ / "a" / "b", dir_ / "a" / "lb");
  std::ofstream(dir_ / "a" / "b" / "f") << "x";
  fs::create_symlink(dir_ / "a" / "b" / "f", dir_ / "a" / "b" / "lf");
  const struct {
    fs::path path;
    bool opened;
  } cases[] = {
      {dir_ / "a" / "b" / "f", true},
      {dir_ / "la" / "b" / "f", false},
      {dir_ / "a" / "lb" / "f", false},
      {dir_ / "a" / "b" / "lf", false},
      {dir_ / "a" / "b" / ".." / "b" / "f", true},
      {fs::path("a") / "b" / "f", true},  // from the directory below
      {fs::path("la") / "b" / "f", false},
  };
  const fs::path was = fs::current_path();
  fs::current_path(dir_);
  for (const auto& c : cases) {
    const int fd = OpenWalkingWithoutLinks(c.path, O_RDONLY | O_CLOEXEC, 0);
    const int error = errno;
    EXPECT_EQ(fd >= 0, c.opened) << c.path;
    if (fd >= 0) ::close(fd);
    if (!c.opened) {
      EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << c.path << " " << error;
    }
  }
  fs::current_path(was);
  // Created where nothing is, with the mode given.
  const int made = OpenWalkingWithoutLinks(dir_ / "a" / "new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  EXPECT_FALSE(OpenWalkingWithoutLinks(dir_ / "la" / "new2", O_WRONLY | O_CREAT, 0600) >= 0);
  EXPECT_FALSE(fs::exists(dir_ / "a" / "new2"));
}

// Whether another open file description can take the presence byte alone:
// false while any process holds the file.
bool NoOneHolds(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = (off_t{1} << 62) + 1;  // the presence byte
  lock.l_len = 1;
  const bool free = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  ::close(fd);
  return free;
}

// A child forked while the process holds a trace file: its own Release (an
// exit() that runs the libraries' teardown) leaves the parent's hold alone,
// and the parent's Release leaves no lock behind with a child that still
// has its copy.
TEST_F(TraceFilePaths, AHoldLetsGoOfItsLocksInItsOwnProcessOnly) {
  const fs::path path = dir_ / "held.trc";
  TraceFileHold hold;
  ASSERT_EQ(hold.Start(path, "opening\r\n"), TraceStart::kCreated);
  int done[2], end[2];
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(end), 0);
  char byte = 0;
  const pid_t keeper = ::fork();  // keeps its copy until the end
  if (keeper == 0) {
    ::close(end[1]);
    if (::read(end[0], &byte, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  const pid_t releaser = ::fork();  // lets go of its copy at once
  if (releaser == 0) {
    hold.Release();
    ::_exit(::write(done[1], "r", 1) == 1 ? 0 : 1);
  }
  ASSERT_EQ(::read(done[0], &byte, 1), 1);
  EXPECT_FALSE(NoOneHolds(path)) << "a child's end let go of its parent's hold";
  hold.Release();
  EXPECT_TRUE(NoOneHolds(path)) << "a child kept the hold its parent let go of";
  ::close(end[1]);
  int status = 0;
  EXPECT_EQ(::waitpid(keeper, &status, 0), keeper);
  EXPECT_EQ(::waitpid(releaser, &status, 0), releaser);
  for (int fd : {done[0], done[1], end[0]}) ::close(fd);
}

}  // namespace
}  // namespace qx::platform
