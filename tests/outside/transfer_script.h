// What RISPEL32's tests against a scripted partner share: the sign-on the
// partner expects, its replies to a query of one INTEGER field, the
// ROUTER.INI that leads to it, and the library's calls a test makes around
// them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contract/rispel32.h"
#include "outside/rispel/transfer_wire.h"
#include "outside/testing/appc_test_partner.h"

namespace qx::transfer::testing {

using Bytes = std::vector<uint8_t>;

inline constexpr char kUser[] = "TESTER";
inline constexpr char kPassword[] = "Secret9";

// The partner of the transfer function, signed on to as kUser.
inline outside::testing::AppcTestPartner::Settings PartnerSettings() {
  outside::testing::AppcTestPartner::Settings s;
  const Bytes& tp = wire::TransferTpName();
  s.tp_name.assign(tp.begin(), tp.end());
  s.user_id = kUser;
  s.password = kPassword;
  return s;
}

// A new Windows directory for the test, named in QX400_WINDIR; empty when
// none could be made.
inline std::filesystem::path MakeWindowsDirectory(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  ::setenv("QX400_WINDIR", pattern.c_str(), 1);
  return pattern;
}

// ROUTER.INI in `dir` that leads HOSTSYS to the partner on `port`.
inline void WriteRouterIni(const std::filesystem::path& dir, uint16_t port, int partner_wait) {
  std::ofstream(dir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << port
                                    << "\n[Conversation]\nPartnerWait=" << partner_wait << "\n";
}

// One INTEGER field: every record is 4 bytes and one null-map byte.
inline Bytes StartReply() {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U32(7);  // host handle
  w.U16(1);
  wire::Description d{};
  d[wire::kDescType] = wire::kTypeBinary;
  d[1] = 4;
  for (size_t i = 0; i < wire::kDescNameWidth; ++i) d[wire::kDescName + i] = 0x40;
  d[wire::kDescName] = 0xD5;  // "N"
  w.Raw(d.data(), d.size());
  return w.Take();
}

inline Bytes Row(uint8_t n) { return {0, 0, 0, n, wire::kNullMapValue}; }

// A fetch reply holding `rows` (each a record without lengths), which says
// it holds `count` of them (-1: as many as it does).
inline Bytes Batch(const std::vector<Bytes>& rows, uint8_t last, int count = -1) {
  wire::MessageWriter w;
  w.U8(static_cast<uint8_t>(wire::Status::kOk));
  w.U16(static_cast<uint16_t>(count < 0 ? rows.size() : static_cast<size_t>(count)));
  for (const Bytes& row : rows) w.PutRecord(wire::Record{{}, row});
  w.U8(last);
  return w.Take();
}

// Starts the query the partner's replies answer.
inline int16_t StartQuery(int32_t& handle) {
  return STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfStart, "SELECT N FROM L/F", 37,
                     4096, &handle);
}

// The next record; its bytes into `record` when one is asked for and read.
inline int16_t FetchRecord(int32_t handle, Bytes* record = nullptr) {
  void* data = nullptr;
  uint16_t* length = nullptr;
  const int16_t rc = STF_Fetch(handle, kStfNextRecord, &data, &length);
  if (rc == kStfOk && record != nullptr) {
    auto* p = static_cast<uint8_t*>(data);
    record->assign(p, p + length[0]);
  }
  return rc;
}

// The message of the request's last failure ("" when it has none).
inline std::string Message(int32_t handle) {
  void* data = nullptr;
  uint16_t* length = nullptr;
  if (STF_Fetch(handle, kStfMessage, &data, &length) != kStfOk) return "";
  return std::string(static_cast<const char*>(data), *length);
}

inline void EndData(int32_t& handle) {
  STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfEndData, "", 37, 0, &handle);
}

inline void Release(int32_t& handle) {
  STF_Request(1, "LU1", "HOSTSYS", kUser, kPassword, kStfRelease, "", 37, 0, &handle);
}

inline void EndConversation() {
  int32_t none = -1;
  STF_Request(0, "", "", "", "", kStfEndConversation, "", 0, 0, &none);
}

}  // namespace qx::transfer::testing
