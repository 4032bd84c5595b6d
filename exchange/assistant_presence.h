// Whether the assistant that owns the exchange areas runs, the one question
// every reader of the areas asks before it honours a switch: areas left by an
// assistant that was killed keep their switches, and no application is to be
// traced or stopped for them once nobody answers.
//
// The assistant counts once its window is ready, not merely there: it takes
// its window's identity first of all (one copy per user), then clears the
// areas and loads its settings into them, and only then readies the window.
// So the switches of an assistant that died are never honoured, not even in
// the moment a new assistant comes up and before it has cleared them.
//
// The look (the window presence: a lock file found, opened and tested) costs
// several system calls, and a reader may ask at every call while a switch is
// on: CAssistantPresence asks at most once per kRecheck. An answer a fifth of
// a second old serves as well, since a crashed assistant's switches need only
// stop counting soon, not at the very next call.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "exchange/exchange_layout.h"
#include "platform/window_presence.h"

namespace qx::exchange {

// The look itself: the assistant's window exists and is ready.
inline bool AssistantRuns() { return qx::platform::WindowReady(kAssistantWindowTitle); }

class CAssistantPresence {
 public:
  using Probe = std::function<bool()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kRecheck{200};

  explicit CAssistantPresence(Probe probe = AssistantRuns,
                              Clock clock = std::chrono::steady_clock::now)
      : probe_(std::move(probe)), clock_(std::move(clock)) {}

  // The last answer while it is younger than kRecheck, else a new look.
  // Not thread-safe: its owner asks under its own lock (the trace manager's,
  // the driver's API lock).
  bool operator()() {
    const auto now = clock_();
    if (!asked_ || now - asked_at_ >= kRecheck || now < asked_at_) {
      present_ = probe_();
      asked_at_ = now;
      asked_ = true;
    }
    return present_;
  }

 private:
  Probe probe_;
  Clock clock_;
  bool asked_ = false;
  bool present_ = false;
  std::chrono::steady_clock::time_point asked_at_{};
};

}  // namespace qx::exchange
