// RISPEL32, the outside file-transfer library, as named exports. It runs the
// host's file-transfer function over an APPC conversation to the partner that
// "ROUTER.INI" names for the system. Results are 16-bit: 0 success, 5 the host
// refused the request (STF_Fetch kind 8 then gives its message), 9 end of
// data, else one of the codes below.
#pragma once

#include <cstdint>

extern "C" {

// Trace switches are 1 (on) or 0; `traceFile` is a Windows-form path taken
// relative to the Windows directory when it begins with '\'.
int16_t STF_Init(uint16_t appcTrace, uint16_t transferTrace, const char* traceFile);

// Kinds: 1 start a request with `text` (writes `*handle`); 4 end the open
// request `*handle`; 6 keep what an upload sent and release it; 7 release it;
// 5 end the process's transfer conversations (no handle is read).
int16_t STF_Request(uint16_t routerType, const char* luAlias, const char* systemName,
                    const char* userId, const char* password, uint16_t kind, const char* text,
                    uint32_t ccsid, uint16_t bufferLength, int32_t* handle);

// Kinds: 2 next field description (35 bytes), 3 next record, 8 message of
// the last error. `*data` and `*length` stay valid until the next STF_Fetch,
// STF_Request or STF_Send on the same handle. For a record, `*length` points
// at an array of 16-bit lengths: a query record's first entry is the whole
// record's length; a catalog record's entries each give the bytes from the
// record's start to the end of one of its fields (docs/transfer-protocol.md).
int16_t STF_Fetch(int32_t handle, uint16_t kind, void** data, uint16_t** length);

// EBCDIC to ANSI and back with the request's tables; `destination` and
// `source` may be the same buffer.
int16_t STF_EbcdicToAnsi(int32_t handle, void* destination, const void* source, uint16_t length);
int16_t STF_ASCIIToEbcdic(int32_t handle, void* destination, const void* source, uint16_t length);

// One record of an upload.
int16_t STF_Send(int32_t handle, const void* record, uint16_t length);
}

// The entries as a program that loads the library by name binds them: each
// exported name beside its type, so that every binding looks up the same
// names with the same signatures. `Library` is anything with
// `void* Symbol(const char*) const`; an entry the library lacks stays null.
struct TransferEntryTable {
  decltype(&STF_Init) init = nullptr;
  decltype(&STF_Request) request = nullptr;
  decltype(&STF_Fetch) fetch = nullptr;
  decltype(&STF_Send) send = nullptr;
  decltype(&STF_EbcdicToAnsi) ebcdic_to_ansi = nullptr;
  decltype(&STF_ASCIIToEbcdic) ascii_to_ebcdic = nullptr;

  template <typename Library>
  void Bind(const Library& library) {
    init = reinterpret_cast<decltype(init)>(library.Symbol("STF_Init"));
    request = reinterpret_cast<decltype(request)>(library.Symbol("STF_Request"));
    fetch = reinterpret_cast<decltype(fetch)>(library.Symbol("STF_Fetch"));
    send = reinterpret_cast<decltype(send)>(library.Symbol("STF_Send"));
    ebcdic_to_ansi = reinterpret_cast<decltype(ebcdic_to_ansi)>(library.Symbol("STF_EbcdicToAnsi"));
    ascii_to_ebcdic =
        reinterpret_cast<decltype(ascii_to_ebcdic)>(library.Symbol("STF_ASCIIToEbcdic"));
  }
};

// Result codes besides 0, 5 and 9.
inline constexpr int16_t kStfOk = 0;
inline constexpr int16_t kStfRefused = 5;
inline constexpr int16_t kStfEndOfData = 9;
inline constexpr int16_t kStfBadArgument = 10;       // a null pointer, unknown kind, text too long
inline constexpr int16_t kStfUnknownHandle = 11;     // no open request has this handle
inline constexpr int16_t kStfUnknownSystem = 12;     // "ROUTER.INI" names no partner for it
inline constexpr int16_t kStfConversationLost = 13;  // partner unreachable or the stream failed
// The host's reply did not come whole within the partner wait; the
// conversation was ended.
inline constexpr int16_t kStfTimedOut = 14;
// The host's reply could not be used (it did not follow the protocol, was
// longer than the request allows, or came out of turn); the conversation
// was ended.
inline constexpr int16_t kStfProtocolError = 15;
// Memory ran out within the call; the conversation was ended, as a reply
// may have been left half read.
inline constexpr int16_t kStfOutOfMemory = 16;

// The longest text a start request carries, in bytes; a longer one is
// refused with kStfBadArgument before anything is sent.
inline constexpr size_t kStfLongestText = 32767;

// Request and fetch kinds.
inline constexpr uint16_t kStfStart = 1;
inline constexpr uint16_t kStfEndData = 4;
inline constexpr uint16_t kStfEndConversation = 5;
inline constexpr uint16_t kStfCommit = 6;
inline constexpr uint16_t kStfRelease = 7;
inline constexpr uint16_t kStfNextDescription = 2;
inline constexpr uint16_t kStfNextRecord = 3;
inline constexpr uint16_t kStfMessage = 8;
