// Starting the assistant program at connect time when the data source asks
// for it and no assistant window exists yet.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace qx::driver {

// When a window titled `window_title` exists, or the assistant that this
// driver started earlier still runs (it may not have made its window yet),
// returns at once and leaves `process` untouched. Otherwise starts
// `program_file` (a Windows program name such as "KAVIRA32.EXE", found
// beside the library that holds this module as "kavira32") with the one
// argument "--starter=<this process>" and only the standard descriptors, and writes its process id
// into `process` (0 when it could not be started). The connection never waits for the program: a
// program that is slow to come up, cannot show a window (no display) or ends at once must not hold
// up a connect. A failed start is reported only through process == 0.
void StartAssistant(std::string_view window_title, std::string_view program_file, pid_t& process);

// The assistant's process when this driver instance started it (0 otherwise);
// the last SQLFreeEnv of the process looks at it.
std::atomic<pid_t>& AssistantProcess();

// True while the assistant that this driver instance started still runs.
bool OwnAssistantRuns();

// The release of the last environment: closes the assistant that this driver
// instance started. Its window gets a close request; when the window is not
// there yet or does not take the request yet (the connect did not wait for
// it), that program, still coming up, is asked to end with SIGTERM, which it
// takes as a close. When neither applies (the user closed it) the process is
// kept for a later try.
void CloseOwnAssistant(std::string_view window_title);

// "KAVIRA32.EXE" -> "kavira32": the program name on this system.
std::string ProgramNameOf(std::string_view program_file);

// The working part of StartAssistant with the program path given (the tests
// start stand-in programs through it).
void StartAssistantProgram(std::string_view window_title, const std::filesystem::path& program,
                           pid_t& process);

}  // namespace qx::driver
