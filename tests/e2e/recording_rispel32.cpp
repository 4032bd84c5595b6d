// A test double of the transfer library RISPEL32 that records what it is
// asked. Put beside the driver as librispel32.so, it passes every call on
// to the real library named by $QX_RISPEL_REAL and appends one line per
// request (its kind, system, user and text, never the password) and per
// fetch to the file named by $QX_RISPEL_LOG:
//
//   REQUEST <kind> <system> <user> -> <result> [<handle>] |<text>|
//   FETCH <kind> -> <result>
//
// With $QX_RISPEL_REFUSE set, a start request whose text holds that text is
// refused (5) while still naming a request handle (as a library may), so
// that a test can see whether the caller ends what it was handed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "contract/rispel32.h"

namespace {

constexpr int32_t kRefusedHandle = 424242;
constexpr char kRefusalMessage[] = "CPF9899 The test library refused the request.";

struct Real : TransferEntryTable {
  bool loaded = false;
};

// The real library opened with dlopen, as the entry table binds it.
struct Opened {
  void* handle;
  void* Symbol(const char* name) const { return dlsym(handle, name); }
};

std::mutex g_mutex;
uint16_t g_refusal_length = sizeof kRefusalMessage - 1;

Real& RealLibrary() {
  static Real real;
  if (!real.loaded) {
    real.loaded = true;
    const char* path = std::getenv("QX_RISPEL_REAL");
    void* handle = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (handle != nullptr) real.Bind(Opened{handle});
  }
  return real;
}

void Log(const std::string& line) {
  const char* path = std::getenv("QX_RISPEL_LOG");
  if (path == nullptr) return;
  std::lock_guard lock(g_mutex);
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

bool Refused(uint16_t kind, const char* text) {
  const char* refuse = std::getenv("QX_RISPEL_REFUSE");
  return kind == kStfStart && refuse != nullptr && *refuse != '\0' && text != nullptr &&
         std::strstr(text, refuse) != nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int16_t STF_Init(uint16_t appcTrace, uint16_t transferTrace,
                                                        const char* traceFile) {
  Real& real = RealLibrary();
  return real.init != nullptr ? real.init(appcTrace, transferTrace, traceFile) : 0;
}

__attribute__((visibility("default"))) int16_t STF_Request(uint16_t routerType, const char* luAlias,
                                                           const char* systemName,
                                                           const char* userId, const char* password,
                                                           uint16_t kind, const char* text,
                                                           uint32_t ccsid, uint16_t bufferLength,
                                                           int32_t* handle) {
  Real& real = RealLibrary();
  int16_t result;
  if (Refused(kind, text)) {
    if (handle != nullptr) *handle = kRefusedHandle;
    result = kStfRefused;
  } else if (handle != nullptr && *handle == kRefusedHandle && kind != kStfStart) {
    result = kStfOk;
  } else {
    result = real.request != nullptr
                 ? real.request(routerType, luAlias, systemName, userId, password, kind, text,
                                ccsid, bufferLength, handle)
                 : kStfConversationLost;
  }
  std::string line = "REQUEST " + std::to_string(kind) + " " + Text(systemName) + " " +
                     Text(userId) + " -> " + std::to_string(result);
  if (handle != nullptr && kind != kStfEndConversation) line += " " + std::to_string(*handle);
  Log(line + " |" + Text(text) + "|");
  return result;
}

__attribute__((visibility("default"))) int16_t STF_Fetch(int32_t handle, uint16_t kind, void** data,
                                                         uint16_t** length) {
  Real& real = RealLibrary();
  int16_t result;
  if (kind == kStfMessage && handle == kRefusedHandle) {
    *data = const_cast<char*>(kRefusalMessage);
    *length = &g_refusal_length;
    result = kStfOk;
  } else {
    result = real.fetch != nullptr ? real.fetch(handle, kind, data, length) : kStfUnknownHandle;
  }
  Log("FETCH " + std::to_string(kind) + " -> " + std::to_string(result));
  return result;
}

__attribute__((visibility("default"))) int16_t STF_EbcdicToAnsi(int32_t handle, void* destination,
                                                                const void* source,
                                                                uint16_t length) {
  Real& real = RealLibrary();
  return real.ebcdic_to_ansi != nullptr ? real.ebcdic_to_ansi(handle, destination, source, length)
                                        : kStfBadArgument;
}

__attribute__((visibility("default"))) int16_t STF_ASCIIToEbcdic(int32_t handle, void* destination,
                                                                 const void* source,
                                                                 uint16_t length) {
  Real& real = RealLibrary();
  return real.ascii_to_ebcdic != nullptr ? real.ascii_to_ebcdic(handle, destination, source, length)
                                         : kStfBadArgument;
}

__attribute__((visibility("default"))) int16_t STF_Send(int32_t handle, const void* record,
                                                        uint16_t length) {
  Real& real = RealLibrary();
  return real.send != nullptr ? real.send(handle, record, length) : kStfUnknownHandle;
}

}  // extern "C"
