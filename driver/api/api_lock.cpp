// The API lock: the process lock and the named semaphore, taken per call.
#include "driver/api/api_lock.h"

#include <new>

namespace qx::driver {

CApiLock::CApiLock(std::unique_ptr<qx::platform::NamedSemaphore> named)
    : named_(std::move(named)) {}

bool CApiLock::TryTakeProcessLock() {
  bool free = false;
  return process_held_.compare_exchange_strong(free, true, std::memory_order_seq_cst);
}

bool CApiLock::WaitProcessLock() {
  if (TryTakeProcessLock()) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait_.load();
  std::unique_lock lock(process_mutex_);
  // Counted before the flag is looked at again: a release that comes after
  // this either leaves the flag free for that look or sees the count and
  // signals.
  process_waiters_.fetch_add(1, std::memory_order_seq_cst);
  const bool taken =
      process_free_.wait_until(lock, deadline, [this] { return TryTakeProcessLock(); });
  process_waiters_.fetch_sub(1, std::memory_order_seq_cst);
  return taken;
}

void CApiLock::ReleaseProcessLock() {
  process_held_.store(false, std::memory_order_seq_cst);
  if (process_waiters_.load(std::memory_order_seq_cst) == 0) return;
  // Taking the mutex orders this signal after a waiter's look at the flag:
  // it is then waiting, and is woken.
  { std::lock_guard lock(process_mutex_); }
  process_free_.notify_one();
}

bool CApiLock::IsApiBusy(bool traced, CApiHold& hold) {
  hold = CApiHold{};
  if (!WaitProcessLock()) return true;
  hold.process = true;
  if (!traced) return false;
  if (named_ && named_->Wait(wait_.load())) {
    hold.named = true;
    return false;
  }
  LeaveApi(hold);
  return true;
}

bool CApiLock::AddNamedSemaphore(CApiHold& hold) {
  if (hold.named) return true;
  if (!hold.process || !named_ || !named_->Wait(wait_.load())) return false;
  hold.named = true;
  return true;
}

void CApiLock::LeaveApi(CApiHold& hold) {
  if (hold.named) {
    named_->Release();
    hold.named = false;
  }
  if (hold.process) {
    ReleaseProcessLock();
    hold.process = false;
  }
}

bool CApiLock::HoldForExit(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool taken = TryTakeProcessLock();
  if (!taken) {
    std::unique_lock lock(process_mutex_);
    process_waiters_.fetch_add(1, std::memory_order_seq_cst);
    taken = process_free_.wait_until(lock, deadline, [this] { return TryTakeProcessLock(); });
    process_waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }
  if (!taken) return false;
  if (process_waiters_.load(std::memory_order_seq_cst) != 0) {
    ReleaseProcessLock();
    return false;
  }
  return true;
}

void CApiLock::StartFreeInForkedChild() {
  process_held_.store(false, std::memory_order_relaxed);
  process_waiters_.store(0, std::memory_order_relaxed);
  // A waiter of the parent may have held the mutex at the fork: the child's
  // are made anew over them, never unlocked or destroyed.
  new (&process_mutex_) std::mutex;
  new (&process_free_) std::condition_variable;
}

bool CApiLock::TouchNamedSemaphore() {
  if (!named_ || !named_->Wait(wait_.load())) return false;
  named_->Release();
  return true;
}

}  // namespace qx::driver
