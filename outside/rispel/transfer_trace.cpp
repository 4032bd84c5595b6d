#include "outside/rispel/transfer_trace.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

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
  FILE* f = std::fopen(path_.c_str(), "a");
  if (f == nullptr) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::fprintf(f, "%s.%03ld %d %.*s %.*s\r\n", stamp, static_cast<long>(now.tv_usec / 1000),
               static_cast<int>(getpid()), static_cast<int>(area.size()), area.data(),
               static_cast<int>(line.size()), line.data());
  std::fclose(f);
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
