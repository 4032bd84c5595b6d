// The named semaphore lives in a small per-user shm object holding a robust,
// process-shared mutex. The creator initialises the mutex before it publishes
// the "initialised" mark, so an opener never uses a half-made mutex; an object
// whose creator died before publishing is replaced.
#include "platform/named_semaphore.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include "platform/ipc_name.h"
#include "platform/posix_shm.h"

namespace qx::platform {

namespace {

// Marks a block whose mutex is ready; any other value means not (yet) ready.
constexpr std::uint32_t kReadyMark = 0x51583453;

struct SemaphoreBlock {
  std::atomic<std::uint32_t> ready;
  pthread_mutex_t mutex;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "the ready mark is shared between processes");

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
  explicit PosixNamedSemaphore(SemaphoreBlock* block) : block_(block) {}
  ~PosixNamedSemaphore() override { ::munmap(block_, sizeof(SemaphoreBlock)); }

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
};

SemaphoreBlock* Map(int fd) {
  return static_cast<SemaphoreBlock*>(detail::MapShm(fd, sizeof(SemaphoreBlock), true));
}

bool WaitReady(const SemaphoreBlock* block) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (block->ready.load(std::memory_order_acquire) == kReadyMark) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

std::unique_ptr<NamedSemaphore> NamedSemaphore::CreateOrOpen(std::string_view name) {
  const std::string shm_name = IpcObjectName(name);
  // The second round follows the removal of an object whose creator never
  // finished it.
  for (int round = 0; round < 2; ++round) {
    detail::ShmFd fd;
    const detail::ShmOpen how = detail::CreateOrOpenShm(shm_name, fd);
    if (how == detail::ShmOpen::kFailed) return nullptr;
    if (how == detail::ShmOpen::kCreated) {
      if (::ftruncate(fd.get(), sizeof(SemaphoreBlock)) != 0) {
        ::shm_unlink(shm_name.c_str());
        return nullptr;
      }
      SemaphoreBlock* block = Map(fd.get());
      if (block == nullptr || !InitialiseMutex(&block->mutex)) {
        if (block != nullptr) ::munmap(block, sizeof(SemaphoreBlock));
        ::shm_unlink(shm_name.c_str());
        return nullptr;
      }
      block->ready.store(kReadyMark, std::memory_order_release);
      return std::make_unique<PosixNamedSemaphore>(block);
    }
    if (detail::WaitForSize(fd.get(), sizeof(SemaphoreBlock)) >= sizeof(SemaphoreBlock)) {
      SemaphoreBlock* block = Map(fd.get());
      if (block == nullptr) return nullptr;
      if (WaitReady(block)) return std::make_unique<PosixNamedSemaphore>(block);
      ::munmap(block, sizeof(SemaphoreBlock));
    }
    // Never sized or never marked ready: its creator is gone.
    ::shm_unlink(shm_name.c_str());
  }
  return nullptr;
}

}  // namespace qx::platform
