// drda_fetch: how fast WENDOK32 hands out the rows of a large result.
//
// Starts the simulated host on a free loopback port with a temporary data
// directory (the sample libraries, plus any --script), signs on through the
// router stand-in, and fetches the whole result of one query through
// DRDA_Fetch several times. Prints rows per second (wall clock, host work
// included) and the client's own CPU time per row (this process only: the
// host is a child and is not counted).
//
//   drda_fetch [--hostsim PATH] [--script FILE]... [--query SQL]
//              [--block BYTES] [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drda/drda_api.h"
#include "testing/host_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "BENCH";
constexpr char kPassword[] = "BENCHPW1";
constexpr char kDrdaTpName[] = "\x07\xF6\xC4\xC2";
constexpr char kDefaultQuery[] = "SELECT ROWNUM, LABEL, AMOUNT, CODE FROM TESTLIB.BIGTABLE";

struct Options {
  std::string hostsim;
  std::vector<std::string> scripts;
  std::string query = kDefaultQuery;
  uint16_t block = 32767;
  int runs = 5;
};

void Usage() {
  std::fprintf(stderr,
               "usage: drda_fetch [--hostsim PATH] [--script FILE]... [--query SQL]\n"
               "                  [--block BYTES] [--runs N]\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--hostsim" && hasValue) {
      o.hostsim = argv[++i];
    } else if (a == "--script" && hasValue) {
      o.scripts.push_back(argv[++i]);
    } else if (a == "--query" && hasValue) {
      o.query = argv[++i];
    } else if (a == "--block" && hasValue) {
      long v = std::strtol(argv[++i], nullptr, 10);
      if (v < 512 || v > 32767) return false;
      o.block = static_cast<uint16_t>(v);
    } else if (a == "--runs" && hasValue) {
      o.runs = std::atoi(argv[++i]);
      if (o.runs < 1 || o.runs > 1000) return false;
    } else {
      return false;
    }
  }
  if (o.hostsim.empty()) {
    // Beside this program in the build's bin/ directory.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    o.hostsim = (self.parent_path() / "hostsim").string();
  }
  return true;
}

// The host as a child process; stopped by its own pid.
class Host {
 public:
  ~Host() { Stop(); }

  bool Start(const Options& o, const std::string& dataDir) {
    std::vector<std::string> args = {
        o.hostsim, "--port",   "0",      "--data",
        dataDir,   "--sample", "--user", std::string(kUser) + ":" + kPassword};
    for (const std::string& s : o.scripts) {
      args.push_back("--script");
      args.push_back(s);
    }
    // A big script may take a while before the port is named.
    const qx::testing::StartedHost host =
        qx::testing::StartHostProcess(o.hostsim, std::move(args), std::chrono::minutes(5));
    pid_ = host.pid;
    if (pid_ <= 0 || !host.named_port) return false;
    port_ = host.port;
    return port_ != 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    qx::testing::StopHostProcess(pid_);
    pid_ = -1;
  }

  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// This process's CPU time, user and system, in nanosecond resolution.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string ErrorText() {
  char text[512] = {};
  uint16_t length = sizeof text;
  DRDA_ErrorMsg(text, &length);
  return text;
}

struct Run {
  long rows = 0;
  double wall = 0;
  double cpu = 0;
};

// One open, fetch to the end, close.
bool FetchOnce(int32_t handle, uint16_t cursor, uint16_t columns, Run& run) {
  auto start = std::chrono::steady_clock::now();
  double cpuStart = CpuSeconds();
  if (DRDA_Select(handle, cursor) != 0) {
    std::fprintf(stderr, "open failed: %s\n", ErrorText().c_str());
    return false;
  }
  const uint8_t* row = nullptr;
  const uint16_t* offsets = nullptr;
  uint16_t rc;
  unsigned long bytes = 0;
  while ((rc = DRDA_Fetch(handle, cursor, &row, &offsets)) == 0) {
    ++run.rows;
    bytes += offsets[columns];  // what a caller reads: the row's extent
  }
  if (rc != DRDA_NO_MORE_ROWS) {
    std::fprintf(stderr, "fetch failed (%u): %s\n", rc, ErrorText().c_str());
    return false;
  }
  DRDA_Close(handle, cursor, 0);
  run.cpu = CpuSeconds() - cpuStart;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return bytes > 0 || run.rows == 0;
}

int Bench(const Options& o, const fs::path& work) {
  fs::path windir = work / "windows";
  fs::path data = work / "host";
  fs::create_directories(windir);
  setenv("QX400_WINDIR", windir.c_str(), 1);
  std::string ns = "qxbench" + std::to_string(getpid());
  setenv("QX400_IPC_NAMESPACE", ns.c_str(), 1);

  Host host;
  if (!host.Start(o, data.string())) {
    std::fprintf(stderr, "the host did not start (%s)\n", o.hostsim.c_str());
    return 1;
  }
  std::ofstream(windir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << host.port()
                                       << "\n[CodePage]\nHostCCSID=37\nPCCodePage=1252\n";

  int32_t handle = -1;
  uint16_t rc = DRDA_Connect(1, kDrdaTpName, "LU1", "HOSTSIM", "HOSTSYS", "QPCSUPP", "QTDSQL400",
                             "TESTLIB", "QXBENCH", kUser, kPassword, &handle, 37, 0, o.block, 0);
  if (rc != 0) {
    std::fprintf(stderr, "connect failed (%u): %s\n", rc, ErrorText().c_str());
    return 1;
  }
  uint16_t cursor = 0, columns = 0;
  rc = DRDA_PrepareSelect(handle, o.query.c_str(), &cursor, &columns);
  if (rc != 0) {
    std::fprintf(stderr, "prepare failed (%u): %s\n", rc, ErrorText().c_str());
    DRDA_Disconnect(handle);
    return 1;
  }

  std::printf("query: %s\nquery block: %u bytes, %u columns\n", o.query.c_str(), o.block, columns);
  std::printf("%5s %10s %10s %14s %16s\n", "run", "rows", "seconds", "rows/second",
              "client CPU us/row");
  std::vector<Run> runs;
  for (int i = 0; i < o.runs; ++i) {
    Run r;
    if (!FetchOnce(handle, cursor, columns, r)) {
      DRDA_Disconnect(handle);
      return 1;
    }
    double rate = r.wall > 0 ? static_cast<double>(r.rows) / r.wall : 0;
    double cpuPerRow = r.rows > 0 ? r.cpu * 1e6 / static_cast<double>(r.rows) : 0;
    std::printf("%5d %10ld %10.4f %14.0f %16.3f\n", i + 1, r.rows, r.wall, rate, cpuPerRow);
    runs.push_back(r);
  }
  DRDA_Close(handle, cursor, 1);
  DRDA_Disconnect(handle);
  host.Stop();

  // The median run speaks for the set.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
  const Run& m = runs[runs.size() / 2];
  std::printf("median: %.0f rows/second, %.3f us client CPU per row\n",
              m.wall > 0 ? static_cast<double>(m.rows) / m.wall : 0,
              m.rows > 0 ? m.cpu * 1e6 / static_cast<double>(m.rows) : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  char pattern[] = "/tmp/drda-fetch-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path work = made;
  int status = Bench(o, work);
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
