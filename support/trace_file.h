// The API trace's files: the platform's trace files (platform/trace_file.h),
// which DRDA.TRC and TRANSFER.TRC are written through as well, so that every
// trace of the system keeps the same whole-record and emptying rules.
#pragma once

#include "platform/trace_file.h"

namespace qx::support {

using qx::platform::AppendToTraceFile;
using qx::platform::CreateTraceFile;
using qx::platform::TraceFileHold;
using qx::platform::TraceFilePath;
using qx::platform::TraceStart;

}  // namespace qx::support
