/* A stand-in for the DRDA client library, for end-to-end tests of the
 * driver's sign-on. It holds no conversation: DRDA_Connect accepts the one
 * user and password named by $QX_FAKE_HOST_LOGON ("USER:PASSWORD"; the user
 * compared without case) and refuses every other with 259; every statement
 * call fails, as one whose memory ran out when $QX_FAKE_HOST_OUT_OF_MEMORY is
 * set. Only the calls and results the driver relies on are honoured. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "drda/drda_api.h"

/* kRefused is what a refused DRDA_Connect returns and kNotSupported what every statement call
   returns; connection handles are numbered upward from kNextHandle. */
enum { kRefused = 259, kNotSupported = 256, kNextHandle = 4711 };

/* Holds the last error text for DRDA_ErrorMsg; an accepted connect empties it, so a later
   DRDA_ErrorMsg yields an empty string. */
static char g_last_error[160];
/* Each accepted connect that passes a handle pointer takes this value and increments it, so two
   such connects get 4711 and then 4712. */
static int32_t g_handles = kNextHandle;
/* The kind reported by DRDA_FailureKind; the last connect or statement call sets it. */
static uint16_t g_failure_kind = DRDA_FAILURE_NONE;

/* The "%s" format copies the text unchanged but truncates it to 159 bytes plus the terminator. */
static void SetError(const char* text) { snprintf(g_last_error, sizeof g_last_error, "%s", text); }

/* Yields 0 when the variable, user or password is missing or the variable has no colon; the
   password is everything after the first colon. Example: with "Abc:pw", user "ABC" and password
   "pw" pass, but user "AB" fails the length check and password "PW" fails the exact compare. */
static int LogonAccepted(const char* user, const char* password) {
  const char* logon = getenv("QX_FAKE_HOST_LOGON");
  if (logon == NULL || user == NULL || password == NULL) return 0;
  const char* colon = strchr(logon, ':');
  if (colon == NULL) return 0;
  const size_t user_length = (size_t)(colon - logon);
  return strlen(user) == user_length && strncasecmp(user, logon, user_length) == 0 &&
         strcmp(password, colon + 1) == 0;
}

/* Copies length bytes unconverted; memmove allows overlapping buffers, and identical pointers skip
   the copy. */
uint16_t DRDA_EbcdicToAnsi(int32_t handle, char* destination, const char* source, uint16_t length) {
  (void)handle;
  if (destination != source) memmove(destination, source, length);
  return 0;
}

uint16_t DRDA_Connect(uint16_t routerType, const char* tpName, const char* luAlias,
                      const char* rdbName, const char* remoteLocation, const char* modeName,
                      const char* typdefName, const char* collection, const char* package,
                      const char* userId, const char* password, int32_t* handle, uint16_t ccsid,
                      uint16_t commitLevel, uint16_t appcBufferLength, uint16_t allowUpdate) {
  (void)routerType;
  (void)tpName;
  (void)luAlias;
  (void)rdbName;
  (void)remoteLocation;
  (void)modeName;
  (void)typdefName;
  (void)collection;
  (void)package;
  (void)ccsid;
  (void)commitLevel;
  (void)appcBufferLength;
  (void)allowUpdate;
  /* A refusal writes no handle and leaves the counter and failure kind as they were. */
  if (!LogonAccepted(userId, password)) {
    SetError("(259)User ID or password not accepted by the test host.");
    return kRefused;
  }
  SetError("");
  g_failure_kind = DRDA_FAILURE_NONE;
  /* With a NULL handle pointer the counter does not advance. */
  if (handle != NULL) *handle = g_handles++;
  return 0;
}

uint16_t DRDA_Disconnect(int32_t handle) {
  (void)handle;
  return 0;
}

/* Every statement call returns kNotSupported through here; the environment variable, read afresh
   on each call, only picks the message and failure kind, so a test may set it between calls. */
static uint16_t Unsupported(void) {
  if (getenv("QX_FAKE_HOST_OUT_OF_MEMORY") != NULL) {
    SetError("Out of memory: the test host's call could not go on; the conversation was ended");
    g_failure_kind = DRDA_FAILURE_MEMORY;
    return kNotSupported;
  }
  SetError("(256)The test host runs no statements.");
  g_failure_kind = DRDA_FAILURE_NONE;
  return kNotSupported;
}

uint16_t DRDA_FailureKind(void) { return g_failure_kind; }

uint16_t DRDA_PrepareSelect(int32_t h, const char* s, uint16_t* c, uint16_t* n) {
  (void)h;
  (void)s;
  (void)c;
  (void)n;
  return Unsupported();
}
uint16_t DRDA_PrepareExecute(int32_t h, const char* s, uint16_t* c) {
  (void)h;
  (void)s;
  (void)c;
  return Unsupported();
}
uint16_t DRDA_Select(int32_t h, uint16_t c) {
  (void)h;
  (void)c;
  return Unsupported();
}
uint16_t DRDA_SelectWithParams(int32_t h, uint16_t c, const DRDAParameter* p, uint16_t n) {
  (void)h;
  (void)c;
  (void)p;
  (void)n;
  return Unsupported();
}
uint16_t DRDA_Execute(int32_t h, uint16_t c, uint16_t m, int32_t* r) {
  (void)h;
  (void)c;
  (void)m;
  (void)r;
  return Unsupported();
}
uint16_t DRDA_ExecuteWithParams(int32_t h, uint16_t c, uint16_t m, int32_t* r,
                                const DRDAParameter* p, uint16_t n) {
  (void)h;
  (void)c;
  (void)m;
  (void)r;
  (void)p;
  (void)n;
  return Unsupported();
}
uint16_t DRDA_ExecDirect(int32_t h, const char* s, uint16_t m, int32_t* r) {
  (void)h;
  (void)s;
  (void)m;
  (void)r;
  return Unsupported();
}
uint16_t DRDA_DescribeColumn(int32_t h, uint16_t c, uint16_t n, DRDAColumnDescription* d) {
  (void)h;
  (void)c;
  (void)n;
  (void)d;
  return Unsupported();
}
uint16_t DRDA_Fetch(int32_t h, uint16_t c, const uint8_t** r, const uint16_t** o) {
  (void)h;
  (void)c;
  (void)r;
  (void)o;
  return Unsupported();
}
uint16_t DRDA_Commit(int32_t h) {
  (void)h;
  return 0;
}
uint16_t DRDA_Rollback(int32_t h) {
  (void)h;
  return 0;
}
uint16_t DRDA_Close(int32_t h, uint16_t c, uint16_t d) {
  (void)h;
  (void)c;
  (void)d;
  return 0;
}

/* Copies at most *length - 1 bytes and terminates them, then sets *length to the count copied
   without the terminator; with *length 10 and "(256)The test host..." it copies "(256)The " (9
   bytes). */
void DRDA_ErrorMsg(char* buffer, uint16_t* length) {
  if (buffer == NULL || length == NULL || *length == 0) return;
  const size_t n = strlen(g_last_error);
  const size_t copied = n < (size_t)(*length - 1) ? n : (size_t)(*length - 1);
  memcpy(buffer, g_last_error, copied);
  buffer[copied] = '\0';
  *length = (uint16_t)copied;
}

/* Reports release 0 and success for any server. */
uint16_t DRDA_OSVersion(const char* server, uint16_t* release) {
  (void)server;
  if (release != NULL) *release = 0;
  return 0;
}

void DRDA_Init(uint16_t appcTrace, uint16_t drdaTrace, const char* traceFile) {
  (void)appcTrace;
  (void)drdaTrace;
  (void)traceFile;
}
