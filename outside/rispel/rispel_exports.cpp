// The six exports of RISPEL32; each forwards to the process's transfer
// library object and never throws.
#include <exception>
#include <new>

#include "contract/rispel32.h"
#include "outside/rispel/transfer_library.h"

// C linkage and default visibility export these names unmangled.
#define QX_RISPEL_EXPORT extern "C" __attribute__((visibility("default")))

using qx::transfer::RequestArgs;
using qx::transfer::TransferLibrary;

namespace {
// A null pointer becomes an empty string, since a std::string built from null is undefined.
std::string Text(const char* s) { return s != nullptr ? s : ""; }
}  // namespace

QX_RISPEL_EXPORT int16_t STF_Init(uint16_t appcTrace, uint16_t transferTrace,
                                  const char* traceFile) {
  try {
    // Only the exact value 1 turns a trace on; 2, say, leaves it off.
    TransferLibrary::Instance().Init(appcTrace == 1, transferTrace == 1, Text(traceFile));
    return kStfOk;
  } catch (const std::exception&) {
    return kStfBadArgument;
  }
}

// Request may write *handle; a start sets it to -1 before anything else can fail.
QX_RISPEL_EXPORT int16_t STF_Request(uint16_t routerType, const char* luAlias,
                                     const char* systemName, const char* userId,
                                     const char* password, uint16_t kind, const char* text,
                                     uint32_t ccsid, uint16_t bufferLength, int32_t* handle) {
  try {
    RequestArgs args;
    args.router_type = routerType;
    args.lu_alias = Text(luAlias);
    args.system = Text(systemName);
    args.user = Text(userId);
    if (password != nullptr) args.password = password;  // no temporary copy to leave behind
    args.kind = kind;
    args.text = Text(text);
    args.ccsid = ccsid;
    args.buffer_length = bufferLength;
    return TransferLibrary::Instance().Request(args, handle);
  } catch (const std::bad_alloc&) {
    // A start's handle is only an answer: the request it may still name is
    // another one.
    const int32_t request = kind != kStfStart && handle != nullptr ? *handle : -1;
    // With a known request, OutOfMemory ends that request's conversation and marks it failed; with
    // none, it ends the conversation of `systemName`, if one is open.
    return TransferLibrary::Instance().OutOfMemory(request, systemName);
  } catch (const std::exception&) {
    // Any other standard exception is reported as a lost conversation.
    return kStfConversationLost;
  }
}

QX_RISPEL_EXPORT int16_t STF_Fetch(int32_t handle, uint16_t kind, void** data, uint16_t** length) {
  try {
    // After a bad_alloc the request is marked failed, so later fetches of the record kind return
    // the out-of-memory result.
    return TransferLibrary::Instance().Fetch(handle, kind, data, length);
  } catch (const std::bad_alloc&) {
    return TransferLibrary::Instance().OutOfMemory(handle);
  } catch (const std::exception&) {
    return kStfConversationLost;
  }
}

QX_RISPEL_EXPORT int16_t STF_EbcdicToAnsi(int32_t handle, void* destination, const void* source,
                                          uint16_t length) {
  try {
    // True selects the EBCDIC-to-PC table, false the reverse; any exception is reported as a bad
    // argument.
    return TransferLibrary::Instance().Convert(handle, true, destination, source, length);
  } catch (const std::exception&) {
    return kStfBadArgument;
  }
}

QX_RISPEL_EXPORT int16_t STF_ASCIIToEbcdic(int32_t handle, void* destination, const void* source,
                                           uint16_t length) {
  try {
    return TransferLibrary::Instance().Convert(handle, false, destination, source, length);
  } catch (const std::exception&) {
    return kStfBadArgument;
  }
}

QX_RISPEL_EXPORT int16_t STF_Send(int32_t handle, const void* record, uint16_t length) {
  try {
    // The record goes to the host in one status turn; a refusal's message is kept for a later
    // message fetch.
    return TransferLibrary::Instance().Send(handle, record, length);
  } catch (const std::bad_alloc&) {
    return TransferLibrary::Instance().OutOfMemory(handle);
  } catch (const std::exception&) {
    return kStfConversationLost;
  }
}
