// KAVIRA32, the assistant program: start-up, the frame's run, the exit step,
// and the program's one export.
#include "assistant/assistant_app.h"

int main(int argc, char** argv) {
  qx::assistant::CAssistantApp app;
  app.set_starter(qx::assistant::StarterFromArguments(argc, argv));
  if (!app.InitInstance()) return 0;  // another copy runs: it was brought to the front
  app.Run();
  app.ExitInstance();
  return 0;
}

// Exported by the program; nothing calls it.
extern "C" __attribute__((visibility("default"))) int DoNothing() { return 1; }
