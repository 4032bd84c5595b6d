/* A small ODBC application for end-to-end tests and the main job: connects
 * through the driver manager (libodbc), runs one statement and prints its
 * result set, or every diagnostic the driver reported.
 *
 *   odbc_client (--dsn NAME --uid USER --pwd PASSWORD | --connect STRING) [SQL]
 *
 * Exit status: 0 success, 1 connect failed, 2 statement failed, 64 usage.
 * The password is read from the argument or, when it is "-", from the
 * environment variable QX_PASSWORD, so scripts need not put it on a command line.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6], text[1024];
  SQLINTEGER native;
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    printf("diagnostic: [%s] native=%d %s\n", (char*)state, (int)native, (char*)text);
  }
}

static int run_statement(SQLHDBC dbc, const char* sql) {
  SQLHSTMT stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
    print_diagnostics(SQL_HANDLE_DBC, dbc);
    return 2;
  }
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    print_diagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 2;
  }
  SQLSMALLINT cols = 0;
  SQLNumResultCols(stmt, &cols);
  for (SQLUSMALLINT c = 1; c <= cols; ++c) {
    SQLCHAR name[129];
    SQLSMALLINT nlen, type, digits, nullable;
    SQLULEN size;
    SQLDescribeCol(stmt, c, name, sizeof name, &nlen, &type, &size, &digits, &nullable);
    printf("%s%s", c > 1 ? "|" : "", (char*)name);
  }
  if (cols) printf("\n");
  long rows = 0;
  while (cols && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
      char value[4096];
      SQLLEN ind = 0;
      SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &ind);
      printf("%s%s", c > 1 ? "|" : "", ind == SQL_NULL_DATA ? "NULL" : value);
    }
    printf("\n");
    ++rows;
  }
  if (rc != SQL_NO_DATA && cols) print_diagnostics(SQL_HANDLE_STMT, stmt);
  printf("rows: %ld\n", rows);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return 0;
}

int main(int argc, char** argv) {
  const char *dsn = NULL, *uid = "", *pwd = "", *connect = NULL, *sql = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--dsn") && i + 1 < argc)
      dsn = argv[++i];
    else if (!strcmp(argv[i], "--uid") && i + 1 < argc)
      uid = argv[++i];
    else if (!strcmp(argv[i], "--pwd") && i + 1 < argc)
      pwd = argv[++i];
    else if (!strcmp(argv[i], "--connect") && i + 1 < argc)
      connect = argv[++i];
    else if (argv[i][0] != '-' && !sql)
      sql = argv[i];
    else {
      fprintf(stderr, "usage: %s (--dsn N --uid U --pwd P | --connect S) [SQL]\n", argv[0]);
      return 64;
    }
  }
  if (!dsn && !connect) {
    fprintf(stderr, "%s: --dsn or --connect is required\n", argv[0]);
    return 64;
  }
  if (!strcmp(pwd, "-")) pwd = getenv("QX_PASSWORD") ? getenv("QX_PASSWORD") : "";

  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLRETURN rc;
  if (connect) {
    SQLCHAR out[1024];
    SQLSMALLINT outlen;
    rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)connect, SQL_NTS, out, sizeof out, &outlen,
                          SQL_DRIVER_NOPROMPT);
  } else {
    rc = SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  }
  int status = 0;
  if (!SQL_SUCCEEDED(rc)) {
    printf("connect failed (return code %d)\n", (int)rc);
    print_diagnostics(SQL_HANDLE_DBC, dbc);
    status = 1;
  } else {
    printf("connected\n");
    if (sql) status = run_statement(dbc, sql);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return status;
}
