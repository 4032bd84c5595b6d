// Waits under a rain of signals: they last their whole time, see what arrives,
// and never answer EINTR.
#include "platform/deadline.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/signal_rain.h"

namespace qx::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// The rain is real: a plain poll of the same idle pipe is cut short.
TEST(DeadlineUnderSignals, ThePlainPollIsInterrupted) {
  Pipe pipe;
  qx::testing::SignalRain rain;
  ASSERT_TRUE(rain.armed());
  pollfd p{pipe.reader(), POLLIN, 0};
  errno = 0;
  const int n = ::poll(&p, 1, 10000);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EINTR);
}

TEST(DeadlineUnderSignals, AnIdleWaitLastsItsWholeTimeAndEndsWithNothing) {
  Pipe pipe;
  const long before = qx::testing::SignalRain::Caught();
  const auto start = Clock::now();
  int n = -2;
  {
    qx::testing::SignalRain rain;
    ASSERT_TRUE(rain.armed());
    pollfd p{pipe.reader(), POLLIN, 0};
    n = PollUntil(&p, 1, Deadline(milliseconds(150)));
  }
  EXPECT_EQ(n, 0);
  EXPECT_GE(Clock::now() - start, milliseconds(150));
  EXPECT_GT(qx::testing::SignalRain::Caught(), before);
}

TEST(DeadlineUnderSignals, WhatArrivesDuringTheRainIsSeenAndRead) {
  Pipe pipe;
  qx::testing::SignalRain rain;
  ASSERT_TRUE(rain.armed());
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    const char byte = 'x';
    EXPECT_EQ(::write(pipe.writer(), &byte, 1), 1);
  });
  pollfd p{pipe.reader(), POLLIN, 0};
  // Bounded only so that a fault ends the test.
  EXPECT_EQ(PollUntil(&p, 1, Deadline(milliseconds(60000))), 1);
  char got = 0;
  EXPECT_EQ(ResumeAfterSignal([&] { return ::read(pipe.reader(), &got, 1); }), 1);
  EXPECT_EQ(got, 'x');
  writer.join();
}

TEST(DeadlineUnderSignals, ABlockingReadResumesUntilItsByteComes) {
  Pipe pipe;
  qx::testing::SignalRain rain;
  ASSERT_TRUE(rain.armed());
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    const char byte = 'y';
    EXPECT_EQ(::write(pipe.writer(), &byte, 1), 1);
  });
  char got = 0;
  EXPECT_EQ(ResumeAfterSignal([&] { return ::read(pipe.reader(), &got, 1); }), 1);
  EXPECT_EQ(got, 'y');
  writer.join();
}

TEST(DeadlineUnderSignals, ALookNeverTakesASignalForNothingOrAnError) {
  Pipe idle;
  Pipe ready;
  const char byte = 'z';
  ASSERT_EQ(::write(ready.writer(), &byte, 1), 1);
  // A look at a descriptor with nothing to read is cut by a pending signal.
  qx::testing::SignalRain rain(std::chrono::microseconds(20));
  ASSERT_TRUE(rain.armed());
  for (int i = 0; i < 20000; ++i) {
    pollfd p[2] = {{idle.reader(), POLLIN, 0}, {ready.reader(), POLLIN, 0}};
    ASSERT_EQ(PollNow(&p[0], 1), 0) << "look " << i;
    ASSERT_EQ(PollNow(&p[1], 1), 1) << "look " << i;
  }
}

TEST(Deadline, ItsTimeoutsForPoll) {
  EXPECT_EQ(Deadline::Never().PollTimeout(), -1);
  EXPECT_FALSE(Deadline::Never().Passed());
  EXPECT_TRUE(Deadline(milliseconds(-5)).Passed());
  EXPECT_EQ(Deadline(milliseconds(-5)).PollTimeout(), 0);
  EXPECT_EQ(Deadline(milliseconds(0)).Left(), milliseconds(0));
  // What is left rounds up: a wait is never cut to a shorter one.
  const Deadline soon = Deadline::At(Clock::now() + std::chrono::microseconds(200));
  EXPECT_LE(soon.PollTimeout(), 1);
  const Deadline later(milliseconds(60000));
  EXPECT_GT(later.PollTimeout(), 59000);
  EXPECT_LE(later.PollTimeout(), 60000);
  // A wait beyond any the system means never ends, and never overflows.
  EXPECT_TRUE(Deadline(milliseconds::max()).never());
}

}  // namespace
}  // namespace qx::platform
