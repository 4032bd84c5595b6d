// The exports of the trace questions and trace switching, and of the handle
// maps: each forwards to the trace manager of the current application object.
#include "support/support_app.h"
#include "support/telsar32.h"

using qx::support::CTraceManager;
using qx::support::WithTraceManager;

// Answers 0 without asking when `WithTraceManager` has no manager to give; otherwise it passes on
// the manager's answer unchanged, as the other question exports here do.
int IsGlobalTraceOn() {
  return WithTraceManager(0, [](CTraceManager& m) { return m.IsGlobalTraceOn(); });
}

int IsTraceOn(SQLUSMALLINT function_number, void* handle, SQLUSMALLINT handle_kind) {
  return WithTraceManager(
      0, [&](CTraceManager& m) { return m.IsTraceOn(function_number, handle, handle_kind); });
}

int IsTraceActive() {
  return WithTraceManager(0, [](CTraceManager& m) { return m.IsTraceActive(); });
}

void EndTrace() {
  WithTraceManager([](CTraceManager& m) { m.EndTrace(); });
}

void ResetTraceFlags() {
  WithTraceManager([](CTraceManager& m) { m.ResetTraceFlags(); });
}

void StartGlobalTracePost() {
  WithTraceManager([](CTraceManager& m) { m.StartGlobalTracePost(); });
}

void StopGlobalTrace() {
  WithTraceManager([](CTraceManager& m) { m.StopGlobalTrace(); });
}

// This export reaches no trace manager: its argument is ignored and the call has no effect, unlike
// StopTrace beside it.
void StartTracePost(int) {}

void StopTrace() {
  WithTraceManager([](CTraceManager& m) { m.StopTrace(); });
}

// An empty body: the argument is ignored and no trace state is loaded.
void LoadTraceVariables(int) {}

// An empty body: both arguments are ignored and nothing is saved.
void SaveTraceVariables(int, int) {}

// A null name is passed on as an empty text, so the manager's method never receives a null
// pointer. The fallback is written as a void* so that it has the export's return type.
void* GetFlagsTraceHandle(const char* name, int reuse) {
  return WithTraceManager(static_cast<void*>(nullptr), [&](CTraceManager& m) {
    return m.GetFlagsTraceHandle(name != nullptr ? name : "", reuse);
  });
}

int UpdatebTraceFlags(int companion, int flag) {
  return WithTraceManager(0,
                          [&](CTraceManager& m) { return m.UpdatebTraceFlags(companion, flag); });
}

void DoMapHdbc2Henv(SQLHDBC hdbc, SQLHENV henv) {
  WithTraceManager([&](CTraceManager& m) { m.MapConnectionToEnvironment(hdbc, henv); });
}

int UndoMapHdbc2Henv(SQLHDBC hdbc) {
  return WithTraceManager(0,
                          [&](CTraceManager& m) { return m.UnmapConnectionFromEnvironment(hdbc); });
}

// The statement's entry is replaced or added under the whole handle, as the header's handle maps
// state.
void DoMapHstmt2Hdbc(SQLHSTMT hstmt, SQLHDBC hdbc) {
  WithTraceManager([&](CTraceManager& m) { m.MapStatementToConnection(hstmt, hdbc); });
}

// Only the statement is given: its entry is found by the statement handle alone, whatever
// connection it was mapped to.
int UndoMapHstmt2Hdbc(SQLHSTMT hstmt) {
  return WithTraceManager(0, [&](CTraceManager& m) { return m.UnmapStatement(hstmt); });
}

void DoMapHdbc2DSN(SQLHDBC hdbc, const char* dsn) {
  // A null data source name returns before any manager is reached, so nothing is recorded and an
  // earlier mapping of this connection stays as it was.
  if (dsn == nullptr) return;
  WithTraceManager([&](CTraceManager& m) { m.MapConnectionToDataSource(hdbc, dsn); });
}

int UndoMapHdbc2DSN(SQLHDBC hdbc) {
  return WithTraceManager(0,
                          [&](CTraceManager& m) { return m.UnmapConnectionFromDataSource(hdbc); });
}
