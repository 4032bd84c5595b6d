#include "drda/trace/trace_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/stream_tracer.h"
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
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) ::fchmod(fd, 0600);  // a file that existed keeps no wider mode
    ::close(fd);
    if (!regular) return;
    Traces& t = TheTraces();
    t.stream.reset();
    t.appc.reset();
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
