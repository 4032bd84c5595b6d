// Process services: ids taken at call time, and starting another program.
#include "platform/process.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace qx::platform {

namespace {

// How many ended children are remembered: a program that starts one after
// another (an assistant per connect) would otherwise grow the record by one
// for each, for as long as it runs.
constexpr std::size_t kEndedKept = 64;

// The children this process started, running and recently ended. A child
// forked from this process starts with a copy, whose numbers are not its own
// children (and which no reaper thread of its own would ever bring up to
// date): the record holds for the process that made it, and a process that
// finds another's starts empty.
struct Children {
  std::uint32_t owner = 0;
  std::set<pid_t> running;
  std::deque<pid_t> ended;  // oldest first, at most kEndedKept
};

// Guards the record; a child is reaped only while it is held, so a number in
// the running set is never another process's.
std::mutex ended_mutex;
Children& OwnChildren() {
  static auto* children = new Children;  // outlives static destruction for reaper threads
  const std::uint32_t self = CurrentProcessId();
  if (children->owner != self) {
    children->owner = self;
    children->running.clear();
    children->ended.clear();
  }
  return *children;
}

void ForgetEnded(Children& children, pid_t pid) { std::erase(children.ended, pid); }

// The reaper threads run code of the module that holds this layer; once a
// child was started that module must stay mapped even when its loader
// unloads it, or a thread would return into unmapped code.
void PinThisModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&PinThisModule), &info) != 0 &&
        info.dli_fname != nullptr) {
      ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  });
}

// Waits for this one child only, so that the caller's other children and its
// own waitpid calls are never disturbed.
void Reap(pid_t pid) {
  // Waits for the end without reaping: until the reap below, under the lock,
  // the number stays this child's (a signal sent meanwhile meets its zombie).
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(ended_mutex);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Children& children = OwnChildren();
  children.running.erase(pid);
  ForgetEnded(children, pid);
  children.ended.push_back(pid);
  if (children.ended.size() > kEndedKept) children.ended.pop_front();
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ok = false;
  bool attr_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

// glibc keeps no cache of getpid(): every call is a system call, and the
// driver checks handle ownership on every ODBC call. The id is kept here and
// taken afresh in the child of a fork.
std::atomic<std::uint32_t> known_process_id{0};

// The steps a forked child runs before fork() returns in it, in the order
// they were given. A fixed table: the child runs them alone, with nothing to
// lock and nothing to allocate.
constexpr std::size_t kChildStepsMost = 16;
std::atomic<void (*)()> child_steps[kChildStepsMost] = {};
std::atomic<std::size_t> child_step_count{0};

void InForkedChild() {
  known_process_id.store(0, std::memory_order_relaxed);
  const std::size_t count =
      std::min(child_step_count.load(std::memory_order_acquire), kChildStepsMost);
  for (std::size_t i = 0; i < count; ++i) {
    if (void (*step)() = child_steps[i].load(std::memory_order_acquire); step != nullptr) step();
  }
}

// One handler for the module that holds this layer (each library links its
// own copy, and the loader drops a library's handler when it unloads it).
void RegisterForkHandler() {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, &InForkedChild); });
}

}  // namespace

bool AtForkInChild(void (*step)()) {
  RegisterForkHandler();
  const std::size_t slot = child_step_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < std::min(slot, kChildStepsMost); ++i)
    if (child_steps[i].load(std::memory_order_acquire) == step) return true;
  static std::mutex adding;
  std::lock_guard<std::mutex> lock(adding);
  const std::size_t at = child_step_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < std::min(at, kChildStepsMost); ++i)
    if (child_steps[i].load(std::memory_order_acquire) == step) return true;
  if (at >= kChildStepsMost) return false;
  child_steps[at].store(step, std::memory_order_release);
  child_step_count.store(at + 1, std::memory_order_release);
  return true;
}

std::uint32_t CurrentProcessId() {
  std::uint32_t pid = known_process_id.load(std::memory_order_relaxed);
  if (pid == 0) {
    RegisterForkHandler();
    pid = static_cast<std::uint32_t>(::getpid());
    known_process_id.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

std::optional<pid_t> SpawnProgram(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.actions_ok = posix_spawn_file_actions_init(&setup.actions) == 0;
  setup.attr_ok = posix_spawnattr_init(&setup.attr) == 0;
  if (!setup.actions_ok || !setup.attr_ok) return std::nullopt;
  // Nothing of the caller but the standard descriptors reaches the child.
  if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) return std::nullopt;
  // The child starts with a clean signal state, whatever the caller blocked
  // or ignored.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  {
    // A pid of an earlier child that ended may have been given out again.
    std::lock_guard<std::mutex> lock(ended_mutex);
    Children& children = OwnChildren();
    ForgetEnded(children, pid);
    children.running.insert(pid);
  }
  PinThisModule();
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child then lingers as a zombie until the
    // caller exits, which is better than blocking the caller. Its end would
    // never be seen, so it is not known as running either.
    std::lock_guard<std::mutex> lock(ended_mutex);
    OwnChildren().running.erase(pid);
  }
  return pid;
}

bool SpawnedProgramEnded(pid_t pid) {
  std::lock_guard<std::mutex> lock(ended_mutex);
  const std::deque<pid_t>& ended = OwnChildren().ended;
  return std::find(ended.begin(), ended.end(), pid) != ended.end();
}

bool SpawnedProgramRuns(pid_t pid) {
  std::lock_guard<std::mutex> lock(ended_mutex);
  return OwnChildren().running.count(pid) != 0;
}

bool SignalSpawnedProgram(pid_t pid, int signal) {
  std::lock_guard<std::mutex> lock(ended_mutex);
  if (OwnChildren().running.count(pid) == 0) return false;
  return ::kill(pid, signal) == 0;
}

std::filesystem::path ModuleDirectory(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address == nullptr ||
      ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return {};
  }
  std::error_code ec;
  std::filesystem::path file;
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    file = map->l_name;
  } else {
    // The main program has no name in the loader's list.
    file = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
  }
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(file, ec);
  return (ec ? std::filesystem::absolute(file, ec) : absolute).parent_path();
}

}  // namespace qx::platform
