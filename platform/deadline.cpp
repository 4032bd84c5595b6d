// Waits that a signal does not shorten: the deadline and poll() resumed after EINTR.
#include "platform/deadline.h"

#include <climits>

namespace qx::platform {

namespace {
using std::chrono::milliseconds;
// Longer than any wait the system means: taken as none at all, so that the
// sum with the clock's time cannot overflow.
constexpr auto kLongestWait =
    std::chrono::duration_cast<milliseconds>(std::chrono::hours(24 * 366));
}  // namespace

Deadline::Deadline(milliseconds wait) : never_(wait > kLongestWait) {
  if (!never_) at_ = Clock::now() + (wait.count() > 0 ? wait : milliseconds(0));
}

Deadline Deadline::At(Clock::time_point at) {
  Deadline d;
  d.at_ = at;
  return d;
}

Deadline Deadline::Never() {
  Deadline d;
  d.never_ = true;
  return d;
}

bool Deadline::Passed() const { return !never_ && Clock::now() >= at_; }

milliseconds Deadline::Left() const {
  if (never_) return milliseconds::max();
  const Clock::time_point now = Clock::now();
  if (now >= at_) return milliseconds(0);
  return std::chrono::ceil<milliseconds>(at_ - now);
}

int Deadline::PollTimeout() const {
  if (never_) return -1;
  const milliseconds left = Left();
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

int PollUntil(pollfd* fds, nfds_t count, const Deadline& deadline) {
  for (;;) {
    const int n = ::poll(fds, count, deadline.PollTimeout());
    if (n > 0) return n;
    if (n < 0 && errno != EINTR) return -1;
    // Interrupted, or woken by the clock's granularity before the time:
    // the rest of the wait, or the end of it.
    if (deadline.Passed()) return 0;
  }
}

int PollNow(pollfd* fds, nfds_t count) {
  return ResumeAfterSignal([&] { return ::poll(fds, count, 0); });
}

}  // namespace qx::platform
