// Whether unixODBC can open the user odbc.ini as its reader does (for
// reading and writing both): the fault named to the user, asked by a process
// that is not root (a root test drops to another user in a child), since
// root passes every permission check.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "driver/host/odbc_ini.h"

namespace qx::driver {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

std::string Reason(int error) { return std::generic_category().message(error); }

// A file, or a directory, at a path below the test's directory, with a mode.
enum class Kind { kFile, kDirectory, kNothing, kBelowAFile, kInClosedDirectory };

struct FaultCase {
  const char* name;
  Kind kind;
  mode_t mode;
  int error;  // 0: no fault to name
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The modes are those the checking process meets: it owns what the case
// makes, so only the owner's bits decide.
const FaultCase kFaultCases[] = {
    {"ReadAndWrite", Kind::kFile, 0600, 0},
    {"ReadAndWriteForAll", Kind::kFile, 0666, 0},
    {"ReadOnly", Kind::kFile, 0444, EACCES},
    {"ReadOnlyForTheOwnerWritableForOthers", Kind::kFile, 0466, EACCES},
    {"WriteOnly", Kind::kFile, 0200, EACCES},
    {"NoAccess", Kind::kFile, 0000, EACCES},
    {"ADirectory", Kind::kDirectory, 0700, EISDIR},
    {"Absent", Kind::kNothing, 0, 0},
    {"BelowARegularFile", Kind::kBelowAFile, 0, 0},
    {"InADirectoryThatCannotBeSearched", Kind::kInClosedDirectory, 0600, EACCES},
};

class OdbcIniOpenFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-open-fault-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Searchable by the user the check runs as.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    // A closed directory is opened again so that it can be removed.
    ::chmod((dir_ / "closed").c_str(), 0700);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Makes the case's path and gives it to the checking user.
  std::string Make(const FaultCase& c) {
    const bool root = ::geteuid() == 0;
    auto give = [&](const fs::path& p) {
      if (root) {
        EXPECT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0) << p;
      }
    };
    fs::path path = dir_ / "user-odbc.ini";
    switch (c.kind) {
      case Kind::kFile:
        std::ofstream(path) << "[Sales]\nServer = SYS1\n";
        break;
      case Kind::kDirectory:
        fs::create_directory(path);
        break;
      case Kind::kNothing:
        return path;
      case Kind::kBelowAFile:
        std::ofstream(dir_ / "plain") << "x";
        return dir_ / "plain" / "odbc.ini";
      case Kind::kInClosedDirectory: {
        const fs::path closed = dir_ / "closed";
        fs::create_directory(closed);
        path = closed / "odbc.ini";
        std::ofstream(path) << "[Sales]\nServer = SYS1\n";
        give(path);
        EXPECT_EQ(::chmod(path.c_str(), c.mode), 0);
        give(closed);
        EXPECT_EQ(::chmod(closed.c_str(), 0600), 0);  // no search
        return path;
      }
    }
    give(path);
    EXPECT_EQ(::chmod(path.c_str(), c.mode), 0);
    return path;
  }

  fs::path dir_;
};

// The check's answer as another user when this process is root (in a child
// that drops to it), else this process's own: "-" for none.
std::string FaultAsCheckingUser(const std::string& path) {
  if (::geteuid() != 0) {
    const std::optional<std::string> fault = OdbcIniOpenFault(path);
    return fault ? *fault : "-";
  }
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    const std::optional<std::string> fault = OdbcIniOpenFault(path);
    const std::string answer = fault ? *fault : "-";
    const ssize_t written = ::write(out[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  ::close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "the checking child failed";
  return answer;
}

TEST_P(OdbcIniOpenFaultTest, NamesTheReasonUnixOdbcCannotOpenTheFile) {
  const FaultCase& c = GetParam();
  const std::string path = Make(c);
  EXPECT_EQ(FaultAsCheckingUser(path), c.error == 0 ? "-" : Reason(c.error)) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcIniOpenFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OdbcIniOpenFault, NoPathIsNoFault) { EXPECT_FALSE(OdbcIniOpenFault("").has_value()); }

// The user file is the one unixODBC names: $ODBCINI.
TEST(UnopenedUserOdbcIni, TheFileNamedByOdbcIniIsTheOneAsked) {
  char pattern[] = "/tmp/qx-open-fault-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const char* before = std::getenv("ODBCINI");
  const std::string kept = before != nullptr ? before : "";
  const fs::path named = dir / "named-odbc.ini";
  ::setenv("ODBCINI", named.c_str(), 1);
  EXPECT_FALSE(UnopenedUserOdbcIni().has_value()) << "absent";
  fs::create_directory(named);  // a fault root meets too
  const std::optional<UnopenedOdbcIni> unopened = UnopenedUserOdbcIni();
  ASSERT_TRUE(unopened.has_value());
  EXPECT_EQ(unopened->path, named.string());
  EXPECT_EQ(unopened->reason, Reason(EISDIR));
  if (before != nullptr) {
    ::setenv("ODBCINI", kept.c_str(), 1);
  } else {
    ::unsetenv("ODBCINI");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qx::driver
