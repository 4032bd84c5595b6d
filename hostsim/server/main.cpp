// hostsim: the simulated AS/400 host that the system's tests and demo run
// against. It loads its libraries from --data (and scripts), then answers
// APPC conversations on a loopback port.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "hostsim/host_script.h"
#include "hostsim/host_store.h"
#include "hostsim/options.h"
#include "hostsim/request_log.h"
#include "hostsim/sample_script.h"
#include "hostsim/server/appc_server.h"
#include "hostsim/wire_log.h"

using namespace qx::hostsim;

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "hostsim: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "hostsim: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  HostStore store;
  if (!store.Open(options.data_dir, error, options.ccsid)) return Fail(error);
  for (const auto& [name, password] : options.users)
    if (!store.AddUser(name, password, error)) return Fail("user " + name + ": " + error);
  options.users.clear();
  // The sample is loaded once; a data directory that has it keeps it.
  if (options.sample && !store.LibraryExists("QIWS") && !RunHostScript(store, kSampleScript, error))
    return Fail("sample script: " + error);
  for (const std::string& path : options.scripts) {
    std::string script;
    if (!ReadFile(path, script)) return Fail("cannot read " + path);
    if (!RunHostScript(store, script, error)) return Fail(path + ": " + error);
  }
  for (const GeneratedLibrary& library : options.generated)
    if (!GenerateLibrary(store, library.name, library.files, library.columns, error))
      return Fail("library " + library.name + ": " + error);
  // The cross-reference files describe what the scripts made, in the form
  // of the release announced.
  if (!store.BuildCrossReference(options.release_index, error))
    return Fail("cross-reference files: " + error);
  WireLog wireLog;
  if (!options.wire_log.empty() && !wireLog.Open(options.wire_log, error)) return Fail(error);
  if (!options.request_log.empty() && !OpenRequestLog(options.request_log, error))
    return Fail(error);
  ServerIdentity identity;
  identity.rdb_name = options.rdb;
  identity.product_id = options.release;
  identity.ccsid = options.ccsid;
  AppcServer server(store, identity, wireLog);
  uint16_t port = server.Listen(static_cast<uint16_t>(options.port), error);
  if (port == 0) return Fail(error);
  std::printf("listening on 127.0.0.1:%u\n", port);
  std::fflush(stdout);
  server.Run();
  return 0;
}
