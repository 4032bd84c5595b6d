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
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back({name.filename().string(), st.st_mode & 07777, st.st_uid, st.st_gid});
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
