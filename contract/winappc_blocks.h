// The SNA Server verb blocks as this system fills and runs them: the APPC
// verb control blocks (ALLOCATE, SEND_DATA, RECEIVE_AND_WAIT, DEALLOCATE) and
// the common-service-verb block that builds a code-page table. Shared by the
// DRDA client library, which fills the blocks, and by the SNA Server
// stand-ins, which run them, so both sides agree on one layout.
//
// Every block is a zero-filled byte area. Integers are little-endian except
// primary_rc, secondary_rc and what_rcvd, which the interface stores high
// byte first. The fields keep their published offsets up to the first
// pointer; a pointer is a full 64-bit address at an 8-byte boundary, and the
// fields after it move along (docs/drda-trace.md lists the layouts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx::outside::winappc {

// Common to every APPC verb block.
inline constexpr size_t kOpcode = 0;       // 2 bytes
inline constexpr size_t kOpext = 2;        // 1 byte
inline constexpr size_t kPrimaryRc = 4;    // 2 bytes, high byte first
inline constexpr size_t kSecondaryRc = 8;  // 4 bytes, high byte first
inline constexpr size_t kTpId = 12;        // 8 bytes
inline constexpr size_t kConvId = 20;      // 4 bytes
inline constexpr size_t kTpIdLength = 8;

namespace allocate {
inline constexpr size_t kSize = 200;
inline constexpr size_t kConvType = 24;
inline constexpr size_t kSyncLevel = 25;
inline constexpr size_t kRtnCtl = 28;
inline constexpr size_t kConvGroupId = 32;  // 4 bytes
inline constexpr size_t kSenseData = 36;    // 4 bytes
inline constexpr size_t kPluAlias = 40;     // 8 bytes, ASCII, blank filled
inline constexpr size_t kPluAliasLength = 8;
inline constexpr size_t kModeName = 48;  // 8 bytes, EBCDIC, blank filled
inline constexpr size_t kModeNameLength = 8;
inline constexpr size_t kTpName = 56;  // 64 bytes
inline constexpr size_t kTpNameLength = 64;
inline constexpr size_t kSecurity = 120;
inline constexpr size_t kPwd = 132;  // 10 bytes, EBCDIC, blank filled
inline constexpr size_t kPwdLength = 10;
inline constexpr size_t kUserId = 142;  // 10 bytes, EBCDIC, blank filled
inline constexpr size_t kUserIdLength = 10;
inline constexpr size_t kPipDlen = 152;    // 2 bytes
inline constexpr size_t kPipDptr = 160;    // pointer
inline constexpr size_t kFqpluName = 169;  // 17 bytes
inline constexpr size_t kFqpluNameLength = 17;
inline constexpr uint8_t kWhenSessionFree = 2;
}  // namespace allocate

namespace receive {
inline constexpr size_t kSize = 56;
inline constexpr size_t kWhatRcvd = 24;  // 2 bytes, high byte first
inline constexpr size_t kRtnStatus = 26;
inline constexpr size_t kFill = 27;
inline constexpr size_t kRtsRcvd = 28;
inline constexpr size_t kMaxLen = 30;  // 2 bytes
inline constexpr size_t kDlen = 32;    // 2 bytes
inline constexpr size_t kDptr = 40;    // pointer
}  // namespace receive

namespace send {
inline constexpr size_t kSize = 48;
inline constexpr size_t kRtsRcvd = 24;
inline constexpr size_t kDlen = 26;  // 2 bytes
inline constexpr size_t kDptr = 32;  // pointer
inline constexpr size_t kType = 40;
}  // namespace send

namespace deallocate {
inline constexpr size_t kSize = 40;
inline constexpr size_t kDeallocType = 25;
inline constexpr size_t kLogDlen = 26;  // 2 bytes
inline constexpr size_t kLogDptr = 32;  // pointer
}  // namespace deallocate

// The largest APPC verb block.
inline constexpr size_t kMaxBlockSize = allocate::kSize;

// Verb opcodes.
inline constexpr uint16_t kOpAllocate = 1;
inline constexpr uint16_t kOpDeallocate = 5;
inline constexpr uint16_t kOpReceiveAndWait = 11;
inline constexpr uint16_t kOpSendData = 15;

// Primary return codes (as read high byte first).
inline constexpr uint16_t kApOk = 0x0000;
inline constexpr uint16_t kApParameterCheck = 0x0001;
inline constexpr uint16_t kApStateCheck = 0x0002;
inline constexpr uint16_t kApAllocationError = 0x0003;
inline constexpr uint16_t kApDeallocNormal = 0x0009;
inline constexpr uint16_t kApProgErrorNoTrunc = 0x000C;
inline constexpr uint16_t kApConvFailureRetry = 0x000F;
inline constexpr uint16_t kApConvFailureNoRetry = 0x0010;
inline constexpr uint16_t kApUnsuccessful = 0x0014;
inline constexpr uint16_t kApInvalidVerb = 0xFFFF;

// Secondary return codes (as read high byte first). An allocation error
// carries the partner's SNA sense code.
inline constexpr uint32_t kApBadConvId = 0x00000002;
inline constexpr uint32_t kApAllocationFailureNoRetry = 0x00000004;
inline constexpr uint32_t kApAllocationFailureRetry = 0x00000005;
// A partner LU alias the configuration does not know; the DRDA client
// explains it as an invalid server name.
inline constexpr uint32_t kApUnknownPartner = 0x0000015B;

// What-received values (as read high byte first).
inline constexpr uint16_t kApData = 0x0001;
inline constexpr uint16_t kApDataComplete = 0x0002;
inline constexpr uint16_t kApDataIncomplete = 0x0004;
inline constexpr uint16_t kApSend = 0x0100;
inline constexpr uint16_t kApDataCompleteSend = 0x0102;

// The code-page table block of the common-service-verb interface.
namespace csv {
inline constexpr uint16_t kConvertTableOpcode = 25;
inline constexpr size_t kSize = 26;
inline constexpr size_t kDirection = 2;  // 0: ASCII to EBCDIC, 1: EBCDIC to ASCII
inline constexpr size_t kSourceCp = 12;  // 2 bytes
inline constexpr size_t kTargetCp = 14;  // 2 bytes
inline constexpr size_t kTable = 16;     // pointer to 256 bytes
inline constexpr size_t kTrailer = 24;   // two bytes: 0 and 40
inline constexpr uint8_t kToEbcdic = 0;
inline constexpr uint8_t kToAscii = 1;
}  // namespace csv

// The entries as the system calls them.
using AppcFn = void (*)(uint8_t* block);
using WinCsvFn = uint16_t (*)(uint8_t* block);

// Field access.
inline uint16_t GetLe16(const uint8_t* block, size_t at) {
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}
inline uint32_t GetLe32(const uint8_t* block, size_t at) {
  return uint32_t{block[at]} | uint32_t{block[at + 1]} << 8 | uint32_t{block[at + 2]} << 16 |
         uint32_t{block[at + 3]} << 24;
}
inline uint16_t GetBe16(const uint8_t* block, size_t at) {
  return static_cast<uint16_t>(block[at] << 8 | block[at + 1]);
}
inline uint32_t GetBe32(const uint8_t* block, size_t at) {
  return uint32_t{block[at]} << 24 | uint32_t{block[at + 1]} << 16 | uint32_t{block[at + 2]} << 8 |
         uint32_t{block[at + 3]};
}
inline void PutLe16(uint8_t* block, size_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLe32(uint8_t* block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutBe16(uint8_t* block, size_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value >> 8);
  block[at + 1] = static_cast<uint8_t>(value);
}
inline void PutBe32(uint8_t* block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
template <typename T>
inline T* GetPointer(const uint8_t* block, size_t at) {
  T* value = nullptr;
  std::memcpy(&value, block + at, sizeof value);
  return value;
}
template <typename T>
inline void PutPointer(uint8_t* block, size_t at, T* value) {
  std::memcpy(block + at, &value, sizeof value);
}

}  // namespace qx::outside::winappc
