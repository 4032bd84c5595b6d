/* Reads a whole result with SQLFetch as an ODBC 2 or an ODBC 3 application
 * that asked for rowsets, through the driver manager's mapping of SQLFetch
 * onto the driver's SQLExtendedFetch, and reports what arrived.
 *
 *   rowset_client DSN UID PWD odbc2|odbc3|odbc3-nostatus SIZE SQL
 *
 * odbc2: SQLSetStmtOption(SQL_ROWSET_SIZE, SIZE), one SQLINTEGER bound to
 *   column 1; SQLFetch gives one row per call.
 * odbc3: SQL_ATTR_ROW_ARRAY_SIZE SIZE, SQL_ATTR_ROWS_FETCHED_PTR and a row
 *   status array of SIZE entries; column 1 bound column-wise into SIZE
 *   elements; SQLFetch gives rowsets.
 * odbc3-nostatus: the same without SQL_ATTR_ROW_STATUS_PTR.
 *
 * Every array the application hands over is followed by guard entries that
 * nothing may write. Column 1 must hold the numbers 1, 2, 3 ... in order.
 * One line at the end:
 *
 *   rows=<n> calls=<SQLFetch calls that gave rows> end=<rc of the last call>
 *   order=<ok|bad> guards=<ok|written> statuses=<ok|bad|none> counts=<ok|bad>
 *
 * A PWD of "-" is read from $QX_PASSWORD. Exit status: 0 when the result was
 * read to its end, 1 connect, 2 statement, 3 a fetch error, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define GUARDS 8
#define GUARD_STATUS 0xBEEF
#define GUARD_VALUE (-7777)
#define GUARD_LENGTH (-8888)

static void print_error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length)))
    printf("diagnostic: [%s] %s\n", (char*)state, (char*)text);
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: rowset_client DSN UID PWD odbc2|odbc3|odbc3-nostatus SIZE SQL\n");
    return 64;
  }
  const char* password = strcmp(argv[3], "-") == 0 ? getenv("QX_PASSWORD") : argv[3];
  const int odbc2 = strcmp(argv[4], "odbc2") == 0;
  const int with_status = strcmp(argv[4], "odbc3") == 0;
  if (!odbc2 && !with_status && strcmp(argv[4], "odbc3-nostatus") != 0) return 64;
  const long size = atol(argv[5]);
  if (size < 1 || size > 100000) return 64;

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (odbc2) {
    /* An ODBC 2 application: the environment of SQLAllocEnv. */
    SQLAllocEnv(&env);
  } else {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  }
  SQLAllocConnect(env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                (SQLCHAR*)(password ? password : ""), SQL_NTS))) {
    print_error(env, dbc, SQL_NULL_HSTMT);
    return 1;
  }
  SQLAllocStmt(dbc, &stmt);

  /* The application's arrays, each with its guard entries after it. */
  const long elements = odbc2 ? 1 : size;
  SQLINTEGER* values = malloc(sizeof *values * (size_t)(elements + GUARDS));
  SQLLEN* lengths = malloc(sizeof *lengths * (size_t)(elements + GUARDS));
  SQLUSMALLINT* statuses = malloc(sizeof *statuses * (size_t)(size + GUARDS));
  SQLULEN fetched = 0;
  if (values == NULL || lengths == NULL || statuses == NULL) return 2;
  for (long i = 0; i < elements + GUARDS; ++i) {
    values[i] = GUARD_VALUE;
    lengths[i] = GUARD_LENGTH;
  }
  for (long i = 0; i < size + GUARDS; ++i) statuses[i] = GUARD_STATUS;

  SQLRETURN rc;
  if (odbc2) {
    rc = SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, (SQLULEN)size);
  } else {
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)size, 0);
    if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (SQL_SUCCEEDED(rc) && with_status)
      rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
  }
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)argv[6], SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLBindCol(stmt, 1, SQL_C_LONG, values, sizeof *values, lengths);
  if (!SQL_SUCCEEDED(rc)) {
    print_error(env, dbc, stmt);
    return 2;
  }

  long rows = 0, calls = 0;
  int order_ok = 1, statuses_ok = 1, counts_ok = 1;
  for (;;) {
    /* Each call starts from guard values, so that what it wrote shows. */
    for (long i = 0; i < elements; ++i) {
      values[i] = GUARD_VALUE;
      lengths[i] = GUARD_LENGTH;
    }
    for (long i = 0; i < size; ++i) statuses[i] = GUARD_STATUS;
    fetched = (SQLULEN)-1;
    rc = SQLFetch(stmt);
    if (!SQL_SUCCEEDED(rc)) break;
    ++calls;
    long n = 1;
    if (!odbc2) {
      if (fetched < 1 || fetched > (SQLULEN)size) {
        counts_ok = 0;
        break;
      }
      n = (long)fetched;
    }
    for (long i = 0; i < n; ++i) {
      if (values[i] != rows + 1 || lengths[i] != (SQLLEN)sizeof(SQLINTEGER)) order_ok = 0;
      ++rows;
    }
    if (with_status) {
      for (long i = 0; i < size; ++i)
        if (statuses[i] != (i < n ? SQL_ROW_SUCCESS : SQL_ROW_NOROW)) statuses_ok = 0;
    }
    /* A rowset that is not the last one is whole. */
    if (!odbc2 && n < size) {
      rc = SQLFetch(stmt);
      break;
    }
  }
  const SQLRETURN end = rc;
  if (end == SQL_ERROR) print_error(env, dbc, stmt);
  if (!odbc2 && end == SQL_NO_DATA && fetched != 0 && fetched != (SQLULEN)-1) counts_ok = 0;

  int guards_ok = 1;
  for (long i = elements; i < elements + GUARDS; ++i)
    if (values[i] != GUARD_VALUE || lengths[i] != GUARD_LENGTH) guards_ok = 0;
  for (long i = size; i < size + GUARDS; ++i)
    if (statuses[i] != GUARD_STATUS) guards_ok = 0;
  if (!with_status)
    for (long i = 0; i < size; ++i)
      if (statuses[i] != GUARD_STATUS) guards_ok = 0;

  printf("rows=%ld calls=%ld end=%d order=%s guards=%s statuses=%s counts=%s\n", rows, calls,
         (int)end, order_ok ? "ok" : "bad", guards_ok ? "ok" : "written",
         with_status ? (statuses_ok ? "ok" : "bad") : "none", counts_ok ? "ok" : "bad");
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return end == SQL_NO_DATA ? 0 : 3;
}
