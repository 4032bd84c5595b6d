// Exports of the catalog functions.
#include "driver/api/export_frame.h"
#include "driver/api/odbc_exports.h"
#include "support/telsar32.h"

using namespace qx::driver;

// Each export here is one RunExport call on the statement row: the frame asks the statement trace
// question, takes the API lock, tests hstmt with IsValidStatement and only then runs the body on
// the statement it found. A handle that fails the test answers SQL_INVALID_HANDLE without running
// the body, and a lock that cannot be had answers SQL_ERROR and writes no lines at all.
QX_DRIVER_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                             SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                             SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                             SQLSMALLINT cbTableName, SQLCHAR* szTableType,
                                             SQLSMALLINT cbTableType) {
  // Guard turns the body's CODBCException into the return code and any other exception into
  // SQL_ERROR; a body that returns answers SQL_SUCCESS. No `after` or `failure` lines are given,
  // so a traced call writes only its return line after the body, and no handle maps follow.
  return RunExport<SQL_API_SQLTABLES>(
      hstmt,
      [&](CODBCStatement& s) {
        s.Tables(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                 cbTableName, szTableType, cbTableType);
      },
      {.before = [&] {
        // Runs only when traced, after the call line and the statement line, and before the body,
        // so the arguments reach the trace even when the body throws. Catalog1Trace writes the
        // three name pairs most catalog functions share; each function's own arguments follow from
        // a second writer.
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
        // The table-type list is the one argument SQLTables adds to the shared names, so it is
        // written after them.
        Tables_Cat(szTableType, cbTableType);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                              SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                              SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                              SQLSMALLINT cbTableName, SQLCHAR* szColumnName,
                                              SQLSMALLINT cbColumnName) {
  // The same frame as SQLTables; only the body and the closing column-name line differ.
  return RunExport<SQL_API_SQLCOLUMNS>(
      hstmt,
      [&](CODBCStatement& s) {
        s.Columns(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                  cbTableName, szColumnName, cbColumnName);
      },
      {.before = [&] {
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
        // Col_Cat writes the column-name pattern; SQLColumnPrivileges uses the same writer for its
        // column name.
        Col_Cat(szColumnName, cbColumnName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                                 SQLSMALLINT cbTableQualifier,
                                                 SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner,
                                                 SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                                 SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  // The uniqueness and accuracy options are numbers rather than text, so they have their own
  // writer after the names.
  return RunExport<SQL_API_SQLSTATISTICS>(
      hstmt,
      [&](CODBCStatement& s) {
        s.Statistics(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                     cbTableName, fUnique, fAccuracy);
      },
      {.before = [&] {
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
        Statistics_Cat(fUnique, fAccuracy);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLTablePrivileges(
    SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
    SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
  // SQLTablePrivileges takes nothing beyond the three names, so the shared writer alone is its
  // argument trace.
  return RunExport<SQL_API_SQLTABLEPRIVILEGES>(
      hstmt,
      [&](CODBCStatement& s) {
        s.TablePrivileges(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                          szTableName, cbTableName);
      },
      {.before = [&] {
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API
SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                    SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                    SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  // Same shape as SQLColumns: the shared names, then the column name through Col_Cat.
  return RunExport<SQL_API_SQLCOLUMNPRIVILEGES>(
      hstmt,
      [&](CODBCStatement& s) {
        s.ColumnPrivileges(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                           szTableName, cbTableName, szColumnName, cbColumnName);
      },
      {.before = [&] {
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
        Col_Cat(szColumnName, cbColumnName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLSpecialColumns(
    SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
    SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName,
    SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  return RunExport<SQL_API_SQLSPECIALCOLUMNS>(
      hstmt,
      [&](CODBCStatement& s) {
        s.SpecialColumns(fColType, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                         szTableName, cbTableName, fScope, fNullable);
      },
      {.before = [&] {
        // The column type is written first, as it comes first in the argument list, so the trace
        // keeps the call's order: type, names, then scope and nullability.
        SpecialColumns1_Cat(fColType);
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
        SpecialColumns2_Cat(fScope, fNullable);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szTableQualifier,
                                                  SQLSMALLINT cbTableQualifier,
                                                  SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner,
                                                  SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
  // Like SQLTablePrivileges, the three names are the whole argument trace.
  return RunExport<SQL_API_SQLPRIMARYKEYS>(
      hstmt,
      [&](CODBCStatement& s) {
        s.PrimaryKeys(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
      },
      {.before = [&] {
        Catalog1Trace(szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API
SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkTableQualifier, SQLSMALLINT cbPkTableQualifier,
               SQLCHAR* szPkTableOwner, SQLSMALLINT cbPkTableOwner, SQLCHAR* szPkTableName,
               SQLSMALLINT cbPkTableName, SQLCHAR* szFkTableQualifier,
               SQLSMALLINT cbFkTableQualifier, SQLCHAR* szFkTableOwner, SQLSMALLINT cbFkTableOwner,
               SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName) {
  // The body is handed the statement alone; the twelve arguments, the primary-key table's three
  // name pairs then the foreign-key table's, go only to this one trace writer.
  return RunExport<SQL_API_SQLFOREIGNKEYS>(
      hstmt, [&](CODBCStatement& s) { s.ForeignKeys(); }, {.before = [&] {
        ForeignKeysTrace(szPkTableQualifier, cbPkTableQualifier, szPkTableOwner, cbPkTableOwner,
                         szPkTableName, cbPkTableName, szFkTableQualifier, cbFkTableQualifier,
                         szFkTableOwner, cbFkTableOwner, szFkTableName, cbFkTableName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szProcQualifier,
                                                 SQLSMALLINT cbProcQualifier, SQLCHAR* szProcOwner,
                                                 SQLSMALLINT cbProcOwner, SQLCHAR* szProcName,
                                                 SQLSMALLINT cbProcName) {
  // The body is handed the three lengths without their texts; Catalog2Trace writes the procedure's
  // name pairs in full.
  return RunExport<SQL_API_SQLPROCEDURES>(
      hstmt, [&](CODBCStatement& s) { s.Procedures(cbProcQualifier, cbProcOwner, cbProcName); },
      {.before = [&] {
        Catalog2Trace(szProcQualifier, cbProcQualifier, szProcOwner, cbProcOwner, szProcName,
                      cbProcName);
      }});
}

QX_DRIVER_EXPORT SQLRETURN SQL_API
SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szProcQualifier, SQLSMALLINT cbProcQualifier,
                    SQLCHAR* szProcOwner, SQLSMALLINT cbProcOwner, SQLCHAR* szProcName,
                    SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  // As in SQLProcedures, the body gets only the three lengths; the column-name argument reaches
  // the trace alone.
  return RunExport<SQL_API_SQLPROCEDURECOLUMNS>(
      hstmt,
      [&](CODBCStatement& s) { s.ProcedureColumns(cbProcQualifier, cbProcOwner, cbProcName); },
      {.before = [&] {
        Catalog2Trace(szProcQualifier, cbProcQualifier, szProcOwner, cbProcOwner, szProcName,
                      cbProcName);
        // ProcedureColumns_Cat adds the column-name pattern after the procedure names, the same
        // order as the function's arguments.
        ProcedureColumns_Cat(szColumnName, cbColumnName);
      }});
}
