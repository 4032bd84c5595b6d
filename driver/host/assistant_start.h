// Starting the assistant program at connect time when the data source asks
// for it and no assistant window exists yet.
#pragma once

#include <sys/types.h>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qx::driver {

// How long a start waits for the new assistant's window before the connection
// carries on without it.
inline constexpr std::chrono::milliseconds kAssistantWindowWait{10000};
// The pause after the window appears, giving the new program time to settle
// before the connection goes on.
inline constexpr std::chrono::milliseconds kAssistantSettleTime{500};

// When a window titled `window_title` exists, returns at once and leaves
// `process` untouched. Otherwise starts `program_file` (a Windows program name
// such as "KAVIRA32.EXE", found beside the library that holds this module as
// "kavira32") without arguments and with only the standard descriptors, writes
// its process id into `process` (0 when it could not be started), and waits
// until the window exists, the program has ended, or kAssistantWindowWait has
// passed. A failed start is reported only through process == 0. Without a
// display the assistant runs without a window: the connection then waits only
// until the program has taken its window identity (the first thing it does),
// without the pause after it.
void StartAssistant(std::string_view window_title, std::string_view program_file, pid_t& process);

// The assistant's process when this driver instance started it (0 otherwise);
// the last SQLFreeEnv of the process looks at it.
std::atomic<pid_t>& AssistantProcess();

// "KAVIRA32.EXE" -> "kavira32": the program name on this system.
std::string ProgramNameOf(std::string_view program_file);

// The working part of StartAssistant with the program path, the wait bound
// and the pause after the window appears given (the tests start stand-in
// programs through it).
void StartAssistantProgram(std::string_view window_title, const std::filesystem::path& program,
                           pid_t& process, std::chrono::milliseconds wait_limit,
                           std::chrono::milliseconds settle = kAssistantSettleTime);

}  // namespace qx::driver
