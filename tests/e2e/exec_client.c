/* An ODBC 2.x application for end-to-end tests of statement execution:
 * parameter sets (SQLParamOptions) and data at execution (SQLParamData /
 * SQLPutData), through the driver manager (libodbc).
 *
 *   exec_client --dsn NAME --uid USER --pwd PASSWORD (paramsets | pieces | lenpieces)
 *
 * "pieces" binds the value with SQL_DATA_AT_EXEC, "lenpieces" with
 * SQL_LEN_DATA_AT_EXEC(0).
 *
 * Each step prints one "name: value" line, so the test can check return
 * codes, the ParamData token and the rows; a failed call also prints its
 * diagnostics. Exit status: 0 ran to the end, 1 connect failed, 2 a step
 * failed, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

static SQLHENV env;
static SQLHDBC dbc;

static void print_errors(SQLHSTMT stmt) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len)))
    printf("diagnostic: [%s] %s\n", (char*)state, (char*)text);
}

/* Prints every row's first column as "row: VALUE" and closes the cursor. */
static void print_rows(SQLHSTMT stmt) {
  char value[64];
  SQLLEN ind;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    ind = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind);
    printf("row: %s\n", ind == SQL_NULL_DATA ? "NULL" : value);
  }
  if (rc != SQL_NO_DATA_FOUND) print_errors(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
}

/* Three customer numbers in one column-wise parameter array, then the
 * array's first set alone (SQLParamOptions of 1). */
static int param_sets(SQLHSTMT stmt) {
  static SQLINTEGER numbers[3] = {110234, 317790, 738125};
  static SQLLEN lengths[3] = {0, 0, 0};
  SQLULEN pirow = 99;
  SQLRETURN rc =
      SQLPrepare(stmt, (SQLCHAR*)"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM = ?", SQL_NTS);
  printf("prepare: %d\n", rc);
  rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, numbers, 0,
                        lengths);
  printf("bind: %d\n", rc);
  static const SQLULEN set_counts[2] = {3, 1};
  for (int i = 0; i < 2; ++i) {
    const SQLULEN sets = set_counts[i];
    rc = SQLParamOptions(stmt, sets, &pirow);
    printf("paramoptions %lu: %d\n", (unsigned long)sets, rc);
    pirow = 99;
    rc = SQLExecute(stmt);
    printf("execute %lu: %d\n", (unsigned long)sets, rc);
    printf("pirow: %lu\n", (unsigned long)pirow);
    if (!SQL_SUCCEEDED(rc)) {
      print_errors(stmt);
      continue;
    }
    print_rows(stmt);
  }
  return 0;
}

/* One execution whose last name is sent in two pieces at execution time. */
static int execute_in_pieces(SQLHSTMT stmt, char* bound, const char* first, const char* second,
                             SQLLEN* length) {
  SQLRETURN rc = SQLExecute(stmt);
  printf("execute: %d\n", rc);
  if (rc != SQL_NEED_DATA) {
    print_errors(stmt);
    return 2;
  }
  SQLPOINTER token = NULL;
  rc = SQLParamData(stmt, &token);
  printf("paramdata: %d\n", rc);
  printf("token is bound pointer: %s\n", token == (SQLPOINTER)bound ? "yes" : "no");
  if (rc != SQL_NEED_DATA) {
    print_errors(stmt);
    return 2;
  }
  SQLRETURN p1 = SQLPutData(stmt, (SQLPOINTER)first, (SQLLEN)strlen(first));
  SQLRETURN p2 = SQLPutData(stmt, (SQLPOINTER)second, (SQLLEN)strlen(second));
  printf("putdata: %d %d\n", p1, p2);
  rc = SQLParamData(stmt, &token);
  printf("paramdata: %d\n", rc);
  printf("length: %ld\n", (long)*length);
  if (!SQL_SUCCEEDED(rc)) {
    print_errors(stmt);
    return 2;
  }
  print_rows(stmt);
  return 0;
}

static int data_at_execution(SQLHSTMT stmt, SQLLEN at_exec) {
  static char bound[16] = "not sent";
  static SQLLEN length;
  length = at_exec;
  SQLRETURN rc =
      SQLPrepare(stmt, (SQLCHAR*)"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM = ?", SQL_NTS);
  printf("prepare: %d\n", rc);
  rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, bound, 0, &length);
  printf("bind: %d\n", rc);
  if (!SQL_SUCCEEDED(rc)) {
    print_errors(stmt);
    return 2;
  }
  /* LSTNAM is CHAR(8): the pieces make up the whole stored value, blanks
   * included, as the simulated host compares them unpadded. */
  int status = execute_in_pieces(stmt, bound, "Mar", "lowe ", &length);
  printf("second\n");
  return status | execute_in_pieces(stmt, bound, "Va", "nce   ", &length);
}

int main(int argc, char** argv) {
  const char *dsn = NULL, *uid = "", *pwd = "", *mode = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--dsn") && i + 1 < argc)
      dsn = argv[++i];
    else if (!strcmp(argv[i], "--uid") && i + 1 < argc)
      uid = argv[++i];
    else if (!strcmp(argv[i], "--pwd") && i + 1 < argc)
      pwd = argv[++i];
    else if (argv[i][0] != '-' && !mode)
      mode = argv[i];
    else
      mode = NULL, dsn = NULL, i = argc;
  }
  if (!dsn || !mode ||
      (strcmp(mode, "paramsets") && strcmp(mode, "pieces") && strcmp(mode, "lenpieces"))) {
    fprintf(stderr, "usage: %s --dsn N --uid U --pwd P (paramsets | pieces | lenpieces)\n",
            argv[0]);
    return 64;
  }
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  SQLRETURN rc =
      SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    print_errors(SQL_NULL_HSTMT);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return 1;
  }
  SQLHSTMT stmt;
  SQLAllocStmt(dbc, &stmt);
  int status = !strcmp(mode, "paramsets") ? param_sets(stmt)
               : !strcmp(mode, "pieces")  ? data_at_execution(stmt, SQL_DATA_AT_EXEC)
                                          : data_at_execution(stmt, SQL_LEN_DATA_AT_EXEC(0));
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  printf("end\n");
  return status;
}
