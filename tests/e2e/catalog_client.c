/* An ODBC 2 application for the catalog functions: connects through the
 * driver manager, calls one catalog function and prints its result set,
 * one row per line with the columns separated by "|" (NULL for a null),
 * after a line of the column names; or the diagnostics of a failure.
 *
 *   catalog_client --connect STRING [--bind] FUNCTION ARGUMENT...
 *
 * FUNCTION and its arguments ("-" passes a null pointer):
 *   tables Q O T TYPE | columns Q O T C | statistics Q O T | primarykeys Q O T
 *   tableprivileges Q O T | columnprivileges Q O T C | specialcolumns Q O T NULLABLE
 *   typeinfo SQLTYPE
 * --bind reads the values through SQLBindCol, otherwise through SQLGetData.
 * A "PWD=-" in the connection string takes the password from QX_PASSWORD.
 * Exit status: 0 success, 1 connect failed, 2 the call or a fetch failed,
 * 64 usage. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxColumns = 20, kValueSize = 300, kUsage = 12345 };

static SQLHENV env;
static SQLHDBC dbc;
static SQLHSTMT stmt;

static void print_errors(void) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  while (SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length) == SQL_SUCCESS)
    printf("diagnostic: [%s] %s\n", (char*)state, (char*)text);
}

static SQLCHAR* arg(const char* text) { return strcmp(text, "-") == 0 ? NULL : (SQLCHAR*)text; }

static int usage(void) {
  fprintf(stderr, "usage: catalog_client --connect STRING [--bind] FUNCTION ARGUMENT...\n");
  return 64;
}

static SQLRETURN call(const char* function, char** a, int n) {
#define NEED(k) \
  if (n != (k)) return kUsage
  if (strcmp(function, "tables") == 0) {
    NEED(4);
    return SQLTables(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS, arg(a[3]),
                     SQL_NTS);
  }
  if (strcmp(function, "columns") == 0) {
    NEED(4);
    return SQLColumns(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS, arg(a[3]),
                      SQL_NTS);
  }
  if (strcmp(function, "statistics") == 0) {
    NEED(3);
    return SQLStatistics(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS,
                         SQL_INDEX_ALL, SQL_QUICK);
  }
  if (strcmp(function, "primarykeys") == 0) {
    NEED(3);
    return SQLPrimaryKeys(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS);
  }
  if (strcmp(function, "tableprivileges") == 0) {
    NEED(3);
    return SQLTablePrivileges(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS);
  }
  if (strcmp(function, "columnprivileges") == 0) {
    NEED(4);
    return SQLColumnPrivileges(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS,
                               arg(a[3]), SQL_NTS);
  }
  if (strcmp(function, "specialcolumns") == 0) {
    NEED(4);
    return SQLSpecialColumns(stmt, SQL_BEST_ROWID, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS,
                             arg(a[2]), SQL_NTS, SQL_SCOPE_CURROW, (SQLUSMALLINT)atoi(a[3]));
  }
  if (strcmp(function, "typeinfo") == 0) {
    NEED(1);
    return SQLGetTypeInfo(stmt, (SQLSMALLINT)atoi(a[0]));
  }
  return kUsage;
#undef NEED
}

int main(int argc, char** argv) {
  const char* connect = NULL;
  int bind = 0, i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--connect") == 0 && i + 1 < argc) {
      connect = argv[++i];
    } else if (strcmp(argv[i], "--bind") == 0) {
      bind = 1;
    } else {
      break;
    }
  }
  if (connect == NULL || i >= argc) return usage();
  char text[1024];
  const char* password = getenv("QX_PASSWORD");
  const char* marker = strstr(connect, "PWD=-");
  if (marker != NULL && password != NULL) {
    snprintf(text, sizeof text, "%.*sPWD=%s%s", (int)(marker - connect), connect, password,
             marker + 5);
  } else {
    snprintf(text, sizeof text, "%s", connect);
  }
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  SQLCHAR out[1024];
  SQLSMALLINT out_length;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof out,
                                      &out_length, SQL_DRIVER_NOPROMPT))) {
    print_errors();
    return 1;
  }
  SQLAllocStmt(dbc, &stmt);
  SQLRETURN rc = call(argv[i], argv + i + 1, argc - i - 1);
  if (rc == kUsage) return usage();
  if (!SQL_SUCCEEDED(rc)) {
    print_errors();
    return 2;
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  if (columns > kMaxColumns) columns = kMaxColumns;
  static char values[kMaxColumns][kValueSize];
  SQLLEN indicators[kMaxColumns];
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[129];
    SQLSMALLINT name_length, type, scale, nullable;
    SQLULEN precision;
    SQLDescribeCol(stmt, c, name, sizeof name, &name_length, &type, &precision, &scale, &nullable);
    printf("%s%s", c > 1 ? "|" : "", (char*)name);
    if (bind) SQLBindCol(stmt, c, SQL_C_CHAR, values[c - 1], kValueSize, &indicators[c - 1]);
  }
  printf("\n");
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      if (!bind) SQLGetData(stmt, c, SQL_C_CHAR, values[c - 1], kValueSize, &indicators[c - 1]);
      printf("%s%s", c > 1 ? "|" : "", indicators[c - 1] == SQL_NULL_DATA ? "NULL" : values[c - 1]);
    }
    printf("\n");
  }
  if (rc != SQL_NO_DATA_FOUND) {
    print_errors();
    return 2;
  }
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}
