// The named semaphore lives in a small per-user object file (in the private
// runtime directory, mapped shared) holding a robust,
// process-shared mutex. The creator initialises the mutex before it publishes
// the "initialised" mark, so an opener never uses a half-made mutex; an object
// whose creator died before publishing is replaced. The object counts the
// processes' handles on it and goes when the last one is closed, as a
// Windows semaphore does with its last handle; a process that dies holding
// one leaves it in place. A block its last closer marked gone but died
// before removing the name is replaced by the next opener.
#include "platform/named_semaphore.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/c_messages.h"
#include "platform/file_write.h"
#include "platform/posix_shm.h"
#include "platform/process.h"

namespace qx::platform {

namespace {

// Marks a block whose mutex is ready; any other value means not (yet) ready.
constexpr std::uint32_t kReadyMark = 0x51583453;
// Marks a block whose last handle is being closed: its name is about to go,
// and an opener looks again.
constexpr std::uint32_t kGoneMark = 0x474F4E45;

struct SemaphoreBlock {
  std::atomic<std::uint32_t> ready;
  pthread_mutex_t mutex;
  std::atomic<std::uint32_t> handles;  // open handles of every process
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "the ready mark is shared between processes");

// The object's identity, so that only this object's name is removed.
struct ObjectId {
  dev_t device = 0;
  ino_t inode = 0;
};

ObjectId IdOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// The name, when it still names the object `id`, is removed.
void RemoveName(const std::string& shm_name, ObjectId id) {
  detail::ShmFd fd;
  if (!detail::OpenShm(shm_name, false, fd)) return;
  const ObjectId now = IdOf(fd.get());
  if (now.inode == id.inode && now.device == id.device) detail::UnlinkShm(shm_name);
}

bool InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            // A second wait by the holder fails at once instead of hanging.
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
            pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

class PosixNamedSemaphore final : public NamedSemaphore {
 public:
  PosixNamedSemaphore(SemaphoreBlock* block, std::string shm_name, ObjectId id)
      : block_(block), shm_name_(std::move(shm_name)), id_(id), owner_(CurrentProcessId()) {}
  ~PosixNamedSemaphore() override {
    // A child forked after the handle was opened holds a copy of its mapping,
    // not a handle of its own: its end gives back the mapping only, and the
    // handle and the name stay its parent's.
    if (owner_ != CurrentProcessId()) {
      ::munmap(block_, sizeof(SemaphoreBlock));
      return;
    }
    // The last handle takes the name with it, unless another handle was
    // opened meanwhile: an opener counts itself before it looks at the mark,
    // and this side marks the block before it looks at the count.
    if (block_->handles.fetch_sub(1) == 1) {
      std::uint32_t ready = kReadyMark;
      if (block_->ready.compare_exchange_strong(ready, kGoneMark)) {
        if (block_->handles.load() == 0) {
          RemoveName(shm_name_, id_);
        } else {
          block_->ready.store(kReadyMark);
        }
      }
    }
    ::munmap(block_, sizeof(SemaphoreBlock));
  }

  bool Wait(std::chrono::milliseconds timeout) override {
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    const auto ms = timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
      const int rc = pthread_mutex_timedlock(&block_->mutex, &deadline);
      if (rc == 0) return true;
      if (rc == EOWNERDEAD) {
        // The previous holder died while holding it: the protected data is
        // the shared areas, which stay usable, so take the lock over.
        pthread_mutex_consistent(&block_->mutex);
        return true;
      }
      if (rc == EINTR || rc == EAGAIN) continue;
      return false;  // ETIMEDOUT, EDEADLK (held by this thread), ENOTRECOVERABLE
    }
  }

  void Release() override { pthread_mutex_unlock(&block_->mutex); }

 private:
  SemaphoreBlock* block_;
  std::string shm_name_;
  ObjectId id_;
  std::uint32_t owner_;  // the process that opened the handle
};

void Say(std::string* why, const std::string& path, const std::string& reason) {
  if (why != nullptr) *why = path + ": " + reason;
}

SemaphoreBlock* Map(int fd) {
  return static_cast<SemaphoreBlock*>(detail::MapShm(fd, sizeof(SemaphoreBlock), true));
}

enum class Readiness { kReady, kGone, kNever, kLeftGone };

// True while the name still names the object `id`.
bool NamesObject(const std::string& shm_name, ObjectId id) {
  detail::ShmFd fd;
  if (!detail::OpenShm(shm_name, false, fd)) return false;
  const ObjectId now = IdOf(fd.get());
  return now.inode == id.inode && now.device == id.device;
}

// A block marked gone whose name stays for this long was left so by a
// process that ended between marking it and removing the name: a closer
// takes a few instructions from one to the other.
constexpr int kGoneAttempts = 200;  // of 5 ms

Readiness WaitReady(const SemaphoreBlock* block, const std::string& shm_name, ObjectId id) {
  int gone_seen = 0;
  for (int attempt = 0; attempt < 200 + kGoneAttempts; ++attempt) {
    const std::uint32_t mark = block->ready.load();
    if (mark == kReadyMark) return Readiness::kReady;
    if (mark == kGoneMark) {
      // Its closer removes the name, or finds a handle opened meanwhile and
      // marks it ready again; a name that stays on a gone block is left.
      if (!NamesObject(shm_name, id)) return Readiness::kGone;
      if (++gone_seen >= kGoneAttempts) return Readiness::kLeftGone;
    } else if (attempt >= 200) {
      return Readiness::kNever;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Readiness::kNever;
}

// Counts a handle on a ready block; false when its last handle is being
// closed meanwhile (the name goes: look again).
bool AddHandle(SemaphoreBlock* block) {
  block->handles.fetch_add(1);
  if (block->ready.load() == kReadyMark) return true;
  block->handles.fetch_sub(1);
  return false;
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::CreateOrOpen(std::string_view name) {
  return CreateOrOpen(name, nullptr);
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::CreateOrOpen(std::string_view name,
                                                             std::string* why) {
  const std::string shm_name = detail::ShmPath(name, why);
  if (shm_name.empty()) return nullptr;
  // Further rounds follow the removal of an object whose creator never
  // finished it, and an object whose last handle was closing.
  int unfinished = 0;
  for (int round = 0; round < 100 && unfinished < 2; ++round) {
    detail::ShmFd fd;
    const detail::ShmOpen how = detail::CreateOrOpenShm(shm_name, fd, why);
    if (how == detail::ShmOpen::kFailed) return nullptr;
    const ObjectId id = IdOf(fd.get());
    if (how == detail::ShmOpen::kCreated) {
      if (!SetFileSize(fd.get(), sizeof(SemaphoreBlock))) {
        Say(why, shm_name, SystemErrorText(errno));
        detail::UnlinkShm(shm_name);
        return nullptr;
      }
      SemaphoreBlock* block = Map(fd.get());
      if (block == nullptr || !InitialiseMutex(&block->mutex)) {
        Say(why, shm_name, "it cannot be mapped or initialised");
        if (block != nullptr) ::munmap(block, sizeof(SemaphoreBlock));
        detail::UnlinkShm(shm_name);
        return nullptr;
      }
      block->handles.store(1);
      block->ready.store(kReadyMark);
      return std::make_unique<PosixNamedSemaphore>(block, shm_name, id);
    }
    if (detail::WaitForSize(fd.get(), sizeof(SemaphoreBlock)) >= sizeof(SemaphoreBlock)) {
      // An object sized without its blocks (its creator met a full file
      // system) is given them, or refused while no space is there.
      if (!detail::Backed(fd.get(), sizeof(SemaphoreBlock), true, shm_name, why)) return nullptr;
      SemaphoreBlock* block = Map(fd.get());
      if (block == nullptr) {
        Say(why, shm_name, "it cannot be mapped");
        return nullptr;
      }
      const Readiness readiness = WaitReady(block, shm_name, id);
      if (readiness == Readiness::kReady && AddHandle(block)) {
        return std::make_unique<PosixNamedSemaphore>(block, shm_name, id);
      }
      ::munmap(block, sizeof(SemaphoreBlock));
      if (readiness == Readiness::kLeftGone) {
        // No handle is on it any more (its last one marked it): a new
        // object takes the name.
        RemoveName(shm_name, id);
        continue;
      }
      if (readiness != Readiness::kNever) {
        // Its last handle is closing and takes the name: a new one follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
    }
    // Never sized or never marked ready: its creator is gone.
    ++unfinished;
    RemoveName(shm_name, id);
  }
  Say(why, shm_name, "no process ever finished making it");
  return nullptr;
}

}  // namespace qx::platform
