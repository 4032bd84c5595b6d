// What a trace file's name may hold for a trace to go into it: this user's
// own regular file with no other name. Every way in (creating, starting a
// hold, appending) refuses the rest and leaves them as they were.
#include "platform/trace_file.h"

#include <sys/stat.h>
#include <unistd.h>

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
  const fs::path at = dir_ / "DRDA.TRC";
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

}  // namespace
}  // namespace qx::platform
