// Handle maps. They exist only so that a trace question can find the data
// source of a handle; with no trace manager there is nothing to look up, so
// the maps keep nothing and every call succeeds without effect.
#include "support/telsar32.h"

int DoMapHdbc2Henv(SQLHDBC, SQLHENV) { return 1; }
int UndoMapHdbc2Henv(SQLHDBC) { return 1; }
int DoMapHstmt2Hdbc(SQLHSTMT, SQLHDBC) { return 1; }
int UndoMapHstmt2Hdbc(SQLHSTMT) { return 1; }
int DoMapHdbc2DSN(SQLHDBC, const char*) { return 1; }
int UndoMapHdbc2DSN(SQLHDBC) { return 1; }
