/* An ODBC 2.x application that chooses its own locale before it connects, as
 * programs that call setlocale(LC_ALL, ...) at start-up do, and runs the same
 * steps under each locale it is given, in order, through the driver manager
 * (libodbc):
 *
 *   locale_client --plain TEXT --connect TEXT --ini FILE --log FILE LOCALE...
 *
 * Per locale: setlocale(LC_ALL, LOCALE) (a LOCALE of the form CATEGORY=NAME,
 * such as LC_CTYPE=tr_TR.UTF-8, sets that category alone over "C"; one of the
 * form thread=NAME keeps the process in "C" and gives the calling thread the
 * locale NAME with uselocale); SQLDriverConnect (no prompt) with
 * the --plain text and the statement and catalog steps; a connect with the
 * --connect text, whose Database the driver writes back into the odbc.ini
 * (FILE after --ini); and a connect again with that text minus its DATABASE
 * entry, which reads the Database written back. Every result is
 * one line "LOCALE|step|value"; a value's bytes outside printable ASCII and
 * '|' and '\' are written as \xHH, so that lines compare byte for byte. A
 * statement step also prints "LOCALE|step sent|..." with the lines the host's
 * request log (FILE after --log) gained while it ran.
 * Exit status: 0 ran to the end, 2 a locale could not be set, 64 usage.
 */
#include <locale.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The categories a LOCALE argument may name. */
static const struct {
  const char* name;
  int category;
} kCategories[] = {{"LC_CTYPE", LC_CTYPE},     {"LC_NUMERIC", LC_NUMERIC},
                   {"LC_COLLATE", LC_COLLATE}, {"LC_MESSAGES", LC_MESSAGES},
                   {"LC_TIME", LC_TIME},       {"LC_MONETARY", LC_MONETARY}};

/* Chooses the locale a LOCALE argument names; the thread's own locale (or
 * 0) in *thread_locale. Nonzero when it cannot be chosen. */
static int choose_locale(const char* argument, locale_t* thread_locale) {
  *thread_locale = (locale_t)0;
  const char* equals = strchr(argument, '=');
  if (equals == NULL) return setlocale(LC_ALL, argument) == NULL;
  if (setlocale(LC_ALL, "C") == NULL) return 1;
  size_t n = (size_t)(equals - argument);
  if (n == 6 && strncmp(argument, "thread", 6) == 0) {
    *thread_locale = newlocale(LC_ALL_MASK, equals + 1, (locale_t)0);
    if (*thread_locale == (locale_t)0) return 1;
    uselocale(*thread_locale);
    return 0;
  }
  for (size_t i = 0; i < sizeof kCategories / sizeof kCategories[0]; ++i) {
    if (strlen(kCategories[i].name) == n && strncmp(argument, kCategories[i].name, n) == 0)
      return setlocale(kCategories[i].category, equals + 1) == NULL;
  }
  return 1;
}

static SQLHENV env;
static SQLHDBC dbc;
static const char* locale_name;
static const char* log_path;

static void put_escaped(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c > 0x7E || c == '|' || c == '\\')
      printf("\\x%02X", c);
    else
      putchar(c);
  }
}

static void line(const char* step, const char* value, size_t length) {
  printf("%s|%s|", locale_name, step);
  put_escaped(value, length);
  putchar('\n');
  fflush(stdout);
}

/* The whole of a file ("" when missing); the caller frees it. */
static char* read_file(const char* path, size_t* length) {
  char* text = NULL;
  *length = 0;
  FILE* f = fopen(path, "rb");
  if (f == NULL) return calloc(1, 1);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    text = realloc(text, *length + n + 1);
    memcpy(text + *length, chunk, n);
    *length += n;
  }
  fclose(f);
  if (text == NULL) return calloc(1, 1);
  text[*length] = '\0';
  return text;
}

/* The first diagnostic's SQLSTATE of a handle, or "-". */
static void first_state(SQLHSTMT stmt, char state[6]) {
  SQLCHAR s[6] = "-", text[512];
  SQLINTEGER native;
  SQLSMALLINT len;
  if (!SQL_SUCCEEDED(SQLError(env, dbc, stmt, s, &native, text, sizeof text, &len)))
    strcpy((char*)s, "-");
  memcpy(state, s, 6);
  /* Leave no further records to a later step. */
  while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, s, &native, text, sizeof text, &len))) {
  }
}

static void outcome(const char* step, SQLRETURN rc, SQLHSTMT stmt, const char* more) {
  char state[6], value[8192];
  first_state(stmt, state);
  snprintf(value, sizeof value, "rc=%d state=%s%s", (int)rc, state, more);
  line(step, value, strlen(value));
}

/* Reads a statement's result: rows as their columns' texts, "," between
 * columns and ";" after each row. */
static SQLRETURN fetch_all(SQLHSTMT stmt, char* rows, size_t size, long* count) {
  SQLSMALLINT columns = 0;
  SQLRETURN rc = SQLNumResultCols(stmt, &columns);
  *count = 0;
  rows[0] = '\0';
  while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    ++*count;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      char cell[256] = "";
      SQLLEN got = 0;
      SQLRETURN r = SQLGetData(stmt, (SQLUSMALLINT)c, SQL_C_CHAR, cell, sizeof cell, &got);
      if (!SQL_SUCCEEDED(r)) return r;
      if (got == SQL_NULL_DATA) strcpy(cell, "NULL");
      strncat(rows, cell, size - strlen(rows) - 1);
      strncat(rows, c < columns ? "," : ";", size - strlen(rows) - 1);
    }
  }
  return rc == SQL_NO_DATA_FOUND ? SQL_SUCCESS : rc;
}

/* The request-log lines that appeared since `before` bytes. */
static void sent_since(const char* step, size_t before) {
  size_t length;
  char* text = read_file(log_path, &length);
  char name[128];
  snprintf(name, sizeof name, "%s sent", step);
  line(name, length > before ? text + before : "", length > before ? length - before : 0);
  free(text);
}

static size_t log_size(void) {
  size_t length;
  free(read_file(log_path, &length));
  return length;
}

static void statement(const char* step, const char* sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  size_t before = log_size();
  SQLRETURN rc = SQLAllocStmt(dbc, &stmt);
  if (!SQL_SUCCEEDED(rc)) {
    outcome(step, rc, SQL_NULL_HSTMT, "");
    return;
  }
  rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  static char rows[6000];
  char more[6100] = "";
  long count = 0;
  if (SQL_SUCCEEDED(rc)) rc = fetch_all(stmt, rows, sizeof rows, &count);
  if (SQL_SUCCEEDED(rc)) snprintf(more, sizeof more, " rows=%ld %s", count, rows);
  outcome(step, rc, stmt, more);
  SQLFreeStmt(stmt, SQL_DROP);
  sent_since(step, before);
}

static void native_sql(const char* step, const char* sql) {
  SQLCHAR out[1024];
  SQLINTEGER length = 0;
  SQLRETURN rc = SQLNativeSql(dbc, (SQLCHAR*)sql, SQL_NTS, out, sizeof out, &length);
  if (!SQL_SUCCEEDED(rc)) {
    outcome(step, rc, SQL_NULL_HSTMT, "");
    return;
  }
  line(step, (const char*)out, (size_t)length);
}

/* SQLTables(owner) or SQLColumns(owner, table): the number of rows and the
 * rows' owner and table names. */
static void catalog(const char* step, const char* owner, const char* table) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocStmt(dbc, &stmt);
  if (!SQL_SUCCEEDED(rc)) {
    outcome(step, rc, SQL_NULL_HSTMT, "");
    return;
  }
  if (table == NULL)
    rc = SQLTables(stmt, NULL, 0, (SQLCHAR*)owner, SQL_NTS, NULL, 0, NULL, 0);
  else
    rc = SQLColumns(stmt, NULL, 0, (SQLCHAR*)owner, SQL_NTS, (SQLCHAR*)table, SQL_NTS, NULL, 0);
  long count = 0;
  static char rows[6000];
  char more[6100] = "";
  if (SQL_SUCCEEDED(rc)) rc = fetch_all(stmt, rows, sizeof rows, &count);
  if (SQL_SUCCEEDED(rc)) snprintf(more, sizeof more, " rows=%ld %s", count, rows);
  outcome(step, rc, stmt, more);
  SQLFreeStmt(stmt, SQL_DROP);
}

static SQLRETURN driver_connect(const char* step, const char* text) {
  SQLCHAR out[1024];
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof out, &length,
                                  SQL_DRIVER_NOPROMPT);
  char more[1200] = "";
  if (SQL_SUCCEEDED(rc)) snprintf(more, sizeof more, " completed=%.*s", (int)length, out);
  outcome(step, rc, SQL_NULL_HSTMT, more);
  return rc;
}

/* TEXT without its DATABASE=...; entry (any case). */
static void without_database(const char* text, char* out, size_t size) {
  out[0] = '\0';
  const char* at = text;
  while (*at) {
    const char* end = strchr(at, ';');
    size_t n = end ? (size_t)(end - at) : strlen(at);
    if (!(n >= 9 && strncmp(at, "DATABASE=", 9) == 0)) {
      if (out[0]) strncat(out, ";", size - strlen(out) - 1);
      if (strlen(out) + n < size) strncat(out, at, n);
    }
    at += n;
    if (*at == ';') ++at;
  }
}

int main(int argc, char** argv) {
  const char *connect = NULL, *plain = NULL, *ini = NULL;
  int first = argc;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--connect") && i + 1 < argc) {
      connect = argv[++i];
    } else if (!strcmp(argv[i], "--plain") && i + 1 < argc) {
      plain = argv[++i];
    } else if (!strcmp(argv[i], "--ini") && i + 1 < argc) {
      ini = argv[++i];
    } else if (!strcmp(argv[i], "--log") && i + 1 < argc) {
      log_path = argv[++i];
    } else {
      first = i;
      break;
    }
  }
  if (connect == NULL || plain == NULL || ini == NULL || log_path == NULL || first == argc) {
    fprintf(stderr,
            "usage: locale_client --plain TEXT --connect TEXT --ini FILE --log FILE LOCALE...\n");
    return 64;
  }
  char again[1024];
  without_database(connect, again, sizeof again);

  for (int i = first; i < argc; ++i) {
    locale_name = argv[i];
    locale_t thread_locale;
    if (choose_locale(locale_name, &thread_locale) != 0) {
      fprintf(stderr, "locale_client: the locale %s cannot be set\n", locale_name);
      return 2;
    }
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    /* The statements and the catalog, on the data source's own Database. */
    if (SQL_SUCCEEDED(driver_connect("connect", plain))) {
      native_sql("native sql",
                 "select distinct init, city from qcustcdt where city = 'istanbul' and "
                 "state in ('il', 'wi')");
      native_sql("native sql passed through", "select init from qcustcdt fetch first 1 row only");
      statement("select", "select init, city from qcustcdt");
      statement("select where", "select init, city from qcustcdt where cusnum > 0 order by init");
      statement("select qualified", "select id from testlib.alltypes where id > 0 order by id");
      statement("final table insert",
                "select * from final table (insert into qcustcdt (cusnum) values (1))");
      statement("new table insert in union",
                "select cusnum from qcustcdt union all select cusnum from new table (insert "
                "into qcustcdt (cusnum) values (2))");
      statement("final table insert in subselect",
                "select cusnum from qcustcdt where cusnum in (select cusnum from final table "
                "(insert into qcustcdt (cusnum) values (3)))");
      catalog("tables", "qiws", NULL);
      catalog("columns", "qiws", "qcustcdt");
      SQLDisconnect(dbc);
    }
    /* A lower-case library list, written back into odbc.ini. */
    if (SQL_SUCCEEDED(driver_connect("connect with database", connect))) {
      size_t length;
      char* text = read_file(ini, &length);
      line("odbc.ini", text, length);
      free(text);
      statement("select in the list",
                "select init, city from qcustcdt where city <> 'x' order by city");
      SQLDisconnect(dbc);
    }
    /* The Database written back, as every later connect reads it. */
    if (SQL_SUCCEEDED(driver_connect("connect again", again))) {
      statement("select again", "select init, city from qcustcdt");
      SQLDisconnect(dbc);
    }
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    if (thread_locale != (locale_t)0) {
      uselocale(LC_GLOBAL_LOCALE);
      freelocale(thread_locale);
    }
  }
  return 0;
}
