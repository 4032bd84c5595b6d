// Waits that a signal does not shorten: a deadline taken once, and the calls
// that resume after EINTR with the time that is left of it.
//
// A handler installed without SA_RESTART (Python's, a profiler's, a timer's)
// makes every blocking call return EINTR when its signal arrives. A wait on a
// partner that took that for an answer ("nothing came", "it failed") would end
// a conversation that is fine; one that started its whole wait again would
// never end under a steady rain of signals. Every wait of the system goes
// through these instead.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace qx::platform {

// When a wait must be over, taken once when the wait begins.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `wait` from now; a negative wait is none, one of more than a year never ends.
  explicit Deadline(std::chrono::milliseconds wait);
  static Deadline At(Clock::time_point at);
  // A deadline that never comes (a wait bounded elsewhere, or none).
  static Deadline Never();

  bool never() const { return never_; }
  Clock::time_point at() const { return at_; }
  bool Passed() const;
  // What is left of the wait, never negative (the largest value for Never).
  std::chrono::milliseconds Left() const;
  // The timeout to give poll() now: what is left, rounded up to a whole
  // millisecond so that a wait never wakes early and spins; -1 for Never.
  int PollTimeout() const;

 private:
  Deadline() = default;
  Clock::time_point at_{};
  bool never_ = false;
};

// poll() until one of `fds` is ready or the deadline passes, resumed after a
// signal with the time left: > 0 ready, 0 the deadline passed, -1 an error
// other than EINTR (errno set).
int PollUntil(pollfd* fds, nfds_t count, const Deadline& deadline);

// A look without waiting (poll with a zero timeout), repeated when a signal
// interrupts it: a signal is never taken for "nothing there" or an error.
int PollNow(pollfd* fds, nfds_t count);

// Runs a call that answers -1 with errno (read, write, send, recv, accept4,
// waitpid...) again for as long as a signal interrupts it.
template <class Call>
auto ResumeAfterSignal(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace qx::platform
