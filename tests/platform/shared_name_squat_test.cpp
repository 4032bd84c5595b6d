// What another user could leave at a shared name (played by this user: a file
// open to others, a directory, a FIFO, a symbolic link, a second link, a
// runtime directory open to others) is never used, and the semaphore says
// which name and why; the machine-wide shm name no longer matters.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/ipc_name.h"
#include "platform/named_semaphore.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

namespace fs = std::filesystem;

void MakeFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  ASSERT_GE(fd, 0) << path;
  ::fchmod(fd, mode);
  ::close(fd);
}

fs::path Outside() {
  const fs::path dir = testing::SandboxDirectory() / "outside";
  fs::create_directories(dir);
  return dir;
}

struct Squat {
  const char* name;
  std::function<void(const std::string&)> take;
  const char* reason;
};

const Squat kSquats[] = {
    {"open to others", [](const std::string& p) { MakeFile(p, 0644); },
     "it is open to group or others"},
    {"open to the group", [](const std::string& p) { MakeFile(p, 0660); },
     "it is open to group or others"},
    {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
     "it is not a regular file"},
    {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "it is not a regular file"},
    {"symbolic link",
     [](const std::string& p) {
       const std::string target = (Outside() / "target").string();
       MakeFile(target, 0600);
       ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
     },
     "it is a symbolic link"},
    {"second link",
     [](const std::string& p) {
       const std::string target = (Outside() / "linked").string();
       MakeFile(target, 0600);
       ASSERT_EQ(::link(target.c_str(), p.c_str()), 0);
     },
     "it has more than one link"},
};

void Free(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove_all(Outside(), ec);
}

TEST(SharedNameSquatTest, ATakenNameIsRefusedAndSaidWithItsReason) {
  testing::SandboxDirectory();
  for (const Squat& squat : kSquats) {
    SCOPED_TRACE(squat.name);
    const std::string path = IpcObjectPath("Squatted");
    ASSERT_FALSE(path.empty());
    squat.take(path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::string why;
    EXPECT_FALSE(NamedSemaphore::CreateOrOpen("Squatted", &why));
    EXPECT_EQ(why, path + ": " + squat.reason);
    EXPECT_FALSE(SharedMemory::CreateOrOpen("Squatted", 64));
    EXPECT_FALSE(SharedMemory::Open("Squatted", false));
    // Left as it was: nothing sized, written or replaced through it.
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    for (const auto& entry : fs::directory_iterator(Outside())) {
      EXPECT_EQ(fs::file_size(entry.path()), 0u) << entry.path();
    }
    Free(path);
    // The name freed, the object is made again.
    auto sem = NamedSemaphore::CreateOrOpen("Squatted", &why);
    ASSERT_TRUE(sem);
    EXPECT_TRUE(sem->Wait(std::chrono::milliseconds(100)));
    sem->Release();
  }
}

TEST(SharedNameSquatTest, ARuntimeDirectoryOpenToOthersIsSaid) {
  testing::SandboxDirectory();
  const fs::path dir = RuntimeDirectory();
  ASSERT_FALSE(dir.empty());
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::string why;
  EXPECT_FALSE(NamedSemaphore::CreateOrOpen("Anywhere", &why));
  EXPECT_EQ(why, "the runtime directory " + dir.string() +
                     " cannot be used: it is open to group or others");
  EXPECT_FALSE(SharedMemory::CreateOrOpen("Anywhere", 64));
  EXPECT_TRUE(IpcObjectPath("Anywhere").empty());
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_TRUE(NamedSemaphore::CreateOrOpen("Anywhere", &why));
}

// An XDG_RUNTIME_DIR that is not this user's own directory closed to
// others' writes (another user's, open to writes, a symbolic link, no
// directory) is passed over: the directory is the one the user's processes
// without it use, and nothing is made in it.
TEST(SharedNameSquatTest, ARuntimeRootNotTheUsersOwnIsPassedOver) {
  const fs::path sandbox = testing::SandboxDirectory();
  const std::string saved_xdg = std::getenv("XDG_RUNTIME_DIR");
  const char* saved_home_value = std::getenv("HOME");
  const std::string saved_home = saved_home_value != nullptr ? saved_home_value : "";
  // A home of this user's own, so that the fallback is in the sandbox.
  const fs::path home = sandbox / "xdg-home";
  fs::create_directories(home / ".cache" / "qx400" / "run");
  for (const fs::path& d :
       {home, home / ".cache", home / ".cache" / "qx400", home / ".cache" / "qx400" / "run"}) {
    fs::permissions(d, fs::perms::owner_all);
  }
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path fallback = RuntimeDirectory();
  ASSERT_EQ(fallback, home / ".cache" / "qx400" / "run");
  const fs::path own = sandbox / "xdg-own";
  fs::create_directories(own);
  fs::permissions(own, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::function<fs::path()> make;  // the value of XDG_RUNTIME_DIR
    bool root_only;
  };
  const Case cases[] = {
      {"open to everyone's writes",
       [&] {
         const fs::path d = sandbox / "xdg-open";
         fs::create_directories(d);
         fs::permissions(d, fs::perms::all);
         return d;
       },
       false},
      {"open to the group's writes",
       [&] {
         const fs::path d = sandbox / "xdg-group";
         fs::create_directories(d);
         fs::permissions(d, fs::perms::owner_all | fs::perms::group_all);
         return d;
       },
       false},
      {"a symbolic link to the user's own directory",
       [&] {
         const fs::path link = sandbox / "xdg-link";
         fs::create_directory_symlink(own, link);
         return link;
       },
       false},
      {"a symbolic link with a final slash",
       [&] { return fs::path((sandbox / "xdg-link").string() + "/"); }, false},
      {"a file",
       [&] {
         const fs::path f = sandbox / "xdg-file";
         testing::WriteWholeFile(f, "");
         return f;
       },
       false},
      {"another user's directory, closed",
       [&] {
         const fs::path d = sandbox / "xdg-other";
         fs::create_directories(d);
         fs::permissions(d, fs::perms::owner_all);
         EXPECT_EQ(::chown(d.c_str(), 65532, 65532), 0);
         return d;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && ::geteuid() != 0) continue;
    const fs::path root = c.make();
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    std::string why;
    EXPECT_EQ(RuntimeDirectory(&why), fallback) << why;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "qx400")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(own / "qx400")));
  }
  // The user's own closed directory serves.
  ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  EXPECT_EQ(RuntimeDirectory(), own / "qx400");
  ::setenv("XDG_RUNTIME_DIR", saved_xdg.c_str(), 1);
  if (saved_home_value != nullptr) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(SharedNameSquatTest, TheMachineWideShmNameNoLongerMatters) {
  testing::SandboxDirectory();
  // As a squatter leaves it: open to all, empty, under this user's name.
  const std::string shm_name = IpcObjectName("Contested");
  const int fd = ::shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) GTEST_SKIP() << "no POSIX shm here";
  ::fchmod(fd, 0666);
  ::close(fd);
  std::string why;
  auto sem = NamedSemaphore::CreateOrOpen("Contested", &why);
  EXPECT_TRUE(sem) << why;
  auto area = SharedMemory::CreateOrOpen("Contested.FLG", 64);
  EXPECT_TRUE(area);
  struct stat st {};
  ASSERT_EQ(::stat(IpcObjectPath("Contested").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  ::shm_unlink(shm_name.c_str());
  SharedMemory::Unlink("Contested.FLG");
}

}  // namespace
}  // namespace qx::platform
