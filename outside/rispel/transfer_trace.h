// The transfer library's trace file: one text line per event, appended and
// closed again at once, so a crash loses nothing. The transfer trace records
// the calls and their results, the APPC trace the records on the
// conversation (type and size only). Passwords never reach it: callers pass
// the names they want shown and nothing else.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace qx::transfer {

class TransferTrace {
 public:
  void Configure(bool appc, bool calls, const std::string& file);
  bool appc() const { return appc_; }
  bool calls() const { return calls_; }
  void Call(std::string_view line) {
    if (calls_) Write("XFER", line);
  }
  void Appc(std::string_view line) {
    if (appc_) Write("APPC", line);
  }

 private:
  void Write(std::string_view area, std::string_view line);
  std::mutex mutex_;
  bool appc_ = false;
  bool calls_ = false;
  std::string path_;
};

// A text shown in a trace line: quoted, control bytes as \xNN, cut at 200.
std::string TraceText(std::string_view text);

}  // namespace qx::transfer
