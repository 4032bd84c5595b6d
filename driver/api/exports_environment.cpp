// Exports of the environment functions and SQLTransact.
#include "driver/api/export_frame.h"
#include "driver/api/odbc_exports.h"
#include "support/telsar32.h"

using namespace qx::driver;

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
  // No environment exists yet, so the frame gets nullptr as its handle and the body calls the
  // registry directly. The API name is traced on success and failure alike, but HENVTrace runs
  // only in the after hook, because *phenv holds the new handle only then.
  return RunExport<SQL_API_SQLALLOCENV>(
      nullptr, [&] { GetRegistry()->AllocEnv(phenv); },
      {.after =
           [&] {
             APINameTrace(SQL_API_SQLALLOCENV, Pid(), Tid());
             HENVTrace(*phenv);
           },
       .failure = [&] { APINameTrace(SQL_API_SQLALLOCENV, Pid(), Tid()); }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
  return RunExport<SQL_API_SQLFREEENV>(henv, [&] { GetRegistry()->FreeEnv(henv); });
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
  // The maps hook resets the trace flags, then records which henv owns the new *phdbc.
  return RunExport<SQL_API_SQLALLOCCONNECT>(henv,
                                            [&](CODBCEnvironment& e) { e.AllocConnect(phdbc); },
                                            {.after = [&] { HDBCTrace(*phdbc); },
                                             .maps =
                                                 [&] {
                                                   ResetTraceFlags();
                                                   DoMapHdbc2Henv(*phdbc, henv);
                                                 }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  // An active trace is ended before the connection's hdbc-to-henv entry is removed.
  return RunExport<SQL_API_SQLFREECONNECT>(hdbc, [&](CODBCEnvironment& e) { e.FreeConnect(hdbc); },
                                           {.maps = [&] {
                                             if (IsTraceActive() != 0) EndTrace();
                                             UndoMapHdbc2Henv(hdbc);
                                           }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType) {
  // The frame is keyed by hdbc while the body gets both handles. The before hook traces both
  // handles and the transaction type.
  return RunExport<SQL_API_SQLTRANSACT>(hdbc, [&] { TransactBody(henv, hdbc, fType); },
                                        {.before = [&] {
                                          HENVTrace(henv);
                                          HDBCTrace(hdbc);
                                          TransactTrace(fType);
                                        }});
}
