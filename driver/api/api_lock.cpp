// The API lock: the process lock and the named semaphore, taken per call.
#include "driver/api/api_lock.h"


namespace qx::driver {

CApiLock::CApiLock(std::unique_ptr<qx::platform::NamedSemaphore> named)
    : named_(std::move(named)) {}

bool CApiLock::WaitProcessLock() {
  std::unique_lock lock(process_mutex_);
  // Most calls find the lock free: take it without reading the clock.
  if (!process_held_) {
    process_held_ = true;
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait_.load();
  if (!process_free_.wait_until(lock, deadline, [this] { return !process_held_; })) return false;
  process_held_ = true;
  return true;
}

void CApiLock::ReleaseProcessLock() {
  {
    std::lock_guard lock(process_mutex_);
    process_held_ = false;
  }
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

bool CApiLock::TouchNamedSemaphore() {
  if (!named_ || !named_->Wait(wait_.load())) return false;
  named_->Release();
  return true;
}

}  // namespace qx::driver
