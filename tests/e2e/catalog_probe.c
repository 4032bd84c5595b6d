/* An ODBC 2 application that reads a catalog result with many C types and
 * buffer lengths, each value into a buffer of its own with guard bytes after
 * it, and prints what each call answered and wrote, for the test to judge
 * by the ODBC conversion rules.
 *
 *   catalog_probe --connect STRING [--first SQL] --modes MODE,...
 *                 [--group CTYPES:LENGTHS]...
 *                 FUNCTION ARGUMENT...
 *
 * FUNCTION and its arguments are those of catalog_client ("-" passes a null
 * pointer), and also procedures Q O P, procedurecolumns Q O P C and
 * foreignkeys Q O T Q O T. Each group is a list of C types and a list of
 * buffer lengths ("1,-2:0,64"); every mode runs, in the order given, with
 * every C type of every group in each of its group's lengths (SQL_C_CHAR in
 * 64 bytes without a group). MODE:
 *   values   "col C TYPE" for each column (its SQL type), then "val R C HEX"
 *            (NULL for a null) for each value read as SQL_C_CHAR whole;
 *   getdata  per row, column, C type and length, SQLGetData after a read of
 *            another column: "get R C CTYPE LENGTH RC STATE IND HEX GUARD";
 *   bind     per C type and length, every column bound with it and each row
 *            read with SQLFetch: "fetch R CTYPE LENGTH RC STATE", then
 *            "bound R C CTYPE LENGTH IND HEX GUARD" per column;
 *   rowset   the same through SQLExtendedFetch with a rowset of 3 rows:
 *            "rowset CTYPE LENGTH RC STATE ROWS", "status R S" per row of it,
 *            then "bound ..." per row and column;
 *   describe "count N" (SQLNumResultCols), then for each column
 *            "desc C RC STATE NAME TYPE PRECISION SCALE NULLABLE" (SQLDescribeCol)
 *            and "attr C D RC STATE NUMBER TEXT" for each descriptor D from 0 to 18
 *            (SQLColAttributes; NUMBER "untouched" when not written, TEXT
 *            hex or "-"); then "ask WHAT C D RC STATE" for the asks that must
 *            fail or answer the count: column 0 and one past the last, each
 *            descriptor D past the standard ones, the same asks once the rows
 *            have ended ("ended ..."), after SQLFreeStmt SQL_CLOSE ("closed
 *            ..."), and on a statement that never ran anything ("fresh ...");
 *            "short ..." and "shortattr ..." each column's name into 4 bytes
 *            (short_names); "again RC STATE" is the same call made again while
 *            the result is open, after which "desc" and "attr" lines of column
 *            1 follow.
 * --first SQL runs that statement (and reads its rows) on the statement
 * before every catalog call, so that a result described afterwards shows
 * whether the query's path left anything behind.
 * A value buffer is as long as the C type's own size (a character or binary
 * type: as long as the length given, which the call is told whatever the
 * type), filled with A5 before the call, and followed by 16 guard bytes of
 * 5A (poisoned when built with AddressSanitizer, so that a write there stops
 * the program); HEX is the buffer after the call, GUARD "ok" or "bad". IND
 * is the length/indicator, or "untouched" (it starts as -77). RC is the
 * return code, STATE the first diagnostic's SQLSTATE or "-".
 * Exit status: 0 done, 1 connect failed, 2 the catalog call failed, 64
 * usage. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

enum { kMaxColumns = 20, kMaxList = 40, kGuard = 16, kRowset = 3, kUsage = 12345 };
static const SQLLEN kUntouched = -77;

static SQLHENV env;
static SQLHDBC dbc;
static SQLHSTMT stmt;

static SQLCHAR* arg(const char* text) { return strcmp(text, "-") == 0 ? NULL : (SQLCHAR*)text; }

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
  if (strcmp(function, "procedures") == 0) {
    NEED(3);
    return SQLProcedures(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS);
  }
  if (strcmp(function, "procedurecolumns") == 0) {
    NEED(4);
    return SQLProcedureColumns(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS,
                               arg(a[3]), SQL_NTS);
  }
  if (strcmp(function, "foreignkeys") == 0) {
    NEED(6);
    return SQLForeignKeys(stmt, arg(a[0]), SQL_NTS, arg(a[1]), SQL_NTS, arg(a[2]), SQL_NTS,
                          arg(a[3]), SQL_NTS, arg(a[4]), SQL_NTS, arg(a[5]), SQL_NTS);
  }
  if (strcmp(function, "typeinfo") == 0) {
    NEED(1);
    return SQLGetTypeInfo(stmt, (SQLSMALLINT)atoi(a[0]));
  }
  return kUsage;
#undef NEED
}

/* The first diagnostic's SQLSTATE of the statement ("-" when none); every
 * diagnostic is read, so none is left for the next call. */
static void first_state_of(SQLHSTMT h, char out[6]) {
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  strcpy(out, "-");
  int first = 1;
  while (SQLError(env, dbc, h, state, &native, text, sizeof text, &length) == SQL_SUCCESS) {
    if (first) memcpy(out, state, 6);
    first = 0;
  }
}

static void first_state(char out[6]) { first_state_of(stmt, out); }

static size_t fixed_size(SQLSMALLINT ctype) {
  switch (ctype) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
      return 1;
    case SQL_C_DOUBLE:
      return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
      return 6;
    case SQL_C_TIMESTAMP:
      return 16;
    default:
      return 0;
  }
}

/* The bytes of one value buffer, or of a column's array of them. */
struct Target {
  unsigned char* bytes;
  size_t element; /* bytes of one element */
  size_t count;   /* elements */
};

/* The SQL type of a result column. */
static SQLSMALLINT column_type(SQLUSMALLINT column) {
  SQLCHAR name[129];
  SQLSMALLINT name_length, type = 0, scale, nullable;
  SQLULEN precision;
  SQLDescribeCol(stmt, column, name, sizeof name, &name_length, &type, &precision, &scale,
                 &nullable);
  return type;
}

/* The C type's own size, or for character and binary data as many bytes as
 * the length given. SQL_C_DEFAULT is the column's own C type: a number's
 * size for SMALLINT and INTEGER, the length for character data. */
static size_t element_size(SQLSMALLINT ctype, SQLLEN length, SQLSMALLINT sql_type) {
  if (ctype == SQL_C_DEFAULT)
    ctype = sql_type == SQL_SMALLINT  ? SQL_C_SHORT
            : sql_type == SQL_INTEGER ? SQL_C_LONG
                                      : SQL_C_CHAR;
  const size_t fixed = fixed_size(ctype);
  return fixed != 0 ? fixed : (size_t)length;
}

static struct Target make_target(SQLSMALLINT ctype, SQLLEN length, SQLSMALLINT sql_type,
                                 size_t count) {
  struct Target t;
  t.element = element_size(ctype, length, sql_type);
  t.count = count;
  t.bytes = malloc(t.element * count + kGuard);
  memset(t.bytes, 0xA5, t.element * count);
  memset(t.bytes + t.element * count, 0x5A, kGuard);
  POISON(t.bytes + t.element * count, kGuard);
  return t;
}

static int guard_intact(const struct Target* t) {
  const unsigned char* guard = t->bytes + t->element * t->count;
  UNPOISON(guard, kGuard);
  int intact = 1;
  for (int i = 0; i < kGuard; ++i) intact = intact && guard[i] == 0x5A;
  POISON(guard, kGuard);
  return intact;
}

static void free_target(struct Target* t) {
  UNPOISON(t->bytes + t->element * t->count, kGuard);
  free(t->bytes);
}

static void print_hex(const unsigned char* bytes, size_t n) {
  if (n == 0) printf("-");
  for (size_t i = 0; i < n; ++i) printf("%02X", bytes[i]);
}

static void print_indicator(SQLLEN indicator) {
  if (indicator == kUntouched)
    printf("untouched");
  else
    printf("%ld", (long)indicator);
}

static int parse_list(const char* text, long* out) {
  int n = 0;
  while (*text != '\0' && n < kMaxList) {
    char* end;
    out[n++] = strtol(text, &end, 10);
    text = *end == ',' ? end + 1 : end;
    if (end == text && *end != '\0') break;
  }
  return n;
}

static SQLSMALLINT column_count(void) {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  return columns > kMaxColumns ? kMaxColumns : columns;
}

static const char* first_sql;

static int run(const char* function, char** a, int n) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  if (first_sql != NULL) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)first_sql, SQL_NTS))) {
      char state[6];
      first_state(state);
      printf("first failed %s\n", state);
      return 2;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  SQLRETURN rc = call(function, a, n);
  if (rc == kUsage) return kUsage;
  if (!SQL_SUCCEEDED(rc)) {
    char state[6];
    first_state(state);
    printf("call failed %d %s\n", (int)rc, state);
    return 2;
  }
  return 0;
}

static void values(void) {
  const SQLSMALLINT columns = column_count();
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[129];
    SQLSMALLINT name_length, type, scale, nullable;
    SQLULEN precision;
    SQLDescribeCol(stmt, c, name, sizeof name, &name_length, &type, &precision, &scale, &nullable);
    printf("col %d %d\n", c, type);
  }
  static unsigned char value[4096];
  for (int r = 1; SQL_SUCCEEDED(SQLFetch(stmt)); ++r) {
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLLEN indicator = kUntouched;
      SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &indicator);
      printf("val %d %d ", r, c);
      if (indicator == SQL_NULL_DATA)
        printf("NULL");
      else
        print_hex(value, strlen((char*)value));
      printf("\n");
    }
  }
}

static void getdata(const long* ctypes, int nctypes, const long* lengths, int nlengths) {
  const SQLSMALLINT columns = column_count();
  static unsigned char other[4096];
  for (int r = 1; SQL_SUCCEEDED(SQLFetch(stmt)); ++r) {
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      for (int i = 0; i < nctypes; ++i) {
        for (int j = 0; j < nlengths; ++j) {
          const SQLSMALLINT ctype = (SQLSMALLINT)ctypes[i];
          const SQLLEN length = lengths[j];
          /* Another column first: this column's value is read afresh. */
          SQLLEN ignored;
          SQLGetData(stmt, c == 1 ? 2 : 1, SQL_C_CHAR, other, sizeof other, &ignored);
          char state[6];
          first_state(state);
          struct Target t = make_target(ctype, length, column_type(c), 1);
          SQLLEN indicator = kUntouched;
          const SQLRETURN rc = SQLGetData(stmt, c, ctype, t.bytes, length, &indicator);
          first_state(state);
          printf("get %d %d %d %ld %d %s ", r, c, ctype, (long)length, (int)rc, state);
          print_indicator(indicator);
          printf(" ");
          print_hex(t.bytes, t.element);
          printf(" %s\n", guard_intact(&t) ? "ok" : "bad");
          free_target(&t);
        }
      }
    }
  }
}

static void print_bound(int r, SQLUSMALLINT c, SQLSMALLINT ctype, SQLLEN length,
                        const struct Target* t, size_t element, SQLLEN indicator) {
  printf("bound %d %d %d %ld ", r, c, ctype, (long)length);
  print_indicator(indicator);
  printf(" ");
  print_hex(t->bytes + element * t->element, t->element);
  printf(" %s\n", guard_intact(t) ? "ok" : "bad");
}

static int bind(const char* function, char** a, int n, const long* ctypes, int nctypes,
                const long* lengths, int nlengths, int rowset) {
  for (int i = 0; i < nctypes; ++i) {
    for (int j = 0; j < nlengths; ++j) {
      const SQLSMALLINT ctype = (SQLSMALLINT)ctypes[i];
      const SQLLEN length = lengths[j];
      const int status = run(function, a, n);
      if (status != 0) return status;
      const SQLSMALLINT columns = column_count();
      const size_t rows = rowset ? kRowset : 1;
      struct Target targets[kMaxColumns];
      SQLLEN indicators[kMaxColumns][kRowset];
      if (rowset) SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowset);
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        targets[c - 1] = make_target(ctype, length, column_type(c), rows);
        SQLBindCol(stmt, c, ctype, targets[c - 1].bytes, length, indicators[c - 1]);
      }
      /* A bound well beyond any catalog result here: a fetch that never
       * ends is a failure the test sees as missing "done". */
      for (int r = 1; r < 10000;) {
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          memset(targets[c - 1].bytes, 0xA5, targets[c - 1].element * rows);
          for (size_t k = 0; k < rows; ++k) indicators[c - 1][k] = kUntouched;
        }
        char state[6];
        SQLRETURN rc;
        SQLULEN fetched = 0;
        SQLUSMALLINT statuses[kRowset];
        if (rowset) {
          rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses);
        } else {
          rc = SQLFetch(stmt);
          fetched = 1;
        }
        first_state(state);
        if (rc == SQL_NO_DATA_FOUND) break;
        if (rowset) {
          printf("rowset %d %ld %d %s %lu\n", ctype, (long)length, (int)rc, state,
                 (unsigned long)fetched);
          if (rc == SQL_ERROR && fetched == 0) break;
          for (SQLULEN k = 0; k < fetched; ++k) printf("status %d %d\n", r + (int)k, statuses[k]);
        } else {
          printf("fetch %d %d %ld %d %s\n", r, ctype, (long)length, (int)rc, state);
        }
        for (SQLULEN k = 0; k < fetched; ++k)
          for (SQLUSMALLINT c = 1; c <= columns; ++c)
            print_bound(r + (int)k, c, ctype, length, &targets[c - 1], k, indicators[c - 1][k]);
        r += (int)fetched;
        if (!rowset && rc == SQL_ERROR && strcmp(state, "-") == 0) break;
      }
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (rowset) SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 1);
      for (SQLUSMALLINT c = 1; c <= columns; ++c) free_target(&targets[c - 1]);
    }
  }
  return 0;
}

/* One column's description: SQLDescribeCol and every standard descriptor. */
static void describe_column(SQLHSTMT h, SQLUSMALLINT c) {
  SQLCHAR name[256];
  SQLSMALLINT name_length = -77, type = -77, scale = -77, nullable = -77;
  SQLULEN precision = 77777;
  memset(name, 0, sizeof name);
  SQLRETURN rc =
      SQLDescribeCol(h, c, name, sizeof name, &name_length, &type, &precision, &scale, &nullable);
  char state[6];
  first_state_of(h, state);
  printf("desc %d %d %s ", c, (int)rc, state);
  print_hex(name, strlen((char*)name));
  printf(" %d %lu %d %d\n", type, (unsigned long)precision, scale, nullable);
  for (SQLUSMALLINT d = 0; d <= 18; ++d) {
    unsigned char text[256];
    memset(text, 0, sizeof text);
    SQLSMALLINT text_length = -77;
    SQLLEN number = kUntouched;
    rc = SQLColAttributes(h, c, d, text, sizeof text, &text_length, &number);
    first_state_of(h, state);
    printf("attr %d %d %d %s ", c, d, (int)rc, state);
    print_indicator(number);
    printf(" ");
    print_hex(text, strlen((char*)text));
    printf("\n");
  }
}

/* Asks that answer an error, or the count: "ask WHAT C D RC STATE NUMBER"
 * (D -1: SQLDescribeCol; D -2: SQLNumResultCols, C its answer). */
static void ask(SQLHSTMT h, const char* what, SQLUSMALLINT c, int d) {
  SQLRETURN rc;
  SQLLEN number = kUntouched;
  if (d == -2) {
    SQLSMALLINT count = -77;
    rc = SQLNumResultCols(h, &count);
    number = count;
  } else if (d == -1) {
    SQLCHAR name[256];
    SQLSMALLINT name_length, type = -77, scale, nullable;
    SQLULEN precision;
    rc =
        SQLDescribeCol(h, c, name, sizeof name, &name_length, &type, &precision, &scale, &nullable);
    number = type;
  } else {
    unsigned char text[256];
    SQLSMALLINT text_length;
    rc = SQLColAttributes(h, c, (SQLUSMALLINT)d, text, sizeof text, &text_length, &number);
  }
  char state[6];
  first_state_of(h, state);
  printf("ask %s %d %d %d %s ", what, c, d, (int)rc, state);
  print_indicator(number);
  printf("\n");
}

static void asks(SQLHSTMT h, const char* what, SQLSMALLINT columns) {
  ask(h, what, 0, -2);
  ask(h, what, 0, -1);
  ask(h, what, (SQLUSMALLINT)(columns + 1), -1);
  ask(h, what, 1, -1);
  ask(h, what, 0, SQL_COLUMN_COUNT);
  ask(h, what, 0, SQL_COLUMN_TYPE);
  ask(h, what, 1, SQL_COLUMN_TYPE);
  ask(h, what, (SQLUSMALLINT)(columns + 1), SQL_COLUMN_TYPE);
  ask(h, what, (SQLUSMALLINT)(columns + 1), SQL_COLUMN_COUNT);
  ask(h, what, 1, 19);
}

/* Column C's name into 4 bytes through both functions:
 * "short C RC STATE NAME LENGTH TYPE PRECISION" and
 * "shortattr C RC STATE NAME LENGTH". */
static void short_names(SQLUSMALLINT c) {
  SQLCHAR name[4 + kGuard];
  memset(name, 0x5A, sizeof name);
  SQLSMALLINT name_length = -77, type = -77, scale = -77, nullable = -77;
  SQLULEN precision = 77777;
  SQLRETURN rc =
      SQLDescribeCol(stmt, c, name, 4, &name_length, &type, &precision, &scale, &nullable);
  char state[6];
  first_state(state);
  printf("short %d %d %s ", c, (int)rc, state);
  print_hex(name, 4);
  printf(" %d %d %lu\n", name_length, type, (unsigned long)precision);
  memset(name, 0x5A, sizeof name);
  SQLSMALLINT text_length = -77;
  SQLLEN number = kUntouched;
  rc = SQLColAttributes(stmt, c, SQL_COLUMN_NAME, name, 4, &text_length, &number);
  first_state(state);
  printf("shortattr %d %d %s ", c, (int)rc, state);
  print_hex(name, 4);
  printf(" %d\n", text_length);
}

static int describe(const char* function, char** a, int n) {
  SQLSMALLINT count = -77;
  SQLRETURN rc = SQLNumResultCols(stmt, &count);
  printf("count %d %d\n", (int)rc, count);
  const SQLSMALLINT columns = column_count();
  for (SQLUSMALLINT c = 1; c <= columns; ++c) describe_column(stmt, c);
  asks(stmt, "open", columns);
  for (SQLUSMALLINT c = 1; c <= columns; ++c) short_names(c);
  /* The same call again while its result is open. */
  rc = call(function, a, n);
  char state[6];
  first_state(state);
  printf("again %d %s\n", (int)rc, state);
  describe_column(stmt, 1);
  for (int r = 0; r < 10000 && SQL_SUCCEEDED(SQLFetch(stmt)); ++r) {
  }
  first_state(state);
  asks(stmt, "ended", columns);
  SQLFreeStmt(stmt, SQL_CLOSE);
  asks(stmt, "closed", columns);
  SQLHSTMT fresh;
  SQLAllocStmt(dbc, &fresh);
  asks(fresh, "fresh", columns);
  SQLFreeStmt(fresh, SQL_DROP);
  return 0;
}

static int usage(void) {
  fprintf(stderr,
          "usage: catalog_probe --connect STRING [--first SQL] "
          "--modes values|getdata|bind|rowset|describe,... "
          "[--group CTYPES:LENGTHS]... FUNCTION ARGUMENT...\n");
  return 64;
}

struct Group {
  long ctypes[kMaxList];
  long lengths[kMaxList];
  int nctypes, nlengths;
};

static int parse_group(const char* text, struct Group* g) {
  const char* colon = strchr(text, ':');
  if (colon == NULL) return 0;
  char ctypes[256];
  snprintf(ctypes, sizeof ctypes, "%.*s", (int)(colon - text), text);
  g->nctypes = parse_list(ctypes, g->ctypes);
  g->nlengths = parse_list(colon + 1, g->lengths);
  return g->nctypes > 0 && g->nlengths > 0;
}

/* One mode with one group. */
static int run_mode(const char* mode, const char* function, char** a, int n,
                    const struct Group* g) {
  if (strcmp(mode, "bind") == 0 || strcmp(mode, "rowset") == 0)
    return bind(function, a, n, g->ctypes, g->nctypes, g->lengths, g->nlengths,
                strcmp(mode, "rowset") == 0);
  const int status = run(function, a, n);
  if (status != 0) return status;
  if (strcmp(mode, "values") == 0) {
    values();
  } else if (strcmp(mode, "getdata") == 0) {
    getdata(g->ctypes, g->nctypes, g->lengths, g->nlengths);
  } else if (strcmp(mode, "describe") == 0) {
    return describe(function, a, n);
  } else {
    return kUsage;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* connect = NULL;
  const char* modes = NULL;
  enum { kMaxGroups = 8 };
  struct Group groups[kMaxGroups];
  int ngroups = 0, i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--connect") == 0 && i + 1 < argc) {
      connect = argv[++i];
    } else if (strcmp(argv[i], "--first") == 0 && i + 1 < argc) {
      first_sql = argv[++i];
    } else if (strcmp(argv[i], "--modes") == 0 && i + 1 < argc) {
      modes = argv[++i];
    } else if (strcmp(argv[i], "--group") == 0 && i + 1 < argc && ngroups < kMaxGroups) {
      if (!parse_group(argv[++i], &groups[ngroups++])) return usage();
    } else {
      break;
    }
  }
  if (connect == NULL || modes == NULL || i >= argc) return usage();
  if (ngroups == 0) {
    groups[0].ctypes[0] = SQL_C_CHAR;
    groups[0].lengths[0] = 64;
    groups[0].nctypes = groups[0].nlengths = 1;
    ngroups = 1;
  }
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  SQLCHAR out[1024];
  SQLSMALLINT out_length;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connect, SQL_NTS, out, sizeof out,
                                      &out_length, SQL_DRIVER_NOPROMPT))) {
    printf("connect failed\n");
    return 1;
  }
  SQLAllocStmt(dbc, &stmt);
  const char* function = argv[i];
  char** a = argv + i + 1;
  const int n = argc - i - 1;
  int status = 0;
  char list[256];
  snprintf(list, sizeof list, "%s", modes);
  for (char* mode = strtok(list, ","); mode != NULL && status == 0; mode = strtok(NULL, ",")) {
    /* The values are read once, whatever the groups. */
    const int count = strcmp(mode, "values") == 0 || strcmp(mode, "describe") == 0 ? 1 : ngroups;
    for (int g = 0; g < count && status == 0; ++g)
      status = run_mode(mode, function, a, n, &groups[g]);
  }
  if (status == kUsage) return usage();
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  printf("done\n");
  return status;
}
