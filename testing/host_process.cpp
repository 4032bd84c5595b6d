#include "testing/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace qx::testing {

StartedHost StartHostProcess(const std::string& program, std::vector<std::string> args,
                             std::chrono::milliseconds wait, const std::string& stderr_path) {
  StartedHost host;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Both pipe ends are close-on-exec; dup2 onto descriptor 1 gives the child a copy without that
  // flag, so only standard output reaches it.
  if (pipe2(out, O_CLOEXEC) != 0) return host;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  const int rc = posix_spawn(&host.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read sees end of file once the child exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    host.pid = -1;
    return host;
  }
  // The first line names the port.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[128];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  // A failed spawn leaves pid at -1; a missing port line keeps pid set with named_port false, so
  // the host can still be stopped.
  if (line.rfind(prefix, 0) != 0) return host;
  host.named_port = true;
  host.port = static_cast<uint16_t>(std::atoi(line.c_str() + prefix.size()));
  return host;
}

int StopHostProcess(pid_t pid) {
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (ended == 0) {
    kill(pid, SIGTERM);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qx::testing
