// The API lock. Every export but SQLError and SQLCancel holds the process
// lock for its whole call (SQLError only while it is traced, so that its
// record is written whole); a traced call also holds the named semaphore
// "QX400Semaphore", taken second and released first, which the assistant
// holds around its accesses to the shared memory areas. What a call holds is
// kept per call (CApiHold), so a wait that times out in one call never
// changes what another call holds.
//
// The process lock is an atomic flag, with a mutex and condition variable
// for the calls that find it taken, rather than a semaphore: atomics and a
// timed wait on a condition variable are what thread checkers follow, so a
// data race between two calls is still found. A call that finds the flag
// free (nearly every call) touches neither the mutex nor the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/named_semaphore.h"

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
  ~CApiLock() = default;
  CApiLock(const CApiLock&) = delete;
  CApiLock& operator=(const CApiLock&) = delete;

  // True when the call cannot have what it needs (it then holds nothing);
  // false when `hold` now holds the process lock and, when traced, the named
  // semaphore.
  bool IsApiBusy(bool traced, CApiHold& hold);
  // Releases exactly what `hold` took, named semaphore first.
  void LeaveApi(CApiHold& hold);
  // A call that holds the process lock untraced and is found traced after
  // its body (a connect, once its data source is known) takes the named
  // semaphore too before it writes its record, within the same wait. True
  // when `hold` now holds it.
  bool AddNamedSemaphore(CApiHold& hold);

  // SQLCancel's step: waits for the named semaphore and, when it got it,
  // releases it at once. True when it was had.
  bool TouchNamedSemaphore();

  // The library's exit step: takes the process lock for good when it can be
  // had within `wait` and no other call waits for it; false (nothing held)
  // while a call runs or waits, whose lock must then outlive the exit.
  bool HoldForExit(std::chrono::milliseconds wait);

  // A forked child's step: no call runs in the child at its start (the
  // thread that held the process lock in the parent does not exist there),
  // so the lock and its waiters' record start free. The named semaphore is
  // shared with the parent, whose holder gives it back.
  void StartFreeInForkedChild();

  // Unit tests shorten the waits; the product always waits 30000 ms.
  void SetWaitForTesting(std::chrono::milliseconds wait) { wait_ = wait; }
  std::chrono::milliseconds wait() const { return wait_; }

 private:
  bool WaitProcessLock();
  void ReleaseProcessLock();

  bool TryTakeProcessLock();

  std::atomic<bool> process_held_{false};
  // Calls waiting for the flag (counted under process_mutex_): a release
  // signals only when there are any.
  std::atomic<int> process_waiters_{0};
  std::mutex process_mutex_;
  std::condition_variable process_free_;
  std::unique_ptr<qx::platform::NamedSemaphore> named_;
  std::atomic<std::chrono::milliseconds> wait_{kDefaultWait};
};

}  // namespace qx::driver
