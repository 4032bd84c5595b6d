/* The interface of WENDOK32, the DRDA client library: the records that cross
 * it and its exported functions. Shared by the library and by the programs
 * that load it by name and bind its functions.
 *
 * One call at a time: the library keeps one engine per process, which holds
 * the state of the running call and what DRDA_ErrorMsg explains afterwards,
 * and one table of connections. Sharing them between connections is safe
 * only because calls never overlap: every function holds a library-wide lock
 * for its whole run, so a call made from a second thread waits until the
 * first has returned (the driver makes its calls under its own API lock, so
 * it never waits here). DRDA_ErrorMsg explains the last call of the
 * process, whichever thread made it: a caller with several threads reads it
 * under its own lock, right after the call it explains. */
#ifndef QX_DRDA_DRDA_API_H
#define QX_DRDA_DRDA_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QX_DRDA_EXPORT __attribute__((visibility("default")))
#else
#define QX_DRDA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One element of a parameter block, one per parameter marker in marker order. */
typedef struct DRDAParameter {
  int16_t sqlType;   /* ODBC SQL type code of the value */
  uint16_t length;   /* bytes of character, binary and decimal values */
  uint8_t precision; /* DECIMAL */
  uint8_t scale;     /* DECIMAL */
  uint8_t nullFlag;  /* nonzero: NULL, value is not read */
  const void* value; /* the value in the form its SQL type calls for */
} DRDAParameter;

/* What DRDA_DescribeColumn fills; callers reserve 128 bytes per record. */
typedef struct DRDAColumnDescription {
  uint16_t precision;
  uint16_t scale;
  uint32_t length;  /* bytes of the value in a row */
  uint16_t sqlType; /* DRDA SQLTYPE, odd = nullable */
  uint16_t ccsid;
  uint8_t nullable;
  uint8_t varying; /* the value carries a 2-byte length */
  char name[31];
  char label[81];
} DRDAColumnDescription;

/* Results of the functions that return one (DRDAResultCode). */
enum { DRDA_OK = 0, DRDA_NO_MORE_ROWS = 511 };

/* What kind of failure ended the last call (DRDA_FailureKind). */
enum {
  DRDA_FAILURE_NONE = 0,    /* none, or one the host or the library reported */
  DRDA_FAILURE_TIMEOUT = 1, /* the host's reply did not come within the wait;
                               the conversation has been ended */
  DRDA_FAILURE_LINK = 2,    /* the conversation is gone: every later call on
                               it fails at once until it is disconnected */
  DRDA_FAILURE_MEMORY = 3   /* memory ran out; the conversation the call was
                               on, if any, has been ended as for a lost link */
};

QX_DRDA_EXPORT uint16_t DRDA_EbcdicToAnsi(int32_t handle, char* destination, const char* source,
                                          uint16_t length);
QX_DRDA_EXPORT uint16_t DRDA_Connect(uint16_t routerType, const char* tpName, const char* luAlias,
                                     const char* rdbName, const char* remoteLocation,
                                     const char* modeName, const char* typdefName,
                                     const char* collection, const char* package,
                                     const char* userId, const char* password, int32_t* handle,
                                     uint16_t ccsid, uint16_t commitLevel,
                                     uint16_t appcBufferLength, uint16_t allowUpdate);
/* DRDA_Connect whose waits for a silent host last at most partnerWait
 * milliseconds (0: the "PartnerWait" setting), for an application's login
 * timeout. The wait ends with the connect. */
QX_DRDA_EXPORT uint16_t DRDA_ConnectWithWait(uint16_t routerType, const char* tpName,
                                             const char* luAlias, const char* rdbName,
                                             const char* remoteLocation, const char* modeName,
                                             const char* typdefName, const char* collection,
                                             const char* package, const char* userId,
                                             const char* password, int32_t* handle, uint16_t ccsid,
                                             uint16_t commitLevel, uint16_t appcBufferLength,
                                             uint16_t allowUpdate, uint32_t partnerWait);
/* From the next call on, a silent host is waited for at most this many
 * milliseconds on the connection's conversation (0: the "PartnerWait"
 * setting again), for an application's query timeout. A wait can shorten
 * the setting, not lengthen it. Answers 0, or the result code of an unknown
 * handle. The error state of the last call is left as it was. */
QX_DRDA_EXPORT uint16_t DRDA_SetPartnerWait(int32_t handle, uint32_t milliseconds);
/* While `on` is not 0, every wait of the library for its partner gives up at
 * once, as a wait for a partner that stayed silent too long does: a
 * DRDA_Connect that runs on another thread ends with that failure, and so
 * does one that starts meanwhile. Takes no lock, so that another thread can
 * call it while a call runs (a person cancelling a sign-on); that thread
 * turns it off again once the call has returned. */
QX_DRDA_EXPORT void DRDA_CancelWaits(uint16_t on);
QX_DRDA_EXPORT uint16_t DRDA_Disconnect(int32_t handle);
QX_DRDA_EXPORT uint16_t DRDA_PrepareSelect(int32_t handle, const char* statement,
                                           uint16_t* cursorNumber, uint16_t* columnCount);
QX_DRDA_EXPORT uint16_t DRDA_PrepareExecute(int32_t handle, const char* statement,
                                            uint16_t* cursorNumber);
QX_DRDA_EXPORT uint16_t DRDA_Select(int32_t handle, uint16_t cursorNumber);
QX_DRDA_EXPORT uint16_t DRDA_SelectWithParams(int32_t handle, uint16_t cursorNumber,
                                              const DRDAParameter* parameters, uint16_t count);
QX_DRDA_EXPORT uint16_t DRDA_Execute(int32_t handle, uint16_t cursorNumber, uint16_t commit,
                                     int32_t* rowCount);
QX_DRDA_EXPORT uint16_t DRDA_ExecuteWithParams(int32_t handle, uint16_t cursorNumber,
                                               uint16_t commit, int32_t* rowCount,
                                               const DRDAParameter* parameters, uint16_t count);
QX_DRDA_EXPORT uint16_t DRDA_ExecDirect(int32_t handle, const char* statement, uint16_t commit,
                                        int32_t* rowCount);
QX_DRDA_EXPORT uint16_t DRDA_DescribeColumn(int32_t handle, uint16_t cursorNumber,
                                            uint16_t columnNumber,
                                            DRDAColumnDescription* description);
QX_DRDA_EXPORT uint16_t DRDA_Fetch(int32_t handle, uint16_t cursorNumber, const uint8_t** row,
                                   const uint16_t** offsets);
QX_DRDA_EXPORT uint16_t DRDA_Commit(int32_t handle);
QX_DRDA_EXPORT uint16_t DRDA_Rollback(int32_t handle);
QX_DRDA_EXPORT uint16_t DRDA_Close(int32_t handle, uint16_t cursorNumber, uint16_t drop);
QX_DRDA_EXPORT void DRDA_ErrorMsg(char* buffer, uint16_t* length);
/* The kind of failure that ended the last call of the process (a
 * DRDA_FAILURE_ value), read as DRDA_ErrorMsg is: right after the call. */
QX_DRDA_EXPORT uint16_t DRDA_FailureKind(void);
QX_DRDA_EXPORT uint16_t DRDA_OSVersion(const char* serverName, uint16_t* releaseIndex);
QX_DRDA_EXPORT void DRDA_Init(uint16_t appcTrace, uint16_t drdaTrace, const char* traceFile);

/* Pointer types for callers that bind the functions by name. */
typedef uint16_t (*DRDA_EbcdicToAnsi_t)(int32_t, char*, const char*, uint16_t);
typedef uint16_t (*DRDA_Connect_t)(uint16_t, const char*, const char*, const char*, const char*,
                                   const char*, const char*, const char*, const char*, const char*,
                                   const char*, int32_t*, uint16_t, uint16_t, uint16_t, uint16_t);
typedef uint16_t (*DRDA_ConnectWithWait_t)(uint16_t, const char*, const char*, const char*,
                                           const char*, const char*, const char*, const char*,
                                           const char*, const char*, const char*, int32_t*,
                                           uint16_t, uint16_t, uint16_t, uint16_t, uint32_t);
typedef uint16_t (*DRDA_SetPartnerWait_t)(int32_t, uint32_t);
typedef void (*DRDA_CancelWaits_t)(uint16_t);
typedef uint16_t (*DRDA_Disconnect_t)(int32_t);
typedef uint16_t (*DRDA_PrepareSelect_t)(int32_t, const char*, uint16_t*, uint16_t*);
typedef uint16_t (*DRDA_PrepareExecute_t)(int32_t, const char*, uint16_t*);
typedef uint16_t (*DRDA_Select_t)(int32_t, uint16_t);
typedef uint16_t (*DRDA_SelectWithParams_t)(int32_t, uint16_t, const DRDAParameter*, uint16_t);
typedef uint16_t (*DRDA_Execute_t)(int32_t, uint16_t, uint16_t, int32_t*);
typedef uint16_t (*DRDA_ExecuteWithParams_t)(int32_t, uint16_t, uint16_t, int32_t*,
                                             const DRDAParameter*, uint16_t);
typedef uint16_t (*DRDA_ExecDirect_t)(int32_t, const char*, uint16_t, int32_t*);
typedef uint16_t (*DRDA_DescribeColumn_t)(int32_t, uint16_t, uint16_t, DRDAColumnDescription*);
typedef uint16_t (*DRDA_Fetch_t)(int32_t, uint16_t, const uint8_t**, const uint16_t**);
typedef uint16_t (*DRDA_Commit_t)(int32_t);
typedef uint16_t (*DRDA_Rollback_t)(int32_t);
typedef uint16_t (*DRDA_Close_t)(int32_t, uint16_t, uint16_t);
typedef void (*DRDA_ErrorMsg_t)(char*, uint16_t*);
typedef uint16_t (*DRDA_FailureKind_t)(void);
typedef uint16_t (*DRDA_OSVersion_t)(const char*, uint16_t*);
typedef void (*DRDA_Init_t)(uint16_t, uint16_t, const char*);

#ifdef __cplusplus
}

/* The records cross the library's boundary: fields, widths and order are
 * fixed, with natural alignment and pointer size. Checked wherever the
 * header is compiled as C++, the library and its callers alike. */
static_assert(offsetof(DRDAParameter, sqlType) == 0);
static_assert(offsetof(DRDAParameter, length) == 2);
static_assert(offsetof(DRDAParameter, precision) == 4);
static_assert(offsetof(DRDAParameter, scale) == 5);
static_assert(offsetof(DRDAParameter, nullFlag) == 6);
static_assert(offsetof(DRDAParameter, value) == sizeof(void*));
static_assert(offsetof(DRDAColumnDescription, length) == 4);
static_assert(offsetof(DRDAColumnDescription, sqlType) == 8);
static_assert(offsetof(DRDAColumnDescription, ccsid) == 10);
static_assert(offsetof(DRDAColumnDescription, nullable) == 12);
static_assert(offsetof(DRDAColumnDescription, varying) == 13);
static_assert(offsetof(DRDAColumnDescription, name) == 14);
static_assert(offsetof(DRDAColumnDescription, label) == 45);
static_assert(sizeof(DRDAColumnDescription) <= 128);
#endif

#endif /* QX_DRDA_DRDA_API_H */
