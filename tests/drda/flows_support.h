// End-to-end fixture of the DRDA flows: WENDOK32 as built, the router
// stand-in it loads by name (the IBM router or SNA Server, by the test's
// parameter), and a `hostsim` child on a free loopback port with a temporary
// data directory. Also the readers the tests check the results with: host
// value forms and the captured wire log.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "tests/hostsim/host_client.h"

namespace qx::drda::flows {

using Bytes = std::vector<uint8_t>;

inline constexpr char kUser[] = "FLOWUSER";
inline constexpr char kPassword[] = "S3CRET";
inline constexpr char kOtherUser[] = "READER";
inline constexpr char kOtherPassword[] = "PASSW0RD";

// The names one connect passes.
struct ConnectNames {
  std::string collection = "TESTLIB";
  std::string package = "QXPKG";
  std::string user = kUser;
  std::string password = kPassword;
  std::string rdb = "HOSTSIM";
  std::string location = "HOSTSYS";
  uint16_t commit_level = 0;
  uint16_t buffer_length = 4096;
  uint16_t ccsid = 37;  // "ROUTER.INI" names 37 as the router's page
};

// The host as a child process, stopped by its own pid. A watchdog kills it
// when a test runs past its time, so that a client waiting for an answer
// gets a lost conversation instead of waiting for ever.
// The simulated host as a child process, with a watchdog that kills it when
// a test runs too long (so a blocked receive fails instead of hanging).
class HostChild {
 public:
  ~HostChild();
  // Starts `hostsim --port 0 --data dir` with the extra arguments; false
  // when it does not name its port in time.
  bool Start(const std::string& dataDir, const std::vector<std::string>& extra);
  void Stop();
  void KillAfter(int seconds);
  uint16_t port() const { return process_.port(); }
  std::string ErrorOutput() const { return process_.ErrorOutput(); }

 private:
  void StopWatchdog();
  qx::hostsim::testing::HostProcess process_;
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool watching_ = false;
};

// The router types the flows run over.
inline constexpr uint16_t kIbmRouter = 1;
inline constexpr uint16_t kSnaServer = 2;

// One hostsim per fixture, with the sample libraries and two users; the
// Windows directory holds ROUTER.INI naming its port. The parameter is the
// router type every connect names.
class FlowsTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the host (again) on the same data directory.
  bool StartHost(const std::vector<std::string>& extra = {});
  void StopHost();

  uint16_t Connect(const ConnectNames& names, int32_t* handle);
  // Connects with the default names and fails the test unless it succeeds.
  int32_t ConnectOrFail(const ConnectNames& names = ConnectNames{});
  // DRDA_ErrorMsg's text for the last call.
  static std::string ErrorText();
  uint16_t RouterType() const { return GetParam(); }

  // The wire log, read after StopHost.
  std::string WireLogPath() const { return data_dir_ + ".pcap"; }

  std::unique_ptr<qx::hostsim::testing::TempDir> win_dir_;
  std::unique_ptr<qx::hostsim::testing::TempDir> data_root_;
  std::string data_dir_;
  HostChild host_;
  std::vector<int32_t> open_handles_;
};

// Test name suffixes: "IbmRouter", "SnaServer".
std::string RouterName(const ::testing::TestParamInfo<uint16_t>& info);

// Runs every test of a fixture derived from FlowsTest over both routers.
#define QX_FLOWS_OVER_EVERY_ROUTER(fixture)                                            \
  INSTANTIATE_TEST_SUITE_P(                                                            \
      Routers, fixture,                                                                \
      ::testing::Values(::qx::drda::flows::kIbmRouter, ::qx::drda::flows::kSnaServer), \
      ::qx::drda::flows::RouterName)

// --- host value forms ----------------------------------------------------
int64_t BigEndian(const uint8_t* p, size_t size);
double DoubleOf(const uint8_t* p);
float FloatOf(const uint8_t* p);
// Packed and zoned decimal as text with the scale's decimal point ("-0.05").
std::string PackedText(const uint8_t* p, int precision, int scale);
std::string ZonedText(const uint8_t* p, int precision, int scale);
// EBCDIC to ANSI through the connection's own conversion.
std::string Text(int32_t handle, const uint8_t* p, size_t size);

// One column of a fetched row, decoded to text by its description: NULL as
// "NULL", numbers in decimal, texts as they arrive (CHAR padded).
std::string ColumnText(int32_t handle, const DRDAColumnDescription& d, const uint8_t* row,
                       const uint16_t* offsets, int column);

// Describes every column of a prepared cursor.
std::vector<DRDAColumnDescription> Describe(int32_t handle, uint16_t cursor, uint16_t count);
// Fetches to the end; every row as its decoded columns. `last` gets the
// fetch's final result (511 at a clean end).
std::vector<std::vector<std::string>> FetchAll(int32_t handle, uint16_t cursor,
                                               const std::vector<DRDAColumnDescription>& cols,
                                               uint16_t* last = nullptr);

// --- the wire log --------------------------------------------------------
// One turn of a conversation: the bytes one side sent before the other
// answered.
struct Turn {
  bool from_client;
  Bytes bytes;
};
struct Dss {
  uint8_t format;
  uint16_t correlator;
  uint16_t first_code_point;  // of its first object
  Bytes body;                 // the objects
};
// The conversations of a pcap file that hostsim wrote, in the order they began.
std::vector<std::vector<Turn>> ReadWireLog(const std::string& path);
// The DSSs of one turn; empty when a length does not add up.
std::vector<Dss> SplitDss(const Bytes& turn, bool* wellFormed = nullptr);
// SQLCODEs of the SQLCARDs and SQLDARDs of a reply turn, in order (0 for a
// null SQLCA).
std::vector<int32_t> ReplySqlcodes(const Bytes& turn);

}  // namespace qx::drda::flows
