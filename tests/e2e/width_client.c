/* Runs cases of the interface's value widths as an ODBC 2 or an ODBC 3
 * application, through the driver manager's mapping of ODBC 3 calls onto the
 * driver's ODBC 2 functions, and prints one line per case.
 *
 *   width_client DSN UID PWD odbc2|odbc3   (cases on standard input)
 *
 * Each input line is one case; words are split at blanks, and "\0", "\s"
 * and "\\" in a word stand for a NUL, a blank and a backslash. The rest of
 * a line after the words a case takes is its SQL text.
 *
 *   stmtopt OPTION VALUE        set a statement option (SQLSetStmtOption or
 *                               SQLSetStmtAttr), read it back into an SQLULEN
 *                               holding all ones
 *   connopt OPTION VALUE        the same for a connection option
 *   maxrows VALUE SQL           SQL_MAX_ROWS, then the rows SQLFetch gives
 *   bookmark SQL                a static cursor, rowsets of 3: NEXT, then a
 *                               fetch by bookmark with the row count at 99
 *   bindcol CTYPE SQL           SQLBindCol of column 1 as CTYPE, then SQLFetch
 *   connect DSN USER PASSWORD   SQLConnect on a new connection with the words'
 *                               lengths (NULs inside them), then SQL_USER_NAME
 *   param CTYPE SQLTYPE SIZE VALUE SQL
 *                               one parameter bound with the value's length,
 *                               then every row's column 1 (as text)
 *   colattr COLUMN DESCRIPTOR SQL
 *                               SQLColAttributes' number into an SQLLEN
 *                               holding all ones
 *
 * Output: "<case>: rc=<code> state=<SQLSTATE or ->" and the case's values.
 * A PWD of "-" is read from $QX_PASSWORD. Exit status 0, 1 connect, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_WORDS 8
#define MAX_LINE 4096

static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbc = SQL_NULL_HDBC;
static int odbc3 = 0;

/* The first diagnostic's SQLSTATE of a handle, or "-". */
static void state_of(SQLHDBC conn, SQLHSTMT stmt, char out[6]) {
  SQLCHAR state[6] = "", text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  strcpy(out, "-");
  if (SQL_SUCCEEDED(SQLError(env, conn, stmt, state, &native, text, sizeof text, &length)))
    memcpy(out, state, 6);
}

/* A word with its escapes undone; its length (NULs count). */
static size_t unescape(char* word) {
  size_t out = 0;
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (word[i] == '\\' && word[i + 1] != '\0') {
      ++i;
      word[out++] = word[i] == '0' ? '\0' : word[i] == 's' ? ' ' : word[i];
    } else {
      word[out++] = word[i];
    }
  }
  word[out] = '\0';
  return out;
}

static SQLHSTMT new_statement(void) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (odbc3)
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  else
    SQLAllocStmt(dbc, &stmt);
  return stmt;
}

static void end_statement(SQLHSTMT stmt) {
  if (odbc3)
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  else
    SQLFreeStmt(stmt, SQL_DROP);
}

static SQLRETURN set_stmt(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  if (odbc3) return SQLSetStmtAttr(stmt, option, (SQLPOINTER)value, 0);
  return SQLSetStmtOption(stmt, option, value);
}

static void stmt_option(SQLUSMALLINT option, SQLULEN value) {
  SQLHSTMT stmt = new_statement();
  char state[6];
  const SQLRETURN set = set_stmt(stmt, option, value);
  state_of(SQL_NULL_HDBC, stmt, state);
  SQLULEN back = ~(SQLULEN)0;
  const SQLRETURN get =
      odbc3 ? SQLGetStmtAttr(stmt, option, &back, 0, NULL) : SQLGetStmtOption(stmt, option, &back);
  printf("stmtopt: rc=%d state=%s get=%d value=%llu\n", set, state, get, (unsigned long long)back);
  end_statement(stmt);
}

static void connect_option(SQLUSMALLINT option, SQLULEN value) {
  char state[6];
  const SQLRETURN set = odbc3 ? SQLSetConnectAttr(dbc, option, (SQLPOINTER)value, 0)
                              : SQLSetConnectOption(dbc, option, value);
  state_of(dbc, SQL_NULL_HSTMT, state);
  SQLULEN back = ~(SQLULEN)0;
  const SQLRETURN get = odbc3 ? SQLGetConnectAttr(dbc, option, &back, 0, NULL)
                              : SQLGetConnectOption(dbc, option, &back);
  printf("connopt: rc=%d state=%s get=%d value=%llu\n", set, state, get, (unsigned long long)back);
}

static void max_rows(SQLULEN limit, const char* sql) {
  SQLHSTMT stmt = new_statement();
  char state[6];
  SQLRETURN rc = set_stmt(stmt, SQL_MAX_ROWS, limit);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  long rows = 0;
  while (SQL_SUCCEEDED(rc) && rows < 100000) {
    rc = SQLFetch(stmt);
    if (SQL_SUCCEEDED(rc)) ++rows;
  }
  state_of(SQL_NULL_HDBC, stmt, state);
  printf("maxrows: rc=%d state=%s rows=%ld\n", rc, state, rows);
  end_statement(stmt);
}

static void bookmark(const char* sql) {
  SQLHSTMT stmt = new_statement();
  char state[6];
  SQLULEN count = 0;
  SQLUSMALLINT status[3 + 1] = {0};
  SQLINTEGER values[3] = {0};
  SQLLEN lengths[3] = {0};
  set_stmt(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (odbc3) {
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &count, 0);
  } else {
    SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 3);
  }
  SQLBindCol(stmt, 1, SQL_C_LONG, values, sizeof values[0], lengths);
  if (SQL_SUCCEEDED(rc))
    rc = odbc3 ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)
               : SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &count, status);
  const SQLRETURN first = rc;
  const SQLULEN first_count = count;
  count = 99;
  for (int i = 0; i < 4; ++i) status[i] = 0xBEEF;
  SQLINTEGER bookmark_value = 1;
  if (odbc3) {
    SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark_value, 0);
    rc = SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0);
  } else {
    rc = SQLExtendedFetch(stmt, SQL_FETCH_BOOKMARK, 1, &count, status);
  }
  state_of(SQL_NULL_HDBC, stmt, state);
  printf("bookmark: rc=%d state=%s next=%d next_count=%llu count=%llu status=%u\n", rc, state,
         first, (unsigned long long)first_count, (unsigned long long)count, status[0]);
  end_statement(stmt);
}

static void bind_column(SQLSMALLINT c_type, const char* sql) {
  SQLHSTMT stmt = new_statement();
  char state[6], fetch_state[6];
  unsigned char buffer[64];
  memset(buffer, 0xAB, sizeof buffer);
  SQLLEN indicator = 12345;
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  SQLRETURN bound = SQL_ERROR;
  if (SQL_SUCCEEDED(rc)) bound = SQLBindCol(stmt, 1, c_type, buffer, sizeof buffer, &indicator);
  state_of(SQL_NULL_HDBC, stmt, state);
  const SQLRETURN fetched = SQLFetch(stmt);
  state_of(SQL_NULL_HDBC, stmt, fetch_state);
  printf("bindcol: rc=%d state=%s fetch=%d fetch_state=%s written=%s\n", bound, state, fetched,
         fetch_state, buffer[0] != 0xAB || indicator != 12345 ? "yes" : "no");
  end_statement(stmt);
}

static void connect_with(char* dsn, char* user, char* password) {
  const size_t dsn_length = unescape(dsn), user_length = unescape(user),
               password_length = unescape(password);
  SQLHDBC conn = SQL_NULL_HDBC;
  char state[6];
  SQLAllocConnect(env, &conn);
  const SQLRETURN rc =
      SQLConnect(conn, (SQLCHAR*)dsn, (SQLSMALLINT)dsn_length, (SQLCHAR*)user,
                 (SQLSMALLINT)user_length, (SQLCHAR*)password, (SQLSMALLINT)password_length);
  state_of(conn, SQL_NULL_HSTMT, state);
  char name[64] = "-";
  SQLSMALLINT name_length = -1;
  if (SQL_SUCCEEDED(rc)) {
    SQLGetInfo(conn, SQL_USER_NAME, name, sizeof name, &name_length);
    SQLDisconnect(conn);
  }
  printf("connect: rc=%d state=%s user=%s user_length=%d\n", rc, state, name, name_length);
  SQLFreeConnect(conn);
}

static void parameter(SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size, char* value,
                      const char* sql) {
  SQLLEN length = (SQLLEN)unescape(value);
  SQLHSTMT stmt = new_statement();
  char state[6];
  SQLRETURN rc = SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (SQL_SUCCEEDED(rc))
    rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c_type, sql_type, size, 0, value, length,
                          &length);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
  state_of(SQL_NULL_HDBC, stmt, state);
  const SQLRETURN executed = rc;
  char rows[512] = "";
  int count = 0;
  while (SQL_SUCCEEDED(rc) && count < 50) {
    rc = SQLFetch(stmt);
    if (!SQL_SUCCEEDED(rc)) break;
    char text[64] = "";
    SQLLEN text_length = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &text_length);
    if (strlen(rows) + strlen(text) + 2 < sizeof rows) {
      if (count > 0) strcat(rows, ",");
      strcat(rows, text);
    }
    ++count;
  }
  printf("param: rc=%d state=%s rows=%d values=%s\n", executed, state, count, rows);
  end_statement(stmt);
}

static void column_attribute(SQLUSMALLINT column, SQLUSMALLINT descriptor, const char* sql) {
  SQLHSTMT stmt = new_statement();
  char state[6];
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  SQLLEN number = -1; /* all ones */
  memset(&number, 0xFF, sizeof number);
  if (SQL_SUCCEEDED(rc)) {
    rc = odbc3 ? SQLColAttribute(stmt, column, descriptor, NULL, 0, NULL, &number)
               : SQLColAttributes(stmt, column, descriptor, NULL, 0, NULL, &number);
  }
  state_of(SQL_NULL_HDBC, stmt, state);
  printf("colattr: rc=%d state=%s number=%lld\n", rc, state, (long long)number);
  end_statement(stmt);
}

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[4], "odbc2") != 0 && strcmp(argv[4], "odbc3") != 0)) {
    fprintf(stderr, "usage: width_client DSN UID PWD odbc2|odbc3 < cases\n");
    return 64;
  }
  odbc3 = strcmp(argv[4], "odbc3") == 0;
  const char* password = strcmp(argv[3], "-") == 0 ? getenv("QX_PASSWORD") : argv[3];
  if (odbc3) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  } else {
    SQLAllocEnv(&env);
  }
  SQLAllocConnect(env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                (SQLCHAR*)(password ? password : ""), SQL_NTS))) {
    char state[6];
    state_of(dbc, SQL_NULL_HSTMT, state);
    printf("connect failed: %s\n", state);
    return 1;
  }
  char line[MAX_LINE];
  while (fgets(line, sizeof line, stdin) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    char* words[MAX_WORDS] = {0};
    char* rest = line;
    int taken = 0;
    /* The number of words of each case; the rest is its SQL text. */
    const char* name = strtok(line, " ");
    if (name == NULL) continue;
    int wanted = strcmp(name, "stmtopt") == 0 || strcmp(name, "connopt") == 0   ? 2
                 : strcmp(name, "maxrows") == 0 || strcmp(name, "bindcol") == 0 ? 1
                 : strcmp(name, "connect") == 0                                 ? 3
                 : strcmp(name, "param") == 0                                   ? 4
                 : strcmp(name, "colattr") == 0                                 ? 2
                                                                                : 0;
    for (; taken < wanted; ++taken) {
      words[taken] = strtok(NULL, " ");
      if (words[taken] == NULL) break;
    }
    if (taken < wanted) {
      printf("%s: usage\n", name);
      continue;
    }
    rest = strtok(NULL, "");
    if (rest == NULL) rest = "";
    if (strcmp(name, "stmtopt") == 0) {
      stmt_option((SQLUSMALLINT)atoi(words[0]), (SQLULEN)strtoull(words[1], NULL, 10));
    } else if (strcmp(name, "connopt") == 0) {
      connect_option((SQLUSMALLINT)atoi(words[0]), (SQLULEN)strtoull(words[1], NULL, 10));
    } else if (strcmp(name, "maxrows") == 0) {
      max_rows((SQLULEN)strtoull(words[0], NULL, 10), rest);
    } else if (strcmp(name, "bookmark") == 0) {
      bookmark(rest);
    } else if (strcmp(name, "bindcol") == 0) {
      bind_column((SQLSMALLINT)atoi(words[0]), rest);
    } else if (strcmp(name, "connect") == 0) {
      connect_with(words[0], words[1], words[2]);
    } else if (strcmp(name, "param") == 0) {
      parameter((SQLSMALLINT)atoi(words[0]), (SQLSMALLINT)atoi(words[1]),
                (SQLULEN)strtoull(words[2], NULL, 10), words[3], rest);
    } else if (strcmp(name, "colattr") == 0) {
      column_attribute((SQLUSMALLINT)atoi(words[0]), (SQLUSMALLINT)atoi(words[1]), rest);
    } else {
      printf("%s: unknown\n", name);
    }
    fflush(stdout);
  }
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}
