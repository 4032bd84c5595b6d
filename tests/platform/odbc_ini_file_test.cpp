// The odbc.ini writer's section edits (removing keys, storing empty values,
// whole sections removed and added) and the file's replacement: whole or
// not at all, under a lock every writer takes, and nothing left behind.
#include "platform/odbc_ini_file.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/writers_lock.h"
#include "tests/platform/process_locale.h"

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
  const std::string text = "; top\n[A]\nK=1\n\n[sales]\nK=2\n# inside\n\n[B]\nK=3\n[SALES]\nK=4\n";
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
  EXPECT_EQ(AppendOdbcIniSection("[A]\nK=1", "New", keys),
            "[A]\nK=1\n\n[New]\nDriver=D\nServer=S\n");
  EXPECT_EQ(AppendOdbcIniSection("[A]\r\nK=1\r\n\r\n", "New", keys),
            "[A]\r\nK=1\r\n\r\n[New]\r\nDriver=D\r\nServer=S\r\n");
}

TEST(OdbcIniSections, KeysReadAsUnixOdbcReadsThem) {
  const auto keys =
      OdbcIniSectionKeys("[X]\nA=1\n[ Sales ]\n  B =  two  \nC\n; no\n[Y]\n", "sales");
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
  // Lines unixODBC reads whole (a longer one would be refused before any write).
  std::string old;
  for (int i = 0; i < 200; ++i) old += std::string(19, ';') + "\n";
  Write(old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      1000, 1000
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
    ::_exit(update.failure == OdbcIniFailure::kUnstored && update.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(file_), old);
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

// The writers' lock: another writer holding it is waited for, and one that
// holds it too long makes the update fail rather than write unlocked; a
// lock that a reader can take (the directory's, a read lock on the file)
// keeps no writer waiting.
TEST_F(OdbcIniFileTest, TheWritersLockIsWaitedForAndNeverSkipped) {
  Write("[A]\n");
  const std::string lock_name = file_.string() + ".qx400-lock";
  const int held = ::open(lock_name.c_str(), O_WRONLY | O_CREAT, 0200);
  ASSERT_GE(held, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
  const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
  EXPECT_EQ(update.failure, OdbcIniFailure::kLocked);
  EXPECT_EQ(Read(file_), "[A]\n");
  ::close(held);
  EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n")).ok());
  EXPECT_EQ(Names(), std::vector<std::string>{"odbc.ini"});
}

TEST_F(OdbcIniFileTest, LocksAReaderCanTakeKeepNoWriterWaiting) {
  Write("[A]\n");
  const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  const int file = ::open(file_.c_str(), O_RDONLY);
  ASSERT_GE(dir, 0);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(file, F_OFD_SETLK, &whole), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n")).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Read(file_), "[A]\n[B]\n");
  ::close(dir);
  ::close(file);
}

// A child forked while another thread writes keeps no lock: the parent's
// next writes, and another process's, go through while the child lives.
TEST_F(OdbcIniFileTest, AChildForkedDuringAWriteKeepsNoLock) {
  Write("[A]\n");
  std::atomic<bool> forked{false};
  pid_t child = -1;
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  // The edit forks from inside the update, with the lock held.
  const OdbcIniUpdate first = UpdateOdbcIniFile(
      file_.string(), false, [&](std::string_view text, bool&) -> std::optional<std::string> {
        child = ::fork();
        if (child == 0) {
          // The child holds no descriptor of the lock's file.
          std::error_code ec;
          int kept = 0;
          for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
            if (fs::read_symlink(fd.path(), ec).string().find(".qx400-lock") != std::string::npos)
              ++kept;
          }
          char byte;
          (void)!::read(release[0], &byte, 1);
          ::_exit(kept == 0 ? 0 : 3);
        }
        forked = child > 0;
        return std::string(text) + "[B]\n";
      });
  ASSERT_TRUE(forked.load());
  EXPECT_TRUE(first.ok());
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::_exit(UpdateOdbcIniFile(file_.string(), false, Appending("[C]\n")).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[D]\n")).ok());
  EXPECT_EQ(Read(file_), "[A]\n[B]\n[C]\n[D]\n");
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(release[0]);
  ::close(release[1]);
}

// Owner and group are kept, and the mode: each fixture's file as it was
// (root may give files away; run as another user, only the group is kept).
TEST_F(OdbcIniFileTest, ModeOwnerAndGroupAreKept) {
  struct Fixture {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const Fixture fixtures[] = {
      {0600, ::geteuid(), ::getegid()}, {0640, 65532, 65530}, {0660, 12345, 54321}, {0644, 0, 0}};
  for (const Fixture& f : fixtures) {
    Write("[A]\n");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file_.c_str(), f.uid, f.gid), 0);
    } else if (f.uid != ::geteuid()) {
      continue;
    }
    ASSERT_EQ(::chmod(file_.c_str(), f.mode), 0);
    EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n")).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, f.mode);
    EXPECT_EQ(st.st_uid, f.uid);
    EXPECT_EQ(st.st_gid, f.gid);
    EXPECT_EQ(Read(file_), "[A]\n[B]\n");
    fs::remove(file_);
  }
}

// Every file opened in a directory, seen the moment it is opened (a
// fanotify permission event holds the opener until it is answered): a file
// made by the open is seen with the mode and owner it was made with.
class OpenWatcher {
 public:
  struct Seen {
    std::string name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    std::string acl;  // the access ACL as it was when opened, empty when none
  };
  explicit OpenWatcher(const fs::path& dir) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fd_ < 0) return;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        dir.c_str()) != 0 ||
        ::pipe(stop_) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~OpenWatcher() { Stop(); }
  bool watching() const { return fd_ >= 0; }
  std::vector<Seen> Stop() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
      ::close(fd_);
      fd_ = -1;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  void Run() {
    for (;;) {
      struct pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) continue;
      if (ready[0].revents & POLLIN) Drain();
      if (ready[1].revents & POLLIN) {
        Drain();
        return;
      }
    }
  }
  void Drain() {
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);  // FAN_EVENT_NEXT counts it down
    if (n <= 0) return;
    for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(e, n);
         e = FAN_EVENT_NEXT(e, n)) {
      if (e->fd < 0) continue;
      struct stat st {};
      std::error_code ec;
      const fs::path name = fs::read_symlink("/proc/self/fd/" + std::to_string(e->fd), ec);
      if (::fstat(e->fd, &st) == 0) {
        std::string acl(4096, '\0');
        const ssize_t n = ::fgetxattr(e->fd, "system.posix_acl_access", acl.data(), acl.size());
        acl.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back(
            {name.filename().string(), st.st_mode & 07777, st.st_uid, st.st_gid, std::move(acl)});
      }
      struct fanotify_response allow {
        e->fd, FAN_ALLOW
      };
      (void)!::write(fd_, &allow, sizeof allow);
      ::close(e->fd);
    }
  }
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The temporary file (and the lock file) are made no wider than the file
// they stand beside: no right the old file does not give, owned by this
// process or the old file's owner.
TEST_F(OdbcIniFileTest, FilesMadeBesideItAreNeverWiderThanIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "fanotify's permission events need root";
  struct Fixture {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const Fixture fixtures[] = {
      {0600, 0, 0}, {0640, 65532, 65530}, {0604, 12345, 54321}, {0400, 0, 0}, {0660, 65534, 65534}};
  for (const Fixture& f : fixtures) {
    Write("[A]\n");
    ASSERT_EQ(::chown(file_.c_str(), f.uid, f.gid), 0);
    ASSERT_EQ(::chmod(file_.c_str(), f.mode), 0);
    OpenWatcher watcher(dir_);
    if (!watcher.watching()) GTEST_SKIP() << "no fanotify here: " << std::strerror(errno);
    EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n")).ok());
    const std::vector<OpenWatcher::Seen> seen = watcher.Stop();
    int made = 0;
    for (const OpenWatcher::Seen& s : seen) {
      if (s.name == "odbc.ini") continue;
      ++made;
      EXPECT_EQ(s.mode & ~f.mode, 0u) << s.name << " " << std::oct << s.mode;
      EXPECT_TRUE(s.uid == f.uid || s.uid == ::geteuid()) << s.name;
    }
    EXPECT_GE(made, 2) << "the temporary file and the lock file were not seen";
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, f.mode);
    fs::remove(file_);
  }
}

// ---- files of others at the names the writer makes

constexpr uid_t kWriter = 65534;    // the writing user
constexpr uid_t kStranger = 65532;  // another user, no writer of the file
constexpr gid_t kShared = 65530;    // a group the writer is in

// Runs UpdateOdbcIniFile as kWriter (in kShared too) in a child: the
// failure, and the detail after a blank.
std::string UpdateAsWriter(const fs::path& file) {
  int out[2];
  if (::pipe(out) != 0) return "pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {kShared};
    if (::setgroups(1, groups) != 0 || ::setresgid(kWriter, kWriter, kWriter) != 0 ||
        ::setresuid(kWriter, kWriter, kWriter) != 0) {
      ::_exit(2);
    }
    const OdbcIniUpdate update =
        UpdateOdbcIniFile(file.string(), false,
                          [](std::string_view text, bool&) { return std::string(text) + "[B]\n"; });
    const std::string said = std::to_string(static_cast<int>(update.failure)) + " " +
                             DescribeOdbcIniFailure(file.string(), update);
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return said;
}

std::string Said(OdbcIniFailure failure) { return std::to_string(static_cast<int>(failure)) + " "; }

// A file at the writers' lock's name that no writer of odbc.ini could have
// made is not used as a lock (it would let its maker keep every writer
// waiting, or be written through): removed where the directory lets the
// writer, else the write is refused naming it. A writer's lock file,
// another user's in the file's group, is waited for.
TEST_F(OdbcIniFileTest, AStrangersFileAtTheLockNameIsRemovedOrNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "the files of other users need root";
  struct Case {
    const char* what;
    // Puts something at `lock` (root, chowning it to whom it stands for);
    // may keep a descriptor open in `held`.
    std::function<void(const std::string& lock, const fs::path& dir, int& held)> plant;
    bool sticky;          // the directory is root's and sticky: no one else's names go
    const char* refusal;  // nullptr: removed, and the file stored
    bool waited = false;  // a writer's lock, held: waited for and kept
  };
  const auto own = [](const std::string& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
  };
  const auto locked = [](const std::string& lock, int& held) {
    held = ::open(lock.c_str(), O_WRONLY);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
  };
  const Case cases[] = {
      {"a stranger's symbolic link to a file of the writer",
       [&](const std::string& lock, const fs::path& dir, int&) {
         std::ofstream(dir / "victim") << "kept";
         own((dir / "victim").string(), kWriter, kWriter);
         ASSERT_EQ(::symlink((dir / "victim").c_str(), lock.c_str()), 0);
         own(lock, kStranger, kStranger);
       },
       false, nullptr},
      {"a stranger's FIFO",
       [&](const std::string& lock, const fs::path&, int&) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
         own(lock, kStranger, kStranger);
       },
       false, nullptr},
      {"a FIFO its maker keeps open for reading",
       [&](const std::string& lock, const fs::path&, int& held) {
         ASSERT_EQ(::mkfifo(lock.c_str(), 0622), 0);
         own(lock, kStranger, kStranger);
         held = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK);
       },
       false, nullptr},
      {"a stranger's file, held locked",
       [&](const std::string& lock, const fs::path&, int& held) {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chmod(lock.c_str(), 0200), 0);
         own(lock, kStranger, kStranger);
         locked(lock, held);
       },
       false, nullptr},
      {"the writer's own file open to all, held locked",
       [&](const std::string& lock, const fs::path&, int& held) {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
         own(lock, kWriter, kWriter);
         locked(lock, held);
       },
       false, nullptr},
      {"a second name of the writer's file",
       [&](const std::string& lock, const fs::path& dir, int&) {
         std::ofstream(dir / "victim") << "kept";
         ASSERT_EQ(::chmod((dir / "victim").c_str(), 0200), 0);
         own((dir / "victim").string(), kWriter, kWriter);
         ASSERT_EQ(::link((dir / "victim").c_str(), lock.c_str()), 0);
       },
       false, nullptr},
      {"a stranger's directory",
       [&](const std::string& lock, const fs::path&, int&) {
         ASSERT_EQ(::mkdir(lock.c_str(), 0777), 0);
         own(lock, kStranger, kStranger);
       },
       false, nullptr},
      {"a stranger's file in a sticky directory",
       [&](const std::string& lock, const fs::path&, int& held) {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chmod(lock.c_str(), 0200), 0);
         own(lock, kStranger, kStranger);
         locked(lock, held);
       },
       true, "is a file of another user, and it cannot be removed: Operation not permitted"},
      {"a stranger's symbolic link in a sticky directory",
       [&](const std::string& lock, const fs::path&, int&) {
         ASSERT_EQ(::symlink("/dev/null", lock.c_str()), 0);
         own(lock, kStranger, kStranger);
       },
       true, "is a symbolic link, and it cannot be removed: Operation not permitted"},
      {"a lock of another writer in the file's group, held",
       [&](const std::string& lock, const fs::path&, int& held) {
         std::ofstream(lock) << "";
         ASSERT_EQ(::chmod(lock.c_str(), 0020), 0);
         own(lock, kStranger, kShared);
         locked(lock, held);
       },
       false, "another program kept it locked", true},
  };
  const std::string lock = file_.string() + ".qx400-lock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown(dir_.c_str(), c.sticky ? 0 : kWriter, 0), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), c.sticky ? 01777 : 0755), 0);
    Write("[A]\n");
    ASSERT_EQ(::chown(file_.c_str(), kWriter, kShared), 0);
    ASSERT_EQ(::chmod(file_.c_str(), c.waited ? 0660 : 0600), 0);
    int held = -1;
    c.plant(lock, dir_, held);
    struct stat planted {};
    ASSERT_EQ(::lstat(lock.c_str(), &planted), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string said = UpdateAsWriter(file_);
    if (c.refusal == nullptr) {
      EXPECT_EQ(said, Said(OdbcIniFailure::kNone) + file_.string());
      EXPECT_EQ(Read(file_), "[A]\n[B]\n");
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
    } else {
      const OdbcIniFailure failure =
          c.waited ? OdbcIniFailure::kLocked : OdbcIniFailure::kObstructed;
      EXPECT_EQ(said.rfind(Said(failure) + file_.string() + ": ", 0), 0u) << said;
      EXPECT_NE(said.find(c.waited ? std::string() : lock + " "), std::string::npos) << said;
      EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
      EXPECT_EQ(Read(file_), "[A]\n");
      struct stat still {};
      ASSERT_EQ(::lstat(lock.c_str(), &still), 0);
      EXPECT_EQ(still.st_ino, planted.st_ino);
    }
    if (fs::exists(dir_ / "victim")) {
      EXPECT_EQ(Read(dir_ / "victim"), "kept");
      fs::remove(dir_ / "victim");
    }
    if (held >= 0) ::close(held);
    std::error_code ec;
    fs::remove(lock, ec);
    std::vector<std::string> names = Names();
    EXPECT_EQ(names, std::vector<std::string>{"odbc.ini"});
  }
}

// A directory where a file made by name can be taken away and replaced by
// another user's (a link) is not one to hand a name to a library that opens
// it again by its name.
TEST_F(OdbcIniFileTest, OnlyADirectoryNoOtherUserCanChangeKeepsOurNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "the directories of other users need root";
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool keeps;
  };
  const Case cases[] = {
      {"this user's, closed", 0700, 0, true},
      {"this user's, readable by all", 0755, 0, true},
      {"this user's, writable by its group", 0770, 0, false},
      {"this user's, writable by all", 0777, 0, false},
      {"this user's, writable by all but sticky", 01777, 0, true},
      {"another user's, closed to others", 0755, kStranger, false},
      {"another user's, sticky", 01777, kStranger, false},
  };
  const fs::path dir = dir_ / "place";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    EXPECT_EQ(KeepsOurNames(dir), c.keeps);
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
  }
  EXPECT_FALSE(KeepsOurNames(dir));
  EXPECT_FALSE(KeepsOurNames(file_));
}

// The kernel's form of an ACL (version 2, then tag, rights and id of each
// entry, in the order tags and ids sort).
struct AclItem {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::string AclBytes(const std::vector<AclItem>& items) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  };
  put(2, 4);
  for (const AclItem& item : items) {
    put(item.tag, 2);
    put(item.perm, 2);
    put(item.id, 4);
  }
  return bytes;
}

std::vector<AclItem> AclItems(const std::string& bytes) {
  std::vector<AclItem> items;
  const auto get = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
  };
  for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    items.push_back({static_cast<std::uint16_t>(get(at, 2)),
                     static_cast<std::uint16_t>(get(at + 2, 2)), get(at + 4, 4)});
  }
  return items;
}

// The rights a named user or group has through `acl` (its entry within the
// mask); 0 without an entry.
unsigned NamedRights(const std::string& acl, std::uint16_t tag, std::uint32_t id) {
  unsigned mask = 7;
  unsigned rights = 0;
  for (const AclItem& item : AclItems(acl)) {
    if (item.tag == kMask) mask = item.perm;
    if (item.tag == tag && item.id == id) rights = item.perm;
  }
  return rights & mask;
}

std::string FileAcl(const fs::path& path) {
  std::string acl(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  acl.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return acl;
}

// In a directory whose default ACL lets a user and a group in, every file
// the writer makes (the temporary file, the lock file) lets them in no
// further than the file it replaces, from the moment it exists; the new
// file has the old one's ACL (or none), never the directory's default, and
// a new file 0666 less the umask.
TEST_F(OdbcIniFileTest, ADirectorysDefaultAclLetsNoOneInTheFileDidNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "fanotify's permission events need root";
  constexpr uid_t kNamedUser = 65533;
  constexpr gid_t kNamedGroup = 65531;
  const std::string inherited = AclBytes({{kUserObj, 7, kNoId},
                                          {kUser, 6, kNamedUser},
                                          {kGroupObj, 7, kNoId},
                                          {kGroup, 6, kNamedGroup},
                                          {kMask, 7, kNoId},
                                          {kOther, 4, kNoId}});
  if (::setxattr(dir_.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) !=
      0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  struct Fixture {
    const char* what;
    bool exists;
    mode_t mode;
    std::string acl;  // the file's own ACL, empty for none
  };
  const Fixture fixtures[] = {
      {"private", true, 0600, {}},
      {"group-writable", true, 0660, {}},
      {"readable by all", true, 0644, {}},
      {"with an ACL of its own", true, 0640,
       AclBytes({{kUserObj, 6, kNoId},
                 {kUser, 4, kNamedUser},
                 {kGroupObj, 4, kNoId},
                 {kMask, 4, kNoId},
                 {kOther, 0, kNoId}})},
      {"new", false, 0666 & ~0022, {}},
  };
  const mode_t umask_before = ::umask(0022);
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    fs::remove(file_);
    if (f.exists) {
      Write("[A]\n");
      // The file as its owner set it up: the directory's default replaced.
      ASSERT_EQ(::removexattr(file_.c_str(), "system.posix_acl_access"), 0);
      ASSERT_EQ(::chmod(file_.c_str(), f.mode), 0);
      if (!f.acl.empty()) {
        ASSERT_EQ(
            ::setxattr(file_.c_str(), "system.posix_acl_access", f.acl.data(), f.acl.size(), 0), 0);
      }
    }
    OpenWatcher watcher(dir_);
    if (!watcher.watching()) GTEST_SKIP() << "no fanotify here: " << std::strerror(errno);
    EXPECT_TRUE(UpdateOdbcIniFile(file_.string(), true, Appending("[B]\n")).ok());
    const std::vector<OpenWatcher::Seen> seen = watcher.Stop();
    int made = 0;
    for (const OpenWatcher::Seen& s : seen) {
      if (s.name == "odbc.ini") continue;
      ++made;
      EXPECT_EQ(s.mode & ~f.mode, 0u) << s.name << " " << std::oct << s.mode;
      EXPECT_EQ(NamedRights(s.acl, kUser, kNamedUser) & ~NamedRights(f.acl, kUser, kNamedUser), 0u)
          << s.name;
      EXPECT_EQ(NamedRights(s.acl, kGroup, kNamedGroup), 0u) << s.name;
    }
    EXPECT_GE(made, f.exists ? 2 : 1) << "the files made beside it were not seen";
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, f.mode);
    EXPECT_EQ(FileAcl(file_), f.acl);
    EXPECT_EQ(Read(file_), f.exists ? "[A]\n[B]\n" : "[B]\n");
  }
  ::umask(umask_before);
}

// A file this process may not write is not replaced, though the directory
// is writable.
TEST_F(OdbcIniFileTest, AFileThisProcessMayNotWriteIsLeftAsItWas) {
  Write("[A]\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  // Root may write every file: the writer is then another user, whose
  // directory it is.
  constexpr uid_t kOther = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir_.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown(file_.c_str(), kOther, kOther), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
                 ::setresuid(kOther, kOther, kOther) != 0)) {
      ::_exit(2);
    }
    const OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
    ::_exit(update.failure == OdbcIniFailure::kUnwritable && update.error == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(file_), "[A]\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"odbc.ini"});
}

// Text unixODBC reads otherwise is not edited, nor made.
TEST_F(OdbcIniFileTest, TextUnixOdbcReadsOtherwiseIsNotEdited) {
  const std::string long_line = "[A]\nDescription=" + std::string(987, 'x') + "[OTHER]\nK=1\n";
  Write(long_line);
  OdbcIniUpdate update = UpdateOdbcIniFile(file_.string(), false, Appending("[B]\n"));
  EXPECT_EQ(update.failure, OdbcIniFailure::kMisread);
  EXPECT_NE(update.detail.find("line 2 is 1006 bytes long"), std::string::npos) << update.detail;
  EXPECT_NE(DescribeOdbcIniFailure(file_.string(), update).find(file_.string() + ": line 2"),
            std::string::npos);
  EXPECT_EQ(Read(file_), long_line);
  Write("[A]\n");
  update = UpdateOdbcIniFile(file_.string(), false,
                             Appending("[B]\nK=" + std::string(1000, 'y') + "\n"));
  EXPECT_EQ(update.failure, OdbcIniFailure::kMisread);
  EXPECT_EQ(Read(file_), "[A]\n");
}

struct MisreadCase {
  const char* name;
  std::string text;
  const char* reason;  // a part of the reason, or nullptr when read alike
};

// What unixODBC 2.3 was seen to read: a line of 999 bytes or more in pieces
// of 999; nothing of a file whose first entry or header is not a header at
// the start of its line.
const MisreadCase kMisreadCases[] = {
    {"Plain", "; c\n\n[A]\nK=1\n  [B]\n  K = 2\n", nullptr},
    {"BlankAndCommentLinesFirst", " \r\n\t;c\n#c\n[A]\n", nullptr},
    {"CrLf", "[A]\r\nK=1\r\n", nullptr},
    {"Empty", "", nullptr},
    {"LongestWholeLine", "[A]\nK=" + std::string(996, 'x') + "\n", nullptr},
    {"LineOfAPieceAndMore", "[A]\nK=" + std::string(997, 'x') + "\n", "line 2 is 999 bytes"},
    {"LongCommentToo", "[A]\n;" + std::string(1200, 'x') + "\n", "line 2 is 1201 bytes"},
    {"LongLastLineWithoutEnd", "[A]\nK=" + std::string(1100, 'x'), "line 2 is 1102 bytes"},
    {"IndentedFirstHeader", "; c\n  [A]\nK=1\n", "line 2, the first section's header, is indented"},
    {"TabIndentedFirstHeader", "\t[A]\n", "line 1, the first section's header, is indented"},
    {"EntryBeforeTheFirstSection", "K=1\n[A]\n", "line 1 holds an entry before the first section"},
    {"KeyWithoutEqualsFirst", "\nstray\n[A]\n", "line 2 holds an entry"},
};

class OdbcIniMisreadingTest : public ::testing::TestWithParam<MisreadCase> {};

TEST_P(OdbcIniMisreadingTest, NamesTheLineAndWhy) {
  const MisreadCase& c = GetParam();
  const std::optional<std::string> reason = OdbcIniMisreading(c.text);
  if (c.reason == nullptr) {
    EXPECT_FALSE(reason.has_value()) << *reason;
  } else {
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcIniMisreadingTest, ::testing::ValuesIn(kMisreadCases),
                         [](const ::testing::TestParamInfo<MisreadCase>& info) {
                           return std::string(info.param.name);
                         });

// The editor finds sections and keys by the ASCII letters' case alone in
// every process locale (the Turkish ones case 'I' and 'i' apart), as
// unixODBC finds them under "C": the edit changes the lines that are there
// rather than adding a section or a key of another spelling.
TEST(OdbcIniText, NamesMatchByAsciiCaseInEveryLocale) {
  const std::string text =
      "[Invoices]\nDRIVER=X\nLastUser=A\nLIBRARYLIST=L\n[ini]\ni=1\n[\xDDNVOICES]\nDriver=Z\n";
  qx::testing::UnderEachProcessLocale([&] {
    const OdbcIniKey keys[] = {{"lastuser", "B"}, {"LibraryList", "M"}, {"driver", "Y"}};
    const OdbcIniEdit edit = EditOdbcIniText(text, "INVOICES", keys);
    EXPECT_TRUE(edit.found);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(edit.text,
              "[Invoices]\nDRIVER=Y\nLastUser=B\nLIBRARYLIST=M\n[ini]\ni=1\n[\xDDNVOICES]\n"
              "Driver=Z\n");
    const auto ini = OdbcIniSectionKeys(text, "INI");
    ASSERT_TRUE(ini.has_value());
    EXPECT_EQ(*ini, (std::vector<std::pair<std::string, std::string>>{{"i", "1"}}));
    // A byte above 0x7F has no case in these names.
    const auto dotted = OdbcIniSectionKeys(text, "\xFDnvoices");
    EXPECT_FALSE(dotted.has_value());
    bool removed = false;
    EXPECT_EQ(RemoveOdbcIniSection(text, "invoices", &removed),
              "[ini]\ni=1\n[\xDDNVOICES]\nDriver=Z\n");
    EXPECT_TRUE(removed);
  });
}

}  // namespace
}  // namespace qx::platform
