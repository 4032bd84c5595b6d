/* An ODBC 2 application that scrolls: runs one query (or SQLTables or
 * SQLColumns) with a static cursor and rowsets of a given size, binds the
 * column that identifies a row as text column-wise or row-wise, and prints
 * what each SQLExtendedFetch gave and what SQLGetData then reads.
 *
 *   scroll_client DSN UID PWD column|row SIZE
 *                 (SQL | --tables QUALIFIER OWNER TABLE | --columns QUALIFIER OWNER TABLE)
 *                 MOVE...
 *
 * A MOVE is next, first, last, prior, absolute:N or relative:N. For each it
 * prints one line:
 *
 *   <move> rc=<rc> count=<row count> status=<s,...> values=<v|v|...> getdata=<v> [requests=<n>]
 *
 * with every entry of the row status array, the value of each row reported
 * and the identifying column of the current row read with SQLGetData (its
 * SQLSTATE in brackets when that fails); with $QX_REQUEST_LOG naming the
 * simulated host's request log, the number of lines it holds after the
 * move. A MOVE setpos:N or refresh:N calls SQLSetPos(N) with SQL_POSITION or
 * SQL_REFRESH and prints
 *
 *   <move> rc=<rc> getdata=<v>
 *
 * A PWD of "-" is read from $QX_PASSWORD. Exit status: 0 when every call ran
 * (whatever it returned), 1 connect, 2 statement, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VALUE_LENGTH 64
#define MAX_ROWSET 128

struct RowRecord {
  char value[VALUE_LENGTH];
  SQLLEN indicator;
};

static void print_error(HENV env, HDBC dbc, HSTMT stmt) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length)))
    printf("diagnostic: [%s] %s\n", (char*)state, (char*)text);
}

/* The lines of the host's request log, -1 without one. */
static long request_lines(void) {
  const char* path = getenv("QX_REQUEST_LOG");
  if (path == NULL) return -1;
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  long lines = 0;
  int c;
  while ((c = fgetc(f)) != EOF) lines += c == '\n';
  fclose(f);
  return lines;
}

/* The identifying column of the current row through SQLGetData, or the
 * SQLSTATE of its failure in brackets. */
static void print_getdata(HSTMT stmt, SQLUSMALLINT column) {
  char value[VALUE_LENGTH];
  SQLLEN length = 0;
  const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof value, &length);
  if (SQL_SUCCEEDED(rc)) {
    printf(" getdata=%s", length == SQL_NULL_DATA ? "NULL" : value);
    return;
  }
  SQLCHAR state[6] = "", text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT text_length = 0;
  SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text, &text_length);
  printf(" getdata=[%s]", (char*)state);
}

static int parse_move(const char* move, SQLUSMALLINT* type, SQLLEN* irow) {
  *irow = 0;
  if (strcmp(move, "next") == 0)
    *type = SQL_FETCH_NEXT;
  else if (strcmp(move, "first") == 0)
    *type = SQL_FETCH_FIRST;
  else if (strcmp(move, "last") == 0)
    *type = SQL_FETCH_LAST;
  else if (strcmp(move, "prior") == 0)
    *type = SQL_FETCH_PRIOR;
  else if (strncmp(move, "absolute:", 9) == 0) {
    *type = SQL_FETCH_ABSOLUTE;
    *irow = atol(move + 9);
  } else if (strncmp(move, "relative:", 9) == 0) {
    *type = SQL_FETCH_RELATIVE;
    *irow = atol(move + 9);
  } else {
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr,
            "usage: scroll_client DSN UID PWD column|row SIZE SQL|--tables Q O T|--columns Q O T "
            "MOVE...\n");
    return 64;
  }
  const char* password = strcmp(argv[3], "-") == 0 ? getenv("QX_PASSWORD") : argv[3];
  const int row_wise = strcmp(argv[4], "row") == 0;
  const SQLULEN size = (SQLULEN)atol(argv[5]);
  if (size < 1 || size > MAX_ROWSET) return 64;
  int first_move = 7;
  const int tables = strcmp(argv[6], "--tables") == 0;
  const int columns = strcmp(argv[6], "--columns") == 0;
  if (tables || columns) {
    if (argc < 10) return 64;
    first_move = 10;
  }

  HENV env;
  HDBC dbc;
  HSTMT stmt;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                (SQLCHAR*)(password ? password : ""), SQL_NTS))) {
    print_error(env, dbc, SQL_NULL_HSTMT);
    return 1;
  }
  SQLAllocStmt(dbc, &stmt);
  SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
  SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, size);
  SQLRETURN rc;
  if (tables || columns) {
    const char* q = argv[7];
    const char* o = argv[8];
    const char* t = argv[9];
    if (tables)
      rc = SQLTables(stmt, (SQLCHAR*)(*q ? q : NULL), SQL_NTS, (SQLCHAR*)(*o ? o : NULL), SQL_NTS,
                     (SQLCHAR*)(*t ? t : NULL), SQL_NTS, NULL, 0);
    else
      rc = SQLColumns(stmt, (SQLCHAR*)(*q ? q : NULL), SQL_NTS, (SQLCHAR*)(*o ? o : NULL), SQL_NTS,
                      (SQLCHAR*)(*t ? t : NULL), SQL_NTS, NULL, 0);
  } else {
    rc = SQLExecDirect(stmt, (SQLCHAR*)argv[6], SQL_NTS);
  }
  if (!SQL_SUCCEEDED(rc)) {
    print_error(env, dbc, stmt);
    return 2;
  }
  /* The column that identifies a row: the table name of SQLTables, the
   * column name of SQLColumns. */
  const SQLUSMALLINT column = tables ? 3 : columns ? 4 : 1;
  static char values[MAX_ROWSET][VALUE_LENGTH];
  static SQLLEN indicators[MAX_ROWSET];
  static struct RowRecord records[MAX_ROWSET];
  if (row_wise) {
    SQLSetStmtOption(stmt, SQL_BIND_TYPE, sizeof(struct RowRecord));
    rc =
        SQLBindCol(stmt, column, SQL_C_CHAR, records[0].value, VALUE_LENGTH, &records[0].indicator);
  } else {
    rc = SQLBindCol(stmt, column, SQL_C_CHAR, values, VALUE_LENGTH, indicators);
  }
  if (!SQL_SUCCEEDED(rc)) {
    print_error(env, dbc, stmt);
    return 2;
  }

  for (int i = first_move; i < argc; ++i) {
    SQLUSMALLINT type;
    SQLLEN irow;
    const int setpos = strncmp(argv[i], "setpos:", 7) == 0;
    if (setpos || strncmp(argv[i], "refresh:", 8) == 0) {
      const SQLSETPOSIROW row = (SQLSETPOSIROW)atol(argv[i] + (setpos ? 7 : 8));
      rc = SQLSetPos(stmt, row, setpos ? SQL_POSITION : SQL_REFRESH, SQL_LOCK_NO_CHANGE);
      printf("%s rc=%d", argv[i], (int)rc);
      if (rc == SQL_ERROR) {
        SQLCHAR state[6] = "", text[512];
        SQLINTEGER native = 0;
        SQLSMALLINT text_length = 0;
        SQLError(env, dbc, stmt, state, &native, text, sizeof text, &text_length);
        printf(" state=%s", (char*)state);
      }
      print_getdata(stmt, column);
      printf("\n");
      continue;
    }
    if (!parse_move(argv[i], &type, &irow)) return 64;
    SQLUSMALLINT status[MAX_ROWSET + 1];
    for (SQLULEN r = 0; r <= size; ++r) status[r] = 0xBEEF;
    memset(values, 0, sizeof values);
    memset(records, 0, sizeof records);
    SQLULEN count = 0;
    rc = SQLExtendedFetch(stmt, type, irow, &count, status);
    /* A failed move's diagnostics come first: SQLGetData below replaces them. */
    if (rc == SQL_ERROR) print_error(env, dbc, stmt);
    printf("%s rc=%d count=%lu status=", argv[i], (int)rc,
           (unsigned long)(SQL_SUCCEEDED(rc) ? count : 0));
    /* One entry past the rowset shows whether the driver wrote too far. */
    for (SQLULEN r = 0; r <= size; ++r) printf("%s%u", r ? "," : "", (unsigned)status[r]);
    printf(" values=");
    for (SQLULEN r = 0; SQL_SUCCEEDED(rc) && r < count && r < size; ++r) {
      const char* v = row_wise ? records[r].value : values[r];
      SQLLEN ind = row_wise ? records[r].indicator : indicators[r];
      printf("%s%s", r ? "|" : "", ind == SQL_NULL_DATA ? "NULL" : v);
    }
    print_getdata(stmt, column);
    const long requests = request_lines();
    if (requests >= 0) printf(" requests=%ld", requests);
    printf("\n");
  }
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}
