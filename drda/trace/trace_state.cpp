#include "drda/trace/trace_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/stream_tracer.h"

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

}  // namespace

CDRDAStreamTracer* StreamTracer() { return TheTraces().stream.get(); }
CAPPCVerbTracer* AppcVerbTracer() { return TheTraces().appc.get(); }

void StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* fileName) {
  if (appcTrace == 0 && drdaTrace == 0) return;
  try {
    if (fileName == nullptr || fileName[0] == '\0') return;
    // The trace holds statements and row data: readable by its owner only.
    int fd = ::open(fileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    Traces& t = TheTraces();
    t.stream.reset();
    t.appc.reset();
    std::string name = fileName;
    if (drdaTrace != 0) t.stream = std::make_unique<CDRDAStreamTracer>(name);
    if (appcTrace != 0) t.appc = std::make_unique<CAPPCVerbTracer>(name);
    CDRDATracer& any = t.stream ? static_cast<CDRDATracer&>(*t.stream) : *t.appc;
    any.Open();
    any.WriteCaption(kTraceHeader);
    any.Close();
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
