/* An ODBC 2 application that scrolls: runs one query (or SQLTables) with a
 * static cursor and rowsets of a given size, binds the first column as text
 * column-wise or row-wise, and prints what each SQLExtendedFetch gave.
 *
 *   scroll_client DSN UID PWD column|row SIZE (SQL | --tables QUALIFIER OWNER TABLE) MOVE...
 *
 * A MOVE is next, first, last, prior, absolute:N or relative:N. For each it
 * prints one line:
 *
 *   <move> rc=<rc> count=<row count> status=<s,...> values=<v|v|...> [requests=<n>]
 *
 * with every entry of the row status array and the value of each row
 * reported; with $QX_REQUEST_LOG naming the simulated host's request log,
 * the number of lines it holds after the move. A PWD of "-" is read from $QX_PASSWORD. Exit status: 0 when
 * every call ran (whatever it returned), 1 connect, 2 statement, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VALUE_LENGTH 64
#define MAX_ROWSET 64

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

static int parse_move(const char* move, SQLUSMALLINT* type, SQLLEN* irow) {
  *irow = 0;
  if (strcmp(move, "next") == 0) *type = SQL_FETCH_NEXT;
  else if (strcmp(move, "first") == 0) *type = SQL_FETCH_FIRST;
  else if (strcmp(move, "last") == 0) *type = SQL_FETCH_LAST;
  else if (strcmp(move, "prior") == 0) *type = SQL_FETCH_PRIOR;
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
    fprintf(stderr, "usage: scroll_client DSN UID PWD column|row SIZE SQL|--tables Q O T MOVE...\n");
    return 64;
  }
  const char* password = strcmp(argv[3], "-") == 0 ? getenv("QX_PASSWORD") : argv[3];
  const int row_wise = strcmp(argv[4], "row") == 0;
  const SQLULEN size = (SQLULEN)atol(argv[5]);
  if (size < 1 || size > MAX_ROWSET) return 64;
  int first_move = 7;
  const int tables = strcmp(argv[6], "--tables") == 0;
  if (tables) {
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
  if (tables) {
    const char* q = argv[7];
    const char* o = argv[8];
    const char* t = argv[9];
    rc = SQLTables(stmt, (SQLCHAR*)(*q ? q : NULL), SQL_NTS, (SQLCHAR*)(*o ? o : NULL), SQL_NTS,
                   (SQLCHAR*)(*t ? t : NULL), SQL_NTS, NULL, 0);
  } else {
    rc = SQLExecDirect(stmt, (SQLCHAR*)argv[6], SQL_NTS);
  }
  if (!SQL_SUCCEEDED(rc)) {
    print_error(env, dbc, stmt);
    return 2;
  }
  /* The column that identifies a row: the table name of SQLTables. */
  const SQLUSMALLINT column = tables ? 3 : 1;
  static char values[MAX_ROWSET][VALUE_LENGTH];
  static SQLLEN indicators[MAX_ROWSET];
  static struct RowRecord records[MAX_ROWSET];
  if (row_wise) {
    SQLSetStmtOption(stmt, SQL_BIND_TYPE, sizeof(struct RowRecord));
    rc = SQLBindCol(stmt, column, SQL_C_CHAR, records[0].value, VALUE_LENGTH,
                    &records[0].indicator);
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
    if (!parse_move(argv[i], &type, &irow)) return 64;
    SQLUSMALLINT status[MAX_ROWSET + 1];
    for (SQLULEN r = 0; r <= size; ++r) status[r] = 0xBEEF;
    memset(values, 0, sizeof values);
    memset(records, 0, sizeof records);
    SQLULEN count = 0;
    rc = SQLExtendedFetch(stmt, type, irow, &count, status);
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
    const long requests = request_lines();
    if (requests >= 0) printf(" requests=%ld", requests);
    printf("\n");
    if (rc == SQL_ERROR) print_error(env, dbc, stmt);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}
