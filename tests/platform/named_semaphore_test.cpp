#include "platform/named_semaphore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc_name.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

using std::chrono::milliseconds;

// A child process that takes the semaphore, reports on `ready`, then waits
// for a byte on `go` and either releases it or dies holding it.
pid_t HoldInChild(const char* name, bool release, int ready_fd[2], int go_fd[2]) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  auto sem = NamedSemaphore::CreateOrOpen(name);
  const char ok = (sem && sem->Wait(milliseconds(5000))) ? 'y' : 'n';
  (void)!::write(ready_fd[1], &ok, 1);
  char go = 0;
  (void)!::read(go_fd[0], &go, 1);
  if (release && sem) sem->Release();
  ::_exit(0);
}

struct Pipes {
  int ready[2];
  int go[2];
  Pipes() {
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
  }
  ~Pipes() {
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
  char WaitReady() {
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    return c;
  }
  void Go() { EXPECT_EQ(::write(go[1], "g", 1), 1); }
};

int ExitStatus(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(NamedSemaphoreTest, HeldByAnotherProcessTimesOutThenCanBeHad) {
  testing::SandboxDirectory();
  auto sem = NamedSemaphore::CreateOrOpen("QX400Semaphore");
  ASSERT_TRUE(sem);
  Pipes pipes;
  const pid_t child = HoldInChild("QX400Semaphore", true, pipes.ready, pipes.go);
  ASSERT_EQ(pipes.WaitReady(), 'y');
  EXPECT_FALSE(sem->Wait(milliseconds(100)));
  EXPECT_FALSE(sem->Wait(milliseconds(0)));
  pipes.Go();
  EXPECT_TRUE(sem->Wait(milliseconds(10000)));
  sem->Release();
  EXPECT_EQ(ExitStatus(child), 0);
}

TEST(NamedSemaphoreTest, HolderThatDiesIsTakenOver) {
  testing::SandboxDirectory();
  auto sem = NamedSemaphore::CreateOrOpen("QX400Semaphore");
  ASSERT_TRUE(sem);
  Pipes pipes;
  const pid_t child = HoldInChild("QX400Semaphore", false, pipes.ready, pipes.go);
  ASSERT_EQ(pipes.WaitReady(), 'y');
  pipes.Go();
  ExitStatus(child);
  ASSERT_TRUE(sem->Wait(milliseconds(10000)));
  sem->Release();
  // Taken over for good: later waits work as usual.
  ASSERT_TRUE(sem->Wait(milliseconds(1000)));
  sem->Release();
}

TEST(NamedSemaphoreTest, ThreadsNeverOverlapAndTheHolderCannotTakeItTwice) {
  testing::SandboxDirectory();
  auto first = NamedSemaphore::CreateOrOpen("QX400Semaphore");
  auto second = NamedSemaphore::CreateOrOpen("qx400semaphore-other");
  ASSERT_TRUE(first && second);
  // One object per name, whoever opens it.
  auto again = NamedSemaphore::CreateOrOpen("QX400Semaphore");
  ASSERT_TRUE(again);
  ASSERT_TRUE(first->Wait(milliseconds(100)));
  EXPECT_FALSE(again->Wait(milliseconds(50)));
  EXPECT_FALSE(first->Wait(milliseconds(50)));  // no silent recursion
  EXPECT_TRUE(second->Wait(milliseconds(50)));  // another name is another object
  second->Release();
  first->Release();

  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      NamedSemaphore& sem = (t % 2 == 0) ? *first : *again;
      for (int i = 0; i < 200; ++i) {
        if (!sem.Wait(milliseconds(30000))) {
          ++overlaps;
          continue;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
        sem.Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(NamedSemaphoreTest, ReplacesAnObjectWhoseCreatorNeverFinishedIt) {
  testing::SandboxDirectory();
  const std::string name = IpcObjectPath("Abandoned");
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);  // sized, but never marked ready
  ::close(fd);
  auto sem = NamedSemaphore::CreateOrOpen("Abandoned");
  ASSERT_TRUE(sem);
  EXPECT_TRUE(sem->Wait(milliseconds(100)));
  sem->Release();
}

// A process killed between marking a block gone (its last handle closing)
// and removing its name leaves the block so: the next opener replaces it,
// and the new object works (every opener after it shares it).
TEST(NamedSemaphoreTest, ReplacesABlockLeftMarkedGone) {
  testing::SandboxDirectory();
  auto first = NamedSemaphore::CreateOrOpen("LeftGone");
  ASSERT_TRUE(first);
  const std::string name = IpcObjectPath("LeftGone");
  const int fd = ::open(name.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  // The block as a killed closer leaves it: no handles, marked gone (the
  // mark is the block's first word), the name in place.
  void* view = ::mmap(nullptr, static_cast<std::size_t>(before.st_size), PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  const std::uint32_t gone = 0x474F4E45;
  std::memcpy(view, &gone, sizeof gone);
  auto second = NamedSemaphore::CreateOrOpen("LeftGone");
  ASSERT_TRUE(second);
  auto third = NamedSemaphore::CreateOrOpen("LeftGone");
  ASSERT_TRUE(third);
  struct stat after {};
  const int now = ::open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(now, 0);
  ASSERT_EQ(::fstat(now, &after), 0);
  ::close(now);
  EXPECT_NE(after.st_ino, before.st_ino);
  ASSERT_TRUE(second->Wait(milliseconds(100)));
  EXPECT_FALSE(third->Wait(milliseconds(50)));  // one object: the second holds it
  second->Release();
  EXPECT_TRUE(third->Wait(milliseconds(100)));
  third->Release();
  first.reset();  // the old block's handle: the new object's name stays
  const int kept = ::open(name.c_str(), O_RDONLY, 0);
  EXPECT_GE(kept, 0);
  if (kept >= 0) ::close(kept);
  ::munmap(view, static_cast<std::size_t>(before.st_size));
  ::close(fd);
}

bool NameExists(const char* name) {
  const int fd = ::open(qx::platform::IpcObjectPath(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The object lives while any process has a handle on it, as a Windows
// semaphore does, and the last handle to close takes its name: whichever
// handle that is, the creator's or an opener's.
TEST(NamedSemaphoreTest, TheLastHandleToCloseTakesTheName) {
  testing::SandboxDirectory();
  struct Case {
    const char* what;
    std::vector<int> close_order;  // handles by the order they were made
  };
  const Case cases[] = {
      {"creator last", {1, 2, 0}},
      {"creator first", {0, 1, 2}},
      {"opener between", {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<NamedSemaphore>> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(NamedSemaphore::CreateOrOpen("Counted"));
    for (const auto& h : handles) ASSERT_TRUE(h);
    for (std::size_t k = 0; k < c.close_order.size(); ++k) {
      EXPECT_TRUE(NameExists("Counted"));
      handles[static_cast<std::size_t>(c.close_order[k])].reset();
    }
    EXPECT_FALSE(NameExists("Counted"));
  }
}

// A child forked after its parent opened the handle ends with its copy of it
// (an exit() runs the static teardown that holds it): the name stays, and the
// parent's handle is still counted, so its own close is the one that takes
// the name; a handle the child opened itself is the child's to close.
TEST(NamedSemaphoreTest, AForkedChildsEndLeavesItsParentsHandleAndName) {
  testing::SandboxDirectory();
  for (const bool child_opens_its_own : {false, true}) {
    SCOPED_TRACE(child_opens_its_own ? "the child opens one of its own too" : "inherited only");
    auto mine = NamedSemaphore::CreateOrOpen("Inherited");
    ASSERT_TRUE(mine);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::unique_ptr<NamedSemaphore> own;
      if (child_opens_its_own) own = NamedSemaphore::CreateOrOpen("Inherited");
      own.reset();
      mine.reset();  // the copy the fork gave
      ::_exit(NameExists("Inherited") ? 0 : 1);
    }
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_TRUE(NameExists("Inherited"));
    // The parent's handle is still one, and still works.
    ASSERT_TRUE(mine->Wait(milliseconds(5000)));
    mine->Release();
    mine.reset();
    EXPECT_FALSE(NameExists("Inherited"));
  }
}

// A process that ends without closing its handle leaves the object in place
// for the others (its count is never taken back).
TEST(NamedSemaphoreTest, AProcessThatDiesKeepsTheObjectAlive) {
  testing::SandboxDirectory();
  auto mine = NamedSemaphore::CreateOrOpen("Orphaned");
  ASSERT_TRUE(mine);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto other = NamedSemaphore::CreateOrOpen("Orphaned").release();  // never closed
    ::_exit(other != nullptr ? 0 : 1);
  }
  EXPECT_EQ(ExitStatus(pid), 0);
  mine.reset();
  EXPECT_TRUE(NameExists("Orphaned"));
  ::unlink(qx::platform::IpcObjectPath("Orphaned").c_str());
}

// Handles opened and closed all the time from many threads, while no handle
// stays open for long: whenever the name goes and comes again, every holder
// still holds one and the same object, so no two holders ever meet inside.
TEST(NamedSemaphoreTest, HandlesComingAndGoingNeverSplitTheObject) {
  testing::SandboxDirectory();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto sem = NamedSemaphore::CreateOrOpen("Churning");
        if (!sem || !sem->Wait(milliseconds(5000))) {
          ++failures;
          continue;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
        sem->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(NameExists("Churning"));
}

}  // namespace
}  // namespace qx::platform
