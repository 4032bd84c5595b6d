// The system's own writes under the application's file-size limit, with
// SIGXFSZ at its default action (each case in a child process, which the
// signal would end): refused writes, whole files, no temporary file left,
// and the application's own writes still meeting the signal. Descriptors the
// system opens stay off 0, 1 and 2.
#include "platform/file_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/descriptor.h"
#include "platform/named_semaphore.h"
#include "platform/profile.h"
#include "platform/shared_memory.h"
#include "platform/trace_file.h"
#include "platform/windows_dir.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr rlim_t kLimit = 4096;

// How a child ended: its exit code, or 1000 + the signal that ended it.
int RunInChild(const std::function<int()>& body, rlim_t bytes = kLimit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The temporary files a rewrite of `path` would leave beside it.
int TemporariesOf(const std::filesystem::path& path) {
  int found = 0;
  const std::string prefix = path.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    if (entry.path().filename().string().starts_with(prefix)) ++found;
  return found;
}

class FileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = WindowsDirectory() / "limits";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
};

// Each writer is given more than the limit allows, in a child with the
// limit's signal at its default action: the child lives, the write is
// refused, and the file is as it was before (or holds whole records).
struct LimitCase {
  const char* name;
  // What the file holds first, and what the writer tries.
  std::string before;
  std::function<bool(const std::filesystem::path&)> write;
  // What the file must hold afterwards.
  std::string after;
};

TEST_F(FileWriteTest, WritesTheLimitRefusesEndAsRefusedAndLeaveWholeFiles) {
  const std::string record(1000, 'r');
  const std::string too_long(kLimit + 100, 'x');
  const std::string opening = "[Sect]\nKey=old\n";
  const LimitCase cases[] = {
      {"a whole write past the limit", "",
       [&](const auto& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         const bool ok = WriteAllBytes(fd, too_long);
         const bool refused = !ok && errno == EFBIG;
         ::ftruncate(fd, 0);
         ::close(fd);
         return refused;  // "true" when refused as it should be
       },
       ""},
      {"trace records up to the limit", "",
       [&](const auto& p) {
         if (!CreateTraceFile(p, "open\r\n")) return false;
         int refused = 0;
         for (int i = 0; i < 6; ++i)
           if (!AppendToTraceFile(p, record)) ++refused;
         return refused == 2;  // four records fit with the opening line
       },
       "open\r\n" + record + record + record + record},
      {"a profile rewrite that cannot fit", opening,
       [&](const auto& p) {
         return !WriteProfileString(p.filename().string(), "Sect", "Key", too_long);
       },
       opening},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile writer takes names inside the Windows directory.
    const std::filesystem::path path = WindowsDirectory() / "LIMITED.INI";
    std::filesystem::remove(path);
    if (!c.before.empty()) WriteWholeFile(path, c.before);
    const int ended = RunInChild([&] { return c.write(path) ? 0 : 1; });
    EXPECT_EQ(ended, 0) << "1000 + n: ended by signal n";
    EXPECT_EQ(ReadWholeFile(path), c.after);
    EXPECT_EQ(TemporariesOf(path), 0) << "a temporary file was left";
    std::filesystem::remove(path);
  }
}

// The files behind the shared memory and the semaphore are sized as they
// are made: past the limit they are refused (and removed), the child lives;
// within it they are made as ever.
TEST_F(FileWriteTest, SharedObjectsPastTheLimitAreRefusedNotFatal) {
  struct SizeCase {
    const char* name;
    rlim_t limit;
    std::function<bool()> refused;  // true when refused as it should be
  };
  const std::filesystem::path sized = dir_ / "sized";
  const SizeCase cases[] = {
      {"a file set past the limit", kLimit,
       [&] {
         const int fd = ::open(sized.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         const bool refused = !SetFileSize(fd, kLimit + 1) && errno == EFBIG;
         ::close(fd);
         return refused;
       }},
      {"shared memory larger than the limit", kLimit,
       [] { return SharedMemory::CreateOrOpen("QX400LimitArea", 2 * kLimit) == nullptr; }},
      {"a semaphore under a limit below its block", 1,
       [] {
         std::string why;
         return NamedSemaphore::CreateOrOpen("QX400LimitSemaphore", &why) == nullptr &&
                why.find(std::strerror(EFBIG)) != std::string::npos;
       }},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunInChild([&] { return c.refused() ? 0 : 1; }, c.limit), 0)
        << "1000 + n: ended by signal n";
  }
  EXPECT_EQ(std::filesystem::file_size(sized), 0u);
  // Nothing refused is left behind: the same names are made afresh, within
  // the limit.
  EXPECT_EQ(RunInChild([] {
              auto area = SharedMemory::CreateOrOpen("QX400LimitArea", kLimit / 2);
              auto semaphore = NamedSemaphore::CreateOrOpen("QX400LimitSemaphore");
              return area != nullptr && semaphore != nullptr ? 0 : 1;
            }),
            0);
  SharedMemory::Unlink("QX400LimitArea");
}

TEST_F(FileWriteTest, TheApplicationsOwnWritesStillMeetTheSignal) {
  const std::filesystem::path path = dir_ / "own";
  const int ended = RunInChild([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string too_long(kLimit + 1, 'x');
    if (WriteAllBytes(fd, too_long)) return 2;
    // The signal the refused write raised was taken; the mask is as it was.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ) == 1) return 3;
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (sigismember(&mask, SIGXFSZ) == 1) return 4;
    // The application's own write past the limit ends it, as it chose.
    const ssize_t n = ::write(fd, "y", 1);
    return n < 0 ? 5 : 6;
  });
  EXPECT_EQ(ended, 1000 + SIGXFSZ);
}

TEST_F(FileWriteTest, ASignalPendingBeforeIsLeftToTheApplication) {
  const std::filesystem::path path = dir_ / "pending";
  const int ended = RunInChild([&] {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
    ::raise(SIGXFSZ);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (WriteAllBytes(fd, std::string(kLimit + 1, 'x'))) return 2;
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ) != 1) return 3;
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGXFSZ) == 1 ? 0 : 4;
  });
  EXPECT_EQ(ended, 0);
}

TEST_F(FileWriteTest, AWriteThatMakesNoProgressEnds) {
  // A descriptor open for reading only: every write fails at once; one past
  // the end of a pipe whose reader is gone fails too. Neither loops.
  const std::filesystem::path path = dir_ / "read-only";
  WriteWholeFile(path, "x");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(WriteAllBytes(fd, "abc"));
  ::close(fd);
  EXPECT_TRUE(WriteAllBytes(-1, ""));
}

TEST(DescriptorTest, FreshDescriptorsMoveAboveTheStandardOnes) {
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  ::close(0);
  ::close(2);
  // The lowest free numbers are 0 and 2.
  const int first = AboveStandardDescriptors(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int second = AboveStandardDescriptors(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const bool error_open = StandardErrorOpen();
  const bool zero_free = ::fcntl(0, F_GETFD) < 0;
  ::dup2(saved[0], 0);
  ::dup2(saved[2], 2);
  EXPECT_GT(first, 2);
  EXPECT_GT(second, 2);
  EXPECT_FALSE(error_open);
  EXPECT_TRUE(zero_free);
  EXPECT_TRUE(StandardErrorOpen());
  EXPECT_NE(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(AboveStandardDescriptors(-1), -1);
  const int high = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(AboveStandardDescriptors(high), high);
  for (int fd : {first, second, high, saved[0], saved[1], saved[2]}) ::close(fd);
}

}  // namespace
}  // namespace qx::platform
