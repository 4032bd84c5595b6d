// The IBM router programming interface as this system calls it: the entry
// signatures, return codes, conversation states and what-received values.
// Shared by the router stand-in that exports these entries and by the DRDA
// client library that binds them by name, so both sides agree on one layout.
#pragma once

#include <cstdint>

namespace qx::outside::ehnappc {

// An opaque window token passed to every entry; never dereferenced.
using Hwnd = const void*;

// Return codes.
enum ReturnCode : uint16_t {
  kOk = 0,
  kDeallocNormal = 1,
  kProgramErrorNoTruncation = 2,
  kResourceFailureRetry = 5,
  kResourceFailureNoRetry = 6,
  kUnsuccessful = 7,
  kInvalidVerb = 20,
  kInvalidConversationId = 21,
  kTpNameLength = 23,
  kBadPartnerName = 28,
  kBadDeallocType = 30,
  kBadFillType = 32,
  kReceiveMaxLength = 33,
  kUnknownSecurityType = 34,
  kNotInReceiveState = 41,
  kSendInBadState = 43,
  kAllocErrorNoRetry = 50,
  kAllocErrorRetry = 51,
  kAllocErrorProgramNotAvailableNoRetry = 52,
  kAllocErrorTpNameNotRecognised = 53,
  kAllocErrorProgramNotAvailableRetry = 54,
  kAllocErrorSecurityNotValid = 55,
  kAllocErrorSyncLevel = 59,
  kConversationTableFull = 74,
  kRouterNotInstalled = 75,
  kInvalidUserIdLength = 79,
  kInvalidPasswordLength = 80,
};

// Conversation states reported by EHNAPPC_QueryConvState.
enum ConversationState : uint16_t {
  kResetState = 0,
  kSendState = 1,
  kReceiveState = 2,
  kPendingDeallocateState = 6,
  kInvalidState = 7,
};

// What-received values of the receive entries.
enum WhatReceived : uint8_t {
  kData = 0,
  kDataComplete = 1,
  kDataIncomplete = 2,
  kReceivedSend = 6,
};

// Fill values of the receive entries.
enum Fill : uint8_t { kFillBuffer = 0, kFillLogicalRecord = 1 };

// Entry signatures. Texts are NUL-terminated; lengths are byte counts.
using ExtendedAllocateFn = uint16_t (*)(Hwnd hwnd, uint16_t bufferLength, uint8_t conversationType,
                                        uint8_t syncLevel, const char* location, const char* tpName,
                                        const char* modeName, uint8_t security, const char* userId,
                                        const char* password, uint16_t pipLength, const void* pip,
                                        uint32_t* conversationId);
using SendDataFn = uint16_t (*)(Hwnd hwnd, uint32_t conversationId, uint16_t length,
                                const void* data, uint8_t* requestToSendReceived);
// EHNAPPC_ReceiveAndWait and EHNAPPC_ReceiveImmediate.
using ReceiveFn = uint16_t (*)(Hwnd hwnd, uint32_t conversationId, uint8_t fill, uint16_t maxLength,
                               void* area, uint8_t* whatReceived, uint8_t* requestToSendReceived,
                               uint16_t* receivedLength);
using PrepareToReceiveFn = uint16_t (*)(Hwnd hwnd, uint32_t conversationId);
using QueryConvStateFn = uint16_t (*)(Hwnd hwnd, uint32_t conversationId);
using DeallocateFn = uint16_t (*)(Hwnd hwnd, uint32_t conversationId, uint8_t type);
// EHNDT_GetEBCDICToASCIITable and EHNDT_GetASCIIToEBCDICTable: 256 bytes owned
// by the router, valid while it stays loaded.
using GetTableFn = const uint8_t* (*)(Hwnd hwnd);
// Host systems the router knows: up to 32 names, each NUL-terminated at the
// start of a 10-byte slot of `names`.
using QuerySystemsFn = uint16_t (*)(uint16_t reserved, uint16_t* count, char* names);
using CleanupFn = void (*)();

// Why the calling thread's last EHNAPPC_ExtendedAllocate failed, in words
// ("the host at 127.0.0.1:446 (MYSYS in ROUTER.INI [Locations]) refused the
// connection..."): copied NUL-terminated into `text`, cut to `size` - 1
// characters; returns the whole text's length, 0 when the last allocation
// did not fail. The bundled router's own entry, which the IBM router
// interface lacks: a caller binds it when it is there and does without it.
using AllocateFailureFn = uint16_t (*)(char* text, uint16_t size);
inline constexpr char kAllocateFailureEntry[] = "QXAPPC_AllocateFailure";

inline constexpr int kSystemNameSlot = 10;
inline constexpr int kMaxSystems = 32;

}  // namespace qx::outside::ehnappc
