// The process's two traces, null while off so that every trace site pays one test.
#include "drda/trace/trace_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/tracer.h"
#include "platform/windows_dir.h"

namespace qx::drda {
namespace {

struct Traces {
  std::unique_ptr<CDRDAStreamTracer> stream;
  std::unique_ptr<CAPPCVerbTracer> appc;
};

Traces& TheTraces() {
  static Traces* traces = new Traces;  // ended by the library's exit step
  return *traces;
}

// The longest wait for another process's group to be written before the
// file is emptied; groups take far less, so only a file held by something
// else than a trace runs into it (and then tracing stays off).
constexpr auto kStartLockWait = std::chrono::milliseconds(2000);

bool LockWithin(int fd, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

CDRDAStreamTracer* StreamTracer() { return TheTraces().stream.get(); }
CAPPCVerbTracer* AppcVerbTracer() { return TheTraces().appc.get(); }

void StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* fileName) {
  if (appcTrace == 0 && drdaTrace == 0) return;
  try {
    if (fileName == nullptr || fileName[0] == '\0') return;
    // A Windows name ("\DRDA.TRC", the driver's default) lies in the Windows
    // directory, never in whatever directory the application runs in.
    std::string name = platform::ResolveWindowsPath(fileName).string();
    if (name.empty()) return;
    // The trace holds statements and row data: readable by its owner only,
    // and never written through a link someone else planted.
    int fd = OpenTraceFile(name, O_WRONLY | O_CREAT);
    if (fd < 0) return;
    // Another process tracing into the same file may be writing a group:
    // the file is emptied only under the lock that groups are written
    // under, so no group is cut or lands past the new end.
    bool made = LockWithin(fd, kStartLockWait) && ::ftruncate(fd, 0) == 0;
    if (made) {
      const std::string header = std::string(kTraceHeader) + kTraceLineEnd;
      made = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    }
    ::close(fd);  // and the lock with it
    if (!made) return;
    Traces& t = TheTraces();
    t.stream.reset();
    t.appc.reset();
    if (drdaTrace != 0) t.stream = std::make_unique<CDRDAStreamTracer>(name);
    if (appcTrace != 0) t.appc = std::make_unique<CAPPCVerbTracer>(name);
  } catch (const std::exception&) {
  }
}

bool EndTraces() {
  Traces& t = TheTraces();
  t.stream.reset();
  bool hadAppc = t.appc != nullptr;
  t.appc.reset();
  return hadAppc;
}

}  // namespace qx::drda
