// FOTRIM32, the APPC conversation-pool library, as named exports. One counted
// pool entry per (router type, process id, LU alias) carries the 8-byte
// transaction-program identifier that conversations are allocated under.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kFotrimIdentifierLength = 8;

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
// Runs an SNA Server verb block for a connection. No SNA Server exists on
// this platform, so no verb is ever run: always 0 ("not run").
uint16_t FOTRIM_RunVerb(void* connection, void* verbBlock);
// The window used for a process and LU alias: none (0).
uintptr_t FOTRIM_FindWindow(uint32_t processId, const char* luAlias);
uint16_t FOTRIM_RegisterTracer(void* tracer);
uint16_t FOTRIM_UnregisterTracer();

}

inline constexpr uint16_t kFotrimBadArgument = 1;
inline constexpr uint16_t kFotrimPoolFull = 2;
