// What the common frame does differently per exported ODBC function: which
// trace question it asks, which registry test the handle must pass, which
// handle line follows the call line, and what it writes when the API lock
// cannot be had. One row per function, looked up at compile time by the
// function's ODBC number (which is also its trace number).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>

namespace qx::driver {

enum class TraceQuestion : std::uint8_t {
  kGlobal,      // IsGlobalTraceOn
  kConnection,  // IsTraceOn(number, hdbc, 1)
  kStatement,   // IsTraceOn(number, hstmt, 2)
};

enum class RegistryTest : std::uint8_t {
  kNone,                   // the body tests (or needs no test)
  kEnvironment,            // IsValidEnvironment
  kConnection,             // IsValidConnection
  kStatement,              // IsValidStatement
  kConnectionEnvironment,  // FindConnectionEnvironment; a miss answers SQL_ERROR
  kStatementConnection,    // FindStatementConnection
};

// The line the frame writes after the call line, before the function's own.
enum class HandleLine : std::uint8_t { kNone, kEnvironment, kConnection, kStatement };

struct ExportDescriptor {
  SQLUSMALLINT number = 0;
  TraceQuestion question = TraceQuestion::kStatement;
  RegistryTest test = RegistryTest::kStatement;
  // False where the function's own writer writes the call line, or where
  // the lines come after the body.
  bool call_line = true;
  HandleLine handle_line = HandleLine::kStatement;
};

namespace detail {
using Q = TraceQuestion;
using T = RegistryTest;
using H = HandleLine;

constexpr ExportDescriptor Row(SQLUSMALLINT n, Q q, T t, bool call, H h) {
  return ExportDescriptor{n, q, t, call, h};
}
// A statement function: question S, test S, call line and statement line.
constexpr ExportDescriptor Stmt(SQLUSMALLINT n) {
  return Row(n, Q::kStatement, T::kStatement, true, H::kStatement);
}
// A connection function: question C, test C, call line and connection line.
constexpr ExportDescriptor Conn(SQLUSMALLINT n) {
  return Row(n, Q::kConnection, T::kConnection, true, H::kConnection);
}

inline constexpr std::array kExportRows = {
    // Environment and connection functions.
    Row(SQL_API_SQLALLOCENV, Q::kGlobal, T::kNone, false, H::kNone),
    Row(SQL_API_SQLFREEENV, Q::kGlobal, T::kNone, true, H::kEnvironment),
    Row(SQL_API_SQLALLOCCONNECT, Q::kGlobal, T::kEnvironment, true, H::kEnvironment),
    Row(SQL_API_SQLFREECONNECT, Q::kGlobal, T::kConnectionEnvironment, true, H::kConnection),
    Row(SQL_API_SQLCONNECT, Q::kGlobal, T::kConnection, false, H::kNone),
    Row(SQL_API_SQLDRIVERCONNECT, Q::kGlobal, T::kConnection, false, H::kNone),
    Row(SQL_API_SQLBROWSECONNECT, Q::kGlobal, T::kConnection, false, H::kNone),
    Conn(SQL_API_SQLDISCONNECT),
    Conn(SQL_API_SQLALLOCSTMT),
    Row(SQL_API_SQLSETCONNECTOPTION, Q::kGlobal, T::kConnection, true, H::kConnection),
    Row(SQL_API_SQLGETCONNECTOPTION, Q::kGlobal, T::kConnection, true, H::kConnection),
    Conn(SQL_API_SQLGETINFO),
    Conn(SQL_API_SQLGETFUNCTIONS),
    Conn(SQL_API_SQLNATIVESQL),
    // SQLTransact: asked with hdbc (may be null); the body tests its handles
    // and the trace lines name both.
    Row(SQL_API_SQLTRANSACT, Q::kConnection, T::kNone, true, H::kNone),
    // Statement functions.
    Row(SQL_API_SQLFREESTMT, Q::kStatement, T::kStatementConnection, false, H::kNone),
    Row(SQL_API_SQLSETCURSORNAME, Q::kStatement, T::kStatement, false, H::kNone),
    Row(SQL_API_SQLGETCURSORNAME, Q::kStatement, T::kStatement, false, H::kNone),
    Row(SQL_API_SQLBINDCOL, Q::kStatement, T::kStatement, false, H::kNone),
    Row(SQL_API_SQLBINDPARAMETER, Q::kStatement, T::kStatement, true, H::kNone),
    Stmt(SQL_API_SQLSETSTMTOPTION),
    Stmt(SQL_API_SQLGETSTMTOPTION),
    Stmt(SQL_API_SQLPARAMOPTIONS),
    Stmt(SQL_API_SQLSETSCROLLOPTIONS),
    Stmt(SQL_API_SQLPREPARE),
    Stmt(SQL_API_SQLDESCRIBEPARAM),
    Stmt(SQL_API_SQLNUMPARAMS),
    Stmt(SQL_API_SQLEXECUTE),
    Stmt(SQL_API_SQLEXECDIRECT),
    Stmt(SQL_API_SQLPARAMDATA),
    Stmt(SQL_API_SQLPUTDATA),
    Stmt(SQL_API_SQLROWCOUNT),
    Stmt(SQL_API_SQLNUMRESULTCOLS),
    Stmt(SQL_API_SQLDESCRIBECOL),
    Stmt(SQL_API_SQLCOLATTRIBUTES),
    // SQLFetch and SQLGetData skip the registry walk; their bodies test the
    // handle's liveness instead.
    Row(SQL_API_SQLFETCH, Q::kStatement, T::kNone, true, H::kStatement),
    Row(SQL_API_SQLGETDATA, Q::kStatement, T::kNone, true, H::kStatement),
    Stmt(SQL_API_SQLEXTENDEDFETCH),
    Stmt(SQL_API_SQLSETPOS),
    Stmt(SQL_API_SQLGETTYPEINFO),
    Row(SQL_API_SQLMORERESULTS, Q::kStatement, T::kNone, true, H::kNone),
    Row(SQL_API_SQLCANCEL, Q::kStatement, T::kNone, false, H::kNone),
    // Catalog functions.
    Stmt(SQL_API_SQLTABLES),
    Stmt(SQL_API_SQLCOLUMNS),
    Stmt(SQL_API_SQLSTATISTICS),
    Stmt(SQL_API_SQLTABLEPRIVILEGES),
    Stmt(SQL_API_SQLCOLUMNPRIVILEGES),
    Stmt(SQL_API_SQLSPECIALCOLUMNS),
    Stmt(SQL_API_SQLPRIMARYKEYS),
    Stmt(SQL_API_SQLFOREIGNKEYS),
    Stmt(SQL_API_SQLPROCEDURES),
    Stmt(SQL_API_SQLPROCEDURECOLUMNS),
    // SQLError runs outside the frame; its row only records its number.
    Row(SQL_API_SQLERROR, Q::kGlobal, T::kNone, false, H::kNone),
};
}  // namespace detail

// The number of ODBC functions the driver exports.
inline constexpr std::size_t kExportedFunctionCount = detail::kExportRows.size();

consteval ExportDescriptor Describe(SQLUSMALLINT number) {
  for (const ExportDescriptor& row : detail::kExportRows)
    if (row.number == number) return row;
  throw "no export row for this function number";
}

}  // namespace qx::driver
