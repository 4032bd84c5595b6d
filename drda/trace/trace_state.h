// The process's two traces: null pointers while a trace is off, so that every
// trace site pays one test. Started by DRDA_Init (through the application
// object) and ended by the library's exit.
#pragma once

#include <cstdint>

namespace qx::drda {

class CDRDAStreamTracer;
class CAPPCVerbTracer;

CDRDAStreamTracer* StreamTracer();
CAPPCVerbTracer* AppcVerbTracer();

// Starts this process's traces into the file: when no other process traces
// into it, creates it or empties this user's existing one (under the lock
// that every group is written under, so that no group is cut half way),
// mode 0600, never through a symbolic link, and writes its header line;
// when another process traces into it, joins it and writes nothing. Then
// makes the traces that the flags ask for. Neither flag set touches
// nothing. The name is a setting's: one that is not an absolute path
// ("\DRDA.TRC") lies in the Windows directory. A file that cannot be had
// (another user's, a link, no regular file, held too long) leaves both
// traces off and answers false (true otherwise, also when nothing was
// asked). Never throws.
bool StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* fileName);
// Deletes both tracers and ends this process's presence in the file. Returns whether an APPC verb
// tracer existed (its registration with the pool library then ends).
bool EndTraces();

// The header line that opens every trace file (without its CR LF).
inline constexpr char kTraceHeader[] = "---------------DRDA-TRACE---------------";

}  // namespace qx::drda
