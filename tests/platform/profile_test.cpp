#include "platform/profile.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows_dir.h"
#include "tests/platform/process_locale.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = WindowsDirectory();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteWholeFile(dir_ / "QX400.INI",
                   "; settings of the system\n"
                   "[Sect One]\n"
                   "  Key1 =  value one  \n"
                   "key2=  \"quoted value\"  \n"
                   "Num=12abc\n"
                   "Neg=-7\n"
                   "Big=99999999999\n"
                   "Letters=abc\n"
                   "Empty=\n"
                   "\n"
                   "[other]\r\n"
                   "key1=x\r\n");
  }
  std::filesystem::path dir_;
};

struct StringCase {
  const char* section;
  const char* key;
  const char* def;
  const char* expected;
};

TEST_F(ProfileTest, ReadsWithWindowsSemantics) {
  const StringCase cases[] = {
      {"sect one", "KEY1", "d", "value one"},      // names ignore case, value trimmed
      {"SECT ONE", "key2", "d", "quoted value"},   // enclosing quotes dropped
      {"Sect One", "missing", "dflt", "dflt"},     // missing key
      {"nosuch", "Key1", "dflt", "dflt"},          // missing section
      {"Sect One", "Empty", "d", ""},              // present but empty
      {"other", "KEY1", "d", "x"},                 // CRLF line ends
      {" Sect One ", " key1 ", "d", "value one"},  // names are trimmed too
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(GetProfileString("QX400.INI", c.section, c.key, c.def), c.expected)
        << "[" << c.section << "] " << c.key;
  }
  EXPECT_EQ(GetProfileString("NOFILE.INI", "Sect One", "Key1", "dflt"), "dflt");
}

TEST_F(ProfileTest, ReadsIntegersAsLeadingDecimals) {
  const struct {
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"Num", 5, 12},    {"Neg", 5, -7},  {"Big", 5, INT_MAX},  // held at the limit, not wrapped
      {"Letters", 5, 0}, {"Empty", 5, 5}, {"missing", 5, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetProfileInt("QX400.INI", "sect one", c.key, c.def), c.expected) << c.key;
}

TEST_F(ProfileTest, ListsSectionsAndEntriesInFileOrder) {
  EXPECT_EQ(GetProfileSectionNames("QX400.INI"), (std::vector<std::string>{"Sect One", "other"}));
  const auto entries = GetProfileSection("QX400.INI", "OTHER");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"key1", "x"}));
  EXPECT_EQ(GetProfileSection("QX400.INI", "Sect One").size(), 7u);
  EXPECT_TRUE(GetProfileSectionNames("NOFILE.INI").empty());
}

TEST_F(ProfileTest, WritesInPlaceKeepingTheRestOfTheFile) {
  ASSERT_TRUE(WriteProfileString("QX400.INI", "SECT ONE", "KEY1", std::string_view("new")));
  ASSERT_TRUE(WriteProfileString("QX400.INI", "Sect One", "Added", std::string_view("a")));
  ASSERT_TRUE(WriteProfileString("QX400.INI", "Other", "Key2", std::string_view("b")));
  const std::string text = ReadWholeFile(dir_ / "QX400.INI");
  EXPECT_EQ(text.rfind("; settings of the system\n[Sect One]\n", 0), 0u) << text;
  // The key keeps its place and is not duplicated under another spelling.
  EXPECT_NE(text.find("[Sect One]\nKey1=new\nkey2="), std::string::npos) << text;
  EXPECT_EQ(text.find("value one"), std::string::npos);
  // New keys go after the section's last entry, before the blank separator.
  EXPECT_NE(text.find("Empty=\nAdded=a\n\n[other]"), std::string::npos) << text;
  EXPECT_NE(text.find("[other]\nkey1=x\nKey2=b\n"), std::string::npos) << text;
  EXPECT_EQ(GetProfileString("QX400.INI", "sect one", "key1", ""), "new");
}

// Section and key names compare by the ASCII letters' case alone in every
// process locale: under the Turkish ones the C library's casing has no pair
// 'I'/'i', so "TRACE INFO" would miss "[Trace Info]" and a write would add a
// second section and key beside the first.
TEST_F(ProfileTest, NamesMatchByAsciiCaseInEveryLocale) {
  qx::testing::UnderEachProcessLocale([&] {
    WriteWholeFile(dir_ / "QX400.INI",
                   "[Trace Info]\nGlobalTraceFileName=old\nDIRECTORY=dir\n[ini]\nI=1\n");
    EXPECT_EQ(GetProfileString("QX400.INI", "TRACE INFO", "globaltracefilename", "-"), "old");
    EXPECT_EQ(GetProfileString("QX400.INI", "trace info", "Directory", "-"), "dir");
    EXPECT_EQ(GetProfileInt("QX400.INI", "INI", "i", 0), 1);
    // A name with a byte above 0x7F matches only itself: such a byte has
    // no case in the profile's names.
    EXPECT_EQ(GetProfileString("QX400.INI", "TRACE \xDDNFO", "DIRECTORY", "-"), "-");
    ASSERT_TRUE(WriteProfileString("QX400.INI", "TRACE INFO", "GLOBALTRACEFILENAME",
                                   std::string_view("new")));
    ASSERT_TRUE(WriteProfileString("QX400.INI", "INI", "i", std::string_view("2")));
    EXPECT_EQ(ReadWholeFile(dir_ / "QX400.INI"),
              "[Trace Info]\nGlobalTraceFileName=new\nDIRECTORY=dir\n[ini]\nI=2\n");
    EXPECT_EQ(GetProfileSectionNames("QX400.INI"), (std::vector<std::string>{"Trace Info", "ini"}));
    EXPECT_TRUE(DeleteProfileSection("QX400.INI", "TRACE INFO"));
    EXPECT_EQ(ReadWholeFile(dir_ / "QX400.INI"), "[ini]\nI=2\n");
  });
}

TEST_F(ProfileTest, CreatesFileAndSectionAndDeletes) {
  ASSERT_TRUE(WriteProfileString("\\NEW.INI", "Trace", "On", std::string_view("1")));
  EXPECT_EQ(ReadWholeFile(dir_ / "NEW.INI"), "[Trace]\nOn=1\n");
  ASSERT_TRUE(WriteProfileString("NEW.INI", "Second", "K", std::string_view("v")));
  EXPECT_EQ(ReadWholeFile(dir_ / "NEW.INI"), "[Trace]\nOn=1\n\n[Second]\nK=v\n");

  ASSERT_TRUE(WriteProfileString("NEW.INI", "trace", "ON", std::nullopt));
  EXPECT_EQ(GetProfileString("NEW.INI", "Trace", "On", "gone"), "gone");
  // Deleting what is not there changes nothing and creates nothing.
  EXPECT_TRUE(WriteProfileString("NEW.INI", "Nope", "K", std::nullopt));
  EXPECT_TRUE(WriteProfileString("NONE.INI", "S", "K", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NONE.INI"));

  ASSERT_TRUE(DeleteProfileSection("QX400.INI", "SECT ONE"));
  EXPECT_EQ(GetProfileSectionNames("QX400.INI"), (std::vector<std::string>{"other"}));
  EXPECT_EQ(GetProfileString("QX400.INI", "Sect One", "Num", "gone"), "gone");
  EXPECT_TRUE(DeleteProfileSection("QX400.INI", "never there"));
}

TEST_F(ProfileTest, RefusesWritesThatWouldReadBackDifferently) {
  const std::string before = ReadWholeFile(dir_ / "QX400.INI");
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string_view> value;
  } refused[] = {
      {"Sect One", "Key1", std::string_view("two\nlines")},
      {"Sect One", "Key1", std::string_view("tab\there")},
      {"Sect One", "Key1", std::string_view("cr\r")},
      {"Sect One", "Key\n1", std::string_view("v")},
      {"Sect\x01", "Key1", std::string_view("v")},
      {"Sect One", "a=b", std::string_view("v")},
      {"Sect]One", "Key1", std::string_view("v")},
      {"Sect One", "[Key", std::string_view("v")},
      {"Sect One", ";Key", std::string_view("v")},
      {"", "Key1", std::string_view("v")},
      {"Sect One", "", std::string_view("v")},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(WriteProfileString("QX400.INI", r.section, r.key, r.value))
        << r.section << "/" << r.key;
  }
  EXPECT_EQ(ReadWholeFile(dir_ / "QX400.INI"), before);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothingAndLeaveNoTemporaryFiles) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int k = 0; k < 20; ++k) {
        WriteProfileString("QX400.INI", "Many", "k" + std::to_string(t) + "_" + std::to_string(k),
                           std::string_view("v"));
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(GetProfileSection("QX400.INI", "Many").size(), 80u);
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "QX400.INI");
  }
}

TEST(WindowsDirectoryTest, ResolvesWindowsPaths) {
  const std::filesystem::path win = WindowsDirectory();
  ASSERT_FALSE(win.empty());
  const struct {
    const char* in;
    std::filesystem::path out;
  } cases[] = {
      {"QX400.INI", win / "QX400.INI"},
      {"\\QX400.INI", win / "QX400.INI"},
      {"\\sub\\gtrace.log", win / "sub/gtrace.log"},
      {"/var/tmp/x.log", "/var/tmp/x.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveWindowsPath(c.in), c.out) << c.in;
}

TEST(WindowsDirectoryTest, FallsBackToTheUserConfigDirectory) {
  const std::string saved = std::getenv("QX400_WINDIR");
  ::unsetenv("QX400_WINDIR");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(WindowsDirectory(), std::filesystem::path("/cfg/qx400"));
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    EXPECT_EQ(WindowsDirectory(), std::filesystem::path(home) / ".config/qx400");
  }
  // With no directory at all, names resolve to nothing rather than to the
  // current directory.
  const std::string saved_home = home != nullptr ? home : "";
  ::unsetenv("HOME");
  EXPECT_TRUE(WindowsDirectory().empty());
  EXPECT_TRUE(ResolveWindowsPath("QX400.INI").empty());
  EXPECT_FALSE(WriteProfileString("QX400.INI", "S", "K", std::string_view("v")));
  EXPECT_EQ(GetProfileString("QX400.INI", "S", "K", "none"), "none");
  EXPECT_FALSE(std::filesystem::exists("QX400.INI"));
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  ::setenv("QX400_WINDIR", saved.c_str(), 1);
}

// The Windows directory made on the first write, with the directories
// missing on its way: each private from its creation on, whatever the
// umask (one made open and narrowed later could be entered meanwhile).
TEST_F(ProfileTest, TheWindowsDirectoryIsMadePrivateFromTheStart) {
  const std::filesystem::path base = dir_ / "made";
  const std::filesystem::path made = base / "deeper" / "windows";
  const std::string saved = std::getenv("QX400_WINDIR");
  ::setenv("QX400_WINDIR", made.c_str(), 1);
  const mode_t umask_before = ::umask(0);
  const bool written = WriteProfileString("QX400.INI", "S", "K", std::string_view("v"));
  ::umask(umask_before);
  ::setenv("QX400_WINDIR", saved.c_str(), 1);
  ASSERT_TRUE(written);
  for (const std::filesystem::path& dir : {base, base / "deeper", made}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
}

// The descriptor a read holds is close-on-exec: a program another thread
// starts meanwhile inherits none. A FIFO as the file holds the read open
// until the test has looked at it.
TEST_F(ProfileTest, AReadHoldsACloseOnExecDescriptor) {
  const std::filesystem::path fifo = dir_ / "ROUTER.INI";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = GetProfileString("ROUTER.INI", "Locations", "BARSYS", "none"); });
  // Opening the writing end waits until the reader has opened its end.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  int readers = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    const int fd = std::atoi(entry.path().filename().c_str());
    if (error || target != fifo || fd == writer) continue;
    ++readers;
    const int flags = ::fcntl(fd, F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  EXPECT_EQ(readers, 1);
  const std::string text = "[Locations]\nBARSYS=127.0.0.1:446\n";
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  reader.join();
  EXPECT_EQ(read, "127.0.0.1:446");
  EXPECT_EQ(LastProfileReadFault(), "");
}

// A file that is there but cannot be opened (the descriptor table full) is
// not an empty file: the readers say why and name it, the writers leave it
// as it was; a missing file is no fault.
TEST_F(ProfileTest, AFileThatCannotBeOpenedIsNamedWithTheReasonAndNotRewritten) {
  const std::string before = ReadWholeFile(dir_ / "QX400.INI");
  EXPECT_EQ(GetProfileString("NOSUCH.INI", "a", "b", "d"), "d");
  EXPECT_EQ(LastProfileReadFault(), "");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> taken;
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  const std::string value = GetProfileString("QX400.INI", "Sect One", "Key1", "dflt");
  const std::string fault = LastProfileReadFault();
  const bool written = WriteProfileString("QX400.INI", "Sect One", "Added", "1");
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(value, "dflt");
  EXPECT_EQ(fault,
            (dir_ / "QX400.INI").string() + " cannot be read (" + std::strerror(EMFILE) + ")");
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadWholeFile(dir_ / "QX400.INI"), before);
  // Once it can be read, the fault is gone.
  EXPECT_EQ(GetProfileString("QX400.INI", "Sect One", "Key1", "dflt"), "value one");
  EXPECT_EQ(LastProfileReadFault(), "");
}

// Writers take a lock only writers can open, waited for a while at most: a
// reader of a shared Windows directory (which can lock the directory and
// the file through descriptors opened for reading) keeps no writer waiting;
// another writer's lock makes a write wait, then answer false; a file at
// the lock's name no writer made is taken away. Each write runs in a child
// that is ended if it outlives its bound, so that a writer that waits for
// ever fails the case instead of hanging the suite.
TEST_F(ProfileTest, WritersWaitOnlyForWritersAndOnlyAWhile) {
  const std::filesystem::path file = dir_ / "QX400.INI";
  const std::string lock = file.string() + ".qx400-lock";
  struct Case {
    const char* what;
    std::function<void(std::vector<int>& held)> hold;
    bool written;
  };
  const auto locked = [](int fd, short type) {
    struct flock whole {};
    whole.l_type = type;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
  };
  const Case cases[] = {
      {"a reader's locks on the directory and the file",
       [&](std::vector<int>& held) {
         held.push_back(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
         ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
         held.push_back(::open(file.c_str(), O_RDONLY));
         ASSERT_TRUE(locked(held.back(), F_RDLCK));
       },
       true},
      {"another writer's lock",
       [&](std::vector<int>& held) {
         held.push_back(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200));
         ASSERT_TRUE(locked(held.back(), F_WRLCK));
       },
       false},
      {"a file at the lock's name open to all, held",
       [&](std::vector<int>& held) {
         held.push_back(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200));
         ASSERT_EQ(::fchmod(held.back(), 0666), 0);
         ASSERT_TRUE(locked(held.back(), F_WRLCK));
       },
       true},
      {"a symbolic link at the lock's name",
       [&](std::vector<int>&) { ASSERT_EQ(::symlink(file.c_str(), lock.c_str()), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadWholeFile(file);
    std::vector<int> held;
    c.hold(held);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool written = WriteProfileString("QX400.INI", "Sect One", "Added", "1");
      ::_exit(written ? 0 : 1);
    }
    ::close(done[1]);
    // The pipe's end closes when the child ends.
    struct pollfd end {
      done[0], POLLIN, 0
    };
    const int ready = ::poll(&end, 1, 30000);
    if (ready == 0) ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(done[0]);
    const auto took = std::chrono::steady_clock::now() - start;
    for (int fd : held) ::close(fd);
    ::unlink(lock.c_str());
    ASSERT_EQ(ready, 1) << "the write was still waiting after 30 s";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.written ? 0 : 1);
    EXPECT_LT(took, std::chrono::seconds(c.written ? 5 : 20));
    if (c.written) {
      EXPECT_EQ(GetProfileString("QX400.INI", "Sect One", "Added", ""), "1");
    } else {
      EXPECT_EQ(ReadWholeFile(file), before);
    }
    EXPECT_EQ(ReadWholeFile(file).find("Added=1\nAdded"), std::string::npos);
    WriteProfileString("QX400.INI", "Sect One", "Added", std::nullopt);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "QX400.INI");
  }
}

// A child forked while another thread writes holds no descriptor of the
// writers' lock, nor of the Windows directory: the lock ends with the write
// in every process.
TEST_F(ProfileTest, AChildForkedDuringAWriteHoldsNoLock) {
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int k = 0; k < 300; ++k)
      WriteProfileString("QX400.INI", "Forks", "k" + std::to_string(k), std::string_view("v"));
    writing = false;
  });
  int children = 0;
  int holding = 0;
  const std::string windows = dir_.string();
  while (writing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int kept = 0;
      std::error_code ec;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target == windows || target.find(".qx400-lock") != std::string::npos) ++kept;
      }
      ::_exit(kept == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ++children;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++holding;
  }
  writer.join();
  EXPECT_EQ(holding, 0) << "of " << children << " children";
  EXPECT_EQ(GetProfileSection("QX400.INI", "Forks").size(), 300u);
}

// A file this user may not write is not replaced, though the directory
// lets the rename through; one it may write is.
TEST_F(ProfileTest, AFileThisUserMayNotWriteIsLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "the files of other users need root";
  constexpr uid_t kWriter = 65534;
  constexpr uid_t kOwner = 65532;
  char name[] = "/tmp/qx-profile-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path shared = name;
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const std::filesystem::path file = shared / "QX400.INI";
  for (const mode_t mode : {mode_t{0644}, mode_t{0666}}) {
    SCOPED_TRACE(mode);
    WriteWholeFile(file, "[S]\nK=old\n");
    ASSERT_EQ(::chown(file.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("QX400_WINDIR", shared.c_str(), 1);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kWriter, kWriter, kWriter) != 0 ||
          ::setresuid(kWriter, kWriter, kWriter) != 0) {
        ::_exit(2);
      }
      ::_exit(WriteProfileString("QX400.INI", "S", "K", std::string_view("new")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool may_write = (mode & S_IWOTH) != 0;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), may_write ? 0 : 1);
    EXPECT_EQ(ReadWholeFile(file), may_write ? "[S]\nK=new\n" : "[S]\nK=old\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (!may_write) {
      EXPECT_EQ(st.st_uid, kOwner);
    }
  }
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace qx::platform
