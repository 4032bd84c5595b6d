// Test side of the simulated host: starts `hostsim` as a child process on a
// free loopback port with a temporary data directory, and talks to it with
// the APPC framing and hand-built DDM bytes (independent of the host's own
// DDM code, so that each side checks the other).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::hostsim::testing {

using Bytes = std::vector<uint8_t>;

// A temporary directory removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HostProcess {
 public:
  ~HostProcess() { Stop(); }
  // Starts hostsim with --port 0 --data `dataDir` and the extra arguments;
  // false when it does not print its port within a few seconds.
  bool Start(const std::string& dataDir, const std::vector<std::string>& extra);
  void Stop();
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What the program wrote to standard error (after Stop, or on a failed Start).
  std::string ErrorOutput() const;
  int exit_status() const { return exit_status_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  int exit_status_ = -1;
  std::string stderr_path_;
};

// The DRDA default TP name.
Bytes DrdaTpName();

class Conversation {
 public:
  ~Conversation();
  bool Connect(uint16_t port);
  // Sends the attach; returns the sense code of the answer (nullopt: none).
  std::optional<uint32_t> Attach(const Bytes& tpName, const std::string& user,
                                 const std::string& password, uint8_t security = 2);
  // Sends one turn in records of at most `piece` bytes and returns the whole
  // reply; nullopt when the host closed or sent something else.
  std::optional<Bytes> Turn(const Bytes& request, size_t piece = 512);
  bool deallocated() const { return deallocated_; }
  void Close();

 private:
  int fd_ = -1;
  bool deallocated_ = false;
};

// --- DDM bytes built by hand -------------------------------------------
Bytes Ebcdic(const std::string& text, size_t padTo = 0);
std::string FromEbcdic(const uint8_t* data, size_t size);
Bytes Obj(uint16_t codePoint, const Bytes& data);
Bytes U16(uint16_t v);
Bytes U32(uint32_t v);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Dss(uint8_t format, uint16_t correlator, const Bytes& body);

struct DrdaNames {
  std::string rdb = "HOSTSIM";
  std::string collection = "QIWS";
  std::string package = "QXPKG";
};
Bytes PackageNameCt(const DrdaNames& n);
Bytes PackageNameCsn(const DrdaNames& n, uint16_t section);
Bytes SqlStatement(const std::string& text);  // the SQLSTT object
// The connect chain: EXCSAT, ACCRDB and the package probe.
Bytes ConnectChain(const DrdaNames& n);
// The bind chain: BGNBND, ten BNDSQLSTT, ENDBND and RDBCMM.
Bytes BindChain(const DrdaNames& n);

// --- reply decoding ------------------------------------------------------
struct ReplyObject {
  uint8_t dss_type;
  uint16_t code_point;
  Bytes data;
};
// Top-level objects of every DSS (a segmented DSS joined, an extended length
// read); wellFormed false when a length is wrong.
std::vector<ReplyObject> ParseReply(const Bytes& reply, bool* wellFormed = nullptr);
const ReplyObject* Find(const std::vector<ReplyObject>& objects, uint16_t codePoint);
// The SQLCODE of an SQLCARD or SQLDARD (0 for a null SQLCA).
int32_t SqlcodeOf(const ReplyObject& object);
// The last SQLCODE of any SQLCARD/SQLDARD in the reply (0 when all null).
int32_t LastSqlcode(const std::vector<ReplyObject>& objects);

}  // namespace qx::hostsim::testing
