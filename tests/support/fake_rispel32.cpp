// A stand-in transfer library for the support library's binding tests: it
// answers every call at once and remembers what it was given. Built twice,
// once without STF_Send, to show that a missing entry fails only its calls.
#include <cstdint>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_requests = 0;
int g_router_type = -1;
int g_kind = -1;
}  // namespace

FAKE_EXPORT int16_t STF_Request(uint16_t routerType, const char*, const char*, const char*,
                                const char*, uint16_t kind, const char*, uint32_t, uint16_t,
                                int32_t* handle) {
  ++g_requests;
  g_router_type = routerType;
  g_kind = kind;
  if (handle != nullptr) *handle = 42;
  return 0;
}

FAKE_EXPORT int16_t STF_Fetch(int32_t, uint16_t, void**, uint16_t**) { return 9; }

FAKE_EXPORT int16_t STF_EbcdicToAnsi(int32_t, void*, const void*, uint16_t) { return 0; }

FAKE_EXPORT int16_t STF_ASCIIToEbcdic(int32_t, void* destination, const void*, uint16_t length) {
  std::memset(destination, 0xC5, length);
  return 0;
}

#ifndef FAKE_RISPEL_WITHOUT_SEND
FAKE_EXPORT int16_t STF_Send(int32_t, const void*, uint16_t length) {
  return static_cast<int16_t>(length == 3 ? 0 : 5);
}
#endif

FAKE_EXPORT int FakeRispelRequests() { return g_requests; }
FAKE_EXPORT int FakeRispelRouterType() { return g_router_type; }
FAKE_EXPORT int FakeRispelKind() { return g_kind; }
