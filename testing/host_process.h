// The simulated host as a child process, for the tests and the benchmarks:
// started with standard output on a pipe, it names its port in its first line
// ("listening on 127.0.0.1:<port>"), and is stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::testing {

struct StartedHost {
  pid_t pid = -1;           // -1: the program could not be started
  bool named_port = false;  // its first line came in time and named a port
  uint16_t port = 0;
};

// Starts `program` with `args` (args[0] is its name) and waits at most `wait`
// for its port. Standard error goes to `stderr_path` (created, truncated)
// when one is given, else stays this process's. A child that names no port
// is left running for the caller to stop.
StartedHost StartHostProcess(const std::string& program, std::vector<std::string> args,
                             std::chrono::milliseconds wait, const std::string& stderr_path = {});

// Ends the child (SIGTERM unless it has ended already) and reaps it; the exit
// status it ended with, or -1 when it did not exit by itself (a signal).
int StopHostProcess(pid_t pid);

}  // namespace qx::testing
