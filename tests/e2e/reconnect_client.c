/* An ODBC 2.x application for end-to-end tests of a host that goes away
 * under a live connection: it connects and runs the query, then waits while
 * the test restarts the host, runs the query twice more on the same
 * connection, disconnects, connects again on the same handle and runs it
 * once more, all through the driver manager (libodbc).
 *
 *   reconnect_client --dsn NAME --uid USER --pwd PASSWORD --wait DIR SQL
 *
 * Before the pause it creates DIR/ready and then waits (at most 120 s) for
 * DIR/go. Each step prints one line "step: rc=<return code> state=<first
 * SQLSTATE or ->[ rows=<rows read>]", then its diagnostics. Exit status:
 * 0 ran to the end, 1 the first connect failed, 64 usage.
 */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static SQLHENV env;
static SQLHDBC dbc;

/* Prints the step's line and its diagnostics (SQLError: an ODBC 2 call). */
static void report(const char* step, SQLRETURN rc, SQLHSTMT stmt, long rows) {
  SQLCHAR state[6] = "-", text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  char lines[4096] = "";
  int first = 1;
  while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len))) {
    char line[640];
    snprintf(line, sizeof line, "diagnostic: [%s] native=%d %s\n", (char*)state, (int)native,
             (char*)text);
    if (first) {
      printf("%s: rc=%d state=%s", step, (int)rc, (char*)state);
      first = 0;
    }
    strncat(lines, line, sizeof lines - strlen(lines) - 1);
  }
  if (first) printf("%s: rc=%d state=-", step, (int)rc);
  if (rows >= 0) printf(" rows=%ld", rows);
  printf("\n%s", lines);
  fflush(stdout);
}

/* Runs the query and reads its rows. */
static void query(const char* step, const char* sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(dbc, &stmt);
  if (!SQL_SUCCEEDED(rc)) {
    report(step, rc, SQL_NULL_HSTMT, -1);
    return;
  }
  rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  long rows = 0;
  while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(stmt))) ++rows;
  if (rc == SQL_NO_DATA_FOUND) rc = SQL_SUCCESS;
  report(step, rc, stmt, SQL_SUCCEEDED(rc) ? rows : -1);
  SQLFreeStmt(stmt, SQL_DROP);
}

static int exists(const char* dir, const char* name) {
  char path[1024];
  struct stat st;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  return stat(path, &st) == 0;
}

int main(int argc, char** argv) {
  const char *dsn = NULL, *uid = "", *pwd = "", *dir = NULL, *sql = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--dsn") && i + 1 < argc)
      dsn = argv[++i];
    else if (!strcmp(argv[i], "--uid") && i + 1 < argc)
      uid = argv[++i];
    else if (!strcmp(argv[i], "--pwd") && i + 1 < argc)
      pwd = argv[++i];
    else if (!strcmp(argv[i], "--wait") && i + 1 < argc)
      dir = argv[++i];
    else if (argv[i][0] != '-' && !sql)
      sql = argv[i];
    else {
      fprintf(stderr, "usage: %s --dsn N --uid U --pwd P --wait DIR SQL\n", argv[0]);
      return 64;
    }
  }
  if (!dsn || !dir || !sql) {
    fprintf(stderr, "%s: --dsn, --wait and a statement are required\n", argv[0]);
    return 64;
  }
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  SQLRETURN rc =
      SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  report("connect", rc, SQL_NULL_HSTMT, -1);
  if (!SQL_SUCCEEDED(rc)) return 1;
  query("before", sql);

  char path[1024];
  snprintf(path, sizeof path, "%s/ready", dir);
  FILE* ready = fopen(path, "w");
  if (ready) fclose(ready);
  for (time_t until = time(NULL) + 120; !exists(dir, "go") && time(NULL) < until;)
    usleep(50 * 1000);

  query("after", sql);
  query("again", sql);
  rc = SQLDisconnect(dbc);
  report("disconnect", rc, SQL_NULL_HSTMT, -1);
  rc = SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  report("reconnect", rc, SQL_NULL_HSTMT, -1);
  if (SQL_SUCCEEDED(rc)) {
    query("renewed", sql);
    SQLDisconnect(dbc);
  }
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return 0;
}
