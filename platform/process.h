// Process services: ids taken at call time, and starting another program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

std::uint32_t CurrentProcessId();  // getpid() at call time (differs after fork)
std::uint32_t CurrentThreadId();   // gettid()

// Registers `step` to run in the child of every fork(), before fork()
// returns there, while the child has its one thread: the place where a
// module lets go of what the parent's other threads held at the fork (a
// lock of a call in flight, which no thread of the child would ever give
// back). A step may only reset its own module's state. Registering the same
// step again does nothing; false when the table (16 steps) is full.
bool AtForkInChild(void (*step)());

// Starts `program` with `args` (argv[1..]) through posix_spawn; only fds 0-2
// are inherited. The child is reaped in the background so that it never
// lingers as a zombie. nullopt when it could not be started.
std::optional<pid_t> SpawnProgram(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

// True once a child started by SpawnProgram has ended (and been reaped), so
// that a caller waiting for something the child should do can stop waiting.
// The last 64 ended children are remembered; an earlier one is known no more.
// The children are the calling process's own: a process forked from the one
// that started them knows none of them (it cannot wait for them, and their
// numbers may stand for others by the time it looks).
bool SpawnedProgramEnded(pid_t pid);

// True while `pid` is a child started by SpawnProgram that has not ended.
// Any other number (another process's, or a child of this one started
// otherwise) is false.
bool SpawnedProgramRuns(pid_t pid);

// Sends `signal` to a child started by SpawnProgram that has not been reaped,
// so that its number cannot stand for another process by now; false (and
// nothing sent) for any other number.
bool SignalSpawnedProgram(pid_t pid, int signal);

// The directory of the module (library or program) that holds `address`.
std::filesystem::path ModuleDirectory(const void* address);

}  // namespace qx::platform
