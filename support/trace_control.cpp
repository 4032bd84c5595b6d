// Trace questions and trace state. The trace manager that reads the switches
// from the shared memory areas does not exist in this library yet, so every
// question answers "not traced" and the state functions change nothing. The
// driver therefore never writes a trace line and never takes the named
// semaphore for a trace.
#include "support/telsar32.h"

int IsGlobalTraceOn() { return 0; }

int IsTraceOn(SQLUSMALLINT, void*, SQLUSMALLINT) { return 0; }

int IsTraceActive() { return 0; }

void EndTrace() {}

void ResetTraceFlags() {}
