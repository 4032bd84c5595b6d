#include "driver/api/api_lock.h"

#include <cerrno>
#include <ctime>

namespace qx::driver {

CApiLock::CApiLock(std::unique_ptr<qx::platform::NamedSemaphore> named)
    : named_(std::move(named)) {
  // Count 1, private to the process.
  process_lock_ready_ = sem_init(&process_lock_, 0, 1) == 0;
}

CApiLock::~CApiLock() {
  if (process_lock_ready_) sem_destroy(&process_lock_);
}

bool CApiLock::WaitProcessLock() {
  if (!process_lock_ready_) return false;
  // Most calls find the lock free: take it without reading the clock.
  if (sem_trywait(&process_lock_) == 0) return true;
  const auto wait = wait_.load();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
  deadline.tv_nsec += static_cast<long>(ns % 1000000000);
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    if (sem_clockwait(&process_lock_, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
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
    sem_post(&process_lock_);
    hold.process = false;
  }
}

bool CApiLock::TouchNamedSemaphore() {
  if (!named_ || !named_->Wait(wait_.load())) return false;
  named_->Release();
  return true;
}

}  // namespace qx::driver
