// The process's two traces, null while off so that every trace site pays one test.
#include "drda/trace/trace_state.h"

#include <exception>
#include <memory>
#include <string>

#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/tracer.h"
#include "platform/trace_file.h"
#include "platform/windows_dir.h"

namespace qx::drda {
namespace {

struct Traces {
  std::unique_ptr<CDRDAStreamTracer> stream;
  std::unique_ptr<CAPPCVerbTracer> appc;
  // This process's presence in the file, from the start of its traces to
  // their end: while it lasts, no other process's start empties the file.
  platform::TraceFileHold hold;
};

Traces& TheTraces() {
  static Traces* traces = new Traces;  // ended by the library's exit step
  return *traces;
}

}  // namespace

CDRDAStreamTracer* StreamTracer() { return TheTraces().stream.get(); }
CAPPCVerbTracer* AppcVerbTracer() { return TheTraces().appc.get(); }

bool StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* fileName) {
  if (appcTrace == 0 && drdaTrace == 0) return true;
  try {
    if (fileName == nullptr || fileName[0] == '\0') return true;
    // A Windows name ("\DRDA.TRC", the driver's default) lies in the Windows
    // directory, never in whatever directory the application runs in.
    std::string name = platform::ResolveWindowsPath(fileName).string();
    if (name.empty()) return false;
    Traces& t = TheTraces();
    t.stream.reset();
    t.appc.reset();
    // The trace holds statements and row data: readable by its owner only,
    // and never written through a link someone else planted. A process that
    // starts while no other traces into the file empties it (under the lock
    // that groups are written under, so no group is cut or lands past the
    // new end) and writes the header line; one that starts while others
    // trace into it joins them, and its groups follow theirs.
    const std::string header = std::string(kTraceHeader) + kTraceLineEnd;
    if (t.hold.Start(name, header) == platform::TraceStart::kFailed) return false;
    if (drdaTrace != 0) t.stream = std::make_unique<CDRDAStreamTracer>(name);
    if (appcTrace != 0) t.appc = std::make_unique<CAPPCVerbTracer>(name);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool EndTraces() {
  Traces& t = TheTraces();
  t.stream.reset();
  bool hadAppc = t.appc != nullptr;
  t.appc.reset();
  t.hold.Release();
  return hadAppc;
}

}  // namespace qx::drda
