// The transfer library's trace file: one text line per event.
#include "outside/rispel/transfer_trace.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/c_locale.h"
#include "platform/trace_file.h"
#include "platform/windows_dir.h"

namespace qx::transfer {

void TransferTrace::Configure(bool appc, bool calls, const std::string& file) {
  std::lock_guard lock(mutex_);
  appc_ = appc;
  calls_ = calls;
  path_ = (appc || calls) && !file.empty() ? platform::ResolveWindowsPath(file).string() : "";
  if (path_.empty()) appc_ = calls_ = false;
}

void TransferTrace::Write(std::string_view area, std::string_view line) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime_l(stamp, sizeof stamp, "%H:%M:%S", &local, platform::CLocale());
  char head[96];
  int n = std::snprintf(head, sizeof head, "%s.%03ld %d ", stamp,
                        static_cast<long>(now.tv_usec / 1000), static_cast<int>(getpid()));
  std::string text(head, n > 0 ? static_cast<size_t>(n) : 0);
  text.append(area).append(" ").append(line).append("\r\n");
  // The trace holds statement texts and user ids: only its owner may read
  // it; a link planted in its place is not followed, and nothing but this
  // user's plain file (no FIFO that would block, no device, no file of
  // another user's) is written to. A file found with a wider mode, left by
  // an earlier run or made by hand, is made private before anything more is
  // written into it. Each line is one record: one write under the file's
  // append lock, so lines of several processes never interleave, and one
  // that a full disk or a file-size limit stops part way is taken back.
  platform::AppendToTraceFile(path_, text, platform::TraceAppend::kCreating);
}

std::string TraceText(std::string_view text) {
  constexpr size_t kMaxShown = 200;
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += text.size() > kMaxShown ? "'..." : "'";
  return out;
}

}  // namespace qx::transfer
