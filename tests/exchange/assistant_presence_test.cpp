// Whether the assistant that owns the exchange areas runs: the look itself
// (its window exists and is ready) and the answer kept between looks.
#include "exchange/assistant_presence.h"

#include <gtest/gtest.h>

#include "tests/platform/test_environment.h"

namespace qx::exchange {
namespace {

// The assistant takes its window first and readies it once the areas are
// cleared and loaded: only a ready window owns the areas.
TEST(AssistantPresence, TheAssistantCountsOnceItsWindowIsReady) {
  qx::platform::testing::SandboxDirectory();
  EXPECT_FALSE(AssistantRuns());
  auto window =
      qx::platform::WindowPresence::Claim(kAssistantWindowTitle, qx::platform::Readiness::kLater);
  ASSERT_TRUE(window);
  EXPECT_FALSE(AssistantRuns());
  ASSERT_TRUE(window->MarkReady());
  EXPECT_TRUE(AssistantRuns());
  window.reset();
  EXPECT_FALSE(AssistantRuns());
  // Another program's window is not the assistant's.
  auto other = qx::platform::WindowPresence::Claim("ODBCSETUP");
  ASSERT_TRUE(other);
  EXPECT_FALSE(AssistantRuns());
}

// The look for the assistant costs system calls; while a switch is on every
// ODBC call would pay for it, so an answer serves for kRecheck.
TEST(AssistantPresence, LooksAtMostOncePerRecheckPeriod) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  int looks = 0;
  bool running = true;
  CAssistantPresence presence(
      [&] {
        ++looks;
        return running;
      },
      [&] { return now; });
  const auto step = CAssistantPresence::kRecheck / 4;
  struct Step {
    const char* what;
    std::chrono::steady_clock::duration advance;
    bool running;
    bool answer;
    int looks;
  };
  const Step steps[] = {
      {"the first question looks", 0ms, true, true, 1},
      {"soon after: the same answer, no look", step, false, true, 1},
      {"still within the period", 2 * step, false, true, 1},
      {"the period is over: a new look", step, false, false, 2},
      {"the negative answer is kept as well", step, true, false, 2},
      {"and renewed after the period", 3 * step, true, true, 3},
  };
  for (const Step& s : steps) {
    now += s.advance;
    running = s.running;
    EXPECT_EQ(presence(), s.answer) << s.what;
    EXPECT_EQ(looks, s.looks) << s.what;
  }
  // A clock that goes back never keeps an answer for ever.
  now -= 10 * CAssistantPresence::kRecheck;
  running = false;
  EXPECT_FALSE(presence());
  EXPECT_EQ(looks, 4);
}

}  // namespace
}  // namespace qx::exchange
