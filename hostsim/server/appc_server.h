// The host's APPC side: a loopback listener that serves each conversation on
// its own thread (bounded in number), checks every attach (TP name, user id
// and password) and hands the turns of an accepted conversation to the
// transaction program it named.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/drda_session.h"
#include "hostsim/host_store.h"
#include "hostsim/wire_log.h"

namespace qx::hostsim {

// The transaction programs this host runs.
enum class TransactionProgram { kDrda, kTransfer };

struct TpEntry {
  std::vector<uint8_t> name;  // the TP name's bytes as the attach carries them
  TransactionProgram program;
};
const std::vector<TpEntry>& TransactionPrograms();

class AppcServer {
 public:
  AppcServer(HostStore& store, ServerIdentity identity, WireLog& wireLog)
      : store_(store), identity_(std::move(identity)), wire_log_(wireLog) {}
  ~AppcServer();

  // Binds 127.0.0.1:port (0 picks a free port); returns the port or 0.
  uint16_t Listen(uint16_t port, std::string& error);
  // Accepts and serves until the process ends.
  void Run();

  static constexpr int kMaxConversations = 64;

 private:
  void Serve(int fd);
  HostStore& store_;
  ServerIdentity identity_;
  WireLog& wire_log_;
  int listen_fd_ = -1;
  std::atomic<int> active_{0};
};

}  // namespace qx::hostsim
