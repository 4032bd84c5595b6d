// FOTRIM32, the APPC conversation-pool library, as named exports. One counted
// pool entry per (router type, process id, LU alias) carries the 8-byte
// transaction-program identifier that conversations are allocated under.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kFotrimIdentifierLength = 8;

// The fields of a connection record that running a verb fills: the primary
// and secondary return codes (decoded high byte first), for ALLOCATE the
// conversation id, for RECEIVE_AND_WAIT the received length and what was
// received (decoded high byte first). The other fields are left alone.
struct FotrimVerbRecord {
  uint16_t router_return_code;
  uint32_t second_return_code;
  int32_t conversation_id;
  uint16_t received_length;
  uint16_t what_received;
};

// Nonzero when an entry exists: `identifier` (8 bytes, not terminated) is
// filled and the entry counts one more use. 0 when there is none.
uint16_t FOTRIM_PoolLookup(uint16_t routerType, uint32_t processId, const char* luAlias,
                           char* identifier);
// 0: the entry exists now, counted as one use, `identifier` filled. Nonzero:
// an error code (kFotrimBadArgument or kFotrimPoolFull).
uint16_t FOTRIM_PoolCreate(uint16_t routerType, uint32_t processId, const char* luAlias,
                           char* identifier);
// One use ends; the entry goes with its last use. 0, or 1 for an unknown entry.
uint16_t FOTRIM_PoolRelease(uint16_t routerType, uint32_t processId, const char* luAlias);
// Runs an SNA Server verb block for a connection through the APPC entry of
// "WAPPC32.DLL" (loaded by name at the first verb) and fills the record from
// the block. 0 when the verb was not run (no record or block, or no APPC
// entry); nonzero when it ran.
uint16_t FOTRIM_RunVerb(FotrimVerbRecord* connection, void* verbBlock);
// The window used for a process and LU alias: none (0).
uintptr_t FOTRIM_FindWindow(uint32_t processId, const char* luAlias);
uint16_t FOTRIM_RegisterTracer(void* tracer);
uint16_t FOTRIM_UnregisterTracer();
}

inline constexpr uint16_t kFotrimBadArgument = 1;
inline constexpr uint16_t kFotrimPoolFull = 2;
