// Starting the assistant program from the directory of the driver library.
#include "driver/host/assistant_start.h"

#include <signal.h>

#include <string>

#include "platform/process.h"
#include "platform/text_case.h"
#include "platform/window_presence.h"

namespace qx::driver {

namespace {

constexpr std::string_view kProgramSuffix = ".exe";

// An address inside the module that holds this code: the assistant program
// lies beside that module.
const char kModuleAnchor = 0;

}  // namespace

std::atomic<pid_t>& AssistantProcess() {
  static std::atomic<pid_t> process{0};
  return process;
}

bool OwnAssistantRuns() {
  const pid_t process = AssistantProcess().load();
  return process != 0 && qx::platform::SpawnedProgramRuns(process);
}

void CloseOwnAssistant(std::string_view window_title) {
  const pid_t process = AssistantProcess().load();
  if (process == 0) return;
  // A program coming up takes its window's identity before it listens for
  // requests: a close asked in between is not delivered, and is asked with
  // SIGTERM instead (the program holds the ending signals from its start).
  const bool asked =
      qx::platform::WindowExists(window_title) && qx::platform::RequestWindowClose(window_title);
  if (!asked && !qx::platform::SignalSpawnedProgram(process, SIGTERM)) return;
  AssistantProcess() = 0;
}

std::string ProgramNameOf(std::string_view program_file) {
  std::string name(program_file);
  for (char& c : name) c = qx::platform::AsciiLower(c);
  if (name.size() > kProgramSuffix.size() &&
      name.compare(name.size() - kProgramSuffix.size(), kProgramSuffix.size(), kProgramSuffix) ==
          0) {
    name.resize(name.size() - kProgramSuffix.size());
  }
  return name;
}

void StartAssistantProgram(std::string_view window_title, const std::filesystem::path& program,
                           pid_t& process) {
  if (qx::platform::WindowExists(window_title)) return;
  // The connection does not wait for the window, so the next connect may come
  // before the program has taken it: one start of ours that still runs is
  // the assistant, not a reason for another.
  if (OwnAssistantRuns()) return;

  // Only the standard descriptors reach the assistant: the application's
  // files, sockets and pipes stay its own. It is told the application's
  // process: without a display it ends with it, and the application may end
  // before the program has even looked at its parent.
  const auto started = qx::platform::SpawnProgram(
      program, {"--starter=" + std::to_string(qx::platform::CurrentProcessId())});
  process = started ? *started : 0;
}

void StartAssistant(std::string_view window_title, std::string_view program_file, pid_t& process) {
  StartAssistantProgram(window_title,
                        qx::platform::ModuleDirectory(&kModuleAnchor) / ProgramNameOf(program_file),
                        process);
}

}  // namespace qx::driver
