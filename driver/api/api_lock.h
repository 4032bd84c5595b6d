// The API lock. Every export but SQLError and SQLCancel holds the process
// lock for its whole call; a traced call also holds the named semaphore
// "QX400Semaphore", taken second and released first, which the assistant
// holds around its accesses to the shared memory areas. What a call holds is
// kept per call (CApiHold), so a wait that times out in one call never
// changes what another call holds.
#pragma once

#include "platform/named_semaphore.h"

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace qx::driver {

struct CApiHold {
  bool process = false;
  bool named = false;
};

class CApiLock {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{30000};

  // `named` may be null: a traced call then cannot have the lock.
  explicit CApiLock(std::unique_ptr<qx::platform::NamedSemaphore> named);
  ~CApiLock();
  CApiLock(const CApiLock&) = delete;
  CApiLock& operator=(const CApiLock&) = delete;

  // True when the call cannot have what it needs (it then holds nothing);
  // false when `hold` now holds the process lock and, when traced, the named
  // semaphore.
  bool IsApiBusy(bool traced, CApiHold& hold);
  // Releases exactly what `hold` took, named semaphore first.
  void LeaveApi(CApiHold& hold);

  // SQLCancel's step: waits for the named semaphore and, when it got it,
  // releases it at once. True when it was had.
  bool TouchNamedSemaphore();

  // Unit tests shorten the waits; the product always waits 30000 ms.
  void SetWaitForTesting(std::chrono::milliseconds wait) { wait_ = wait; }
  std::chrono::milliseconds wait() const { return wait_; }

 private:
  bool WaitProcessLock();

  sem_t process_lock_;
  bool process_lock_ready_ = false;
  std::unique_ptr<qx::platform::NamedSemaphore> named_;
  std::atomic<std::chrono::milliseconds> wait_{kDefaultWait};
};

}  // namespace qx::driver
