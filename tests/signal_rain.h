// A rain of signals on the thread under test: SIGALRM every `period`, sent to
// this thread alone and caught by a handler installed without SA_RESTART, as
// Python, profilers and timers install theirs. Every blocking call the thread
// makes meanwhile is interrupted with EINTR, again and again.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace qx::testing {

class SignalRain {
 public:
  explicit SignalRain(std::chrono::microseconds period = std::chrono::milliseconds(1)) {
    struct sigaction action {};
    action.sa_handler = &Count;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls answer EINTR
    sigaction(SIGALRM, &action, &previous_);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));  // this thread only
    armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (!armed_) return;
    itimerspec every{};
    every.it_interval.tv_sec = static_cast<time_t>(period.count() / 1000000);
    every.it_interval.tv_nsec = static_cast<long>(period.count() % 1000000) * 1000;
    every.it_value = every.it_interval;
    timer_settime(timer_, 0, &every, nullptr);
  }
  ~SignalRain() {
    if (armed_) timer_delete(timer_);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  SignalRain(const SignalRain&) = delete;
  SignalRain& operator=(const SignalRain&) = delete;

  bool armed() const { return armed_; }
  // Signals caught since the process started.
  static long Caught() { return caught().load(); }

 private:
  static std::atomic<long>& caught() {
    static std::atomic<long> count{0};
    return count;
  }
  static void Count(int) { caught().fetch_add(1, std::memory_order_relaxed); }

  struct sigaction previous_ {};
  timer_t timer_{};
  bool armed_ = false;
};

}  // namespace qx::testing
