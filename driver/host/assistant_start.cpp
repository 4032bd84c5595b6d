// Starting the assistant program from the directory of the driver library.
#include "driver/host/assistant_start.h"

#include <cctype>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/window_presence.h"
#include "ui/backend.h"

namespace qx::driver {

namespace {

constexpr std::string_view kProgramSuffix = ".exe";
// How often the wait looks for the window; there is no message queue to pump
// here, so the wait only polls.
constexpr std::chrono::milliseconds kPollInterval{50};

// An address inside the module that holds this code: the assistant program
// lies beside that module.
const char kModuleAnchor = 0;

}  // namespace

std::atomic<pid_t>& AssistantProcess() {
  static std::atomic<pid_t> process{0};
  return process;
}

std::string ProgramNameOf(std::string_view program_file) {
  std::string name(program_file);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.size() > kProgramSuffix.size() &&
      name.compare(name.size() - kProgramSuffix.size(), kProgramSuffix.size(), kProgramSuffix) ==
          0) {
    name.resize(name.size() - kProgramSuffix.size());
  }
  return name;
}

void StartAssistantProgram(std::string_view window_title, const std::filesystem::path& program,
                           pid_t& process, std::chrono::milliseconds wait_limit,
                           std::chrono::milliseconds settle) {
  if (qx::platform::WindowExists(window_title)) return;

  // Only the standard descriptors reach the assistant: the application's
  // files, sockets and pipes stay its own.
  const auto started = qx::platform::SpawnProgram(program, {});
  if (!started) {
    process = 0;
    return;
  }
  process = *started;

  // Wait for the window, but never longer than the bound, and not at all once
  // the program has ended without showing it.
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (!qx::platform::WindowExists(window_title)) {
    if (qx::platform::SpawnedProgramEnded(*started) || std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(kPollInterval);
  }
  std::this_thread::sleep_for(settle);
}

void StartAssistant(std::string_view window_title, std::string_view program_file, pid_t& process) {
  const auto program = qx::platform::ModuleDirectory(&kModuleAnchor) / ProgramNameOf(program_file);
  // Without a display nobody sees the assistant's window: nothing is worth a
  // pause of the connection once the program runs.
  const auto settle = qx::ui::HeadlessWanted() ? std::chrono::milliseconds::zero() : kAssistantSettleTime;
  StartAssistantProgram(window_title, program, process, kAssistantWindowWait, settle);
}

}  // namespace qx::driver
