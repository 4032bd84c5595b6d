// Whether the assistant that owns the exchange areas runs, asked at most once
// per kRecheck. Every ODBC call of an application may ask while a switch is
// on, and the look itself (the assistant's window presence: a lock file
// found, opened and tested) costs several system calls; an answer a fifth of
// a second old serves as well, since a crashed assistant's switches need only
// stop counting soon, not at the very next call.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace qx::support {

class CAssistantPresence {
 public:
  using Probe = std::function<bool()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kRecheck{200};

  explicit CAssistantPresence(Probe probe, Clock clock = std::chrono::steady_clock::now)
      : probe_(std::move(probe)), clock_(std::move(clock)) {}

  // The last answer while it is younger than kRecheck, else a new look.
  // Not thread-safe: the trace manager asks under its lock.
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

}  // namespace qx::support
