// The APPC verb trace: every router call of the adapters as a header line
// naming the verb, field lines with its arguments before the call and field
// lines with its results after it. Codes are written by name from the name
// tables. A password is never written: its line is the caption alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drda/trace/tracer.h"

namespace qx::drda {

struct AllocateRequest;

class CAPPCVerbTracer : public CDRDATracer {
 public:
  using CDRDATracer::CDRDATracer;

  // IBM router interface. The allocate's values are those passed to the
  // router (after conversation type, sync level and security were settled).
  void IbmAllocateBefore(CDRDAConnection& connection, uint64_t hwnd, const AllocateRequest& request,
                         uint8_t type, uint8_t sync, uint8_t security);
  void IbmAllocateAfter(uint32_t conversation, uint16_t rc);
  void IbmSendBefore(uint64_t hwnd, uint32_t conversation, const uint8_t* data, uint16_t length);
  void IbmSendAfter(uint8_t requestToSend, uint16_t rc);
  void IbmQueryStateBefore(uint64_t hwnd, uint32_t conversation);
  void IbmQueryStateAfter(uint16_t state);
  void IbmPrepareBefore(uint64_t hwnd, uint32_t conversation);
  void IbmPrepareAfter(uint16_t rc);
  void IbmReceiveBefore(uint64_t hwnd, uint32_t conversation, uint8_t fill, uint16_t maxLength);
  void IbmReceiveEnd(uint16_t rc, const uint8_t* area, uint16_t receivedLength,
                     uint8_t whatReceived, uint8_t requestToSend);
  void IbmDeallocateBefore(uint64_t hwnd, uint32_t conversation, uint8_t type);
  void IbmDeallocateAfter(uint16_t rc);
  void IbmTableBefore(bool ebcdicToAscii, uint64_t hwnd);
  void IbmTableAfter(bool ebcdicToAscii, const uint8_t* table);

  // SNA Server verb blocks: the block before it runs, and its result group
  // (`ran`: 1 when the block ran, 0 when it was not run; for ALLOCATE what
  // the pool's verb runner returned) with the verb's result lines after.
  void SnaBlockBefore(CDRDAConnection& connection, const uint8_t* block);
  void SnaBlockAfter(const uint8_t* block, uint16_t ran);
  // The code-page table verbs of the common-service-verb interface.
  void CodePageBefore(bool toEbcdic, uint16_t source, uint16_t target);
  void CodePageAfter(bool toEbcdic, const uint8_t* table);

  // A value's name from a name table, blank-filled to the table's width;
  // empty when the table has no name for it.
  enum class NameTable {
    kConversationType,
    kSyncLevel,
    kReturnControl,
    kSecurity,
    kIbmWhatReceived,
    kIbmConversationState,
    kFill,
    kIbmReturnCode,
    kSnaOpcode,
    kSnaSendType,
    kSnaPrimaryReturnCode,
    kSnaWhatReceived,
  };
  static std::string NameOf(NameTable table, uint32_t value);
  // "    name:" filled with blanks to 20 characters.
  static std::string Caption(const char* field);

 private:
  void WriteName(const char* field, NameTable table, uint32_t value);
  void WriteIbmReturn(uint16_t rc);
};

}  // namespace qx::drda
