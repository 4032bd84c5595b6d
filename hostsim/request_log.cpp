// The host's request log: a file of lines, written under one lock.
#include "hostsim/request_log.h"

#include <cstdio>
#include <mutex>

#include "hostsim/private_log.h"

namespace qx::hostsim {

namespace {
std::mutex g_lock;
std::FILE* g_file = nullptr;
}  // namespace

bool OpenRequestLog(const std::string& path, std::string& error) {
  std::lock_guard lock(g_lock);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = OpenPrivateLog(path);
  if (g_file == nullptr) error = "cannot write the request log " + path;
  return g_file != nullptr;
}

void LogRequest(std::string_view what, std::string_view text) {
  std::lock_guard lock(g_lock);
  if (g_file == nullptr) return;
  std::string line(what);
  line += ' ';
  // One request, one line.
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), g_file);
  std::fflush(g_file);
}

}  // namespace qx::hostsim
