// A stand-in for the assistant program in the tests of its start: it claims
// the window title given in $QX_FAKE_ASSISTANT_TITLE, records the descriptors
// it inherited into $QX_FAKE_ASSISTANT_FDS, and ends when asked to close (or
// after a while, so that no test can leave it behind). It can be held back
// before it takes the window, as a slow start would be.
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/window_presence.h"

int main() {
  if (const char* fds = std::getenv("QX_FAKE_ASSISTANT_FDS")) {
    // Listed before the list file is opened, so that only inherited ones show.
    std::string list;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      const int own = ::dirfd(dir);
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (std::atoi(entry->d_name) != own) list += std::string(entry->d_name) + "\n";
      }
      ::closedir(dir);
    }
    std::ofstream(fds) << list;
  }
  const char* title = std::getenv("QX_FAKE_ASSISTANT_TITLE");
  if (title == nullptr) return 0;
  // A program slow to come up: the window is taken only once the file named
  // in $QX_FAKE_ASSISTANT_GO exists.
  if (const char* go = std::getenv("QX_FAKE_ASSISTANT_GO")) {
    for (int waited = 0; waited < 600 && ::access(go, F_OK) != 0; ++waited) ::usleep(100000);
  }
  auto window = qx::platform::WindowPresence::Claim(title);
  if (!window) return 1;
  for (int waited = 0; waited < 600; ++waited) {
    pollfd p{window->close_request_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    if (window->TakeCloseRequest()) break;
  }
  return 0;
}
